// The target section of the mount editor: where the mount shows up on the
// rclone host, its preview, and how the mount point is worked out and
// prepared when the user saves.
#include "ui/mounts/mount_dialog.h"

#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/mounts/mount_form_style.h"
#include "ui/components/mnemonic_text.h"

#include "base/dprint.h"
#include "base/detached_task.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_point_messages.h"
#include "mounts/mount_targets.h"
#include "rc/api_jobs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The comparison is exact and case-sensitive, so any other platform value, an empty one included,
// takes the POSIX branches throughout this section.
bool mountTargetIsWindowsHost() { return MountDialog::platform() == QLatin1String("windows"); }

// POSIX join: an absolute second part stands alone.
QString mountTargetPosixJoin(const QString& first, const QString& second)
{
    // An absolute second part replaces the first, so "/mnt" with "/srv" gives "/srv". With an
    // empty first part the second is returned as it is, so a relative path stays relative.
    if (second.startsWith(QLatin1Char('/')) || first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    // The slash is added only when the first part lacks one: "/mnt" and "/mnt/" both give
    // "/mnt/photos" for "photos".
    return first.endsWith(QLatin1Char('/')) ? first + second : first + QLatin1Char('/') + second;
}

// With no connection selected this is false, so the folder and drive queries below are then made
// as for a host that is not internal.
bool mountTargetSelectedIsInternal()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    return selected && selected->isInternal;
}

} // namespace

