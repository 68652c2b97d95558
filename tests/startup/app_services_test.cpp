// The services the composition root builds are the ones the rest of the
// process reaches through their accessors, and they are handed back when the
// services go.
#include "startup/app_services.h"

#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_config_watcher.h"
#include "daemon/rclone_restart_coordinator.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/quit_flow.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;

namespace {

// One service: what instance() answers now, and what the services built.
struct ServiceAccess {
    // Only used to name the service in a failure message, since the compared addresses say nothing
    // to a reader.
    const char* name;
    // A function and not a stored address, because the answer changes: the test calls it before,
    // during and after the life of an AppServices object.
    std::function<const void*()> instance;
    std::function<const void*(const AppServices&)> built;
};

// The list is built once and keeps its order, so index i means the same service in each loop of
// the test. Every entry turns its address into a plain const void*, which lets services of
// unrelated types share one table and be compared by identity.
const std::vector<ServiceAccess>& everyService()
{
    // CoreTransferredNotifier::instance() also starts loading the saved
    // groups from the database, which this test has none of; its slot is the
    // same as the others'.
    static const std::vector<ServiceAccess> services {
        { "ConnectionController", [] { return (const void*)&ConnectionController::instance(); },
          [](const AppServices& s) { return (const void*)&s.connections(); } },
        { "RemoteSignInStore", [] { return (const void*)&RemoteSignInStore::instance(); },
          [](const AppServices& s) { return (const void*)&s.signInStore(); } },
        { "RemoteSignInGuard", [] { return (const void*)&RemoteSignInGuard::instance(); },
          [](const AppServices& s) { return (const void*)&s.signInGuard(); } },
        { "EmbeddedRcloneManager", [] { return (const void*)&EmbeddedRcloneManager::instance(); },
          [](const AppServices& s) { return (const void*)&s.daemon(); } },
        { "RcloneRestartCoordinator", [] { return (const void*)&RcloneRestartCoordinator::instance(); },
          [](const AppServices& s) { return (const void*)&s.restartCoordinator(); } },
        { "RcloneConfigWatcher", [] { return (const void*)&RcloneConfigWatcher::instance(); },
          [](const AppServices& s) { return (const void*)&s.configWatcher(); } },
        { "JobGroupManager", [] { return (const void*)&JobGroupManager::instance(); },
          [](const AppServices& s) { return (const void*)&s.jobGroups(); } },
        { "CoreStatsNotifier", [] { return (const void*)&CoreStatsNotifier::instance(); },
          [](const AppServices& s) { return (const void*)&s.coreStats(); } },
        { "JobStatusNotifier", [] { return (const void*)&JobStatusNotifier::instance(); },
          [](const AppServices& s) { return (const void*)&s.jobMonitor(); } },
        { "AppLock", [] { return (const void*)&AppLock::instance(); },
          [](const AppServices& s) { return (const void*)&s.appLock(); } },
        { "AppQuitFlow", [] { return (const void*)&AppQuitFlow::instance(); },
          [](const AppServices& s) { return (const void*)&s.quitFlow(); } },
    };
    return services;
}

TEST(AppServicesTest, BuiltServicesAreTheProcessWideOnesUntilTheyGo)
{
    // The addresses that instance() gives with no services built. They are the reference for both
    // later checks: different while the services live, the same again afterwards.
    std::vector<const void*> before;
    for (const ServiceAccess& service : everyService())
        before.push_back(service.instance());
    {
        // The block sets the lifetime: the services are installed by this constructor and
        // withdrawn at the closing brace, before the last checks run.
        AppServices services;
        EXPECT_EQ(AppServices::current(), &services);
        for (size_t i = 0; i < everyService().size(); ++i) {
            const ServiceAccess& service = everyService()[i];
            // The two checks belong together. The first shows that the accessor leads to the built
            // service, the second that this is a new object and not the earlier process-wide one
            // handed out again.
            EXPECT_EQ(service.instance(), service.built(services)) << service.name;
            EXPECT_NE(service.built(services), before[i]) << service.name;
        }
    }
    EXPECT_EQ(AppServices::current(), nullptr);
    for (size_t i = 0; i < everyService().size(); ++i)
        EXPECT_EQ(everyService()[i].instance(), before[i]) << everyService()[i].name;
}

// A test's fresh instance: the process-wide one is replaced, while one that
// AppServices installed stays in place.
TEST(AppServicesTest, ResetForTestsGivesAFreshProcessWideInstanceOnly)
{
    // Kept only to compare addresses; it must not be dereferenced once the reset below has
    // replaced the instance.
    JobGroupManager* old = &JobGroupManager::instance();
    JobGroupManager::resetForTests();
    JobGroupManager* fresh = &JobGroupManager::instance();
    EXPECT_NE(fresh, old);
    {
        AppServices services;
        // With services installed, the reset must not touch what instance() answers. It still
        // renews the process-wide instance behind them, which shows only after the block.
        JobGroupManager::resetForTests();
        EXPECT_EQ(&JobGroupManager::instance(), &services.jobGroups());
    }
    // The services are gone, so instance() answers with the process-wide object again. It differs
    // from fresh because the reset inside the block replaced that one.
    EXPECT_NE(&JobGroupManager::instance(), fresh);
}

} // namespace
