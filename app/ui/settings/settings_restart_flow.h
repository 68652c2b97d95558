#pragma once

#include "daemon/embedded_rclone_manager.h"
#include "settings/settings_state.h"

#include "ui/components/custom_dialog.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QProgressBar;

namespace cirrodesk {

struct ConfigPasswordButtons;

// Restarts the daemon with state behind the loading dialog, then shows the
// outcome (Success or Error) and, after a successful restart, asks for the
// configuration password when the daemon needs one. An error thrown by the
// restart closes the loading dialog and reaches the caller.
QCoro::Task<RcloneStartResponse> handleProceedRestart(SettingsState state);

// Shows the configuration-password dialog over the main page when this is
// the main window, no such dialog is open, the daemon reports that its
// configuration needs a password and the main page exists; completes when
// it closes (at once otherwise).
QCoro::Task<void> promptForConfigPasswordIfNeeded();
// Whether the dialog of promptForConfigPasswordIfNeeded is open.
bool configPasswordPromptOpen();

// Asks for the password of an encrypted rclone.conf; Unlock stores it and
// restarts the daemon with it. Closes only through Cancel or an Unlock after
// which the daemon reads its configuration.
class ConfigPasswordDialog : public CustomDialog {
    Q_OBJECT
public:
    explicit ConfigPasswordDialog(QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return _field; }
    QLabel* errorLabel() const { return _error; }
    QProgressBar* progressBar() const { return _progress; }
    QAbstractButton* unlockButton() const { return _unlock; }
    QAbstractButton* cancelButton() const { return _cancel; }
    bool isBusy() const { return _busy; }

    // What Unlock does (started and not waited for by the button and Return).
    static QCoro::Task<void> unlock(QPointer<ConfigPasswordDialog> dialog);

private:
    ConfigPasswordDialog(QWidget* parent, const ConfigPasswordButtons& buttons);
    void setBusy(bool busy);
    void setError(const QString& text);

    QLineEdit* _field = nullptr;
    QLabel* _error = nullptr;
    QProgressBar* _progress = nullptr;
    QAbstractButton* _unlock = nullptr;
    QAbstractButton* _cancel = nullptr;
    bool _busy = false;
};

} // namespace cirrodesk
