// A daemon that goes away behind our back, and the addresses a restart leaves
// behind, against the real rclone.
#include "daemon/embedded_daemon_watch.h"
#include "daemon/rclone_restart_coordinator.h"
#include "rc/api_transport.h"
#include "rc/embedded_daemon_state.h"

#include "restart_test_support.h"
#include "support/fake_http_server.h"

#include <QTest>
#include <QUrl>

#include <csignal>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

class DaemonWatchTest : public RealDaemonTest {
protected:
    void SetUp() override
    {
        RealDaemonTest::SetUp();
        EmbeddedDaemonWatch::interval = 50ms;
        EmbeddedDaemonWatch::showRestartFailure = [this](const QString& message) { failures.append(message); };
    }
    void TearDown() override
    {
        EmbeddedDaemonWatch::interval = 2s;
        RealDaemonTest::TearDown();
    }

    QStringList failures;
};

TEST_F(DaemonWatchTest, ADaemonKilledBehindOurBackIsNoticedShownAndStartedAgain)
{
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    EmbeddedDaemonWatch watch(manager, coordinator);
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    const qint64 firstPid = *manager.daemonPid();
    Global::rcloneReady().set(true);
    QList<bool> readiness;
    QObject::connect(&Global::rcloneReady(), &ObservableNotifier::changed, &watch,
                     [&readiness] { readiness.append(Global::rcloneReady().value()); });
    watch.start();

    ::kill(static_cast<pid_t>(firstPid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<qint64> pid = manager.daemonPid();
            return pid && *pid != firstPid && !coordinator.restartInFlight() && corePid(manager.port()) == *pid;
        },
        30000));

    EXPECT_TRUE(logged(QStringLiteral("(pid ") + QString::number(firstPid) + QStringLiteral(") no longer listens on port")));
    EXPECT_TRUE(logged(QStringLiteral("rclone is back on port ") + QString::number(manager.port())));
    // The interface showed rclone starting while it was gone, then the page again.
    EXPECT_EQ(readiness, (QList<bool> { false, true }));
    EXPECT_TRUE(failures.isEmpty());
    // The selected connection follows the new daemon and is answered there.
    EXPECT_EQ(QUrl(controller->selectedConnection()->remoteAddress()).port(), manager.port());
    EXPECT_TRUE(awaitTask(API::post(QStringLiteral("core/version"))).isOk());
    watch.stop();
}

TEST_F(DaemonWatchTest, OurOwnStopsAndKillsAreNoLoss)
{
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    EmbeddedDaemonWatch watch(manager, coordinator);
    ASSERT_TRUE(startDaemon(manager).success);

    EXPECT_FALSE(awaitTask(watch.check())); // running and answering

    // While our kill runs the port is freed on purpose.
    QCoro::Task<void> killing = manager.kill();
    EXPECT_FALSE(manager.settled());
    EXPECT_FALSE(awaitTask(watch.check()));
    awaitTask(std::move(killing));
    EXPECT_FALSE(awaitTask(watch.check()));
    EXPECT_FALSE(logged(QStringLiteral("without being asked to")));
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(DaemonWatchTest, AfterARestartOntoAnotherPortTheOldAddressIsSentNothing)
{
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    ASSERT_TRUE(startDaemon(manager).success);
    const int oldPort = manager.port();
    selectEmbedded(oldPort);
    const ConnectionPtr oldRecord = controller->selectedConnection();

    EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
    RcloneSettings settings;
    settings.cacheDir = cacheDir;
    settings.configLocation = configPath;
    ASSERT_TRUE(awaitTask(coordinator.restart(settings)).success);
    ASSERT_NE(manager.port(), oldPort);

    // Some other program takes the old port and answers like a daemon.
    FakeHttpServer impostor;
    ASSERT_TRUE(impostor.listen(static_cast<quint16>(oldPort)));
    impostor.route("*", QStringLiteral("/config/dump"),
                   [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json({ { "fake", {} } }); });
    RcRequestOptions late;
    late.connection = oldRecord;
    const RcResponse answer = awaitTask(API::post(QStringLiteral("config/dump"), {}, late));
    EXPECT_TRUE(answer.transportFailed());
    EXPECT_TRUE(impostor.requests().isEmpty()) << "the credential went to a program that is not ours";

    // The selected connection moved with the daemon and works.
    EXPECT_EQ(QUrl(controller->selectedConnection()->remoteAddress()).port(), manager.port());
    EXPECT_TRUE(awaitTask(API::post(QStringLiteral("config/dump"))).isOk());
}

} // namespace

namespace {

TEST_F(DaemonWatchTest, AFrozenDaemonIsKilledWithinTheBudget)
{
    EmbeddedRcloneManager manager;
    ASSERT_TRUE(startDaemon(manager).success);
    const qint64 pid = *manager.daemonPid();
    const int port = manager.port();
    ::kill(static_cast<pid_t>(pid), SIGSTOP);

    QElapsedTimer elapsed;
    elapsed.start();
    awaitTask(manager.kill());
    EXPECT_LT(elapsed.elapsed(), EmbeddedRcloneManager::killBudget.count() + 1000);
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !processAlive(pid); }, 3000));
    EXPECT_FALSE(EmbeddedRcloneManager::isPortInUse(port));
    EXPECT_EQ(manager.port(), -1);
}

} // namespace

namespace {

TEST_F(DaemonWatchTest, AKillDuringAStartEndsItsFrozenProcessAndTheStartFails)
{
    EmbeddedRcloneManager manager;
    QCoro::Task<RcloneStartResponse> starting = manager.start(cacheDir, configPath, QString(), QString(), QString());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launched.isEmpty(); }, 10000));
    const qint64 pid = launched.first();
    ::kill(static_cast<pid_t>(pid), SIGSTOP);

    QElapsedTimer elapsed;
    elapsed.start();
    awaitTask(manager.kill());
    EXPECT_LT(elapsed.elapsed(), EmbeddedRcloneManager::killBudget.count() + 1000);
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !processAlive(pid); }, 3000)) << "the frozen new process was left behind";
    EXPECT_FALSE(awaitTask(std::move(starting)).success);
    EXPECT_EQ(manager.port(), -1);
}

} // namespace
