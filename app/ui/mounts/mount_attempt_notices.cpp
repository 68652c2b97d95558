/*
 * Shows what a finished mount attempt left to explain, a blocked sign-in or a busy mount queue,
 * and tells the caller whether it did. Both coroutines test the attempt and the view before they
 * show anything. The view is held as a QPointer, because it can be closed while a coroutine waits.
 */
#include "ui/mounts/mount_attempt_notices.h"

#include "base/detached_task.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"
#include "ui/mounts/mount_queue_restart.h"
#include "ui/mounts/stuck_fork_window.h"
#include "ui/remotes/remote_sign_in_blocked_dialog.h"

#include <QWidget>

namespace cirrodesk {

namespace {

// A QPointer turns null when its widget is destroyed, and a hidden view counts as gone too.
bool mountNoticeViewShown(const QPointer<QWidget>& context)
{
    return context && context->isVisible();
}

} // namespace

QCoro::Task<std::optional<RemoteSignInBlockedChoice>> showMountSignInBlocked(QPointer<QWidget> context,
                                                                            MountAttempt attempt)
{
    // An attempt without a sign-in gate gives no choice, the same answer as for a closed view.
    if (!attempt.signInGate || !mountNoticeViewShown(context))
        co_return std::nullopt;
    const SignInGate gate = *attempt.signInGate;
    co_return co_await RemoteSignInBlockedDialog::show(context, gate.remote.value_or(QString()),
                                                       gate.reason.value_or(QString()));
}

QCoro::Task<bool> showMountQueueBusy(QPointer<QWidget> context, MountAttempt attempt)
{
    if (!attempt.queueBusy || !mountNoticeViewShown(context))
        co_return false;
    // The window about stuck processes replaces the busy notice, so nothing more is shown after
    // it.
    if (co_await showStuckForkWindowIfAny(context))
        co_return true;
    // The view may have been closed or hidden during the wait above, and the texts are read from
    // it next.
    if (!mountNoticeViewShown(context))
        co_return false;
    const AppLocalizations& l = textsOf(context);
    const QString title = l.mountQueueBusyTitle();
    const QString text = *attempt.queueBusy == MountQueueBusy::notSent ? l.mountQueueBusyNotSent()
                                                                        : l.mountQueueBusyWaiting();
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    // The notice with the restart offer is started detached, so true is returned without waiting
    // for the user's answer. A missing selection takes the plain alert, like a connection that is
    // not internal.
    if (selected && selected->isInternal)
        runDetached(showMountQueueBusyWithRestart(context, text, title), QStringLiteral("mount queue busy notice"));
    else
        showAlertDialog(l.ok(), text, context.data(), title);
    co_return true;
}

} // namespace cirrodesk
