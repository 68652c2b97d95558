/*
 * Runs the mount editor for a new mount, a saved one or a duplicate of one. The constructor
 * prepares options, remotes and drive entries and builds the screen; the first show event then
 * starts the loads that need the daemon or the stored rows. These run as detached coroutines that
 * hold the dialog by QPointer and check it again after a wait, because the user may close it
 * meanwhile. Loaded data and user changes are kept in _form, _options and a few fields, and
 * refresh() follows a change to them.
 */
#include "ui/mounts/mount_dialog.h"

#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/folders/browse_folder_select_dialog.h"
#include "ui/mounts/auto_mount_row.h"
#include "ui/mounts/mount_form_body.h"
#include "ui/mounts/mount_form_style.h"
#include "ui/mounts/mount_kind_selector.h"
#include "ui/mounts/mount_refresh_interval_field.h"
#include "ui/shell/main_page.h"
#include "ui/theme/app_theme.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_controller.h"
#include "mounts/mount_form_hints.h"
#include "mounts/mount_form_storage.h"
#include "rc/api_info.h"
#include "rc/api_mount.h"
#include "rc/remote_fs_info.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/provider_notice_rules.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Holds the dialog opened through show(). The QPointer empties itself if that dialog is destroyed
// without finishing.
QPointer<MountDialog>& mountDialogShownSlot()
{
    static QPointer<MountDialog> shown;
    return shown;
}

// Gives none for an index outside the shown panels: with two panels shown, 0 and 1 are looked up,
// while -1 and 2 are not.
std::optional<std::pair<QString, QString>> mountDialogPanelRemoteAndPath(int panelIndex)
{
    if (panelIndex < 0 || panelIndex >= MainPage::shownPanelCount())
        return std::nullopt;
    ExplorerPanelViewState* panel = MainPage::explorerPanel(panelIndex);
    if (!panel)
        return std::nullopt;
    return panel->currentRemoteAndPath();
}

// Removes a single trailing colon, so "photos:" becomes "photos" and a name without one stays as
// it is.
QString mountDialogWithoutColon(QString remote)
{
    if (remote.endsWith(QLatin1Char(':')))
        remote.chop(1);
    return remote;
}

} // namespace

Hook<std::optional<std::pair<QString, QString>>(int)> MountDialogHooks::panelRemoteAndPath {
    "MountDialogHooks::panelRemoteAndPath", realDefault, mountDialogPanelRemoteAndPath
};
Hook<QCoro::Task<std::optional<QString>>(QPointer<QWidget>, QString, QString)> MountDialogHooks::pickFolder {
    "MountDialogHooks::pickFolder", realDefault, BrowseFolderSelectDialog::choose
};

// ---- Opening -------------------------------------------------------------------

MountDialog* MountDialog::show(QWidget* context, int panelIndex)
{
    // While a dialog from show() is open, a further call returns null, so callers must expect
    // that. The check stands before the usage event, which a refused call therefore does not log.
    if (mountDialogShownSlot())
        return nullptr;
    MountDialogHooks::logUsageEvent(QStringLiteral("show_mount_dialog"));
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new MountDialog(Inputs { panelIndex, std::nullopt, std::nullopt }, parent);
    dialog->_openedThroughShow = true;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    mountDialogShownSlot() = dialog;
    // WA_DeleteOnClose deletes the dialog later, from the event loop. Emptying the slot on
    // finished lets show() open a new dialog right away, and the comparison keeps the entry of
    // another dialog untouched.
    connect(dialog, &QDialog::finished, dialog, [dialog] {
        if (mountDialogShownSlot() == dialog)
            mountDialogShownSlot() = nullptr;
    });
    DialogPresenter::present(dialog);
    return dialog;
}

