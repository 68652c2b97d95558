#pragma once

#include "base/hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

class RcloneRestartCoordinator;

// What `rclone selfupdate --check` told.
struct RcloneSelfUpdateCheckResult {
    QString yours;
    QString latest;
    QString beta;
    bool success = false;
    std::optional<QString> error;
};

// Result codes of RcloneSelfUpdate::selfUpdate besides the update command's
// own exit code (0 on success).
enum RcloneSelfUpdateCode {
    rcloneSelfUpdateNoExecutable = -1,
    rcloneSelfUpdateNotRestarted = -3,
    rcloneSelfUpdateBlocked = -5,
};

// Ownership and permission bits of the executable and of its folder.
struct ExecutableTrust {
    uint fileOwner = 0;
    bool fileWritableByOthers = true; // by group or others
    uint folderOwner = 0;
    bool folderWritableByOthers = true;
};

// Checks for and installs a newer rclone with rclone's own selfupdate, then
// starts the embedded daemon again.
class RcloneSelfUpdate {
public:
    RcloneSelfUpdate() = delete;

    // Whether the update runs as this user instead of with administrator rights.
    static inline bool selfUpdateRunsAsUser = false;
    static inline std::chrono::milliseconds checkTimeout = std::chrono::minutes(2);
    static inline std::chrono::milliseconds userUpdateTimeout = std::chrono::minutes(10);
    // The pause after the old daemon released its port.
    static inline std::chrono::milliseconds settleDelay = std::chrono::seconds(1);
    // The ownership of path (links resolved) and its folder; none when it
    // cannot be read.
    static inline Hook<std::optional<ExecutableTrust>(const QString& path)> inspectExecutable { "RcloneSelfUpdate::inspectExecutable", realDefault };

    static QCoro::Task<RcloneSelfUpdateCheckResult> selfUpdateCheck(QString savedPath);
    static RcloneSelfUpdateCheckResult parseCheckOutput(const QString& output);
    // The rest of a line after its prefix up to the first blank; none when empty.
    static std::optional<QString> _extractVersionToken(const QString& rest);

    // A code of RcloneSelfUpdateCode or the update command's exit code.
    static QCoro::Task<int> selfUpdate(RcloneRestartCoordinator& coordinator, QString savedPath, bool beta);
    static QCoro::Task<bool> selfUpdateBlockedByPermissions(QString path);

    // Only an executable that only root can change may be run as root.
    static bool safeForAdministrator(const ExecutableTrust& trust);
    static std::optional<ExecutableTrust> defaultInspectExecutable(const QString& path);
};

} // namespace cirrodesk
