/*
 * Runs the dialogs that lead from a busy mount queue to a restart of rclone, and the restart
 * itself. The busy message offers the restart, a second dialog warns how many mounts and transfers
 * are running, and only its proceed answer leads on to runConfirmed. The work is done in
 * coroutines that suspend at each dialog or request, so the widget is held in a QPointer and
 * tested before its texts are used. Counting, restarting and clearing the queue go through hooks,
 * whose defaults for two of them are set here.
 */
#include "ui/mounts/mount_queue_restart.h"

#include "connections/connection_controller.h"
#include "jobs/core_stats_notifier.h"
#include "daemon/rclone_restart_coordinator.h"
#include "l10n/app_localizations.h"
#include "daemon/rclone_settings.h"
#include "ui/components/dialogs.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "l10n/texts.h"

#include <QWidget>

namespace cirrodesk {

Hook<int()> MountQueueRestartHooks::runningTransfers { "MountQueueRestartHooks::runningTransfers", realDefault, [] {
    return static_cast<int>(CoreStatsNotifier::instance().jobs().size());
} };

// The default ignores the widget, and reads the settings when called, so the restart uses those
// stored at that moment.
Hook<QCoro::Task<RcloneStartResponse>(QPointer<QWidget>)> MountQueueRestartHooks::proceedRestart {
    "MountQueueRestartHooks::proceedRestart", realDefault, [](QPointer<QWidget>) -> QCoro::Task<RcloneStartResponse> {
        const RcloneSettings settings = loadRcloneSettings(Preferences::instance());
        co_return co_await RcloneRestartCoordinator::instance().restart(settings);
    }
};

namespace {

// Parameters are taken by value so that they live in the coroutine's frame across its suspensions.
// The two counts serve only the log line.
QCoro::Task<void> runConfirmed(QPointer<QWidget> context, std::function<QCoro::Task<void>()> beforeRestart,
                               int mounts, int transfers)
{
    appLogWarning(QStringLiteral("mount queue: restarting rclone from the busy window (") + QString::number(mounts)
                  + QStringLiteral(" other mount(s), ") + QString::number(transfers)
                  + QStringLiteral(" transfer(s) running)"));
    // The optional step is awaited to its end before the restart begins.
    if (beforeRestart)
        co_await beforeRestart();
    const RcloneStartResponse response = co_await MountQueueRestartHooks::proceedRestart(context);
    // After a failed restart the mount queue is left as it was.
    if (response.success)
        MountQueueRestartHooks::clearMountQueue();
}

} // namespace

QCoro::Task<void> confirmRcloneRestartForMountQueue(QPointer<QWidget> context,
                                                    std::function<QCoro::Task<void>()> beforeRestart,
                                                    std::optional<QString> extraWarning)
{
    if (!context)
        co_return;
    const QList<SavedMountState> saved = co_await MountQueueRestartHooks::savedMounts();
    int mounts = 0;
    const ConnectionController& connections = ConnectionController::instance();
    for (const SavedMountState& mount : saved) {
        // Of three saved mounts, two "mounted" and one of those on another connection, just one is
        // counted.
        if (mount.status == QLatin1String("mounted") && connections.mountBelongsToSelectedConnection(mount.connectionKey))
            ++mounts;
    }
    const int transfers = MountQueueRestartHooks::runningTransfers();
    // Tested again because the widget may have been destroyed while the saved mounts were being
    // fetched.
    if (!context)
        co_return;

    const AppLocalizations& l = textsOf(context);
    QString message = l.mountQueueBusyRestartConfirm(mounts, transfers);
    if (extraWarning)
        message += QStringLiteral("\n\n") + *extraWarning;
    const QString proceedValue = QStringLiteral("proceed");
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.proceed(), QVariant(proceedValue)));
    actions.append(ButtonAction::closing(l.cancel(), std::nullopt));
    const QString title = l.warning();
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, actions);
    // A missing answer counts as a refusal, the same as cancel, which carries no value.
    if (!answer || answer->toString() != proceedValue) {
        appLogInfo(QStringLiteral("mount queue: restart of rclone declined"));
        co_return;
    }
    co_await runConfirmed(context, std::move(beforeRestart), mounts, transfers);
}

QCoro::Task<void> showMountQueueBusyWithRestart(QPointer<QWidget> context, QString message, QString title)
{
    if (!context)
        co_return;
    const AppLocalizations& l = textsOf(context);
    const QString restartValue = QStringLiteral("restart");
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.restartEmbeddedRclone(), QVariant(restartValue)));
    actions.append(ButtonAction::closing(l.ok(), std::nullopt));
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, actions);
    // The widget may have gone while this dialog was open; the called coroutine tests it first and
    // then ends without asking.
    if (answer && answer->toString() == restartValue)
        co_await confirmRcloneRestartForMountQueue(context);
}

} // namespace cirrodesk
