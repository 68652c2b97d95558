#pragma once

// Mounts and VFS of the remote-control client (api_mount.cpp).

#include "base/hook.h"
#include "rc/mount_outcome.h"
#include "rc/rclone_flags.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace cirrodesk::API {

// The reason of the last failed mount of this process, none after a
// mount started. The mount code also sets it for failures it finds.
inline std::optional<QString> lastMountError;

// What the mount calls need of the mount code and of the daemon's owner.
struct MountHooks {
    // Runs a mount as an rclone process of its own.
    static Hook<QCoro::Task<CliMountResult>(QString fs, QString mountPoint, QString mountType,
                                            nlohmann::ordered_json mountOpt, nlohmann::ordered_json vfsOpt,
                                            QString rclonePath, std::optional<CustomFlagMap> customFlags)>
        cliMount;
    // The rclone executable for the user's saved location.
    static Hook<QCoro::Task<QString>(QString savedPath)> getRcloneExecutablePath;
    // The user's saved rclone location.
    static Hook<QString()> savedRcloneLocation;
};

// The daemon's mount types: the decoded answer, always with "mountTypes".
QCoro::Task<nlohmann::ordered_json> fetchMountTypes();
// rclone's "mount" and "vfs" option blocks (no other block of the
// answer is kept) with the mount types added; {} on failure.
QCoro::Task<nlohmann::ordered_json> fetchMountOptions();
// The daemon's active mounts; none on failure. timeout defaults to 30 s;
// onTimedOut is called when the request ran into it.
QCoro::Task<std::optional<QList<MountPoint>>>
fetchMountPoints(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                 std::function<void()> onTimedOut = nullptr);
// fetchMountPoints with the defaults; empty on failure.
QCoro::Task<QList<MountPoint>> fetchMountList();
// Mounts fs at mountPoint. Duration options given as rclone text ("5m")
// are sent as nanoseconds, the form every daemon version takes.
QCoro::Task<MountResult> mount(QString fs, QString mountPoint, QString mountType, nlohmann::ordered_json mountOpt,
                               nlohmann::ordered_json vfsOpt, QPointer<QObject> context,
                               std::optional<CustomFlagMap> customFlags = std::nullopt, bool isInternal = false);
QCoro::Task<UnmountOutcome> unmount(QString mountPoint, QPointer<QObject> context);
QCoro::Task<UnmountOutcome> unmountAllActiveMounts(QPointer<QObject> context);
// None when the refresh succeeded, else a one-line reason.
QCoro::Task<std::optional<QString>> refreshVfs(QString fs);
// The names of the daemon's VFS instances; none on failure.
QCoro::Task<std::optional<QStringList>> listActiveVfs();

// The "mount/mount" body.
nlohmann::ordered_json _mountRequestBody(const QString& fs, const QString& mountPoint, const QString& mountType,
                                         const nlohmann::ordered_json& mountOpt,
                                         const nlohmann::ordered_json& vfsOpt,
                                         const std::optional<CustomFlagMap>& customFlags);

} // namespace cirrodesk::API
