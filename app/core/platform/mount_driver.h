#pragma once

// Whether the machine that runs rclone has the file-system driver that
// mounting needs: macFUSE or FUSE-T on macOS, WinFsp on Windows. Linux
// kernels bring FUSE themselves; a missing /dev/fuse shows in rclone's own
// mount error.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace cirrodesk {

// How the rules look at the machine; the platform gives the real ones.
struct MountDriverProbes {
    // The paths of a folder's entries; none when it cannot be listed.
    std::function<std::optional<QStringList>(const QString& folder)> listFolder;
    std::function<bool(const QString& folder)> folderExists;
    // Whether a key under HKEY_LOCAL_MACHINE opens for reading (closed again
    // at once); false where there is no registry.
    std::function<bool(const QString& subKey)> localMachineKeyReadable;
};

inline const QString kMacFuseLibraryFolder = QStringLiteral("/usr/local/lib");
inline const QString kFuseTFolder = QStringLiteral("/Library/Application Support/fuse-t");
inline const QString kWinFspLauncherKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\WinFsp.Launcher");

// macFUSE: an entry of /usr/local/lib whose path holds "libosxfuse" and ends
// in ".dylib"; else FUSE-T: its folder exists. A library folder that cannot
// be listed means not installed, without looking further.
bool isMacFuseInstalled(const MountDriverProbes& probes);
// The WinFsp launcher's service key opens.
bool isWinFSPInstalled(const MountDriverProbes& probes);
// By the host system of the connection ("windows", "macos", "linux"): a
// Linux host counts as installed without a look; any other as not.
bool isMountDriverInstalled(const QString& hostOs, const MountDriverProbes& probes);

// Where the user gets the driver: WinFsp's releases on Windows, FUSE-T's home
// page elsewhere.
QUrl mountDriverDownloadUrl(bool windowsHost);

} // namespace cirrodesk