// Only creates and connects the widgets. Which of the lines show, what the drive list holds and
// what the preview says is all settled by refreshTargetRow(), so that must run before the section
// looks right.
QWidget* MountDialog::buildTargetRow()
{
    const AppLocalizations& l = textsOf(this);
    _targetSection = new QWidget(this);
    _targetSection->setObjectName(QStringLiteral("mountTargetSection"));
    auto* column = new QVBoxLayout(_targetSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(boldFieldLabel(l.mountLocationLabel(), _targetSection));

    // Windows: the drive and "Mount to local path".
    _driveLine = new QWidget(_targetSection);
    auto* driveLayout = new QHBoxLayout(_driveLine);
    driveLayout->setContentsMargins(0, 0, 0, 0);
    _driveCombo = new QComboBox(_driveLine);
    _driveCombo->setObjectName(QStringLiteral("mountDriveDropdown"));
    _driveCombo->setAccessibleName(l.mountLocationLabel());
    _driveCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _driveCombo->setMinimumContentsLength(16);
    // activated comes only from a choice by the user, so refilling the list in refreshTargetRow()
    // does not end up here. The item data is read instead of the text because the shown text may
    // carry a note or be cut short.
    connect(_driveCombo, &QComboBox::activated, this,
            [this](int index) { chooseDrive(_driveCombo->itemData(index).toString()); });
    driveLayout->addWidget(_driveCombo, 1);
    _localPathCheck = new QCheckBox(noMnemonic(l.mountLocalPath()), _driveLine);
    _localPathCheck->setObjectName(QStringLiteral("mountLocalPathCheckbox"));
    _localPathCheck->setToolTip(l.mountLocalPath());
    // toggled also fires when code changes the box, which is why refreshTargetRow() blocks its
    // signals before it sets the state.
    connect(_localPathCheck, &QCheckBox::toggled, this, [this](bool on) { setWindowsFolderMode(on); });
    driveLayout->addWidget(_localPathCheck);
    column->addWidget(_driveLine);

    // The target folder and Browse.
    _targetLine = new QWidget(_targetSection);
    auto* targetLayout = new QHBoxLayout(_targetLine);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    _targetFolder = new QLineEdit(_targetLine);
    _targetFolder->setObjectName(QStringLiteral("mountTargetFolder"));
    _targetFolder->setAccessibleName(l.mountLocationLabel());
    _targetFolder->setPlaceholderText(l.path());
    connect(_targetFolder, &QLineEdit::textChanged, this, [this] { refreshTargetRow(); });
    targetLayout->addWidget(_targetFolder, 1);
    _targetBrowse = mount_form_style::browseLinkButton(l.browse(), _targetLine);
    _targetBrowse->setObjectName(QStringLiteral("mountTargetBrowse"));
    connect(_targetBrowse, &QPushButton::clicked, this, [this] {
        // On a Windows host browsing starts from the chosen drive, or from an empty remote if none
        // is chosen. Other hosts have a single root.
        const QString remote = mountTargetIsWindowsHost() ? _selectedDrive.value_or(QString()) : QStringLiteral("/");
        runDetached(browseFolder(this, remote, true, _targetFolder->text()), QStringLiteral("mount dialog: browse"));
    });
    targetLayout->addWidget(_targetBrowse);
    column->addWidget(_targetLine);

    // The folder name.
    _folderNameRow = new QWidget(_targetSection);
    auto* nameColumn = new QVBoxLayout(_folderNameRow);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(4);
    nameColumn->addWidget(boldFieldLabel(l.mountFolderName(), _folderNameRow));
    _folderName = new QLineEdit(_folderNameRow);
    _folderName->setObjectName(QStringLiteral("mountFolderName"));
    _folderName->setAccessibleName(l.mountFolderName());
    // textEdited fires for typing but not for setText(), so names filled in by code do not count
    // as the user's own. The textChanged connection below covers both kinds of change.
    connect(_folderName, &QLineEdit::textEdited, this, [this] {
        // Typed names stay when the remote changes (macOS and Linux hosts).
        if (!mountTargetIsWindowsHost())
            _folderNameEdited = true;
    });
    connect(_folderName, &QLineEdit::textChanged, this, [this] { refreshTargetRow(); });
    nameColumn->addWidget(_folderName);
    _folderNameError = new QLabel(l.thisFieldIsRequired(), _folderNameRow);
    _folderNameError->setObjectName(QStringLiteral("mountFolderNameError"));
    _folderNameError->setStyleSheet(
        QStringLiteral("color: %1;").arg(mount_form_style::colourCss(mount_form_style::errorColour())));
    nameColumn->addWidget(_folderNameError);
    column->addWidget(_folderNameRow);

    _preview = new QLabel(_targetSection);
    _preview->setObjectName(QStringLiteral("mountPointPreview"));
    // Folder names are free text, so characters that look like markup must be shown as they were
    // typed.
    _preview->setTextFormat(Qt::PlainText);
    _preview->setWordWrap(true);
    column->addWidget(_preview);
    return _targetSection;
}

// Brings every widget of the section in line with the mode, the selected drive and the two text
// fields. It runs on every text change, so it must not set off the handlers that call it; the
// signal blockers see to that.
void MountDialog::refreshTargetRow()
{
    // The preview is the last widget buildTargetRow() makes, so once it is set the others used
    // here exist too.
    if (!_preview)
        return;
    const AppLocalizations& l = textsOf(this);
    const bool windows = mountTargetIsWindowsHost();
    _driveLine->setVisible(windows);
    _targetLine->setVisible(!windows || _windowsFolderMode);
    _folderNameRow->setVisible(!windows || _windowsFolderMode);
    _folderName->setPlaceholderText(windows ? l.mountFolderName() : QString());
    _folderName->setToolTip(windows ? _folderName->text() : QString());
    _targetFolder->setToolTip(windows ? _targetFolder->text() : QString());
    _folderNameError->setVisible(windows && _folderName->text().isEmpty());
    if (windows) {
        // Without the blocker, setChecked() could call setWindowsFolderMode(), which resets the
        // drive and the target folder and comes back into this method.
        const QSignalBlocker blockCheck(_localPathCheck);
        _localPathCheck->setChecked(_windowsFolderMode);
        // Folder mode offers the host's local disks, drive mode the drive items. A missing
        // selection falls back to the first entry, and stays missing while the list is empty.
        const QStringList& items = _windowsFolderMode ? _localDiskNames : _driveItems;
        if (!_selectedDrive && !items.isEmpty())
            _selectedDrive = items.first();
        // The choice lives in _selectedDrive and not in the combo box, so it survives clear() and
        // is put back after the refill.
        const QSignalBlocker blockCombo(_driveCombo);
        _driveCombo->clear();
        const QFontMetrics metrics(_driveCombo->font());
        for (const QString& item : items) {
            QString text = item;
            if (const QString note = _driveNotes.value(item); !note.isEmpty())
                text += QLatin1Char(' ') + note;
            // Only the visible text is cut, at 220 pixels. The whole item goes in as data, which
            // is what chooseDrive() receives.
            _driveCombo->addItem(metrics.elidedText(text, Qt::ElideRight, 220), item);
        }
        // A selected drive that is not in the list gives index -1: the box shows no choice, but
        // _selectedDrive keeps its value.
        _driveCombo->setCurrentIndex(_selectedDrive ? items.indexOf(*_selectedDrive) : -1);
    }
    const QString composed = composedMountPointPreview();
    _preview->setText(composed.isEmpty() ? QString() : l.mountWillMountAt(composed));
    _preview->setVisible(!composed.isEmpty());
}

// Works out the mount point without asking the host, so it can run on every keystroke. An empty
// result means that there is nothing to show yet, and refreshTargetRow() then hides the preview.
QString MountDialog::composedMountPointPreview() const
{
    if (!mountTargetIsWindowsHost()) {
        const QString target = _targetFolder->text().trimmed();
        const QString name = _folderName->text().trimmed();
        if (target.isEmpty() || name.isEmpty())
            return QString();
        // The same two joins as in determineUnixMountPoint(), so the preview matches the path used
        // on saving. Target "mnt" and name "photos" give "mnt/photos" first and then
        // "/mnt/photos".
        return mountTargetPosixJoin(QStringLiteral("/"), mountTargetPosixJoin(_targetFolder->text(), _folderName->text()));
    }
    if (_windowsFolderMode) {
        if (_folderName->text().trimmed().isEmpty())
            return QString();
        return mount_targets::composeWindowsLocalMountPoint(_selectedDrive.value_or(QString()), _folderName->text(),
                                                            _targetFolder->text());
    }
    // The kAutoDrive item stands for no letter until determineWindowsMountPoint() picks one, so it
    // has no preview.
    if (_selectedDrive && !_selectedDrive->isEmpty() && *_selectedDrive != mount_targets::kAutoDrive)
        return *_selectedDrive;
    return QString();
}

void MountDialog::chooseDrive(const QString& drive)
{
    _selectedDrive = drive;
    refreshTargetRow();
}

// The two modes draw _selectedDrive from different lists, so each switch has to replace it. Mode
// and drive are set before the target folder, because changing that text already runs
// refreshTargetRow() through textChanged.
void MountDialog::setWindowsFolderMode(bool on)
{
    _windowsFolderMode = on;
    if (on) {
        QString remote;
        QString path;
        // Folder mode starts at the place the panel shows. Without one, both strings stay empty
        // and the target folder becomes "/".
        if (const auto shown = MountDialogHooks::panelRemoteAndPath(0)) {
            remote = shown->first;
            path = shown->second;
        }
        // The panel's remote need not match a local disk; then the first disk is taken. With no
        // disks known the selection is left empty.
        std::optional<QString> drive = mount_targets::pickDriveItem(_localDiskNames, remote);
        if (!drive && !_localDiskNames.isEmpty())
            drive = _localDiskNames.first();
        _selectedDrive = drive;
        _targetFolder->setText(QLatin1Char('/') + path);
    } else {
        _selectedDrive = _driveItems.isEmpty() ? std::nullopt : std::optional<QString>(_driveItems.first());
        _targetFolder->clear();
    }
    refreshTargetRow();
    refreshVolumeHint();
}

// ---- The folder picker ---------------------------------------------------------------

QCoro::Task<void> MountDialog::browseFolder(QPointer<MountDialog> self, QString remote, bool targetMode, QString current)
{
    // The dialog may be closed while the picker is open. It is therefore held through a QPointer
    // and looked at again before any member is touched, and the other arguments are taken by value
    // so that they outlive the caller.
    const std::optional<QString> chosen = co_await MountDialogHooks::pickFolder(QPointer<QWidget>(self.data()), remote, current);
    if (!self || !self->isVisible() || !chosen)
        co_return;
    const QString folder = chosen->startsWith(QLatin1Char('/')) ? *chosen : QLatin1Char('/') + *chosen;
    // The same picker serves the remote path field. In that case the target section is left alone.
    if (!targetMode) {
        self->_remotePath->setText(folder);
        co_return;
    }
    // Must come before the name suggestion, because mountFolderNameTaken() composes its candidate
    // paths from this field.
    self->_targetFolder->setText(folder);
    if (mountTargetIsWindowsHost() && self->_windowsFolderMode) {
        const QString name = self->_folderName->text();
        // A name is suggested only while the field is empty or still holds the remote's own name.
        // Anything else was chosen by the user and stays.
        if (name.isEmpty() || name == self->_selectedRemote.value_or(QString())) {
            const QString base = self->_selectedRemote.value_or(name);
            const std::optional<QString> suggestion = mount_targets::suggestMountFolderName(
                base, [self](const QString& candidate) { return self && self->mountFolderNameTaken(candidate); },
                self->_remotePath->text());
            if (suggestion)
                self->_folderName->setText(*suggestion);
        }
    }
    // Setting a field to the text it already has emits no signal, so the section is refreshed
    // explicitly.
    self->refreshTargetRow();
}

// ---- Determining the mount point ------------------------------------------------------

QCoro::Task<std::optional<QString>> MountDialog::determineMountPoint(QPointer<MountDialog> self)
{
    // Entry point for saving. A null result tells the caller to stop: either a message has been
    // shown or the dialog has gone away in the meantime.
    if (!self)
        co_return std::nullopt;
    // Forget the folder of an earlier attempt, so that the member can only name one made by this
    // call.
    self->_createdMountFolder.reset();
    const AppLocalizations& l = textsOf(self);
    const bool windows = mountTargetIsWindowsHost();
    // A Windows host needs a folder name only in folder mode, as a drive letter is complete by
    // itself. Other hosts need both the name and the target folder. Fields holding nothing but
    // spaces count as missing.
    const bool missing = windows ? self->_windowsFolderMode && self->_folderName->text().trimmed().isEmpty()
                                 : self->_folderName->text().trimmed().isEmpty()
            || self->_targetFolder->text().trimmed().isEmpty();
    if (missing) {
        self->showValidationError(l.validationError(), l.mountFolderNameRequired());
        co_return std::nullopt;
    }
    // The Unix path does its own check for an existing folder, so the Windows inspection below is
    // not applied to it.
    if (!windows)
        co_return co_await determineUnixMountPoint(self);
    const std::optional<QString> mountPoint = co_await determineWindowsMountPoint(self);
    if (!mountPoint || !self)
        co_return std::nullopt;
    if (!co_await windowsMountPointUsable(self, *mountPoint))
        co_return std::nullopt;
    co_return mountPoint;
}

QCoro::Task<std::optional<QString>> MountDialog::determineUnixMountPoint(QPointer<MountDialog> self)
{
    const QString joined = mountTargetPosixJoin(self->_targetFolder->text(), self->_folderName->text());
    // Checked and made as a full path, so that a relative target is never
    // looked up against this process's working folder.
    const QString path = mountTargetPosixJoin(QStringLiteral("/"), joined);
    // Asked before the folder is made, because afterwards a new folder could not be told from an
    // empty one that was there already. The exists flag is needed again at the end.
    const MountFolderEmptiness emptiness = co_await mount_targets::mountFolderEmptiness(path, mountTargetSelectedIsInternal());
    if (!self || !self->isVisible())
        co_return std::nullopt;
    const AppLocalizations& l = textsOf(self);
    // A failed check says nothing about the content, so it is reported as an error of its own
    // before isEmpty is read.
    if (emptiness.checkFailed) {
        QString message = l.mountFolderEmptyCheckFailed();
        if (!emptiness.errorText.isEmpty())
            message += QStringLiteral("\n\n") + emptiness.errorText;
        self->showValidationError(l.error(), message);
        co_return std::nullopt;
    }
    // A folder that does not exist has to be reported as empty here, or the creation below would
    // never be reached for it.
    if (!emptiness.isEmpty) {
        self->showValidationError(l.error(), l.mountFolderExistsAndNotEmpty());
        co_return std::nullopt;
    }
    // The result holds the error text, and null means success. An existing empty folder takes this
    // step too.
    const std::optional<QString> failure = co_await API::makeHostDirectory(path);
    if (!self || !self->isVisible())
        co_return std::nullopt;
    if (failure) {
        self->showValidationError(l.error(), l.mountPointCreateFailed(path, *failure));
        co_return std::nullopt;
    }
    // Only a folder that was missing before is recorded. For an empty folder the user already had,
    // _createdMountFolder stays unset.
    if (!emptiness.exists)
        self->_createdMountFolder = path;
    co_return path;
}

QCoro::Task<std::optional<QString>> MountDialog::determineWindowsMountPoint(QPointer<MountDialog> self)
{
    const AppLocalizations& l = textsOf(self);
    if (self->_windowsFolderMode) {
        // A drive written in the target folder wins over the one in the list, provided it matches
        // a local disk. Otherwise the current selection is kept.
        if (const std::optional<QString> drive = mount_targets::driveInParent(self->_targetFolder->text())) {
            if (const std::optional<QString> item = mount_targets::pickDriveItem(self->_localDiskNames, drive))
                self->_selectedDrive = item;
        }
        const QString mountPoint = mount_targets::composeWindowsLocalMountPoint(
            self->_selectedDrive.value_or(QString()), self->_folderName->text(), self->_targetFolder->text());
        // The composed path must start with a letter and a colon: "D:" at the front passes, while
        // a path starting with a slash, as can happen without a drive, is refused. The size test
        // keeps at() within range.
        if (mountPoint.size() >= 2 && mountPoint.at(0).isLetter() && mountPoint.at(1) == u':')
            co_return mountPoint;
        self->showValidationError(l.error(), l.wizardMountPointInvalid(mountPoint));
        co_return std::nullopt;
    }
    // A drive the user picked needs no look at which letters are free.
    if (self->_selectedDrive && !self->_selectedDrive->isEmpty() && *self->_selectedDrive != mount_targets::kAutoDrive)
        co_return *self->_selectedDrive;
    const QStringList free = co_await availableDriveLetters(self);
    if (!self || !self->isVisible())
        co_return std::nullopt;
    // The letters run from A to Z, so the last is the highest free one. If only C: and D: are in
    // use, that is Z:.
    if (!free.isEmpty())
        co_return free.last();
    self->showValidationError(textsOf(self).error(), textsOf(self).noAvailableDriveLetterForMount());
    co_return std::nullopt;
}

// Starts from all 26 letters and removes those used by saved mounts and then those of local
// drives. On the way it rebuilds _driveNotes, which the drive list shows beside each letter, so
// calling it also changes what the dialog displays.
QCoro::Task<QStringList> MountDialog::availableDriveLetters(QPointer<MountDialog> self)
{
    if (!self || !mountTargetIsWindowsHost())
        co_return QStringList();
    self->_driveNotes.clear();
    QStringList candidates;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        candidates.append(QString(QChar(c)) + QLatin1Char(':'));
    QList<Mount> saved;
    // Failing to read the saved mounts is only logged. The list then stays empty and just the
    // local drives are ruled out.
    try {
        saved = co_await configuredMounts();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("mount dialog: could not read the saved mounts: ") + QString::fromUtf8(error.what()));
    }
    if (!self || !self->isVisible())
        co_return QStringList();
    for (const Mount& mount : std::as_const(saved)) {
        // Only a mount point that ends in a colon, such as "X:", takes up a letter. A mount into a
        // folder on a drive leaves that list alone.
        if (!mount.mountPoint.hasValue() || !mount.mountPoint->endsWith(QLatin1Char(':')))
            continue;
        candidates.removeAll(*mount.mountPoint);
        self->_driveNotes.insert(*mount.mountPoint, mount.remoteName.hasValue() ? *mount.remoteName : QString());
    }
    // Shows the notes of the saved mounts now, without waiting for the query of the local drives.
    self->refreshTargetRow();
    const QStringList local = co_await updateLocalDriveList(self);
    if (!self || !self->isVisible())
        co_return QStringList();
    for (const QString& letter : local) {
        candidates.removeAll(letter);
        const QString note = self->_driveNotes.value(letter);
        // A local letter with a note is one that a saved mount also uses: "photos" becomes "photos
        // (mounted)". Without a note, or with an empty one from a mount that has no remote name,
        // it reads "local drive".
        self->_driveNotes.insert(letter, note.isEmpty() ? QStringLiteral("local drive") : note + QStringLiteral(" (mounted)"));
    }
    self->refreshTargetRow();
    co_return candidates;
}

