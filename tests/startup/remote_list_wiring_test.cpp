// With the production wiring, selecting a connection loads its remote list,
// and the tray's remote menu follows the list.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "daemon/rclone_config_watcher.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "ui/shell/tray_controller.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;

namespace {

// Checks the chain from a selected connection to the tray menu against a fake daemon that answers
// the few calls the chain makes. The test wires the services, builds the tray menu, selects the
// connection and then polls the menu model until the expected remote turns up. The fake's list of
// remotes is shared with the test, which changes it later to check the reload.
bool menuLists(const QList<TrayMenuEntry>& entries, const QString& remote)
{
    for (const TrayMenuEntry& entry : entries) {
        // The label has to match exactly; an entry without a submenu ends the recursion, as the
        // loop over an empty list returns false.
        if (entry.label == remote || menuLists(entry.submenu, remote))
            return true;
    }
    return false;
}

bool trayLists(const QString& remote) { return menuLists(TrayController::instance().menuModel(), remote); }

TEST(RemoteListWiringTest, SelectingAConnectionLoadsItsRemotesAndTheTrayMenuFollows)
{
    AppServices services;
    QMainWindow window;
    installServiceWiring(&window, nullptr);
    TrayController::resetForTests();

    test::FakeHttpServer daemon;
    ASSERT_TRUE(daemon.listen());
    // The route's handler holds this same pointer, so assigning a new array later changes the next
    // reply without a new route.
    auto names = std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::array({ "first" }));
    daemon.route("POST", QStringLiteral("/core/version"),
                 [](const auto&) { return test::FakeHttpServer::Response::json({ { "version", "v1.70.0" }, { "os", "linux" } }); });
    daemon.route("POST", QStringLiteral("/config/listremotes"),
                 [names](const auto&) { return test::FakeHttpServer::Response::json({ { "remotes", *names } }); });
    daemon.route("POST", QStringLiteral("/config/get"),
                 [](const auto&) { return test::FakeHttpServer::Response::json({ { "type", "memory" } }); });
    daemon.route("POST", QStringLiteral("/config/providers"), [](const auto&) {
        // The extra pair of braces matters: it makes "providers" an array holding one object,
        // which is the single provider the test waits for below.
        return test::FakeHttpServer::Response::json(
            { { "providers", { { { "Name", "memory" }, { "Description", "Memory" }, { "Options", nlohmann::ordered_json::array() } } } } });
    });

    // The menu is built before a connection is selected, so "first" can only get into it through a
    // later update.
    awaitTask(TrayController::instance().setTrayContextMenu());
    auto record = std::make_shared<ConnectionInfo>();
    record->setDisplayName(QStringLiteral("fake"));
    record->setRemoteAddress(daemon.url());
    record->useAccount = false;
    services.connections().setSelectedConnection(record);

    // Loading runs in the background, so the test polls with a running event loop for up to 10
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return trayLists(QStringLiteral("first")); }, 10000));
    EXPECT_EQ(FetchRemoteList::instance().remoteNames(), QStringList { QStringLiteral("first") });
    ASSERT_TRUE(QTest::qWaitFor([] { return Providers::instance().providerList().size() == 1; }, 10000));

    // A change of rclone.conf made elsewhere reloads the list.
    *names = nlohmann::ordered_json::array({ "first", "second" });
    // The list already held "first", so "second" appearing in the menu proves that it was read
    // again.
    RcloneConfigWatcher::refreshRemoteList();
    ASSERT_TRUE(QTest::qWaitFor([] { return trayLists(QStringLiteral("second")); }, 10000));
    TrayController::resetForTests();
}

} // namespace
