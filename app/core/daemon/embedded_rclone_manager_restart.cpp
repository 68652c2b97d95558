/*
 * Launches the daemon again from the settings the manager already holds, never reusing a running
 * one, then reapplies the VFS defaults and restarts the config watcher.
 */
#include "daemon/embedded_rclone_manager.h"

namespace cirrodesk {

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::startAgainWithLastSettings()
{
    RcloneStartResponse response = co_await _start(false);
    if (response.success) {
        co_await _applyVfsDefaults();
        if (_watchedConfigPath.isEmpty())
            _watchedConfigPath = co_await effectiveConfigPath();
        if (startConfigWatcher)
            startConfigWatcher(_watchedConfigPath);
    }
    co_return response;
}

} // namespace cirrodesk
