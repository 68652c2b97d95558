#pragma once

// Mount targets: turning the pieces of the editor's target rows (drive,
// parent folder, folder name) into a mount point and back, proposing free
// folder names and drive letters, and checking that a folder is empty.

#include "base/hook.h"
#include "mounts/mount_point_checks.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// The answer of the emptiness test. A folder that does not exist reads as
// empty and not existing.
struct MountFolderEmptiness {
    bool isEmpty = false;
    bool checkFailed = false;
    QString errorText; // only when the check failed
    bool exists = false;
    friend bool operator==(const MountFolderEmptiness&, const MountFolderEmptiness&) = default;
};

enum class WindowsDriveKind { local, network, optical, removable };

// One drive of a Windows machine.
struct WindowsDriveInfo {
    QString letter; // "C:"
    WindowsDriveKind kind = WindowsDriveKind::local;
    std::optional<QString> volumeLabel;
    std::optional<QString> remotePath; // network drives
    std::optional<QString> shareName;  // network drives
};

// The pieces of a Windows mount point.
struct WindowsMountPointParts {
    std::optional<QString> drive; // "D:", case kept
    QString folderName;
    QString parent; // "/Media/Cloud", empty for a folder on the drive's root
    friend bool operator==(const WindowsMountPointParts&, const WindowsMountPointParts&) = default;
};

// Where a new folder inside an existing one goes.
struct MountTargetInside {
    QString folderName;
    QString parent;
    friend bool operator==(const MountTargetInside&, const MountTargetInside&) = default;
};

namespace mount_targets {

inline const QString kAutoDrive = QStringLiteral("Auto:");

// The folder text split at every run of "/" and "\"; empty pieces dropped.
QStringList pathPieces(const QString& text);
// < > : " / \ | ? * and control characters become "_"; trailing dots and
// spaces go; then the text is trimmed.
QString folderNameSafe(const QString& name);
// The remote's safe name, else with the last piece of the path ("gdrive-Docs"),
// else "name (2)" up to "name (99)"; none when all are taken or the name has
// nothing usable.
std::optional<QString> suggestMountFolderName(const QString& remoteName, const std::function<bool(const QString&)>& taken,
                                              const QString& remotePath);
// "C:\Users\ann\Mounts\GDrive" of drive "C:/", parent "/Users/ann/Mounts" and
// folder "GDrive"; a drive in the parent replaces the given one.
QString composeWindowsLocalMountPoint(const QString& drive, const QString& folderName, const QString& parent);
// The drive that begins the parent, upper-cased ("D:"), or none.
std::optional<QString> driveInParent(const QString& parent);
WindowsMountPointParts splitWindowsLocalMountPoint(const QString& mountPoint);
MountTargetInside mountTargetInsideExisting(const QString& folderName, const QString& parent, const QString& remoteName);
// With rclone on this machine the full inspection (3 s per probe); otherwise
// only the Windows syntax.
QCoro::Task<std::optional<MountPointProblemRecord>> inspectWindowsMountTarget(QString mountPoint, bool hostIsLocal);
// Whether two drive items name the same drive ("d:\" and "D:/" do).
bool sameDriveItem(const QString& a, const QString& b);
// The item of the list that is the wanted drive, as it stands in the list.
std::optional<QString> pickDriveItem(const QStringList& items, const std::optional<QString>& wanted);
// The matching item, else the first item; an empty list keeps current.
QString realignDriveSelection(const QStringList& items, const QString& current);

// How long one drive probe may take.
inline std::chrono::milliseconds driveProbeLimit { std::chrono::seconds(10) };
// The drive letters A: to Z: that the rclone host has: empty for the
// embedded daemon (this machine has no drive letters); otherwise every letter
// whose disk usage rclone reports (all 26 asked at once).
QCoro::Task<QStringList> localDriveLetters(bool isInternal);
// Always empty on this system.
QCoro::Task<QMap<QString, WindowsDriveInfo>> windowsDriveInfos();
QString windowsDriveDisplayName(const WindowsDriveInfo& info, const QString& localDiskText, const QString& networkText,
                                const QString& opticalText, const QString& removableText);
// The highest letter from Z: down that neither a drive nor a saved mount uses.
std::optional<QString> pickAutoDriveLetter(const QStringList& drivesInUse, const QStringList& savedMountPoints);

// How long each probe of the local emptiness check may take, and the probes
// it uses (this machine's file system; tests replace them).
inline std::chrono::milliseconds emptinessLimit { mount_points::kProbeLimit };
inline Hook<MountPointProbes()> emptinessProbes { "mount_targets::emptinessProbes", realDefault, &MountPointProbes::local };
// Whether a macOS or Linux mount folder is empty. For the embedded daemon
// the folder is on this machine and is probed off the interface thread (a
// dead mount gives a failed check at the limit); otherwise rclone lists it on
// the host's own file system.
QCoro::Task<MountFolderEmptiness> mountFolderEmptiness(QString path, bool isInternal);

// The user name of this process from LOGNAME, USER, LNAME or USERNAME, else
// "Unknown".
QString currentUsernameFromEnvironment();
// The target folder of a new mount on a macOS or Linux host: on macOS
// "/Users/" + the user name; on Linux the host's home: this process's home
// when rclone runs here, else the one read from rclone's paths, else empty.
QString defaultUnixTargetFolder(bool macosHost, bool hostIsLocal, const QString& localHome, const QString& userName,
                                const std::optional<QString>& hostHomeFromPaths);

} // namespace mount_targets
} // namespace cirrodesk