// Neither reads nor fills the slot, so a dialog opened here does not stop show() and is not
// returned by shownDialog().
MountDialog* MountDialog::open(QWidget* context, Inputs inputs)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new MountDialog(inputs, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

MountDialog* MountDialog::shownDialog() { return mountDialogShownSlot(); }

// Any host that is neither Windows nor macOS is treated as "linux".
QString MountDialog::platform()
{
    const ConnectionController& connections = ConnectionController::instance();
    if (connections.isWindows())
        return QStringLiteral("windows");
    if (connections.isMacOS())
        return QStringLiteral("macos");
    return QStringLiteral("linux");
}

MountDialog::MountDialog(Inputs inputs, QWidget* parent)
    : QDialog(parent)
    , _inputs(inputs)
{
    setObjectName(QStringLiteral("mountDialog"));
    // 1. The daemon's defaults as the editor's own copy.
    _options = MountController::instance().mountOptions().value_or(MountOptions {});
    // 2. The remotes that can be mounted (aliases are reached through the
    //    remote they point to).
    for (const RemoteItem& item : FetchRemoteList::instance().remoteItemList()) {
        if (item.remoteType != QLatin1String("alias"))
            _remoteNames.append(item.remoteName);
    }
    // 3.
    _isEditing = _inputs.editMountId.has_value();
    // 5. Drive letters on a Windows host.
    if (platform() == QLatin1String("windows")) {
        // The automatic entry must stay first: fillDefaults() and populateFieldsFromData() take
        // entry 0 as their fallback.
        _driveItems.append(mount_targets::kAutoDrive);
        for (char16_t c = u'A'; c <= u'Z'; ++c) {
            const QString letter = QString(QChar(c)) + QLatin1Char(':');
            _driveItems.append(letter);
            // Local disks are looked up with a slash and noted without one: for C the lookup is
            // "C:/" and the note's key is "C:".
            if (_localDiskNames.contains(letter + QLatin1Char('/')))
                _driveNotes.insert(letter, QStringLiteral("local drive"));
        }
    }
    // 6. Default options.
    if (_options.mountTypes.contains(QStringLiteral("nfsmount")))
        _options.mountType = QStringLiteral("nfsmount");
    else
        _options.mountType = _options.mountTypes.value(0);
    // These three do not follow the daemon's defaults. For a saved mount, populateFieldsFromData()
    // later sets the first two from the row.
    _options.mountOption.allowOther = false;
    _options.mountOption.networkMode = false;
    _options.mountOption.volumeName.clear();

    buildScreen();
    // 7. A saved row is loaded once the editor is shown (showEvent).
    _isLoading = _inputs.editMountId || _inputs.duplicateFromMountId;
    refresh();
}

MountDialog::~MountDialog() = default;

void MountDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event also comes when a hidden dialog is shown again. Loading a second time would
    // overwrite what the user has typed since.
    if (_firstFrameSeen)
        return;
    _firstFrameSeen = true;
    if (_inputs.editMountId || _inputs.duplicateFromMountId) {
        // The id to edit wins if both are given: with edit 7 and duplicate 3, row 7 is loaded and
        // it is not a duplicate.
        const bool duplicating = !_inputs.editMountId.has_value();
        runDetached(loadExistingMountData(this, _inputs.editMountId.value_or(_inputs.duplicateFromMountId.value_or(0)),
                                          duplicating),
                    QStringLiteral("mount dialog: loading the saved mount"));
    }
    // The zero timer puts the remaining work behind the current event, and with this as its
    // context it does not fire once the dialog is destroyed.
    QTimer::singleShot(0, this, [this] { runDetached(afterFirstFrame(this), QStringLiteral("mount dialog: first frame")); });
}

QCoro::Task<void> MountDialog::refreshDriveLetters(QPointer<MountDialog> self)
{
    co_await availableDriveLetters(self);
}

