/*
 * Tells the user about a stuck rclone process and, for the embedded daemon, offers a restart with
 * or without compatible DNS mode. showStuckForkWindow() checks its arguments and starts the dialog
 * as a detached task, and the button pressed there leads to the shared restart confirmation. The
 * compatible variant passes that confirmation a step that turns the mode on first.
 * installStuckForkHooks() connects the window and the watch to the code that detects the stuck
 * process.
 */
#include "ui/mounts/stuck_fork_window.h"
#include "base/detached_task.h"

#include "rc/api_core_command.h"
#include "l10n/app_localizations.h"
#include "ui/components/dialogs.h"
#include "base/dprint.h"
#include "l10n/texts.h"
#include "ui/mounts/mount_queue_restart.h"
#include "settings/settings_controller.h"

#include <QWidget>

namespace cirrodesk {

// The default waits for the settings update to end, so the restart that follows in the
// confirmation does not begin before it.
Hook<QCoro::Task<void>()> StuckForkWindowHooks::enableCompatDnsMode {
    "StuckForkWindowHooks::enableCompatDnsMode", realDefault,
    []() -> QCoro::Task<void> { co_await SettingsController::instance().updateCompatDnsMode(true); }
};

namespace {

// Runs detached from its caller. The two restart buttons carry a string value that is compared
// after the dialog closes; externalAdvice gets the Close button alone, since no restart is offered
// there.
QCoro::Task<void> showAndAct(QPointer<QWidget> context, StuckForkWindow window)
{
    const AppLocalizations& l = textsOf(context);
    const QString compatValue = QStringLiteral("compat");
    const QString plainValue = QStringLiteral("plain");
    QList<ButtonAction> actions;
    QString body;
    if (window == StuckForkWindow::offerCompatRestart) {
        body = l.stuckForkBody();
        actions.append(ButtonAction::closing(l.restartInCompatDnsMode(), QVariant(compatValue)));
        actions.append(ButtonAction::closing(l.restartEmbeddedRclone(), QVariant(plainValue)));
    } else {
        body = l.stuckForkExternalBody();
    }
    actions.append(ButtonAction::closing(l.close(), std::nullopt));
    const QString title = l.stuckForkTitle();
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, body, actions);
    // Close carries no value, so it ends here without a restart.
    if (!answer)
        co_return;
    if (answer->toString() == compatValue)
        co_await restartInCompatDnsMode(context);
    else if (answer->toString() == plainValue)
        co_await confirmRcloneRestartForMountQueue(context);
}

QCoro::Task<void> turnCompatDnsOn()
{
    // Reached through beforeRestart, that is after Proceed; cancelling the confirmation leaves the
    // setting as it was.
    appLogWarning(QStringLiteral("stuck fork: turning compatible DNS mode on and restarting rclone"));
    co_await StuckForkWindowHooks::enableCompatDnsMode();
}

} // namespace

bool showStuckForkWindow(QPointer<QWidget> context, StuckForkWindow window)
{
    // False tells the caller that no window came up. True means that the dialog task was started,
    // not that the user has answered it.
    if (!context)
        return false;
    // Any other value means there is nothing to advise.
    if (window != StuckForkWindow::offerCompatRestart && window != StuckForkWindow::externalAdvice)
        return false;
    runDetached(showAndAct(context, window), QStringLiteral("stuck fork window"));
    return true;
}

QCoro::Task<bool> showStuckForkWindowIfAny(QPointer<QWidget> context)
{
    const StuckForkWindow window = co_await currentStuckForkWindow();
    co_return showStuckForkWindow(context, window);
}

QCoro::Task<void> restartInCompatDnsMode(QPointer<QWidget> context)
{
    if (!context)
        co_return;
    // The lambda captures nothing, so the coroutine it returns does not depend on how long the
    // lambda itself lives.
    const std::function<QCoro::Task<void>()> before = [] { return turnCompatDnsOn(); };
    const std::optional<QString> warning = textsOf(context).compatDnsRestartWarning();
    co_await confirmRcloneRestartForMountQueue(context, before, warning);
}

void installStuckForkHooks()
{
    StuckForkWatchSettings::showWindow.install([](QPointer<QObject> context, StuckForkWindow window) {
        // A context that is gone or is not a widget becomes null in the cast, and
        // showStuckForkWindow() then answers false.
        return showStuckForkWindow(qobject_cast<QWidget*>(context.data()), window);
    });
    API::CoreCommandHooks::startStuckForkWatch.install([](QPointer<QObject> context, std::function<void()> abandon,
                                                    bool mayShowWindow) {
        std::shared_ptr<StuckForkWatch> watch = coreCommandStuckForkWatch(context, std::move(abandon), mayShowWindow);
        // The returned function holds a shared pointer to the watch, so the watch lives at least
        // as long as the caller can still stop it.
        return std::function<void()>([watch] { watch->stop(); });
    });
}

} // namespace cirrodesk
