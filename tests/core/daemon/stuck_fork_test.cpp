// Hung rclone children: the pure steps over ps and lsof output (the tools of the platforms without /proc), and the probe
// and the watch against a fake daemon that forks copies of itself (children
// with the daemon's own command line) beside a child that runs a real task.
#include "daemon/stuck_fork.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "base/process_util.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

bool stuckForkLogged(const QString& text)
{
    for (const AppLogRecord& record : Global::appLogger().history()) {
        if (record.message.contains(text))
            return true;
    }
    return false;
}

TEST(StuckForkParsingTest, ElapsedTimes)
{
    const QList<QPair<QString, std::optional<qint64>>> cases {
        { QStringLiteral("1-02:03:04"), 93784 }, { QStringLiteral("05:07"), 307 },
        { QStringLiteral("  01:00:00 "), 3600 }, { QStringLiteral("00:02"), 2 },
        { QStringLiteral("1h2m"), std::nullopt }, { QStringLiteral("12"), std::nullopt },
        { QStringLiteral("1-05"), std::nullopt }, { QString(), std::nullopt },
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<std::chrono::seconds> parsed = parseEtime(text);
        EXPECT_EQ(parsed.has_value(), seconds.has_value());
        if (parsed && seconds) {
            EXPECT_EQ(parsed->count(), *seconds);
        }
    }
}

TEST(StuckForkParsingTest, HungChildrenAreTheDaemonsOwnCommandLineAtLeastTwoSecondsOld)
{
    const QString daemon = QStringLiteral("/opt/rclone rcd --rc-addr=127.0.0.1:5582 --config /x/rclone.conf");
    const QString table = QStringLiteral("  100     1    2:00:00 %1\n"
                                         "  101   100      00:01 %1\n"
                                         "  102   100      00:02 %1\n"
                                         "  103   100   10:00:00 /opt/rclone mount mem: /mnt/x\n"
                                         "  104   100      7h3m  %1\n"
                                         "  105   999      05:00 %1\n"
                                         "garbage line\n"
                                         "  106   100   1-00:00:00 %1  \n")
                              .arg(daemon);
    const QList<ProcessRow> rows = parsePsRows(table);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0], (ProcessRow { 100, 1, 7200s, daemon }));
    EXPECT_FALSE(rows[4].elapsed);
    EXPECT_EQ(rows[6].command, daemon); // trimmed

    // 101 is too young, 103 runs a task, 104's age is unknown, 105 is no child.
    EXPECT_EQ(stuckForkPids(rows, 100), (QList<qint64> { 102, 106 }));
    EXPECT_TRUE(stuckForkPids(rows, 555).isEmpty());
}

TEST(StuckForkParsingTest, TheDaemonAmongThePortOwnersIsTheOneWhoseParentOwnsNothing)
{
    const QList<ProcessRow> rows { { 10, 1, 60s, QStringLiteral("rclone rcd") },
                                   { 11, 10, 5s, QStringLiteral("rclone rcd") },
                                   { 12, 10, 5s, QStringLiteral("rclone rcd") },
                                   { 20, 1, 60s, QStringLiteral("other") } };
    EXPECT_EQ(daemonAmongPortOwners({ 10, 11, 12 }, rows), std::optional<qint64>(10));
    EXPECT_EQ(daemonAmongPortOwners({ 12, 10 }, rows), std::optional<qint64>(10));
    EXPECT_EQ(daemonAmongPortOwners({ 10, 20 }, rows), std::nullopt); // two unrelated listeners
    EXPECT_EQ(daemonAmongPortOwners({}, rows), std::nullopt);
    EXPECT_EQ(daemonAmongPortOwners({ 77 }, rows), std::optional<qint64>(77)); // no row: no owning parent
}

