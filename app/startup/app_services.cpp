#include "startup/app_services.h"

#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_config_watcher.h"
#include "daemon/rclone_restart_coordinator.h"

namespace cirrodesk {

namespace {
AppServices* g_currentServices = nullptr;
} // namespace

AppServices::AppServices()
    : _connections(std::make_unique<ConnectionController>(nullptr, nullptr))
    , _daemon(std::make_unique<EmbeddedRcloneManager>())
    , _restartCoordinator(std::make_unique<RcloneRestartCoordinator>(*_daemon))
    , _configWatcher(std::make_unique<RcloneConfigWatcher>())
{
    ConnectionController::setInstance(_connections.get());
    EmbeddedRcloneManager::setInstance(_daemon.get());
    RcloneRestartCoordinator::setInstance(_restartCoordinator.get());
    RcloneConfigWatcher::setInstance(_configWatcher.get());
    g_currentServices = this;
}

AppServices::~AppServices()
{
    if (g_currentServices == this)
        g_currentServices = nullptr;
    RcloneConfigWatcher::setInstance(nullptr);
    RcloneRestartCoordinator::setInstance(nullptr);
    EmbeddedRcloneManager::setInstance(nullptr);
    ConnectionController::setInstance(nullptr);
}

AppServices* AppServices::current() { return g_currentServices; }

AppServices& AppServices::buildForProcess()
{
    if (g_currentServices)
        return *g_currentServices;
    // Lives as long as the process, like the services it replaces: nothing
    // is torn down after the application object is gone.
    return *new AppServices();
}

} // namespace cirrodesk
