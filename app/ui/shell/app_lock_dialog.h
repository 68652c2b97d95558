#pragma once

#include "base/hook.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace cirrodesk {

class AppLocalizations;

// The app-lock password dialog. Closes with Accepted when the password was
// right and with Rejected for Exit; nothing else closes it (no Escape, no
// close button). Fixed English texts.
class AppLockPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppLockPasswordDialog(QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return _field; }
    QPushButton* unlockButton() const { return _unlock; }
    QPushButton* exitButton() const { return _exit; }
    QPushButton* resetButton() const { return _reset; }
    QString errorText() const;
    bool isBusy() const { return _verifying || _resetting; }

    // Checks the entry (after the wait that earlier failures asked for).
    QCoro::Task<void> verifyPassword();
    // Reset App: asks for confirmation, then resets (AppLock::resetApp).
    QCoro::Task<void> resetApp();

    // The confirmation's text: the reset message, in a secondary window the
    // note that every window closes, and for an encrypted rclone.conf the
    // note that its saved password goes too.
    static QString resetConfirmationText(const AppLocalizations& texts, bool secondaryWindow, bool configEncrypted);
    // Asks whether to reset (message: resetConfirmationText); true: reset.
    static QCoro::Task<bool> defaultConfirmReset(QString message);
    static inline Hook<QCoro::Task<bool>(QString message)> confirmReset { "AppLockPasswordDialog::confirmReset", realDefault,
        &AppLockPasswordDialog::defaultConfirmReset };

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static QCoro::Task<void> performReset(QPointer<AppLockPasswordDialog> self);
    void setBusy(bool verifying, bool resetting);
    void setError(const QString& text);

    QLineEdit* _field = nullptr;
    QLabel* _error = nullptr;
    QWidget* _resettingRow = nullptr;
    QPushButton* _reset = nullptr;
    QPushButton* _exit = nullptr;
    QPushButton* _unlock = nullptr;
    bool _verifying = false;
    bool _resetting = false;
    bool _askingReset = false;
};

} // namespace cirrodesk
