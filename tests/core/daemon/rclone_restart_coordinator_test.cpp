// Restarts of the embedded daemon against the real rclone: joined and queued
// requests, the connection following the new port, and the other windows.
#include "daemon/rclone_restart_coordinator.h"

#include "restart_test_support.h"

#include <QUrl>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Drives restarts of a real daemon process through the coordinator and judges them by the process,
// the log and the connection records. Each test pairs a manager with a coordinator that holds it
// by reference, selects the embedded connection on the old port, then calls either restart, which
// launches a daemon, or followRestartElsewhere, which is only told a port. Both must move the
// internal and the selected connection to the new port and begin a new run id. Messages to the
// main window go through a static hook, which the tests replace with one that collects the text.
class RestartCoordinatorTest : public RealDaemonTest {
protected:
    void TearDown() override
    {
        // The hook is static, while the lambdas set by the tests hold a reference to a list on the
        // test's stack. Left in place, it would point at a dead list in the next test.
        RcloneRestartCoordinator::sendToMainWindow = nullptr;
        RealDaemonTest::TearDown();
    }

    // The log file's name is the only difference between two results of this helper. It shows up
    // on the daemon's command line, so it also tells which settings a daemon was launched with.
    RcloneSettings settingsWithLog(const QString& name) const
    {
        RcloneSettings settings;
        settings.logEnabled = true;
        settings.logFilePath = QDir(env.home()).filePath(name);
        settings.logLevel = QStringLiteral("INFO");
        settings.cacheDir = cacheDir;
        settings.configLocation = configPath;
        return settings;
    }

    // A missing record gives -1, the same value QUrl::port gives for an address without a port, so
    // neither can pass for a real daemon's port.
    static int portOf(const ConnectionPtr& record)
    {
        return record ? QUrl(record->remoteAddress()).port() : -1;
    }
};

TEST_F(RestartCoordinatorTest, TwoEqualRequestsShareOneRestartAndASecondaryWindowAnnouncesIt)
{
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    ASSERT_TRUE(startDaemon(manager).success);
    const qint64 firstPid = *manager.daemonPid();
    selectEmbedded(manager.port());
    // The id makes this a secondary window, and only such a window announces its restart; the next
    // test sets no id and expects no message.
    Global::setWindowId(2);
    QStringList toMain;
    RcloneRestartCoordinator::sendToMainWindow = [&toMain](const QString& text) { toMain.append(text); };
    const QString runBefore = Global::rcloneRunId();
    const int launchesBefore = launched.size();

    const RcloneSettings settings = settingsWithLog(QStringLiteral("rclone.log"));
    // A QCoro task runs at once up to its first suspension, so the first restart is already under
    // way when the second is requested. Awaiting the first before creating the second would test
    // two separate restarts instead.
    QCoro::Task<RcloneStartResponse> first = coordinator.restart(settings);
    QCoro::Task<RcloneStartResponse> second = coordinator.restart(settings);
    EXPECT_TRUE(coordinator.restartInFlight());
    const RcloneStartResponse a = awaitTask(std::move(first));
    const RcloneStartResponse b = awaitTask(std::move(second));

    ASSERT_TRUE(a.success) << a.message.toStdString();
    EXPECT_EQ(a.success, b.success);
    EXPECT_EQ(a.message, b.message);
    EXPECT_FALSE(coordinator.restartInFlight());
    EXPECT_TRUE(logged(QStringLiteral("restart: the same restart is still running; waiting for it")));
    // Exactly one new daemon, the old one gone.
    EXPECT_EQ(launched.size(), launchesBefore + 1);
    ASSERT_TRUE(manager.daemonPid());
    EXPECT_NE(*manager.daemonPid(), firstPid);
    EXPECT_EQ(corePid(manager.port()), manager.daemonPid());
    EXPECT_FALSE(processAlive(firstPid));
    EXPECT_TRUE(commandLine(*manager.daemonPid()).contains(settings.logFilePath));
    EXPECT_NE(Global::rcloneRunId(), runBefore);

    // The interface follows the daemon and the main window is told.
    EXPECT_EQ(portOf(controller->internalConnection()), manager.port());
    EXPECT_EQ(portOf(controller->selectedConnection()), manager.port());
    // The whole list is compared, so a second announcement from the request that joined the
    // restart would fail here too.
    EXPECT_EQ(toMain, QStringList { QStringLiteral("embedded_rclone_restarted:%1;").arg(manager.port()) });
}

