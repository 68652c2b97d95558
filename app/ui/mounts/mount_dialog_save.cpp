// What the mount editor's buttons do: Save (Save changes), Save and mount,
// and Cancel.
#include "ui/mounts/mount_dialog.h"

#include "ui/components/dialogs.h"
#include "ui/mounts/mount_attempt_notices.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/compat_dns.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_config.h"
#include "mounts/mount_remote.h"
#include "mounts/mount_form_storage.h"
#include "mounts/unmount.h"
#include "rc/api_jobs.h"
#include "rc/mount_outcome.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace cirrodesk {

namespace {

// Keeps the save buttons waiting from a press until its flow has ended,
// also when the flow ends early or the editor goes meanwhile.
class MountSaveBusyScope {
public:
    // Sets the busy state at once if the editor still exists; the destructor clears it through the
    // same function. As a local of a coroutine the scope lives in the coroutine's frame, so it
    // spans each co_await and ends on whichever co_return or exception leaves its block.
    explicit MountSaveBusyScope(QPointer<MountDialog> dialog, std::function<void(MountDialog*, bool)> set)
        : _dialog(std::move(dialog))
        , _set(std::move(set))
    {
        if (_dialog)
            _set(_dialog.data(), true);
    }
    ~MountSaveBusyScope()
    {
        if (_dialog)
            _set(_dialog.data(), false);
    }
    // Copying is off because a second destructor would clear the busy state while the first scope
    // still runs.
    MountSaveBusyScope(const MountSaveBusyScope&) = delete;
    MountSaveBusyScope& operator=(const MountSaveBusyScope&) = delete;

private:
    QPointer<MountDialog> _dialog;
    std::function<void(MountDialog*, bool)> _set;
};

// True only while the editor exists and is shown. After a suspension the flows ask this before
// they close the editor or put a message over it, since the user can dismiss it during a co_await.
bool mountSaveDialogOpen(const QPointer<MountDialog>& dialog) { return dialog && dialog->isVisible(); }

QWidget* mountSaveMainWindow() { return DialogPresenter::mainPage(); }

} // namespace

// refresh() derives the enabled state of the buttons from _saveBusy, so the flag has to be set
// first.
void MountDialog::setSaveBusy(bool busy)
{
    _saveBusy = busy;
    refresh();
}

// Gathers the editor's state into plain inputs for the free function of the same name, which the
// qualified call at the end selects. The remote path, cache folder and custom flags are read
// straight from their fields; the mount type and the checkbox values come from members that the
// signal handlers keep current.
Mount MountDialog::createMountConfig(const QString& mountPoint) const
{
    const ConnectionController& connections = ConnectionController::instance();
    MountConfigInputs inputs;
    inputs.connectionKey = connections.selectedConnectionInfo();
    inputs.remoteName = _selectedRemote.value_or(QString());
    inputs.remotePath = _remotePath->text();
    inputs.mountPoint = mountPoint;
    inputs.mountType = _options.mountType;
    inputs.networkMode = _options.mountOption.networkMode;
    inputs.allowOther = _options.mountOption.allowOther;
    inputs.windowsHost = platform() == QLatin1String("windows");
    // _changeNotify is optional, and while it has no value it counts as false, just as refresh()
    // treats it for the refresh interval field.
    inputs.formForSave = formValuesForSave(_form, _changeNotify.value_or(false), !isCliServed());
    inputs.cacheDir = _cacheDir->text();
    inputs.customFlags = _customFlags->text();
    inputs.autoMount = _autoMount;
    inputs.openFileManagerAfterMount = _openFileManagerAfterMount;
    inputs.defaultCacheMode = _options.vfsOption.cacheMode;
    return cirrodesk::createMountConfig(inputs);
}

