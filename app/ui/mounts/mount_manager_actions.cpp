// The mount manager's actions on one row or on all of them: mount and
// remount, unmount, edit, duplicate, new, delete, unmount all, and opening a
// mount folder. Each checks after every wait that the manager is still shown
// before it changes the manager or shows something over it.
#include "ui/mounts/mount_manager_dialog.h"

#include "base/dprint.h"
#include "connections/compat_dns.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_remote.h"
#include "mounts/unmount.h"
#include "ui/components/dialogs.h"
#include "ui/mounts/mount_attempt_notices.h"

#include <QDir>

#include <exception>

namespace cirrodesk {

namespace {

QString mountManagerErrorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// Drops the message when the manager is no longer shown, so callers need not check that first,
// only that the object still exists.
void MountManagerDlg::showAlert(const QString& title, const QString& text)
{
    if (shown())
        showAlertDialog(textsOf(this).ok(), text, this, title);
}

void MountManagerDlg::openMountPath(const QString& path)
{
    const AppLocalizations& l = textsOf(this);
    // Only an absolute folder of this machine goes to the opener.
    if (!QDir::isAbsolutePath(path)) {
        appLogWarning(QStringLiteral("mount manager: not opening a mount folder that is no absolute path: ") + path);
        showAlert(l.error(), l.failedToOpenMountPath() + QStringLiteral(": ") + path);
        return;
    }
    if (!MountManagerHooks::openFolder(path))
        showAlert(l.error(), l.failedToOpenMountPath() + QStringLiteral(": ") + path);
}

// Mounts one saved row and follows the outcome: the row shows as mounting, the result is recorded,
// notices appear if the manager is still shown, and the list is loaded again. The manager can be
// destroyed during each wait, so self is tested again after it. The mount is taken by value
// because the coroutine outlives the caller's copy.
QCoro::Task<void> MountManagerDlg::handleMountSavedConfig(QPointer<MountManagerDlg> self, Mount mount)
{
    if (!self || !self->shown())
        co_return;
    const std::optional<qint64> id = mount.id.toOptional();
    const AppLocalizations& l = textsOf(self.data());
    // A configuration without an id can still be mounted, but it gets no mounting mark and no
    // recorded outcome.
    if (id) {
        self->_mountingIds.insert(*id);
        self->rebuild();
    }
    // Takes self by reference to see the pointer's value at the time of the call, not at the time
    // of capture. Every way out after the insert above must run it, or the row would stay marked
    // as mounting and refuse edit and delete.
    const auto finish = [&self, id] {
        if (self && id) {
            self->_mountingIds.remove(*id);
            if (self->shown())
                self->rebuild();
        }
    };
    try {
        const MountAttempt attempt = co_await mountRemote(mount, QPointer<QObject>(self.data()), true);
        const QString error = attempt.error.value_or(QString());
        if (attempt.outcome == MountOutcome::mounted) {
            // The outcome is recorded even when the manager has closed during the mount; only the
            // update of the rows in memory needs it alive.
            if (id) {
                co_await recordMountOutcome(*id, attempt.outcome, attempt.error);
                if (self)
                    self->setStatusInMemory(*id, Mount::kMounted);
            }
            const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
            const QString point = mount.mountPoint.valueOr(QString());
            // The folder opens only for an internal connection, with the option on and a mount
            // point given. The connection is read after the wait, so it is the one selected now.
            if (selected && selected->isInternal && Mount::isOn(mount.openFileManagerAfterMount) && !point.isEmpty()) {
                if (self)
                    self->openMountPath(point);
                else if (QDir::isAbsolutePath(point))
                    MountManagerHooks::openFolder(point);
            }
        } else if (attempt.outcome == MountOutcome::failed) {
            // When the queue notice deals with the failure, no error is recorded for the row and
            // no further alert follows.
            bool handled = false;
            if (self && self->shown())
                handled = co_await showMountQueueBusy(QPointer<QWidget>(self.data()), attempt);
            if (!handled) {
                if (id) {
                    co_await recordMountOutcome(*id, attempt.outcome, attempt.error);
                    if (self)
                        self->setStatusInMemory(*id, Mount::kError);
                }
                // Stays empty when no sign-in notice was shown or it gave no choice; the plain
                // failure alert is then used. A choice of dismissed ends quietly, and any other
                // choice tries the mount again.
                std::optional<RemoteSignInBlockedChoice> choice;
                if (attempt.signInGate && self && self->shown())
                    choice = co_await showMountSignInBlocked(QPointer<QWidget>(self.data()), attempt);
                if (choice) {
                    if (*choice != RemoteSignInBlockedChoice::dismissed && self && self->shown()) {
                        // The nested run marks the same id, clears it and ends with its own
                        // reload, so this one returns without loading again. Clearing the id a
                        // second time in finish does no harm.
                        co_await handleMountSavedConfig(self, mount);
                        finish();
                        co_return;
                    }
                } else if (self && self->shown()) {
                    const QString trimmed = error.trimmed();
                    const QString text = trimmed.isEmpty() ? l.failedMount() : l.wizardMountFailedDetail(trimmed);
                    self->showAlert(l.mount(), withCompatDnsLocalHint(error, text));
                }
            }
        } else if (self && self->shown()) {
            // Neither mounted nor failed: nothing is recorded, and the user is told that it takes
            // longer unless the queue notice already covered it.
            const bool handled = co_await showMountQueueBusy(QPointer<QWidget>(self.data()), attempt);
            if (!handled && self && self->shown())
                self->showAlert(l.mountTakingLonger(), l.mountTakingLongerBody());
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Called even when the manager is gone, since the load also refreshes the tray.
    co_await loadConfiguredMounts(self);
}

QCoro::Task<void> MountManagerDlg::handleUnmountSavedConfig(QPointer<MountManagerDlg> self, Mount mount)
{
    if (!self)
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    const QString point = mount.mountPoint.valueOr(QString());
    if (point.isEmpty() || !mount.id.hasValue()) {
        self->showAlert(l.error(), l.invalidMountConfig());
        co_return;
    }
    const qint64 id = *mount.id;
    // A second request for a row that is already being unmounted is ignored.
    if (self->_unmountingIds.contains(id))
        co_return;
    self->_unmountingIds.insert(id);
    self->rebuild();
    MountManagerHooks::logUsageEvent(QStringLiteral("click_unmount_saved_config"));
    // Three results are kept apart: true is success, false is a command that failed, and empty
    // means an exception whose text is in failure. The text is carried out of the handler because
    // C++ allows no co_await inside a catch block.
    std::optional<bool> unmounted;
    QString failure;
    try {
        unmounted = co_await unmountRemote(point, mount.mountCmdType.toOptional(), QPointer<QObject>(self.data()));
    } catch (const std::exception& error) {
        failure = mountManagerErrorText(error);
    }
    // A manager that closed meanwhile writes nothing: the next load
    // reconciles the row with what is really mounted.
    if (self && self->shown()) {
        const bool succeeded = unmounted && *unmounted;
        if (succeeded) {
            co_await Mount::updateStatus(id, Mount::kUnmounted);
            if (self)
                self->setStatusInMemory(id, Mount::kUnmounted);
        } else {
            const QString error = unmounted ? QStringLiteral("Unmount command failed") : failure;
            co_await Mount::updateStatus(id, Mount::kError, error);
            // The row as stored, with its error and time. No reload follows: the
            // mount is still there, and reconciling would read it back as
            // mounted and wipe the error the user is being shown.
            const std::optional<Mount> stored = co_await Mount::getMount(id);
            if (self) {
                if (stored)
                    self->replaceInMemory(*stored);
                else
                    self->setStatusInMemory(id, Mount::kError);
                if (unmounted)
                    self->showAlert(l.unmount(), l.unmountFailed());
                else
                    self->showAlert(l.error(), l.unmountFailed() + QStringLiteral(": ") + failure);
            }
        }
        if (self && succeeded) {
            // The id goes before the reload, so that the rows are not drawn as unmounting while it
            // runs.
            self->_unmountingIds.remove(id);
            co_await loadConfiguredMounts(self);
        }
    }
    // Clears the mark after a failure, and also when the manager was hidden but not destroyed.
    // After a success the id is already gone and only the redraw remains.
    if (self) {
        self->_unmountingIds.remove(id);
        if (self->shown())
            self->rebuild();
    }
}

// Waits for the editor to end and loads the list again only if it was saved; a cancelled editor
// leaves the rows untouched.
QCoro::Task<void> MountManagerDlg::runMountEditor(QPointer<MountManagerDlg> self, MountDialog::Inputs inputs)
{
    const bool saved = co_await MountManagerHooks::openMountEditor(QPointer<QWidget>(self.data()), inputs);
    if (saved && self && self->shown())
        co_await loadConfiguredMounts(self);
}

QCoro::Task<void> MountManagerDlg::handleEdit(QPointer<MountManagerDlg> self, Mount mount)
{
    if (!self || !self->shown())
        co_return;
    if (!mount.id.hasValue()) {
        const AppLocalizations& l = textsOf(self.data());
        self->showAlert(l.error(), l.invalidMountData());
        co_return;
    }
    const qint64 id = *mount.id;
    // The state as it is now, not as the row showed it.
    const Mount current = self->mountById(id).value_or(mount);
    // Edit is refused while the row is mounted, mounting or unmounting. The check is made again
    // here because the row's state may have changed since it was drawn.
    if (current.status.valueOr(QString()) == Mount::kMounted || self->_mountingIds.contains(id)
        || self->isUnmounting(current))
        co_return;
    MountManagerHooks::logUsageEvent(QStringLiteral("click_edit_mount_config"));
    co_await runMountEditor(self, MountDialog::Inputs { -2, id, std::nullopt });
}

QCoro::Task<void> MountManagerDlg::handleDuplicate(QPointer<MountManagerDlg> self, Mount mount)
{
    if (!self || !self->shown() || !mount.id.hasValue())
        co_return;
    // The source id goes in the third field, not in the second, where handleEdit puts the row to
    // be changed.
    co_await runMountEditor(self, MountDialog::Inputs { -1, std::nullopt, *mount.id });
}

QCoro::Task<void> MountManagerDlg::handleNewMount(QPointer<MountManagerDlg> self)
{
    if (!self)
        co_return;
    MountManagerHooks::logUsageEvent(QStringLiteral("click_new_mount"));
    co_await runMountEditor(self, MountDialog::Inputs { -1, std::nullopt, std::nullopt });
}

QCoro::Task<void> MountManagerDlg::handleDelete(QPointer<MountManagerDlg> self, Mount mount)
{
    if (!self || !self->shown() || !mount.id.hasValue())
        co_return;
    const qint64 id = *mount.id;
    // Asked before the dialog and again after it, each time against the current rows. If the row
    // has left the list, the copy passed in decides.
    const auto deletable = [&self, id, &mount] {
        const Mount current = self->mountById(id).value_or(mount);
        return current.status.valueOr(QString()) != Mount::kMounted && !self->_mountingIds.contains(id)
            && !self->isUnmounting(current);
    };
    if (!deletable())
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    const QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), QVariant(false)),
                                        ButtonAction::closing(l.delete_(), QVariant(true)) };
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.deleteMountConfig(), l.confirmDeleteMountConfig(), actions);
    // A confirmation that returns after the manager closed deletes nothing,
    // and neither does one for a row that started mounting meanwhile.
    if (!answer || !answer->toBool() || !self || !self->shown() || !deletable())
        co_return;
    MountManagerHooks::logUsageEvent(QStringLiteral("click_delete_mount_config"));
    try {
        co_await Mount::remove(id);
    } catch (const std::exception& error) {
        if (self && self->shown())
            self->showAlert(l.error(), l.failedToDeleteMountConfig() + QStringLiteral(": ") + mountManagerErrorText(error));
        co_return;
    }
    if (self && self->shown())
        co_await loadConfiguredMounts(self);
}

QCoro::Task<void> MountManagerDlg::unmountAll(QPointer<MountManagerDlg> self)
{
    if (!self || self->_unmountAllBusy)
        co_return;
    MountManagerHooks::logUsageEvent(QStringLiteral("click_unmount_all"));
    // Set before the redraw, so the button is disabled and mounted rows show as unmounting from
    // the start. It also turns away a second call until the first has finished.
    self->_unmountAllBusy = true;
    self->rebuild();
    bool ok = false;
    try {
        ok = co_await unmountAllRemotes(QPointer<QObject>(self.data()));
    } catch (...) {
        if (self) {
            self->_unmountAllBusy = false;
            if (self->shown())
                self->rebuild();
        }
        throw;
    }
    if (!self)
        co_return;
    // Cleared before the check for a shown manager, so one that is hidden but alive does not stay
    // locked.
    self->_unmountAllBusy = false;
    if (!self->shown())
        co_return;
    self->rebuild();
    const AppLocalizations& l = textsOf(self.data());
    if (!ok)
        self->showAlert(l.unmountAll(), l.unmountAllFailed());
    // Runs after a failure as well, so the list shows what is mounted now.
    co_await loadConfiguredMounts(self);
}

} // namespace cirrodesk