// Returns the letters even when the dialog has closed, but stores them only while it is still
// visible.
QCoro::Task<QStringList> MountDialog::updateLocalDriveList(QPointer<MountDialog> self)
{
    const QStringList letters = co_await mount_targets::localDriveLetters(mountTargetSelectedIsInternal());
    if (!self || !self->isVisible())
        co_return letters;
    self->_localDiskNames = letters;
    // In drive mode the selection belongs to _driveItems, so a new list of local disks must not
    // move it.
    if (self->_windowsFolderMode)
        self->_selectedDrive = mount_targets::realignDriveSelection(letters, self->_selectedDrive.value_or(QString()));
    co_return letters;
}

// Turns a problem found at the mount point into a message and a false result. The buttons only
// change the fields; they do not resume this save, so the user has to save again.
QCoro::Task<bool> MountDialog::windowsMountPointUsable(QPointer<MountDialog> self, QString mountPoint)
{
    const std::optional<MountPointProblemRecord> problem = co_await mount_targets::inspectWindowsMountTarget(
        mountPoint, ConnectionController::instance().isRcloneHostLocal());
    if (!problem)
        co_return true;
    if (!self || !self->isVisible())
        co_return false;
    // In folder mode the clash is with the folder name, so the message that can propose another
    // name is used.
    if (problem->problem == MountPointProblem::alreadyExists && self->_windowsFolderMode) {
        self->showMountFolderExists();
        co_return false;
    }
    const AppLocalizations& l = textsOf(self);
    AlertDialogOptions options;
    if (problem->problem == MountPointProblem::alreadyExists) {
        options.secondaryButtonText = l.mountPointUseNewFolderInside();
        // The button may be pressed after this coroutine has ended, so the handler holds its own
        // QPointer and checks it.
        options.onSecondaryPressed = [self] {
            if (self)
                self->useNewFolderInsideExisting();
        };
    }
    showAlertDialog(l.ok(), mountPointIssueMessage(l, *problem, true), self, l.error(), std::move(options));
    co_return false;
}

