// The mount editor's kind switch with its confirmation, the media cache size,
// and the check for the machine's mount driver.
#include "ui/mounts/mount_dialog.h"

#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/media_cache_size.h"
#include "mounts/mount_form_values.h"
#include "platform/mount_driver.h"
#include "platform/platform.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace cirrodesk {

namespace {

// Used after each co_await in these coroutines that goes on to touch the editor: by then it may
// have been deleted, which empties the QPointer, or closed, which leaves it alive but hidden.
// Either way the result is dropped.
bool mountKindDialogOpen(const QPointer<MountDialog>& dialog) { return dialog && dialog->isVisible(); }

// Clears the kind change flag however the change ends.
class MountKindBusyScope {
public:
    // Dereferences the flag at once, so the caller must already know the dialog is alive.
    explicit MountKindBusyScope(QPointer<MountDialog> dialog, bool* flag)
        : _dialog(std::move(dialog))
        , _flag(flag)
    {
        *_flag = true;
    }
    // Runs on every exit of the owning coroutine, early co_return included.
    ~MountKindBusyScope()
    {
        // The flag is a member of the dialog, so the raw pointer dangles once the dialog is gone;
        // the QPointer has to be tested before the write.
        if (_dialog)
            *_flag = false;
    }
    // A copy would clear the flag when it died, while the first scope was still in use.
    MountKindBusyScope(const MountKindBusyScope&) = delete;
    MountKindBusyScope& operator=(const MountKindBusyScope&) = delete;

private:
    QPointer<MountDialog> _dialog;
    bool* _flag;
};

} // namespace

bool MountDialog::mediaKindAvailable() const
{
    // On a macOS host this depends on the mount types currently held in the options; while that
    // list is empty the media kind is refused.
    return platform() != QLatin1String("macos") || _options.mountTypes.contains(QStringLiteral("nfsmount"));
}

bool MountDialog::mountTypeLockedByMedia() const { return _form.isMedia() && platform() == QLatin1String("macos"); }

void MountDialog::selectKind(const QString& kind)
{
    // Returns before the change is finished. The coroutine takes a QPointer and its own QString,
    // so neither the editor nor the caller's string has to outlive this call.
    runDetached(onKindSelected(this, kind), QStringLiteral("mount dialog: kind change"));
}

// ---- Media cache size ------------------------------------------------------------

QCoro::Task<MediaCacheSize> MountDialog::computeMediaCacheMaxSize(QPointer<MountDialog> self)
{
    std::optional<qint64> editingId;
    // An id is passed only when a saved row is being edited; otherwise the size is worked out with
    // none. The id is tested before it is dereferenced.
    if (self && self->_isEditing && self->_loadedMount && self->_loadedMount->id.hasValue())
        editingId = *self->_loadedMount->id;
    co_return co_await mediaCacheMaxSizeForMount(editingId);
}

QCoro::Task<void> MountDialog::resetCacheMaxSize(QPointer<MountDialog> self)
{
    const MediaCacheSize size = co_await computeMediaCacheMaxSize(self);
    if (!mountKindDialogOpen(self))
        co_return;
    // Size and warning come from the same computation and are replaced together, so a result
    // without a warning also clears an older one.
    resetFlagToPreset(self->_form, QStringLiteral("vfs-cache-max-size"), size.size);
    self->_mediaCacheWarning = size.warning;
    self->refresh();
}

// ---- Kind change -------------------------------------------------------------------

