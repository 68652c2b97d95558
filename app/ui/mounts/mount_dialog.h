#pragma once

// The mount editor: one saved mount's remote and path, where it shows up on
// the rclone host, its mount type, kind and options. It opens for a new
// mount, to edit a saved one or to copy one.

#include "base/hook.h"
#include "mounts/mount.h"
#include "mounts/mount_form_values.h"
#include "mounts/mount_options.h"
#include "mounts/mount_targets.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

class AutoMountRow;
struct MountAttempt;
struct MountSaveResult;
class MountFormBody;
class MountKindSelector;
class MountRefreshIntervalField;

// What the mount editor reaches outside itself. The defaults are the real
// behaviour; tests replace them.
struct MountDialogHooks {
    // The remote and path shown by explorer panel index while the main page
    // shows it; none otherwise.
    static Hook<std::optional<std::pair<QString, QString>>(int panelIndex)> panelRemoteAndPath;
    // The folder picker over one remote ("/" or a drive for the rclone host's
    // own file system); the chosen path, or none when cancelled.
    static Hook<QCoro::Task<std::optional<QString>>(QPointer<QWidget> context, QString remote, QString startPath)> pickFolder;
    // Usage events of the editor ("show_mount_dialog").
    static inline Hook<void(const QString& event)> logUsageEvent { "MountDialogHooks::logUsageEvent",
                                                                   [](const QString&) {} };
};