// The defaults are for a new mount only, since they would overwrite the fields of a loaded row.
// The driver check and the engine values are wanted in each mode.
QCoro::Task<void> MountDialog::afterFirstFrame(QPointer<MountDialog> self)
{
    if (!self)
        co_return;
    // Started one after the other, none waiting for another's answer.
    if (!self->_inputs.editMountId && !self->_inputs.duplicateFromMountId)
        runDetached(fillDefaults(self), QStringLiteral("mount dialog: defaults"));
    // A QCoro task runs at once up to its first wait, so a task started above has already done
    // some work here. Hence self is tested again before each start.
    if (self && platform() == QLatin1String("windows"))
        runDetached(refreshDriveLetters(self), QStringLiteral("mount dialog: drive letters"));
    if (self)
        runDetached(checkMountDriver(self), QStringLiteral("mount dialog: driver check"));
    if (self)
        runDetached(loadEngineValues(self), QStringLiteral("mount dialog: engine values"));
}

// ---- Defaults and loading ------------------------------------------------------

QCoro::Task<void> MountDialog::fillDefaults(QPointer<MountDialog> self)
{
    if (!self || !self->isVisible())
        co_return;
    QString remote;
    QString path;
    // A negative index means that no panel was given. Remote and path then stay empty, which leads
    // to the first mountable remote and the path "/".
    if (self->_inputs.panelIndex >= 0) {
        if (const auto shown = MountDialogHooks::panelRemoteAndPath(self->_inputs.panelIndex)) {
            remote = shown->first;
            path = shown->second;
        }
    }
    remote = mountDialogWithoutColon(remote);
    // The panel's remote goes first and is not compared with _remoteNames; then comes the first
    // remote of the list, then none.
    if (!remote.isEmpty())
        self->_selectedRemote = remote;
    else if (!self->_remoteNames.isEmpty())
        self->_selectedRemote = self->_remoteNames.first();
    else
        self->_selectedRemote.reset();
    // The path always gets a leading slash: "docs" becomes "/docs" and an empty path becomes "/".
    self->_remotePath->setText(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    {
        // The name is set by code here, so the field must not announce it as a change. Without a
        // remote it is "NewMount".
        const QSignalBlocker block(self->_folderName);
        self->_folderName->setText(self->_selectedRemote.value_or(QStringLiteral("NewMount")));
    }
    const bool windows = platform() == QLatin1String("windows");
    if (windows)
        self->_selectedDrive = self->_driveItems.value(0);
    self->refresh();
    // Needs _selectedRemote, which is settled above, and runs beside the rest of this method.
    runDetached(loadChangeNotify(self), QStringLiteral("mount dialog: change notify"));
    if (windows)
        co_return;

    // The target folder: the host's home.
    const ConnectionController& connections = ConnectionController::instance();
    const bool macos = connections.isMacOS();
    const bool local = connections.isRcloneHostLocal();
    std::optional<QString> hostHome;
    // Only a remote host that is not macOS has to be asked for its paths. In the other cases
    // hostHome stays empty and the target folder is worked out without it.
    if (!macos && !local) {
        std::optional<RcloneConfigPaths> paths = co_await API::getRcloneConfigPaths();
        if (!self)
            co_return;
        if (!paths) {
            // Daemons without config/paths still tell their config file.
            const QString config = co_await API::getConfigPath();
            if (!self)
                co_return;
            paths = RcloneConfigPaths { std::nullopt, config.isEmpty() ? std::nullopt : std::optional<QString>(config),
                                        std::nullopt };
        }
        hostHome = mount_points::hostHomeFromRclonePaths(paths->cache, paths->config);
    }
    if (!self || !self->isVisible())
        co_return;
    // The user may have typed a folder while the daemon was being asked, and that text is kept.
    if (self->_targetFolder->text().isEmpty()) {
        self->_targetFolder->setText(mount_targets::defaultUnixTargetFolder(
            macos, local, QDir::homePath(), mount_targets::currentUsernameFromEnvironment(), hostHome));
    }
    self->refresh();
}

QCoro::Task<void> MountDialog::loadExistingMountData(QPointer<MountDialog> self, qint64 id, bool duplicating)
{
    self->_isLoading = true;
    self->refresh();
    std::optional<Mount> row;
    std::optional<QString> error;
    // A thrown error is kept as text, so that it and a row that was not found share one failure
    // path below. Only the thrown one adds its details to the message.
    try {
        row = co_await Mount::getMount(id);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // Closed meanwhile: nothing to show.
    if (!self || !self->isVisible())
        co_return;
    const AppLocalizations& l = textsOf(self);
    if (error || !row) {
        QString message = l.failedToLoadMountConfig();
        if (error)
            message += QStringLiteral(": ") + *error;
        // The alert goes over the parent, because this dialog closes right after and would take a
        // child alert with it.
        QWidget* over = self->parentWidget() ? self->parentWidget() : DialogPresenter::mainPage();
        showAlertDialog(l.ok(), message, over, l.error());
        self->_isLoading = false;
        // The qualified call runs QDialog's own reject() and passes by any override.
        self->QDialog::reject();
        co_return;
    }
    // The row is replaced before it is stored, so _loadedMount and the fields both hold the
    // duplicate's data.
    if (duplicating)
        row = duplicateMountConfig(*row);
    self->_loadedMount = row;
    self->populateFieldsFromData(*row, duplicating);
    self->_isLoading = false;
    self->refresh();
    // Must follow populateFieldsFromData(), which selects the remote to look up and replaces the
    // whole form; a result applied earlier would be lost.
    runDetached(loadChangeNotify(self), QStringLiteral("mount dialog: change notify"));
}

// Spreads a stored row over the fields. The mount point is taken apart first, then a duplicate's
// target is cleared, and the options and form values come last.
void MountDialog::populateFieldsFromData(const Mount& mount, bool duplicating)
{
    const QSignalBlocker blockName(_folderName);
    _selectedRemote = mount.remoteName.hasValue() && !mount.remoteName->isEmpty() ? std::optional<QString>(*mount.remoteName)
                                                                                    : std::nullopt;
    _remotePath->setText(mount.remotePath.hasValue() ? *mount.remotePath : QString());
    const QString mp = mount.mountPoint.hasValue() ? *mount.mountPoint : QString();
    if (platform() == QLatin1String("windows")) {
        // Only the automatic entry or two characters ending in a colon count as a drive: "X:"
        // does, while "C:/data" is a folder mount.
        const bool driveLetter = mp == mount_targets::kAutoDrive || (mp.size() == 2 && mp.at(1) == u':');
        if (driveLetter) {
            _windowsFolderMode = false;
            // A saved letter that is not on offer falls back to the first entry, the automatic
            // one.
            _selectedDrive = _driveItems.contains(mp) ? mp : _driveItems.value(0);
            _targetFolder->clear();
            _folderName->clear();
        } else {
            _windowsFolderMode = true;
            // The drive is sought among the local disks in steps: the saved one, then the one
            // named by SystemDrive, then the first disk. The saved text itself is used only if
            // these give nothing.
            const WindowsMountPointParts parts = mount_targets::splitWindowsLocalMountPoint(mp);
            std::optional<QString> drive = mount_targets::pickDriveItem(_localDiskNames, parts.drive);
            if (!drive)
                drive = mount_targets::pickDriveItem(_localDiskNames, qEnvironmentVariable("SystemDrive"));
            if (!drive && !_localDiskNames.isEmpty())
                drive = _localDiskNames.first();
            if (!drive)
                drive = parts.drive;
            _selectedDrive = drive;
            _targetFolder->setText(parts.parent);
            _folderName->setText(parts.folderName);
        }
    } else {
        _windowsFolderMode = false;
        QString trimmed = mp;
        // Trailing slashes would leave an empty folder name, so "/mnt/a//" is cut to "/mnt/a". The
        // size check keeps a lone "/" whole.
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        if (trimmed.isEmpty() || trimmed == QLatin1String("/")) {
            _targetFolder->clear();
            _folderName->clear();
        } else {
            const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
            _folderName->setText(trimmed.mid(slash + 1));
            // Splits at the last slash: "/mnt/a" gives "/mnt" and "a", and "/data" gives "/" and
            // "data". A name without a slash gives ".", which the next line turns into "/".
            const QString rest = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
            _targetFolder->setText(rest == QLatin1String(".") ? QStringLiteral("/") : rest);
        }
    }
    // A duplicate must not take over the original's mount point, so the target filled in above is
    // cleared again. On Windows the drive is left unselected too.
    if (duplicating) {
        _targetFolder->clear();
        _folderName->clear();
        if (platform() == QLatin1String("windows")) {
            _windowsFolderMode = false;
            _selectedDrive.reset();
        }
    }
    // _savedMountType keeps what the row holds, even an empty text. _options.mountType changes
    // only for a non-empty type, so otherwise the constructor's choice stays.
    _savedMountType = mount.mountCmdType.hasValue() ? std::optional<QString>(*mount.mountCmdType) : std::nullopt;
    if (mount.mountCmdType.hasValue() && !mount.mountCmdType->isEmpty())
        _options.mountType = *mount.mountCmdType;
    _options.mountOption.networkMode = Mount::isOn(mount.networkMode);
    _options.mountOption.allowOther = Mount::isOn(mount.allowOther);
    // Replaces every form value at once, so it must come before the volume name is read from the
    // form.
    _form = formValuesFromMount(mount);
    _volumeName->setText(_form.values.value(QStringLiteral("volname")).value_or(QString()));
    _cacheDir->setText(mount.cacheDir.hasValue() ? *mount.cacheDir : QString());
    _customFlags->setText(mount.customFlags.hasValue() ? *mount.customFlags : QString());
    _autoMount = Mount::isOn(mount.autoMount);
    _openFileManagerAfterMount = Mount::isOn(mount.openFileManagerAfterMount);
}

// ---- Lookups ---------------------------------------------------------------------

QCoro::Task<void> MountDialog::loadChangeNotify(QPointer<MountDialog> self)
{
    if (!self || !self->_selectedRemote)
        co_return;
    // Numbers the lookups so that a late answer can be told apart. If remote A starts request 1
    // and remote B request 2, A's answer finds 2 in the member and is dropped.
    const int request = ++self->_changeNotifyRequest;
    // Copied, because the selection can change, or the dialog vanish, before the answer is logged.
    const QString remote = *self->_selectedRemote;
    const std::optional<nlohmann::ordered_json> answer = co_await API::getFsInfo(remote);
    std::optional<RemoteFsInfo> info;
    // A missing or unreadable answer is only logged. The method goes on with empty info, and
    // changeNotifyFrom() decides what that means.
    if (!answer) {
        appLogWarning(QStringLiteral("mount dialog: fsinfo failed for ") + remote + QStringLiteral(": no answer"));
    } else {
        try {
            info = RemoteFsInfo::fromJson(*answer);
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("mount dialog: fsinfo failed for ") + remote + QStringLiteral(": ")
                          + QString::fromUtf8(error.what()));
        }
    }
    // Only the latest lookup of an open editor counts.
    if (!self || !self->isVisible() || request != self->_changeNotifyRequest)
        co_return;
    const bool now = changeNotifyFrom(info);
    // Takes the new and the previous state, so it must run before _changeNotify is overwritten.
    applyChangeNotify(self->_form, now, self->_changeNotify);
    self->_changeNotify = now;
    self->refresh();
}

QCoro::Task<void> MountDialog::loadEngineValues(QPointer<MountDialog> self)
{
    const nlohmann::ordered_json options = co_await API::fetchMountOptions();
    if (!self || !self->isVisible())
        co_return;
    // An empty answer leaves _engineValues as they were, so the hints and notes built from them do
    // not change.
    if (options.empty()) {
        appLogWarning(QStringLiteral("mount dialog: could not read the engine VFS options: no answer"));
        co_return;
    }
    self->_engineValues = engineValuesFrom(options);
    self->refresh();
}

QHash<QString, QString> MountDialog::placeholders() const { return mountOptionHints(textsOf(this), _engineValues); }

QHash<QString, QString> MountDialog::notes() const
{
    MountNoteInputs inputs;
    inputs.cacheWarning = _mediaCacheWarning;
    inputs.changeNotify = _changeNotify;
    // An unset _changeNotify does not equal false, so this warning cannot appear before a lookup
    // has answered. The check works on the values as they would be saved, not on the raw form.
    inputs.dirCacheStale = _changeNotify == false
        && dirCacheStaleWarning(formValuesForSave(_form, _changeNotify.value_or(false), !isCliServed()));
    // The custom flags count here as well, with empty text if their field does not exist.
    inputs.chunkStreamsMemory = chunkStreamsMemoryWarning(_form, _customFlags ? _customFlags->text() : QString(),
                                                          _engineValues.value(QStringLiteral("vfs-read-chunk-size")));
    return mountOptionNotes(textsOf(this), inputs);
}

QStringList MountDialog::hiddenFlags() const { return hiddenMountFlags(platform()); }

bool MountDialog::canSave() const { return mountFormCanSave(_form, hiddenFlags()); }

// Without a selected connection the daemon counts as not internal.
bool MountDialog::isCliServed() const
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    const bool internal = selected && selected->isInternal;
    return mount_points::isCliServedMount(internal, _options.mountType);
}

