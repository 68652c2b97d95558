/*
 * Fills hooks with mounting functions, so the tray, the main page and the mount code call each
 * other through installed callables. A saved mount travels by id: both ways of mounting read its
 * row with Mount::getMount, pass it to mountRemote and work from the returned attempt. The tray's
 * way also records the outcome and shows the notices itself, while the main page's way only
 * returns a MountResult, with recording offered as a hook of its own. Pages are held as QPointer,
 * because one can be destroyed while a coroutine is suspended.
 */
#include "startup/mount_wiring.h"
#include "rc/api_mount.h"

#include "base/dprint.h"
#include "base/user_prompts.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/app_lock.h"
#include "mounts/cmount.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount.h"
#include "mounts/mount_refresh_runner.h"
#include "mounts/mount_remote.h"
#include "mounts/unmount.h"
#include "platform/app_window.h"
#include "ui/components/progress_dialog.h"
#include "ui/mounts/mount_attempt_notices.h"
#include "ui/mounts/mount_manager_dialog.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/tray_controller.h"

#include <QDialog>
#include <QWidget>

namespace cirrodesk {

namespace {

// Null when no main page is set or when the object held is not a widget.
QPointer<QWidget> mountWiringMainPage()
{
    return QPointer<QWidget>(qobject_cast<QWidget*>(UserPrompts::instance().mainPage().data()));
}

// A tray entry of a saved mount: unmounts it when mounted, else mounts it.
QCoro::Task<void> mountWiringTrayToggle(qint64 id)
{
    // The menu item carries only the id, so the row is read afresh; one deleted since the menu was
    // built ends here without a notice.
    const std::optional<Mount> row = co_await Mount::getMount(id);
    if (!row)
        co_return;
    const QString point = row->mountPoint.valueOr(QString());
    const QPointer<QWidget> page = mountWiringMainPage();
    // The row's stored status picks the direction. A missing status reads as an empty string,
    // which counts as not mounted, so the click mounts.
    if (row->status.valueOr(QString()) == Mount::kMounted) {
        const bool unmounted = co_await unmountRemote(point, row->mountCmdType.toOptional(), page.data());
        if (!unmounted)
            MountTrayHooks::notifyUnmountFailed(textsOf(page.data()).unmountFailed(), point);
        co_return;
    }
    const MountAttempt attempt = co_await mountRemote(*row, page.data());
    // Recorded before the notices below, which are awaited and would otherwise delay the stored
    // outcome.
    co_await recordMountOutcome(id, attempt.outcome, attempt.error);
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    // The selection is read after the mount, so a connection switched meanwhile is the one tested;
    // it may also be null.
    if (attempt.outcome == MountOutcome::mounted && selected && selected->isInternal
        && Mount::isOn(row->openFileManagerAfterMount))
        MainPageHooks::openMountedFolder(point);
    // A failed attempt tries the queue notice first, and the sign-in notice follows only if that
    // returned false. If it returned true, the else branch tests for unknown and shows nothing
    // more.
    if (attempt.outcome == MountOutcome::failed && !(co_await showMountQueueBusy(page, attempt)))
        co_await showMountSignInBlocked(page, attempt);
    else if (attempt.outcome == MountOutcome::unknown)
        co_await showMountQueueBusy(page, attempt);
}

QCoro::Task<void> mountWiringTrayItem(QString key)
{
    const std::function<QCoro::Task<bool>()> gate = []() -> QCoro::Task<bool> {
        co_return co_await AppLock::instance().showGate();
    };
    const std::function<QCoro::Task<void>()> openNewMount = []() -> QCoro::Task<void> {
        AppWindow::show();
        MountTrayHooks::openNewMountDialog(QPointer<QObject>(mountWiringMainPage().data()));
        // Makes this lambda a coroutine; without it the body would return no task.
        co_return;
    };
    const std::function<QCoro::Task<void>(qint64)> toggle = &mountWiringTrayToggle;
    const std::function<QCoro::Task<void>()> unmountAll = []() -> QCoro::Task<void> {
        co_await unmountAllRemotes(QPointer<QObject>(mountWiringMainPage().data()));
    };
    co_await runTrayMountItem(key, gate, openNewMount, toggle, unmountAll);
}

} // namespace

void installMountWiring()
{
    API::MountHooks::cliMount.install(&CMount::cliMount);
    MountRemoteHooks::openProgress.install([](QPointer<QObject> context) {
        return QPointer<QObject>(detail::openProgressDialog(qobject_cast<QWidget*>(context.data())).data());
    });
    MountRemoteHooks::closeProgress.install([](QPointer<QObject> progress) {
        detail::closeProgressDialog(QPointer<QDialog>(qobject_cast<QDialog*>(progress.data())));
    });
    MainPageHooks::savedMounts.install([]() -> QCoro::Task<QList<AutoMountEntry>> {
        const QList<Mount> rows = co_await configuredMounts();
        QList<AutoMountEntry> entries;
        // An entry may lack an id; the mountRemote hook below answers such an entry with a failed
        // result.
        for (const Mount& row : rows)
            entries.append({ row.id.toOptional(), row.mountPoint.toOptional(), Mount::isOn(row.autoMount),
                             Mount::isOn(row.openFileManagerAfterMount) });
        co_return entries;
    });
    MainPageHooks::mountRemote.install([](AutoMountEntry entry, QPointer<QWidget> context) -> QCoro::Task<MountResult> {
        if (!entry.id)
            co_return MountResult { MountOutcome::failed, QStringLiteral("The saved mount has no id") };
        // The entry is a snapshot of the list, so the mount uses the row as stored now.
        const std::optional<Mount> row = co_await Mount::getMount(*entry.id);
        if (!row)
            co_return MountResult { MountOutcome::failed, QStringLiteral("The saved mount no longer exists") };
        const MountAttempt attempt = co_await mountRemote(*row, QPointer<QObject>(context.data()));
        co_return attempt.result();
    });
    MainPageHooks::recordMountOutcome.install(&recordMountOutcome);
    TrayController::mountItem.install(&mountWiringTrayItem);

    // The mount manager from the menu bar, and the refresh of mounted
    // folders, which the main page runs in the main window only.
    MainMenuHooks::showMountManager.install([](QWidget* context) { MountManagerDlg::show(context); });
    MountManagerHooks::logUsageEvent.install([](const QString& event) { MainPageHooks::logUsageEvent(event, {}); });
    MainPageHooks::startMountRefreshRunner.install([] { MountRefreshRunner::instance().start(); });
    MainPageHooks::stopMountRefreshRunner.install([] { MountRefreshRunner::instance().stop(); });
}

} // namespace cirrodesk