TEST(StuckForkParsingTest, WindowDecision)
{
    const std::optional<QList<qint64>> hung = QList<qint64> { 7 };
    const std::optional<QList<qint64>> none = QList<qint64> {};
    struct Case {
        bool compat;
        RcloneHostKind kind;
        std::optional<QList<qint64>> forks;
        StuckForkWindow expected;
    };
    const Case cases[] = {
        { false, RcloneHostKind::embedded, hung, StuckForkWindow::offerCompatRestart },
        { true, RcloneHostKind::embedded, hung, StuckForkWindow::busyRestart },
        { false, RcloneHostKind::externalLocal, hung, StuckForkWindow::externalAdvice },
        { false, RcloneHostKind::remote, hung, StuckForkWindow::none },
        { false, RcloneHostKind::embedded, none, StuckForkWindow::none },
        { false, RcloneHostKind::embedded, std::nullopt, StuckForkWindow::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stuckForkWindowFor(c.compat, c.kind, c.forks), c.expected) << hostKindName(c.kind).toStdString();
}

// A daemon stand-in: listens on its port, runs `sleep` as a real task and
// forks two copies of itself that never do anything. Prints the fork pids.
const char* kFakeDaemon = R"(#!/usr/bin/python3
import os, socket, subprocess, sys, time
port = int(sys.argv[1].rsplit(':', 1)[1])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', port))
listener.listen()
subprocess.Popen(['sleep', '600'])
forks = []
for _ in range(2):
    pid = os.fork()
    if pid == 0:
        while True:
            time.sleep(1)
    forks.append(pid)
print(' '.join(str(p) for p in forks), flush=True)
while True:
    time.sleep(1)
)";

class FakeDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString script = QDir(env.root()).filePath(QStringLiteral("fake_rcd.py"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kFakeDaemon);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        port = pickFreeLoopbackPort();
        // Before the forks exist: no fork is older than this clock.
        launched.start();
        daemon.setProgram(script);
        daemon.setArguments({ QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port) });
        // A process group of its own, so that the forks go with it.
        daemon.setChildProcessModifier([] { ::setpgid(0, 0); });
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << daemon.readAllStandardError().toStdString();
        for (const QByteArray& pid : daemon.readLine().trimmed().split(' '))
            forks.append(pid.toLongLong());
        ASSERT_EQ(forks.size(), 2);
        started.start();
    }

    void TearDown() override
    {
        StuckForkProbe::run = nullptr;
        StuckForkHooks::currentTarget = nullptr;
        StuckForkWatchSettings::interval = 10s;
        StuckForkWatchSettings::showWindow = [](QPointer<QObject>, StuckForkWindow) { return false; };
        if (daemon.processId() > 0)
            ::kill(-static_cast<pid_t>(daemon.processId()), SIGKILL);
        daemon.waitForFinished(5000);
    }

    // Until the forks are old enough to count as hung.
    void waitUntilForksAreOld()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return started.elapsed() >= 2300; }, 10000));
    }

    TempEnvironment env;
    QProcess daemon;
    int port = 0;
    QList<qint64> forks;
    // Started once the forks exist: every fork is at least this old.
    QElapsedTimer started;
    QElapsedTimer launched;
};

TEST_F(FakeDaemonTest, TheProbeFindsTheForksByPidAndByPortOnceTheyAreTwoSecondsOld)
{
    const qint64 pid = daemon.processId();
    const std::optional<QList<qint64>> young = awaitTask(StuckForkProbe::stuckForks(pid, std::nullopt));
    ASSERT_TRUE(young);
    if (launched.elapsed() < 900) {
        EXPECT_TRUE(young->isEmpty());
    }

    waitUntilForksAreOld();
    EXPECT_EQ(awaitTask(StuckForkProbe::stuckForks(pid, std::nullopt)), std::optional<QList<qint64>>(forks));
    // Without a pid the daemon is found among the port's three listeners.
    EXPECT_EQ(awaitTask(StuckForkProbe::stuckForks(std::nullopt, port)), std::optional<QList<qint64>>(forks));
    // Nobody listening: no daemon, no verdict.
    EXPECT_EQ(awaitTask(StuckForkProbe::stuckForks(std::nullopt, pickFreeLoopbackPort())), std::nullopt);

    StuckForkProbe::run = [](QString, QStringList, std::chrono::milliseconds) -> QCoro::Task<ProcessResult> {
        throw ProcessStartException("ps: not found");
        co_return ProcessResult {};
    };
    EXPECT_EQ(awaitTask(StuckForkProbe::stuckForks(pid, std::nullopt)), std::nullopt);
    EXPECT_TRUE(stuckForkLogged(QStringLiteral("stuck fork: cannot look at the rclone processes: ps: not found")));
}

