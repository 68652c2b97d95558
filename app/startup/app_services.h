#pragma once

#include <memory>

namespace cirrodesk {

class AppLock;
class AppQuitFlow;
class ConnectionController;
class CoreStatsNotifier;
class CoreTransferredNotifier;
class EmbeddedDaemonWatch;
class EmbeddedRcloneManager;
class ICloudLibrary;
class JobGroupManager;
class JobStatusNotifier;
class RcloneConfigWatcher;
class RcloneRestartCoordinator;
class RemoteSignInGuard;
class RemoteSignInStore;
class TaskScheduler;
class UsageDataCollector;
class WebServer;

// The long-lived services of this window process, built once by the
// composition root in the order in which they need each other and installed
// behind their instance() accessors, which keep working for the code that
// reaches them that way. Each service leaves its accessor when it goes.
// Tests build their own services instead.
class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    UsageDataCollector& usage() const { return *_usage; }
    ConnectionController& connections() const { return *_connections; }
    RemoteSignInStore& signInStore() const { return *_signInStore; }
    RemoteSignInGuard& signInGuard() const { return *_signInGuard; }
    EmbeddedRcloneManager& daemon() const { return *_daemon; }
    RcloneRestartCoordinator& restartCoordinator() const { return *_restartCoordinator; }
    EmbeddedDaemonWatch& daemonWatch() const { return *_daemonWatch; }
    RcloneConfigWatcher& configWatcher() const { return *_configWatcher; }
    JobGroupManager& jobGroups() const { return *_jobGroups; }
    CoreStatsNotifier& coreStats() const { return *_coreStats; }
    CoreTransferredNotifier& transferred() const { return *_transferred; }
    JobStatusNotifier& jobMonitor() const { return *_jobMonitor; }
    AppLock& appLock() const { return *_appLock; }
    AppQuitFlow& quitFlow() const { return *_quitFlow; }
    TaskScheduler& scheduler() const { return *_scheduler; }
    WebServer& webServer() const { return *_webServer; }
    ICloudLibrary& photoLibrary() const { return *_photoLibrary; }

    // The services the start-up built (null before, and in tests).
    static AppServices* current();
    // Builds the services of this process once; later calls return them.
    static AppServices& buildForProcess();

private:
    std::unique_ptr<UsageDataCollector> _usage;
    std::unique_ptr<ConnectionController> _connections;
    std::unique_ptr<RemoteSignInStore> _signInStore;
    std::unique_ptr<RemoteSignInGuard> _signInGuard;
    std::unique_ptr<EmbeddedRcloneManager> _daemon;
    std::unique_ptr<RcloneRestartCoordinator> _restartCoordinator;
    std::unique_ptr<EmbeddedDaemonWatch> _daemonWatch;
    std::unique_ptr<RcloneConfigWatcher> _configWatcher;
    std::unique_ptr<JobGroupManager> _jobGroups;
    std::unique_ptr<CoreStatsNotifier> _coreStats;
    std::unique_ptr<CoreTransferredNotifier> _transferred;
    std::unique_ptr<JobStatusNotifier> _jobMonitor;
    std::unique_ptr<AppLock> _appLock;
    std::unique_ptr<AppQuitFlow> _quitFlow;
    std::unique_ptr<TaskScheduler> _scheduler;
    std::unique_ptr<WebServer> _webServer;
    std::unique_ptr<ICloudLibrary> _photoLibrary;
};

} // namespace cirrodesk
