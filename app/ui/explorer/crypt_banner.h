#pragma once

// The bar above a folder that has a crypt relation: inside a crypt remote
// ("Decrypted view") or in the storage behind one ("Encrypted view"), with a
// help button and a button that opens the other side.

#include "file_ops/crypt_link.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace cirrodesk {

class CryptBanner : public QWidget {
    Q_OBJECT
public:
    CryptBanner(std::function<void()> onOpenCounterpart, std::function<void()> onHelp, QWidget* parent = nullptr);

    // Shows the bar for a context; hidden for a folder without crypt relation.
    void setContext(const CryptContext& context);
    const CryptContext& context() const { return _context; }
    QLabel* textLabel() const { return _text; }
    QPushButton* openButton() const { return _open; }
    QToolButton* helpButton() const { return _help; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CryptContext _context;
    QLabel* _icon = nullptr;
    QLabel* _text = nullptr;
    QToolButton* _help = nullptr;
    QPushButton* _open = nullptr;
};

// "How a Crypt remote works": three questions and their answers.
void showCryptHelpDialog(QWidget* context);

} // namespace cirrodesk