// Goes by the status in the loaded row and does not ask the daemon. A duplicate is not a running
// mount, whatever its row says, because _isEditing is set only by an id to edit.
bool MountDialog::isRunningMount() const
{
    return _isEditing && _loadedMount && _loadedMount->status.hasValue() && *_loadedMount->status == Mount::kMounted;
}

// ---- Changes ----------------------------------------------------------------------

void MountDialog::chooseRemote(const QString& name)
{
    _selectedRemote = name;
    applyMediaBackendType(_form, backendTypeBehindRemote(name));
    // The old path belonged to the previous remote, so the new one starts at its root.
    _remotePath->setText(QStringLiteral("/"));
    // The folder name follows the remote until _folderNameEdited is set: choosing "photos" names
    // the folder "photos", but an edited name stays.
    if (!_folderNameEdited) {
        const QSignalBlocker block(_folderName);
        _folderName->setText(name);
    }
    refresh();
    // Also raises the request number, which makes an answer still under way for the previous
    // remote void.
    runDetached(loadChangeNotify(this), QStringLiteral("mount dialog: change notify"));
}

void MountDialog::onValueChanged(const QString& flag, std::optional<QString> value)
{
    // A missing value is stored as empty text.
    setFormValue(_form, flag, value.value_or(QString()));
    // The warning spoke of the earlier cache size, so it goes once this value changes.
    if (flag == QLatin1String("vfs-cache-max-size"))
        _mediaCacheWarning.reset();
    refresh();
}

void MountDialog::onReset(const QString& flag)
{
    // The cache size is reset by a coroutine of its own, so this branch leaves before the preset
    // and the refresh below.
    if (flag == QLatin1String("vfs-cache-max-size")) {
        runDetached(resetCacheMaxSize(this), QStringLiteral("mount dialog: cache size reset"));
        return;
    }
    resetFlagToPreset(_form, flag);
    // The volume name has its own text field, which does not read the form by itself here. It is
    // rewritten with signals blocked, so that the reset does not come back as an edit.
    if (flag == QLatin1String("volname")) {
        const QSignalBlocker block(_volumeName);
        _volumeName->setText(_form.values.value(flag).value_or(QString()));
    }
    refresh();
}

void MountDialog::onRefreshIntervalChanged(qint64 seconds)
{
    // As long as no lookup has answered, the remote counts as one without change notification.
    applyRefreshInterval(_form, seconds, _changeNotify.value_or(false));
    refresh();
}

void MountDialog::showValidationError(const QString& title, const QString& message)
{
    showAlertDialog(textsOf(this).ok(), message, this, title);
}

} // namespace cirrodesk