TEST_F(FakeDaemonTest, AStreamedCommandIsAbandonedOnlyWhenAWindowFits)
{
    struct Case {
        StuckForkTarget target;
        std::optional<StuckForkWindow> shown; // none: the command goes on
        bool mayShow;
    };
    const qint64 pid = daemon.processId();
    const Case cases[] = {
        { { RcloneHostKind::embedded, pid, port, false }, StuckForkWindow::offerCompatRestart, true },
        { { RcloneHostKind::externalLocal, std::nullopt, port, false }, StuckForkWindow::externalAdvice, true },
        { { RcloneHostKind::embedded, pid, port, false }, std::nullopt, false }, // background: abandoned, no window
        { { RcloneHostKind::embedded, pid, port, true }, std::nullopt, true },   // compatible DNS already on
        { { RcloneHostKind::remote, std::nullopt, port, false }, std::nullopt, true },
    };
    waitUntilForksAreOld();
    StuckForkWatchSettings::interval = 50ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(hostKindName(c.target.kind).toStdString() + (c.target.compatDnsOn ? " compat" : "")
                     + (c.mayShow ? " foreground" : " background"));
        StuckForkHooks::currentTarget = [&c] { return c.target; };
        QList<StuckForkWindow> windows;
        StuckForkWatchSettings::showWindow = [&windows](QPointer<QObject>, StuckForkWindow window) {
            windows.append(window);
            return true;
        };
        int abandoned = 0;
        auto watch = coreCommandStuckForkWatch(nullptr, [&abandoned] { ++abandoned; }, c.mayShow);
        const bool expectAbandon = c.shown.has_value() || !c.mayShow;
        // Reading the process and socket tables may take its time on a busy machine.
        if (expectAbandon)
            EXPECT_TRUE(QTest::qWaitFor([&abandoned] { return abandoned > 0; }, 8000));
        else
            QTest::qWait(600); // quiet period: an abandon would come in this time
        EXPECT_EQ(abandoned, expectAbandon ? 1 : 0);
        EXPECT_EQ(watch->fired(), expectAbandon);
        if (c.shown) {
            EXPECT_EQ(windows, QList<StuckForkWindow> { *c.shown });
        } else {
            EXPECT_TRUE(windows.isEmpty());
        }
        watch->stop();
    }
    EXPECT_TRUE(stuckForkLogged(QStringLiteral("core/command abandoned (background, log only)")));
    EXPECT_TRUE(stuckForkLogged(QStringLiteral("stuck fork: rclone has children that never started their command: [%1, %2] "
                                      "(externalLocal, compatible DNS mode off)")
                           .arg(forks[0])
                           .arg(forks[1])));
}

TEST(StuckForkWatchTest, RunsTheCallbackOnceAndSurvivesAFailingCheck)
{
    int checks = 0;
    int fired = 0;
    auto check = [&checks]() -> QCoro::Task<bool> {
        ++checks;
        if (checks == 1)
            throw std::runtime_error("probe broke");
        co_return checks >= 3;
    };
    StuckForkWatch watch(check, [&fired] { ++fired; }, 20ms);
    watch.start();
    ASSERT_TRUE(QTest::qWaitFor([&fired] { return fired > 0; }, 5000));
    // Quiet period of ten more intervals: no check follows the one that fired.
    QTest::qWait(200);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(watch.fired());
    EXPECT_TRUE(stuckForkLogged(QStringLiteral("stuck fork: the check failed: probe broke")));

    // Stopped before its first tick: nothing ever runs.
    int never = 0;
    StuckForkWatch stopped([&never]() -> QCoro::Task<bool> { ++never; co_return true; }, [] {}, 20ms);
    stopped.start();
    stopped.stop();
    stopped.stop();
    QTest::qWait(100); // quiet period: five intervals without a check
    EXPECT_EQ(never, 0);
}

} // namespace
