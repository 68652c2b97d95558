#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// What is wrong with a chosen mount point.
enum class MountPointProblem {
    parentMissing,
    notResponding,
    alreadyExists,
    noDriveLetter,
    invalidPath,
    driveMissing,
    notWritable,
    notEmpty,
    blockedByFile,
};

// A problem and the path it concerns (not always the mount point itself).
struct MountPointProblemRecord {
    QString path;
    MountPointProblem problem = MountPointProblem::invalidPath;
    friend bool operator==(const MountPointProblemRecord&, const MountPointProblemRecord&) = default;
};

// How a mount point is prepared: created here (rclone runs on this machine),
// only its Windows syntax checked (another machine that is Windows), or left
// to the host that runs rclone.
enum class MountPointPreparation { createHere, checkWindowsSyntax, leaveToHost };

// What stands at a path, symbolic links followed.
enum class PathEntityType { notFound, directory, file, other };

// Probes of a file system. Each may throw MountProbeError with the system's
// reason; each call is bounded by the caller's time limit.
struct MountPointProbes {
    std::function<QCoro::Task<bool>(QString path)> folderExists;
    std::function<QCoro::Task<void>(QString path)> createFolder; // with missing parents
    std::function<QCoro::Task<PathEntityType>(QString path)> typeOf;
    std::function<QCoro::Task<bool>(QString path)> isEmptyDir;
    std::function<QCoro::Task<bool>(QString path)> canWriteDir;
    // Whether a probe of the path may hang, so that the caller's time limit
    // applies to it; unset: the limit always applies. This machine's probes
    // answer it with mount_probe::localPathMayHang.
    std::function<bool(const QString& path)> mayHang;

    // The probes of this machine's file system: a path that may hang is
    // probed on the probe pool, within the caller's limit; any other as long
    // as it takes.
    static MountPointProbes local();
};

namespace mount_points {

inline constexpr std::chrono::milliseconds kProbeLimit { std::chrono::seconds(3) };

// ---- Windows path rules ------------------------------------------------------

// "X:" and nothing else.
bool isWindowsDriveLetter(const QString& text);
// An absolute Windows path (a drive letter, ":" and a separator, or a UNC
// root; "/" and "\" both separate) with no : * ? " < > | after its root.
bool isValidWindowsFolderMountPoint(const QString& path);
// "C:\" of "C:\Mounts\G", "\\server\share\" of a UNC path; empty when the
// path has no absolute root.
QString windowsRootPrefix(const QString& path);
// The folder that holds path; the root itself for the root.
QString windowsParent(const QString& path);
QString posixParent(const QString& path);

// ---- Checks ------------------------------------------------------------------

// "Auto:", a drive letter or a full folder path pass; anything else is
// (mount point, invalidPath).
std::optional<MountPointProblemRecord> checkWindowsMountPointSyntax(const QString& mountPoint);

struct WindowsCheckOptions {
    // Unset probes act on this machine's file system.
    std::function<QCoro::Task<bool>(QString path)> probeExists;
    std::function<QCoro::Task<void>(QString path)> createDir;
    std::chrono::milliseconds probeTimeout = kProbeLimit;
    std::chrono::milliseconds createTimeout = kProbeLimit;
    std::function<void(const QString& reason)> onFailure;
};
// A Windows folder mount point must not exist yet and its parent must (the
// parent is created when missing).
QCoro::Task<std::optional<MountPointProblemRecord>> checkWindowsMountPoint(QString mountPoint, WindowsCheckOptions options = {});

struct InspectOptions {
    bool isWindows = false;
    // Unset probes act on this machine's file system (on Windows the
    // writability probe answers canCreateFolderInWindows).
    std::function<QCoro::Task<PathEntityType>(QString path)> typeOf;
    std::function<QCoro::Task<bool>(QString path)> isEmptyDir;
    std::function<QCoro::Task<bool>(QString path)> canWriteDir;
    std::chrono::milliseconds probeTimeout = kProbeLimit;
    // As MountPointProbes::mayHang; with every probe unset it is this
    // machine's answer.
    std::function<bool(const QString& path)> mayHang;
};
// What keeps a mount point from being used, without changing anything.
QCoro::Task<std::optional<MountPointProblemRecord>> inspectMountPoint(QString mountPoint, InspectOptions options);

// Checks the mount folder on this machine and creates it when missing
// (onCreated is then called). A folder that does not answer is taken for a
// stale mount: it is unmounted by force once and probed again. False, with
// the reason told to onFailure, when the folder cannot be used.
QCoro::Task<bool> ensureMountPointExists(QString mountPoint, bool hostIsWindows, std::function<void()> onCreated,
                                         std::function<void(const QString& reason)> onFailure);

// Always true here: rclone on this machine is never a Windows host.
QCoro::Task<bool> canCreateFolderInWindows(QString folder);

// Removes the (empty) folder made for a mount that then failed; a folder
// with content stays. Logs the outcome; never fails.
QCoro::Task<void> removeCreatedMountPoint(QString mountPoint);

// Unmounts a stale FUSE mount at mountPoint through the platform; true when
// it is gone. Other file systems are left alone.
QCoro::Task<bool> forceUnmountStaleMountPoint(QString mountPoint);

// ---- The rclone host ---------------------------------------------------------

// A mount run by an rclone process of its own: "cmount" on the embedded daemon.
bool isCliServedMount(bool isInternal, const QString& mountType);
bool mountHostIsWindows(const QString& hostOs, bool isInternal);
// The current mount point when it is a full path of the host's kind.
std::optional<QString> browseStartFolder(const QString& mountPoint, bool hostIsWindows);
// The host's home folder read from its cache folder, else its config file
// path ("/Users/x", "/home/x", "/root" or "C:\Users\x").
std::optional<QString> hostHomeFromRclonePaths(const std::optional<QString>& cachePath,
                                               const std::optional<QString>& configPath);

} // namespace mount_points
} // namespace cirrodesk