// Needs a live editor on entry, as members are read unchecked before the first suspension. What is
// used after the co_await is either copied beforehand, like editing, or guarded by
// mountSaveDialogOpen(), because the editor may be gone by then.
QCoro::Task<MountSaveResult> MountDialog::saveMountConfig(QPointer<MountDialog> self, Mount row)
{
    const bool editing = self->_isEditing;
    std::optional<Mount> loaded;
    // loaded stays empty for a new mount and holds a value for every edit: an edit without a
    // loaded row passes a default Mount, not an empty optional.
    if (editing)
        loaded = self->_loadedMount.value_or(Mount {});
    const ConnectionController& connections = ConnectionController::instance();
    const std::function<bool(const std::optional<QString>&)> belongs
        = [&connections](const std::optional<QString>& key) { return connections.mountBelongsToSelectedConnection(key); };
    const std::function<void(const QString&)> usage = [](const QString& event) { MountDialogHooks::logUsageEvent(event); };
    const MountSaveResult result = co_await cirrodesk::saveMountConfig(std::move(row), std::move(loaded), belongs, usage);
    // Success and a closed editor both leave here, so the message below needs a failure and a
    // visible editor. The caller gets the result either way.
    if (result.failure == MountSaveFailure::none || !mountSaveDialogOpen(self))
        co_return result;
    const AppLocalizations& l = textsOf(self.data());
    QString message = editing ? l.failedToUpdateMountConfig() : l.failedToSaveMountConfig();
    if (result.failure == MountSaveFailure::raised) {
        message += QStringLiteral(": ") + result.failureText;
        appLogError(QStringLiteral("mount dialog: saving the mount failed: ") + result.failureText);
    } else {
        appLogError(QStringLiteral("mount dialog: the mounts table refused the new row"));
    }
    showAlertDialog(l.ok(), message, self.data(), l.error());
    co_return result;
}

void MountDialog::showRemoteSelectionRequiredDialog()
{
    const AppLocalizations& l = textsOf(this);
    showAlertDialog(l.ok(), l.remoteSelRequiredDescription(), this, l.remoteSelRequired());
}

// Uses the main window as parent and touches no member, because the mount flow also calls it after
// the editor has closed.
void MountDialog::showMountFailedDialog(const MountAttempt& attempt)
{
    QWidget* main = mountSaveMainWindow();
    const AppLocalizations& l = textsOf(main);
    // An error made of spaces trims to nothing and gives the general text, while "timeout " is
    // shown as "timeout" inside the detailed one.
    const QString detail = attempt.error.value_or(QString()).trimmed();
    const QString text = detail.isEmpty() ? l.failedMount() : l.wizardMountFailedDetail(detail);
    showAlertDialog(l.ok(), withCompatDnsLocalHint(detail, text), main, l.mount());
}

void MountDialog::reject()
{
    // Close without saving: true when Save and mount inserted a row during
    // this opening (also one taken out again), so the list that opened the
    // editor reloads.
    if (_rowInsertedByMount)
        QDialog::done(QDialog::Accepted);
    else
        QDialog::reject();
}

QCoro::Task<void> MountDialog::handleSaveAction(QPointer<MountDialog> self)
{
    if (!self || self->_saveBusy)
        co_return;
    if (!self->_selectedRemote) {
        self->showRemoteSelectionRequiredDialog();
        co_return;
    }
    // No co_await lies between the _saveBusy test and this line, so a second press cannot start a
    // parallel save.
    const MountSaveBusyScope busy(self, [](MountDialog* dialog, bool on) { dialog->setSaveBusy(on); });
    const std::optional<QString> mountPoint = co_await determineMountPoint(self);
    if (!mountPoint || mountPoint->isEmpty()) {
        appLogError(QStringLiteral("Mount point is null or empty."));
        co_return;
    }
    if (!self)
        co_return;
    const MountSaveResult result = co_await saveMountConfig(self, self->createMountConfig(*mountPoint));
    if (!result.saved)
        co_return;
    // The row is stored even when the editor was closed meanwhile, so the tray menu is rebuilt
    // before the dialog is looked at.
    UnmountHooks::rebuildTrayMenu();
    if (mountSaveDialogOpen(self))
        self->QDialog::done(QDialog::Accepted);
}

