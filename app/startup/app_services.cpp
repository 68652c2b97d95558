/*
 * Owns the service objects of a window process and publishes plain pointers to them. The
 * constructor builds the whole set in its initializer list, then passes each accessor its pointer,
 * and last records itself in g_currentServices. buildForProcess() and current() both read that one
 * pointer, so the first is called before any code that expects the second to return a set.
 */
#include "startup/app_services.h"

#include "base/preferences.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "daemon/embedded_daemon_watch.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_config_watcher.h"
#include "daemon/rclone_restart_coordinator.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "jobs/task_scheduler.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/quit_flow.h"
#include "photo_library/icloud_library.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "usage/usage_data_collector.h"
#include "web_server/web_server.h"

namespace cirrodesk {

namespace {
AppServices* g_currentServices = nullptr;

// The usage data of this build's endpoints, scrubbed with the names of the
// selected connection's remotes.
UsageDataCollector::Options usageOptions()
{
    UsageDataCollector::Options options = UsageDataCollector::buildOptions();
    // Both lambdas look the remote list up when they are called, so building the options does not
    // touch FetchRemoteList and later calls see the remotes of that moment.
    options.remoteNames = [] { return FetchRemoteList::instance().remoteNames(); };
    options.remoteTypes = [] {
        QStringList types;
        // One entry per remote, duplicates kept: two remotes of the same type give that type
        // twice.
        for (const RemoteItem& item : FetchRemoteList::instance().remoteItemList())
            types.append(item.remoteType);
        return types;
    };
    return options;
}
} // namespace

// Members are built in the order the header declares them, whatever the order here. _daemon must
// stay declared ahead of _restartCoordinator and _daemonWatch, which take references to it;
// declared later, they would dereference a pointer not yet built.
AppServices::AppServices()
    : _usage(std::make_unique<UsageDataCollector>(usageOptions()))
    , _connections(std::make_unique<ConnectionController>(nullptr, nullptr))
    , _signInStore(std::make_unique<RemoteSignInStore>([] { return &Preferences::instance(); }))
    , _signInGuard(std::make_unique<RemoteSignInGuard>())
    , _daemon(std::make_unique<EmbeddedRcloneManager>())
    , _restartCoordinator(std::make_unique<RcloneRestartCoordinator>(*_daemon))
    , _daemonWatch(std::make_unique<EmbeddedDaemonWatch>(*_daemon, *_restartCoordinator))
    , _configWatcher(std::make_unique<RcloneConfigWatcher>())
    , _jobGroups(std::make_unique<JobGroupManager>())
    , _coreStats(std::make_unique<CoreStatsNotifier>())
    , _transferred(std::make_unique<CoreTransferredNotifier>())
    , _jobMonitor(std::make_unique<JobStatusNotifier>())
    , _appLock(std::make_unique<AppLock>())
    , _quitFlow(std::make_unique<AppQuitFlow>(AppQuitFlow::mainWindowOperations()))
    , _scheduler(std::make_unique<TaskScheduler>())
    , _webServer(std::make_unique<WebServer>())
    , _photoLibrary(std::make_unique<ICloudLibrary>())
{
    // The accessors get non-owning pointers; the unique_ptr members keep ownership.
    // EmbeddedDaemonWatch is not installed here and is reached through daemonWatch().
    UsageDataCollector::setInstance(_usage.get());
    ConnectionController::setInstance(_connections.get());
    RemoteSignInStore::setInstance(_signInStore.get());
    RemoteSignInGuard::setInstance(_signInGuard.get());
    EmbeddedRcloneManager::setInstance(_daemon.get());
    RcloneRestartCoordinator::setInstance(_restartCoordinator.get());
    RcloneConfigWatcher::setInstance(_configWatcher.get());
    JobGroupManager::setInstance(_jobGroups.get());
    CoreStatsNotifier::setInstance(_coreStats.get());
    CoreTransferredNotifier::setInstance(_transferred.get());
    JobStatusNotifier::setInstance(_jobMonitor.get());
    AppLock::setInstance(_appLock.get());
    AppQuitFlow::setInstance(_quitFlow.get());
    TaskScheduler::setInstance(_scheduler.get());
    WebServer::setInstance(_webServer.get());
    ICloudLibrary::setInstance(_photoLibrary.get());
    // Set last, so current() does not hand out a set whose accessors are still being installed.
    g_currentServices = this;
}

// Each service leaves its accessor as it goes, in the reverse order of
// building.
AppServices::~AppServices()
{
    // Only the set that is still current clears the pointer, so destroying an older one leaves a
    // newer one in place. This body runs before the members are destroyed.
    if (g_currentServices == this)
        g_currentServices = nullptr;
}

AppServices* AppServices::current() { return g_currentServices; }

AppServices& AppServices::buildForProcess()
{
    // The constructor itself sets g_currentServices, so a set built directly is also returned here
    // instead of a second one being made.
    if (g_currentServices)
        return *g_currentServices;
    // Lives as long as the process, like the services it replaces: nothing
    // is torn down after the application object is gone.
    return *new AppServices();
}

} // namespace cirrodesk
