#pragma once

#include <memory>

namespace cirrodesk {

class ConnectionController;
class EmbeddedRcloneManager;
class RcloneConfigWatcher;
class RcloneRestartCoordinator;

// The long-lived services of this window process, built once by the
// composition root in the order in which they need each other and installed
// behind their instance() accessors, which keep working for the code that
// reaches them that way. Tests build their own services instead.
class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    ConnectionController& connections() const { return *_connections; }
    EmbeddedRcloneManager& daemon() const { return *_daemon; }
    RcloneRestartCoordinator& restartCoordinator() const { return *_restartCoordinator; }
    RcloneConfigWatcher& configWatcher() const { return *_configWatcher; }

    // The services the start-up built (null before, and in tests).
    static AppServices* current();
    // Builds the services of this process once; later calls return them.
    static AppServices& buildForProcess();

private:
    std::unique_ptr<ConnectionController> _connections;
    std::unique_ptr<EmbeddedRcloneManager> _daemon;
    std::unique_ptr<RcloneRestartCoordinator> _restartCoordinator;
    std::unique_ptr<RcloneConfigWatcher> _configWatcher;
};

} // namespace cirrodesk
