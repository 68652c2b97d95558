#pragma once

// What mount and unmount requests answer, and the mounts the daemon reports.

#include <QString>

#include <optional>

namespace cirrodesk {

// The result of a mount request. `unknown`: no answer in time, the mount may
// still appear.
enum class MountOutcome { mounted, failed, unknown };
enum class UnmountOutcome { unmounted, failed, unknown };

// One active mount as the daemon reports it.
struct MountPoint {
    QString fs;
    QString mountPoint;
    friend bool operator==(const MountPoint&, const MountPoint&) = default;
};

// A mount's outcome with the reason of its own failure, so that mounts started
// side by side never read each other's reasons from lastMountError.
struct MountResult {
    MountOutcome outcome = MountOutcome::failed;
    std::optional<QString> error;
};

// A mount run as an rclone process of its own: whether it mounted, and
// otherwise rclone's reason.
struct CliMountResult {
    bool mounted = false;
    std::optional<QString> error;
};

} // namespace cirrodesk
