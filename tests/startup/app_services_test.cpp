// The services the composition root builds are the ones the rest of the
// process reaches through their accessors, and they are handed back when the
// services go.
#include "startup/app_services.h"

#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_config_watcher.h"
#include "daemon/rclone_restart_coordinator.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

TEST(AppServicesTest, BuiltServicesAreTheProcessWideOnesUntilTheyGo)
{
    ConnectionController* before = &ConnectionController::instance();
    {
        AppServices services;
        EXPECT_EQ(AppServices::current(), &services);
        EXPECT_EQ(&ConnectionController::instance(), &services.connections());
        EXPECT_EQ(&EmbeddedRcloneManager::instance(), &services.daemon());
        EXPECT_EQ(&RcloneRestartCoordinator::instance(), &services.restartCoordinator());
        EXPECT_EQ(&RcloneConfigWatcher::instance(), &services.configWatcher());
        EXPECT_NE(&services.connections(), before);
    }
    EXPECT_EQ(AppServices::current(), nullptr);
    EXPECT_EQ(&ConnectionController::instance(), before);
}

} // namespace