// Saves first, mounts second, and on a failed mount takes back the folder and the row that this
// attempt added. An unknown outcome keeps both, since the mount may still come up.
QCoro::Task<void> MountDialog::handleSaveAndMountAction(QPointer<MountDialog> self)
{
    if (!self || self->_saveBusy)
        co_return;
    if (!self->_selectedRemote) {
        self->showRemoteSelectionRequiredDialog();
        co_return;
    }
    // Declared outside the block so that it outlives the busy scope. The scope must end before the
    // sequence is repeated at the bottom: otherwise the nested call would find _saveBusy set and
    // return at once.
    std::optional<RemoteSignInBlockedChoice> retry;
    {
        const MountSaveBusyScope busy(self, [](MountDialog* dialog, bool on) { dialog->setSaveBusy(on); });
        const std::optional<QString> resolved = co_await determineMountPoint(self);
        if (!resolved || resolved->isEmpty()) {
            appLogError(QStringLiteral("Mount point is null or empty."));
            co_return;
        }
        if (!self)
            co_return;
        const QString mountPoint = *resolved;
        Mount row = self->createMountConfig(mountPoint);
        // Passes a copy, because row is needed again for the mount and gets its stored id below.
        const MountSaveResult saved = co_await saveMountConfig(self, row);
        if (!saved.saved || !self)
            co_return;
        if (saved.insertedId)
            self->_rowInsertedByMount = true;
        if (saved.rowId)
            row.id = *saved.rowId;

        const MountAttempt attempt = co_await mountRemote(row, QPointer<QObject>(self.data()), true);

        // The folder this editor made for the attempt goes again when the
        // mount failed; rclone's rmdir never removes a folder with content.
        std::optional<QString> created;
        if (self) {
            // Taken and cleared whatever the outcome, so a later attempt cannot remove a folder
            // that belongs to this one.
            created = self->_createdMountFolder;
            self->_createdMountFolder.reset();
        }
        // The paths must match: if the folder was made for /mnt/a and the mount went to /mnt/b,
        // /mnt/a is left alone.
        if (created && *created == mountPoint && attempt.outcome == MountOutcome::failed) {
            const std::optional<QString> error = co_await API::removeHostDirectory(*created);
            if (!error)
                appLogInfo(QStringLiteral("mount dialog: removed the mount point folder made for the failed mount: ") + *created);
            else
                appLogWarning(QStringLiteral("mount dialog: left the mount point folder ") + *created + QStringLiteral(" in place: ")
                              + *error);
        }
        // insertedId is set only for a row this save added, so a row that was merely updated
        // survives a failed mount.
        if (saved.insertedId && attempt.outcome == MountOutcome::failed) {
            try {
                // An exception from the deletion is caught and logged, so the user still gets the
                // message about the mount itself.
                co_await Mount::remove(*saved.insertedId);
            } catch (const std::exception& error) {
                appLogWarning(QStringLiteral("mount dialog: could not delete the failed mount row: ")
                              + QString::fromUtf8(error.what()));
            }
        }

        if (attempt.outcome == MountOutcome::mounted) {
            if (mountSaveDialogOpen(self))
                self->QDialog::done(QDialog::Accepted);
            QWidget* main = mountSaveMainWindow();
            const AppLocalizations& l = textsOf(main);
            showAlertDialog(l.ok(), l.mountSuccess(), main, l.mount() + QStringLiteral(" (") + mountPoint + QStringLiteral(")"));
            co_return;
        }
        if (attempt.outcome == MountOutcome::unknown) {
            if (!mountSaveDialogOpen(self))
                co_return;
            // A true result ends the flow here; the general message about a slow mount follows
            // only on false.
            if (co_await showMountQueueBusy(QPointer<QWidget>(self.data()), attempt))
                co_return;
            if (!mountSaveDialogOpen(self))
                co_return;
            const AppLocalizations& l = textsOf(self.data());
            showAlertDialog(l.ok(), l.mountTakingLongerBody(), self.data(), l.mountTakingLonger());
            co_return;
        }
        // Failed.
        if (attempt.signInGate && mountSaveDialogOpen(self)) {
            // No answer or a dismissal ends the flow. Any other choice falls out of the block,
            // which frees the buttons, and reaches the repeat below.
            retry = co_await showMountSignInBlocked(QPointer<QWidget>(self.data()), attempt);
            if (!retry || *retry == RemoteSignInBlockedChoice::dismissed)
                co_return;
        } else if (!mountSaveDialogOpen(self)) {
            showMountFailedDialog(attempt);
            co_return;
        } else {
            if (!(co_await showMountQueueBusy(QPointer<QWidget>(self.data()), attempt)))
                showMountFailedDialog(attempt);
            co_return;
        }
    }
    // Signed in again or the remote was edited: the whole sequence again.
    if (mountSaveDialogOpen(self))
        co_await handleSaveAndMountAction(self);
}

} // namespace cirrodesk