QCoro::Task<bool> MountDialog::confirmKindChange(QPointer<MountDialog> self, int count)
{
    if (!self)
        co_return false;
    const AppLocalizations& l = textsOf(self.data());
    auto* cancel = new CustomFilledButton(l.cancel(), {});
    cancel->setObjectName(QStringLiteral("mountKindChangeCancel"));
    auto* ok = new CustomFilledButton(l.ok(), {});
    ok->setObjectName(QStringLiteral("mountKindChangeOk"));
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(QString()), CustomDialog::contentLabel(l.mountKindChangeConfirm(count)),
                                    { cancel, ok }, std::nullopt, std::nullopt, self.data());
    dialog->setObjectName(QStringLiteral("mountKindChangeConfirm"));
    dialog->titleWidget()->hide();
    // The dialog deletes itself on closing, so only the integer result is used after the wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    cancel->setOnPressed([dialog] { dialog->reject(); });
    ok->setOnPressed([dialog] { dialog->accept(); });
    // Closed any other way: as Cancel.
    const int result = co_await presentAndWait(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> MountDialog::onKindSelected(QPointer<MountDialog> self, QString kind)
{
    if (!self)
        co_return;
    // Any string other than the media kind counts as general.
    const QString target = kind == kMountKindMedia ? kMountKindMedia : kMountKindGeneral;
    // No co_await lies between this test and the busy scope below, so a second selection on the
    // interface thread cannot slip in between.
    if (target == self->_form.kind || self->_kindChangeBusy || self->_isLoading)
        co_return;
    if (target == kMountKindMedia && !self->mediaKindAvailable())
        co_return;
    // Held until the coroutine ends, so the flag also stays set while the confirmation is open.
    const MountKindBusyScope busy(self, &self->_kindChangeBusy);
    // The new state is collected in locals and written to the editor only after confirmation;
    // cancelling leaves the form as it was.
    MountValueMap newValues;
    qint64 refreshInterval = 0;
    std::optional<MediaCacheWarning> warning;
    if (target == kMountKindMedia) {
        const MediaCacheSize size = co_await computeMediaCacheMaxSize(self);
        if (!mountKindDialogOpen(self))
            co_return;
        const bool changeNotify = self->_changeNotify.value_or(false);
        // An unknown change notify answer counts as false and gives 60; only a known true gives 0.
        refreshInterval = changeNotify ? 0 : 60;
        const std::optional<QString> backend
            = self->_selectedRemote ? backendTypeBehindRemote(*self->_selectedRemote) : std::nullopt;
        newValues = mediaPreset(backend, size.size, changeNotify, mediaFolderName(self->_remotePath->text()),
                                platform() == QLatin1String("macos"), refreshInterval);
        warning = size.warning;
    } else {
        // The interval stays 0 and the warning stays empty here, so switching to general removes
        // an earlier cache warning.
        newValues = generalDefaults();
    }
    // A count of zero applies the change without asking.
    const int count = kindChangeConfirmCount(self->_form, self->_loadedMount.has_value(), target, newValues);
    if (count > 0) {
        const bool confirmed = co_await confirmKindChange(self, count);
        if (!confirmed)
            co_return;
    }
    // Needed even after a confirmed prompt, since the editor may have closed while it was open.
    if (!mountKindDialogOpen(self))
        co_return;
    self->_form = applyKindChange(refreshInterval, target, newValues);
    self->_mediaCacheWarning = warning;
    {
        // setText would otherwise emit textChanged, and whatever listens to the field would take
        // the preset for typing. Without a volname value the field is emptied.
        const QSignalBlocker block(self->_volumeName);
        self->_volumeName->setText(newValues.value(QStringLiteral("volname")).value_or(QString()));
    }
    // Has to follow the assignment of the form, because the lock is read from the form's new kind.
    // Switching to general leaves the mount type as it is.
    if (self->mountTypeLockedByMedia())
        self->_options.mountType = QStringLiteral("nfsmount");
    self->refresh();
}

// ---- Driver check --------------------------------------------------------------------

QCoro::Task<void> MountDialog::checkMountDriver(QPointer<MountDialog> self)
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!self || !selected || !selected->isInternal)
        co_return;
    // The host name and the probes are fetched here and copied into the task, so the worker thread
    // never touches the editor.
    const QString host = platform();
    // The probes read folders (and on Windows the registry): off the interface
    // thread, so a slow disk never holds the editor.
    QFuture<bool> answer = QtConcurrent::run(&isMountDriverInstalled, host, Platform::instance().mountDriverProbes());
    const bool installed = co_await answer;
    // A missing driver is reported only while the editor is still open.
    if (installed || !mountKindDialogOpen(self))
        co_return;
    self->showDriverNotInstalledDialog();
}

void MountDialog::showDriverNotInstalledDialog()
{
    MountDialogHooks::logUsageEvent(QStringLiteral("show_mount_driver_not_installed"));
    const AppLocalizations& l = textsOf(this);
    // This one flag picks both the message and the download page, so the two stay matched.
    const bool windows = platform() == QLatin1String("windows");
    auto* download = new CustomFilledButton(l.goToDownloadPage(), {});
    download->setObjectName(QStringLiteral("mountDriverDownload"));
    auto* ok = new CustomFilledButton(l.ok(), {});
    ok->setObjectName(QStringLiteral("mountDriverOk"));
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.error()),
                                    CustomDialog::contentLabel(windows ? l.winFSPNotInstalled() : l.macFUSENotInstalled()),
                                    { download, ok }, std::nullopt, std::nullopt, this);
    dialog->setObjectName(QStringLiteral("mountDriverNotInstalled"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    // Captures only the flag by value, so the handler depends on neither the editor nor the
    // notice.
    download->setOnPressed([windows] {
        MountDialogHooks::logUsageEvent(QStringLiteral("click_download_mount_driver"));
        const QUrl url = mountDriverDownloadUrl(windows);
        // The notice stays; a page that cannot open is only logged.
        if (!Platform::instance().openUrl(url))
            appLogError(QStringLiteral("Could not launch ") + url.toString());
    });
    ok->setOnPressed([dialog] { dialog->accept(); });
    DialogPresenter::present(dialog);
}

} // namespace cirrodesk
