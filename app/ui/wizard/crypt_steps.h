#pragma once

// The crypt task's four steps before the execute step: the folder to protect,
// the new remote's name, password and salt password, the encryption options,
// and a summary. Every choice goes straight into the wizard state; nothing
// reaches rclone before the execute step.

#include <QWidget>

#include <functional>
#include <tuple>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cirrodesk {

class WizardController;
class WizardFolderList;
class WizardRemoteChips;

class CryptSourceStep : public QWidget {
    Q_OBJECT
public:
    explicit CryptSourceStep(WizardController& controller, QWidget* parent = nullptr);
    WizardRemoteChips* chips() const { return _chips; }
    WizardFolderList* folders() const { return _folders; }

private:
    QString shownSource() const;
    void refresh();

    WizardController& _controller;
    WizardRemoteChips* _chips = nullptr;
    QWidget* _sourceBox = nullptr;
    QLabel* _sourceText = nullptr;
    QLabel* _noSource = nullptr;
    WizardFolderList* _folders = nullptr;
    QWidget* _entireRow = nullptr;
    QVBoxLayout* _headerHolder = nullptr;
    QString _headerFor;
};

class CryptCreateStep : public QWidget {
    Q_OBJECT
public:
    explicit CryptCreateStep(WizardController& controller, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return _name; }
    QLineEdit* passwordField() const { return _password; }
    QLineEdit* password2Field() const { return _password2; }
    QLineEdit* saltField() const { return _salt; }
    bool advancedOpen() const { return _advancedOpen; }
    void setAdvancedOpen(bool open);

private:
    bool isNameTaken(const QString& name) const;
    void onNameChanged(const QString& text);
    void refreshBanners();

    WizardController& _controller;
    QLineEdit* _name = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _password2 = nullptr;
    QLineEdit* _salt = nullptr;
    QPushButton* _reveal = nullptr;
    QPushButton* _advancedToggle = nullptr;
    QWidget* _advancedBox = nullptr;
    QWidget* _nameInvalid = nullptr;
    QWidget* _nameTakenBanner = nullptr;
    QWidget* _mismatch = nullptr;
    bool _obscurePassword = true;
    bool _advancedOpen = false;
    bool _nameTaken = false;
};

class CryptOptionsStep : public QWidget {
    Q_OBJECT
public:
    explicit CryptOptionsStep(WizardController& controller, QWidget* parent = nullptr);

private:
    void rebuild();

    WizardController& _controller;
    QWidget* _content = nullptr;
    std::tuple<QString, bool, bool> _shown;
};

class CryptReviewStep : public QWidget {
    Q_OBJECT
public:
    explicit CryptReviewStep(WizardController& controller, QWidget* parent = nullptr);
};

// The source as the crypt review shows it: "remote:" or "remote:path".
QString cryptReviewSourceText(const QString& remote, const QString& path);

} // namespace cirrodesk
