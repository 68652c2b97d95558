// The real executable as a secondary window: when the main window announces
// that its embedded daemon moved, the window reloads its connection and talks
// to the daemon at the new port.
#include "test_paths.h"
#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_server.h"

#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"
#include "support/window_process_scan.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace cirrodesk;

namespace {

TEST(WindowChannelExecutable, ASecondaryWindowFollowsTheEmbeddedDaemonToItsNewPort)
{
    test::TempEnvironment environment;
    const QString key = Global::generateCommAuthKey();
    const int port = test::pickFreeLoopbackPort();
    ASSERT_NE(port, 0);
    CommServer server(port);
    server.setExpectedKeySource([key] { return key; });
    server.start();
    ASSERT_EQ(server.boundPort(), port);

    // Where the daemon moved: it answers as an rclone daemon does.
    test::FakeHttpServer moved;
    ASSERT_TRUE(moved.listen());
    moved.route("POST", QStringLiteral("/core/version"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "version", "v1.70.0" }, { "os", "linux" } });
    });
    moved.setFallback([](const auto&, auto reply) { reply(test::FakeHttpServer::Response::json(nlohmann::ordered_json::object())); });

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const SubWindowLaunchSpec spec = subWindowLaunchSpec(QStringLiteral("1"), port, key, base);
    QProcess window;
    window.setProcessEnvironment(spec.environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QStringLiteral(CIRRODESK_EXECUTABLE), spec.arguments);
    ASSERT_TRUE(window.waitForStarted(10000));
    const QString home = environment.home();
    const auto cleanUp = qScopeGuard([&window, &home] {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished(5000);
        }
        for (const qint64 pid : test::rcloneDaemonsOfHome(home.toUtf8()))
            ::kill(pid_t(pid), SIGKILL);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 1; }, 60000));

    // The window may still be starting its own daemon when the first
    // announcement arrives; the main window says it again until the window
    // has followed.
    const QString announcement = QStringLiteral("internal_connection_changed:%1;").arg(moved.port());
    QTimer again;
    again.setInterval(500);
    QObject::connect(&again, &QTimer::timeout, &server, [&server, &announcement] { server.broadcastMessage(announcement); });
    server.broadcastMessage(announcement);
    again.start();
    const bool followed = QTest::qWaitFor([&moved] { return !moved.requests().isEmpty(); }, 90000);
    again.stop();
    ASSERT_TRUE(followed) << "the secondary window never reached the daemon at its new port";
    // It reconnects: it asks the moved daemon for its version, with the
    // embedded daemon's credential.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !moved.requestsTo(QStringLiteral("/core/version")).isEmpty(); }, 30000));
    EXPECT_TRUE(moved.requestsTo(QStringLiteral("/core/version")).first().header("authorization").startsWith("Basic "));

    server.broadcastMessage(QStringLiteral("terminate"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.state() == QProcess::NotRunning; }, 30000));
}

} // namespace