class MountDialog : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        // Explorer panel whose remote and path a new mount starts from; -1 no
        // panel; -2 when the mount manager opens the editor to edit.
        int panelIndex = -1;
        std::optional<qint64> editMountId;
        std::optional<qint64> duplicateFromMountId;
    };

    // Opens the editor for a new mount, pre-filled from explorer panel
    // panelIndex (-1: none). Returns at once; while an editor opened this way
    // is still open nothing happens and null is returned.
    static MountDialog* show(QWidget* context, int panelIndex);
    // Opens an editor directly (the mount manager): never dismissed by a
    // click outside, and not counted by show.
    static MountDialog* open(QWidget* context, Inputs inputs);
    // The editor opened through show while it is open; null otherwise.
    static MountDialog* shownDialog();

    MountDialog(Inputs inputs, QWidget* parent = nullptr);
    ~MountDialog() override;

    // ---- state ------------------------------------------------------------
    const std::optional<QString>& selectedRemote() const { return _selectedRemote; }
    const QStringList& remoteNames() const { return _remoteNames; }
    bool isEditing() const { return _isEditing; }
    bool isLoading() const { return _isLoading; }
    const std::optional<Mount>& loadedMount() const { return _loadedMount; }
    const MountFormValues& formValues() const { return _form; }
    const MountOptions& options() const { return _options; }
    const std::optional<bool>& changeNotify() const { return _changeNotify; }
    const MountValueMap& engineValues() const { return _engineValues; }
    bool autoMount() const { return _autoMount; }
    bool openFileManagerAfterMount() const { return _openFileManagerAfterMount; }
    const std::optional<QString>& createdMountFolder() const { return _createdMountFolder; }
    bool windowsFolderMode() const { return _windowsFolderMode; }
    const std::optional<QString>& selectedDrive() const { return _selectedDrive; }
    const QStringList& driveItems() const { return _driveItems; }
    const QStringList& localDiskNames() const { return _localDiskNames; }
    const QHash<QString, QString>& driveNotes() const { return _driveNotes; }
    // "windows", "macos" or "linux", from the selected connection.
    static QString platform();
    // The placeholders and notes the option form is given now.
    QHash<QString, QString> placeholders() const;
    QHash<QString, QString> notes() const;
    bool canSave() const;
    // A save or a mount of this editor is under way (the save buttons wait).
    bool saveBusy() const { return _saveBusy; }
    bool kindChangeBusy() const { return _kindChangeBusy; }
    // Save and mount inserted a row during this opening (Cancel then reports
    // that something was saved).
    bool rowInsertedByMount() const { return _rowInsertedByMount; }
    const std::optional<MediaCacheWarning>& mediaCacheWarning() const { return _mediaCacheWarning; }
    // Media needs nfsmount on a macOS host; elsewhere it is always offered.
    bool mediaKindAvailable() const;
    // A media mount on a macOS host always uses nfsmount.
    bool mountTypeLockedByMedia() const;

    // ---- widgets ------------------------------------------------------------
    QComboBox* remoteCombo() const { return _remoteCombo; }
    QLineEdit* remotePathField() const { return _remotePath; }
    QPushButton* remotePathBrowseButton() const { return _remoteBrowse; }
    QLineEdit* targetFolderField() const { return _targetFolder; }
    QLineEdit* folderNameField() const { return _folderName; }
    QPushButton* targetBrowseButton() const { return _targetBrowse; }
    QComboBox* driveCombo() const { return _driveCombo; }
    QCheckBox* localPathCheckbox() const { return _localPathCheck; }
    QLabel* previewLabel() const { return _preview; }
    QComboBox* mountTypeCombo() const { return _mountTypeCombo; }
    QLineEdit* volumeNameField() const { return _volumeName; }
    QLineEdit* cacheDirField() const { return _cacheDir; }
    QLineEdit* customFlagsField() const { return _customFlags; }
    AutoMountRow* autoMountRow() const { return _autoMountRow; }
    MountFormBody* formBody() const { return _formBody; }
    MountKindSelector* kindSelector() const { return _kindSelector; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* saveAndMountButton() const { return _saveAndMount; }
    QWidget* bannerArea() const { return _banners; }

    // ---- actions ------------------------------------------------------------
    // The user picked another remote in the dropdown.
    void chooseRemote(const QString& name);
    // Ticks or unticks "Mount to local path" (Windows hosts).
    void setWindowsFolderMode(bool on);
    void chooseDrive(const QString& drive);
    // The composed mount point the preview shows; empty when none.
    QString composedMountPointPreview() const;

    // Works out the mount point to save, preparing the folder on macOS and
    // Linux hosts; none after the user was told why (or when the editor
    // closed meanwhile).
    static QCoro::Task<std::optional<QString>> determineMountPoint(QPointer<MountDialog> self);
    // The drive letters still free on a Windows host; refreshes the notes.
    static QCoro::Task<QStringList> availableDriveLetters(QPointer<MountDialog> self);
    // The host's drive letters; becomes the local disk list.
    static QCoro::Task<QStringList> updateLocalDriveList(QPointer<MountDialog> self);
    // Whether something exists at the folder name in the target folder (rclone
    // on this machine only).
    bool mountFolderNameTaken(const QString& name) const;
    // The target folder gets the old folder name appended and the folder name
    // becomes the remote's name.
    void useNewFolderInsideExisting();

    // The row the editor would save at mountPoint.
    Mount createMountConfig(const QString& mountPoint) const;
    // The user picked a kind ("general" or "media") in the kind selector.
    void selectKind(const QString& kind);
    // The cache size a media mount gets now, and its note.
    static QCoro::Task<MediaCacheSize> computeMediaCacheMaxSize(QPointer<MountDialog> self);

signals:
    // The section was rebuilt (tests wait on it).
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;
    // Cancel and the close icon.
    void reject() override;

private:
    void buildScreen();
    QWidget* buildBasicSection();
    QWidget* buildTargetRow();
    QWidget* buildCacheFolderSection();
    QWidget* buildCustomFlagsSection();
    void refresh();
    void refreshVolumeHint();
    void refreshTargetRow();
    void refreshBanners();
    void fillRemoteCombo();
    void fillMountTypeCombo();
    void populateFieldsFromData(const Mount& mount, bool duplicating);
    void onValueChanged(const QString& flag, std::optional<QString> value);
    void onReset(const QString& flag);
    void onRefreshIntervalChanged(qint64 seconds);
    bool isCliServed() const;
    bool isRunningMount() const;
    QStringList hiddenFlags() const;
    void showValidationError(const QString& title, const QString& message);

    static QCoro::Task<void> afterFirstFrame(QPointer<MountDialog> self);
    static QCoro::Task<void> refreshDriveLetters(QPointer<MountDialog> self);
    static QCoro::Task<void> fillDefaults(QPointer<MountDialog> self);
    static QCoro::Task<void> loadExistingMountData(QPointer<MountDialog> self, qint64 id, bool duplicating);
    static QCoro::Task<void> loadChangeNotify(QPointer<MountDialog> self);
    static QCoro::Task<void> loadEngineValues(QPointer<MountDialog> self);
    static QCoro::Task<void> browseFolder(QPointer<MountDialog> self, QString remote, bool targetMode, QString current);
    static QCoro::Task<std::optional<QString>> determineUnixMountPoint(QPointer<MountDialog> self);
    static QCoro::Task<std::optional<QString>> determineWindowsMountPoint(QPointer<MountDialog> self);
    static QCoro::Task<bool> windowsMountPointUsable(QPointer<MountDialog> self, QString mountPoint);
    void showMountFolderExists();

    // Saving and mounting.
    static QCoro::Task<void> handleSaveAction(QPointer<MountDialog> self);
    static QCoro::Task<void> handleSaveAndMountAction(QPointer<MountDialog> self);
    static QCoro::Task<MountSaveResult> saveMountConfig(QPointer<MountDialog> self, Mount row);
    void showRemoteSelectionRequiredDialog();
    static void showMountFailedDialog(const MountAttempt& attempt);
    void setSaveBusy(bool busy);

    // The kind and the cache size.
    static QCoro::Task<void> onKindSelected(QPointer<MountDialog> self, QString kind);
    static QCoro::Task<bool> confirmKindChange(QPointer<MountDialog> self, int count);
    static QCoro::Task<void> resetCacheMaxSize(QPointer<MountDialog> self);

    // The driver check.
    static QCoro::Task<void> checkMountDriver(QPointer<MountDialog> self);
    void showDriverNotInstalledDialog();

    Inputs _inputs;
    bool _openedThroughShow = false;
    bool _firstFrameSeen = false;

    // state
    std::optional<QString> _selectedRemote;
    QStringList _remoteNames;
    bool _autoMount = false;
    bool _openFileManagerAfterMount = false;
    MountFormValues _form = MountFormValues::newMount();
    std::optional<bool> _changeNotify;
    int _changeNotifyRequest = 0;
    MountValueMap _engineValues;
    std::optional<MediaCacheWarning> _mediaCacheWarning;
    std::optional<QString> _savedMountType;
    QStringList _localDiskNames;
    QStringList _driveItems;
    QHash<QString, QString> _driveNotes;
    std::optional<QString> _selectedDrive;
    bool _windowsFolderMode = false;
    bool _folderNameEdited = false;
    std::optional<QString> _createdMountFolder;
    MountOptions _options;
    std::optional<Mount> _loadedMount;
    bool _isLoading = false;
    bool _isEditing = false;
    bool _rowInsertedByMount = false;
    bool _saveBusy = false;
    bool _kindChangeBusy = false;

    // widgets
    QStackedWidget* _content = nullptr;
    MountKindSelector* _kindSelector = nullptr;
    QWidget* _banners = nullptr;
    QVBoxLayout* _bannerLayout = nullptr;
    MountFormBody* _formBody = nullptr;
    QWidget* _basicSection = nullptr;
    QWidget* _cacheSection = nullptr;
    QWidget* _customFlagsSection = nullptr;
    MountRefreshIntervalField* _refreshField = nullptr;
    QComboBox* _remoteCombo = nullptr;
    QLineEdit* _remotePath = nullptr;
    QPushButton* _remoteBrowse = nullptr;
    QWidget* _targetSection = nullptr;
    QWidget* _driveLine = nullptr;
    QWidget* _targetLine = nullptr;
    QWidget* _folderNameRow = nullptr;
    QLineEdit* _targetFolder = nullptr;
    QLineEdit* _folderName = nullptr;
    QLabel* _folderNameError = nullptr;
    QPushButton* _targetBrowse = nullptr;
    QComboBox* _driveCombo = nullptr;
    QCheckBox* _localPathCheck = nullptr;
    QLabel* _preview = nullptr;
    QWidget* _mountTypeRow = nullptr;
    QComboBox* _mountTypeCombo = nullptr;
    QLabel* _mountTypeDescription = nullptr;
    QWidget* _volumeRow = nullptr;
    QLabel* _volumeLabel = nullptr;
    QLineEdit* _volumeName = nullptr;
    QToolButton* _volumeReset = nullptr;
    QLabel* _volumeHint = nullptr;
    QCheckBox* _toggle = nullptr;
    QLabel* _toggleLabel = nullptr;
    QLabel* _toggleDescription = nullptr;
    QCheckBox* _openAfterMount = nullptr;
    AutoMountRow* _autoMountRow = nullptr;
    QWidget* _cacheDirBox = nullptr;
    QLabel* _cacheDirNote = nullptr;
    QLineEdit* _cacheDir = nullptr;
    QLineEdit* _customFlags = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _saveAndMount = nullptr;
    QLabel* _title = nullptr;
};

} // namespace cirrodesk