TEST_F(RestartCoordinatorTest, OtherSettingsWaitForTheRunningRestartEvenWhenItFailsAndTheLastSettingsWin)
{
    EmbeddedRcloneManager manager;
    RcloneRestartCoordinator coordinator(manager);
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    QStringList toMain;
    RcloneRestartCoordinator::sendToMainWindow = [&toMain](const QString& text) { toMain.append(text); };

    const RcloneSettings failing = settingsWithLog(QStringLiteral("first.log"));
    const RcloneSettings last = settingsWithLog(QStringLiteral("last.log"));
    // Only a launch that names first.log is refused. The queued restart with last.log gets
    // through, which shows that a failure ahead of it does not cancel it.
    refuseLaunch = [&failing](const QStringList& arguments) {
        return arguments.join(u' ').contains(failing.logFilePath);
    };
    QCoro::Task<RcloneStartResponse> first = coordinator.restart(failing);
    QCoro::Task<RcloneStartResponse> second = coordinator.restart(last);
    const RcloneStartResponse a = awaitTask(std::move(first));
    const RcloneStartResponse b = awaitTask(std::move(second));

    // Each caller gets the outcome of its own settings: the failure stays with the first request
    // and is not handed on to the one that waited.
    EXPECT_FALSE(a.success);
    ASSERT_TRUE(b.success) << b.message.toStdString();
    EXPECT_TRUE(logged(QStringLiteral(
        "restart: a restart with other settings is still running; restarting again once it has finished")));
    EXPECT_TRUE(logged(QStringLiteral("Failed to restart rclone")));
    ASSERT_TRUE(manager.daemonPid());
    EXPECT_TRUE(commandLine(*manager.daemonPid()).contains(last.logFilePath));
    EXPECT_EQ(portOf(controller->internalConnection()), manager.port());
    // The main window restarts without telling anyone.
    EXPECT_TRUE(toMain.isEmpty());
}

TEST_F(RestartCoordinatorTest, ARestartMadeElsewhereMovesTheConnectionAndOnlyARunningManager)
{
    struct Case {
        int ownPort; // -1: this window's manager has no daemon
        int expectedPort;
    };
    const int oldPort = pickFreeLoopbackPort();
    // The two ports only have to differ, as the test starts no daemon on either. The neighbour
    // above is taken, such as 40001 for 40000, except at 65535, the highest port, where it is
    // 65534.
    const int newPort = oldPort == 65535 ? oldPort - 1 : oldPort + 1;
    for (const Case& c : { Case { -1, -1 }, Case { oldPort, newPort } }) {
        SCOPED_TRACE(c.ownPort);
        selectEmbedded(oldPort);
        EmbeddedRcloneManager manager;
        // This gives the manager a port without a process of its own, the state of a window whose
        // daemon was started by another one.
        if (c.ownPort != -1)
            manager.followPortElsewhere(c.ownPort);
        RcloneRestartCoordinator coordinator(manager);
        const QString runBefore = Global::rcloneRunId();

        awaitTask(coordinator.followRestartElsewhere(newPort));

        EXPECT_EQ(portOf(controller->internalConnection()), newPort);
        EXPECT_EQ(portOf(controller->selectedConnection()), newPort);
        EXPECT_NE(Global::rcloneRunId(), runBefore);
        // A manager that had no daemon stays at -1 although the connection moves, while one that
        // had the old port takes the new one.
        EXPECT_EQ(manager.port(), c.expectedPort);
        EXPECT_FALSE(manager.daemonPid());
    }
}

} // namespace
