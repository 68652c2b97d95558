#pragma once

#include <QFrame>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace cirrodesk {

// A notice floating at the bottom of a page, with an optional action button
// and an optional close button. It closes itself after its display time
// (none: it stays until the user acts on it or closes it) and is deleted when
// closed.
class TransientNotice : public QFrame {
    Q_OBJECT
public:
    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    // Shows a notice over page (null page: nothing, null answer).
    static TransientNotice* show(QWidget* page, const QString& text, std::optional<Action> action,
                                 bool closeButton, std::optional<std::chrono::milliseconds> displayTime);

    QString text() const;
    // A notice that stays while work goes on tells how far it got.
    void setText(const QString& text);
    // Null when the notice has none.
    QPushButton* actionButton() const { return _action; }
    QPushButton* closeButton() const { return _close; }
    // Hides it at once and deletes it later.
    void dismiss();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TransientNotice(QWidget* page);
    void place();

    QLabel* _text = nullptr;
    QPushButton* _action = nullptr;
    QPushButton* _close = nullptr;
    bool _dismissed = false;
};

// A plain notice at the bottom of widget's window that goes away by itself
// and lets clicks through.
void showTransientNotice(QWidget* widget, const QString& text, int milliseconds = 4000);

} // namespace cirrodesk
