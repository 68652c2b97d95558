#pragma once

#include "base/hook.h"

#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace cirrodesk {

struct SignInGate;

// Shown in place of a listing when the remote rejected the sign-in: the
// application stopped connecting; the user may edit the remote or retry.
class RemoteSignInFailedState : public QWidget {
    Q_OBJECT
public:
    RemoteSignInFailedState(QString remote, std::optional<QString> reason,
                            std::function<void(const SignInGate&)> onRetried, std::function<void()> onEdited,
                            QWidget* parent = nullptr);

    QLabel* messageLabel() const { return _message; }
    QPushButton* retryButton() const { return _retry; }
    QPushButton* editButton() const { return _edit; }
    bool busy() const { return _busy; }

    // Asks before retrying; true for retry. Tests replace it.
    static inline Hook<QCoro::Task<bool>(QWidget* context, QString remote)> confirmRetry {
        "RemoteSignInFailedState::confirmRetry", realDefault };

private:
    static QCoro::Task<void> retry(QPointer<RemoteSignInFailedState> self);
    static QCoro::Task<void> editRemote(QPointer<RemoteSignInFailedState> self);
    void setBusy(bool busy);

    QString _remote;
    std::function<void(const SignInGate&)> _onRetried;
    std::function<void()> _onEdited;
    QLabel* _message = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _retry = nullptr;
    bool _busy = false;
};

// The confirmation shown before a sign-in retry.
QCoro::Task<bool> confirmRemoteSignInRetry(QWidget* context, QString remote);
// The confirmation through a view's replaceable hook: the hook's answer when
// it holds a function, else the confirmation above.
QCoro::Task<bool> confirmRemoteSignInRetry(const Hook<QCoro::Task<bool>(QWidget*, QString)>& confirm,
                                           QWidget* context, QString remote);
// Checks the remote's sign-in again at the user's request: the new gate, or
// none when the check itself failed (logged).
QCoro::Task<std::optional<SignInGate>> retryRemoteSignIn(QString remote);

} // namespace cirrodesk
