// With the production wiring, the main window tells its secondary windows
// when its embedded daemon moved to another port.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "base/global.h"
#include "connections/connection_controller.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "rc/connection_info.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"

#include <QMainWindow>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace cirrodesk;

namespace {

// Plays both ends of the window channel in one process: the wired main window's server and a
// client standing in for a secondary window. The port and the key are set globally before the
// server starts, and the client connects with the same two. Moving the embedded connection to
// another port must then reach the client's callback.
TEST(WindowChannelWiringTest, AMovedEmbeddedDaemonIsAnnouncedToTheSecondaryWindows)
{
    // Declared first so that it runs last, after the client and the services are gone, and also
    // when an assertion ends the test early.
    const auto resetGlobals = qScopeGuard([] { Global::resetForTests(); });
    Global::setWindowId(0);
    const int port = test::pickFreeLoopbackPort();
    ASSERT_NE(port, 0);
    Global::setCommServerPort(port);
    const QString key = Global::generateCommAuthKey();
    Global::setCommClientAuthKey(key);

    AppServices services;
    QMainWindow window;
    installServiceWiring(&window, nullptr);
    CommServer::instance().start();

    // A secondary window's end of the channel, in this process.
    QList<std::optional<int>> announced;
    CommClient::onInternalConnectionChanged = [&announced](std::optional<int> moved) -> QCoro::Task<void> {
        announced.append(moved);
        // The coroutine is a lambda without captures, so it refers to nothing that goes away with
        // the temporary closure; the append has already happened by then.
        return []() -> QCoro::Task<void> { co_return; }();
    };
    CommClient client(QStringLiteral("127.0.0.1"), port);
    test::awaitTask(client.connect(key));
    // An announcement made before the server counts this client could miss it.
    ASSERT_TRUE(QTest::qWaitFor([] { return CommServer::instance().clientCount() == 1; }, 10000));

    ConnectionController& connections = services.connections();
    test::awaitTask(connections.setInternalConnection(ConnectionInfo::embedded(5601, QStringLiteral("u"), QStringLiteral("p"))));
    test::awaitTask(connections.updateInternalConnectionPort(5623));
    ASSERT_TRUE(QTest::qWaitFor([&announced] { return !announced.isEmpty(); }, 10000));
    // Only the move to 5623 may be announced; setting the connection up at 5601 must not be.
    EXPECT_EQ(announced, QList<std::optional<int>> { 5623 });
    client.disconnect();
}

} // namespace