// The second button depends on the name. If it equals the remote's name, a free variant is
// offered, or no button if none is found. If the user chose another name, a new folder inside the
// existing one is offered instead.
void MountDialog::showMountFolderExists()
{
    const AppLocalizations& l = textsOf(this);
    const QString name = _folderName->text().trimmed();
    // Composed with an empty name, so that the message can give the parent location apart from the
    // name.
    const QString location = mount_targets::composeWindowsLocalMountPoint(_selectedDrive.value_or(QString()), QString(),
                                                                          _targetFolder->text());
    const QString remote = _selectedRemote.value_or(QString());
    std::optional<QString> suggestion;
    if (name == remote) {
        const QPointer<MountDialog> self(this);
        suggestion = mount_targets::suggestMountFolderName(
            name, [self](const QString& candidate) { return self && self->mountFolderNameTaken(candidate); },
            _remotePath->text());
    }
    AlertDialogOptions options;
    const QPointer<MountDialog> self(this);
    if (suggestion) {
        options.secondaryButtonText = l.mountFolderNameUseSuggestion(*suggestion);
        const QString chosen = *suggestion;
        options.onSecondaryPressed = [self, chosen] {
            if (self)
                self->_folderName->setText(chosen);
        };
    } else if (name != remote) {
        options.secondaryButtonText = l.mountPointUseNewFolderInside();
        options.onSecondaryPressed = [self] {
            if (self)
                self->useNewFolderInsideExisting();
        };
    }
    showAlertDialog(l.ok(), l.mountFolderNameExists(name, location), this, l.error(), std::move(options));
}

// QFileInfo sees only this machine's disks, so for a host elsewhere the answer is false and a
// suggested name may still clash. The inspection on saving has the final say.
bool MountDialog::mountFolderNameTaken(const QString& name) const
{
    if (!ConnectionController::instance().isRcloneHostLocal())
        return false;
    const QString path
        = mount_targets::composeWindowsLocalMountPoint(_selectedDrive.value_or(QString()), name, _targetFolder->text());
    return QFileInfo::exists(path);
}

// Both new values are worked out before either field changes, since they are derived from the
// current texts. The last refresh is for the case where neither setText() changes anything.
void MountDialog::useNewFolderInsideExisting()
{
    const MountTargetInside inside = mount_targets::mountTargetInsideExisting(
        _folderName->text(), _targetFolder->text(), _selectedRemote.value_or(QString()));
    _targetFolder->setText(inside.parent);
    _folderName->setText(inside.folderName);
    refreshTargetRow();
}

} // namespace cirrodesk
