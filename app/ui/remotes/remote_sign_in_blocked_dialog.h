#pragma once

#include "base/hook.h"
#include "rc/sign_in_gate.h"
#include "jobs/job_run_hooks.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace cirrodesk {

class BusyIndicator;

// Tells the user that the application did not connect to a remote because
// its password sign-in was rejected earlier, and lets them retry the sign-in
// (after a confirmation) or edit the remote.
class RemoteSignInBlockedDialog : public QDialog {
    Q_OBJECT
public:
    RemoteSignInBlockedDialog(QString remote, QString reason, QWidget* parent = nullptr);

    // Shows the dialog and answers what the user did: signedIn after a
    // successful retry, edited after the remote was saved in the form,
    // dismissed otherwise.
    static QCoro::Task<RemoteSignInBlockedChoice> show(QPointer<QWidget> context, QString remote, QString reason);

    // The text the dialog shows for the remote, the recorded reason and the
    // gate of the last retry.
    static QString messageFor(const QString& remote, const QString& reason, const std::optional<SignInGate>& gate);

    // Asked before a retry; true for Retry. Tests replace it.
    static inline Hook<QCoro::Task<bool>(QWidget* context, QString remote)> confirmRetry {
        "RemoteSignInBlockedDialog::confirmRetry", realDefault };
    // Opens the remote form for the remote; true when it was saved. Tests
    // replace it; empty: the remote form.
    static inline Hook<QCoro::Task<bool>(QWidget* context, QString remote)> editInForm {
        "RemoteSignInBlockedDialog::editInForm", realDefault };

    QLabel* messageLabel() const { return _message; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* editButton() const { return _edit; }
    QPushButton* closeButton() const { return _close; }
    bool isRetrying() const { return _retrying; }
    std::optional<RemoteSignInBlockedChoice> choice() const { return _choice; }

    static QCoro::Task<void> retry(QPointer<RemoteSignInBlockedDialog> self);
    static QCoro::Task<void> editRemote(QPointer<RemoteSignInBlockedDialog> self);

private:
    void setRetrying(bool retrying);
    void finishWith(RemoteSignInBlockedChoice choice);

    QString _remote;
    QString _reason;
    std::optional<SignInGate> _gate;
    bool _retrying = false;
    std::optional<RemoteSignInBlockedChoice> _choice;
    QLabel* _message = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _retry = nullptr;
    BusyIndicator* _spinner = nullptr;
};

} // namespace cirrodesk
