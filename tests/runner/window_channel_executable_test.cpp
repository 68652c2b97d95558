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

// The rclone daemons started with home as their HOME (the window starts its
// own embedded daemon in the test's private HOME).
QList<qint64> channelTestDaemonsOf(const QString& home)
{
    QList<qint64> pids;
    const QByteArray wanted = "HOME=" + home.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = commandLine.readAll().split('\0');
        if (words.size() < 2 || !words[0].endsWith("rclone") || words[1] != "rcd")
            continue;
        if (environ.readAll().split('\0').contains(wanted))
            pids.append(pid);
    }
    return pids;
}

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
        for (const qint64 pid : channelTestDaemonsOf(home))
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
