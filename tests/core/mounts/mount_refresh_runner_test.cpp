// The mount refresh runner: its schedule, back-off, duplicate detection and
// warnings with every outside function replaced and a clock of the test's
// own; then once against the real daemon and a real FUSE mount.
#include "mounts/mount_refresh_runner.h"
#include "rc/api_info.h"
#include "rc/api_mount.h"
#include "rc/api_paths.h"

#include "mount_state_support.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

Mount refreshRow(qint64 id, const QString& remote, qint64 intervalSec, const QString& status = s("mounted"))
{
    Mount row;
    row.id = id;
    row.remoteName = remote;
    row.remotePath = QString();
    row.mountPoint = s("/mnt/") + remote;
    row.mountCmdType = s("mount");
    row.status = status;
    row.refreshIntervalSec = intervalSec;
    return row;
}

// The daemon, database and clock as the runner sees them, all in memory.
// A refresh moves the clock on by callDuration and answers the next scripted
// answer (success once they run out).
struct RefreshWorld {
    QList<Mount> rows;
    std::optional<QStringList> vfses = QStringList();
    QList<std::optional<QString>> answers;
    std::chrono::milliseconds callDuration { 0 };
    std::chrono::milliseconds callWait { 0 };
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    QStringList refreshed;
    int listCalls = 0;
    int resolveCalls = 0;

    MountRefreshFunctions functions()
    {
        MountRefreshFunctions f;
        f.readMounts = std::bind_front(&RefreshWorld::readRows, this);
        f.listActiveVfs = std::bind_front(&RefreshWorld::listVfs, this);
        f.refreshVfs = std::bind_front(&RefreshWorld::refresh, this);
        f.fetchNormalizedFs = std::bind_front(&RefreshWorld::resolve, this);
        f.prepareMountFs = [](const QString& remote, const QString& path) { return remote + s(":") + path; };
        f.now = [this] { return clock; };
        f.isCliServed = [](const Mount& mount) { return mount.mountCmdType.valueOr(QString()) == s("cmount"); };
        return f;
    }

    // Copies: GCC 12 moves a member named in co_return.
    QCoro::Task<QList<Mount>> readRows() { co_return QList<Mount>(rows); }

    QCoro::Task<std::optional<QStringList>> listVfs()
    {
        ++listCalls;
        co_return std::optional<QStringList>(vfses);
    }

    QCoro::Task<std::optional<QString>> resolve(QString source)
    {
        ++resolveCalls;
        if (source.startsWith(s("gone")))
            co_return std::nullopt;
        co_return source;
    }

    QCoro::Task<std::optional<QString>> refresh(QString fs)
    {
        refreshed.append(fs);
        if (callWait.count() > 0)
            co_await QCoro::sleepFor(callWait);
        clock = clock.addMSecs(callDuration.count());
        if (answers.isEmpty())
            co_return std::nullopt;
        co_return answers.takeFirst();
    }
};

struct DelayCase {
    const char* name;
    qint64 intervalSec;
    qint64 callSec;
    std::optional<const char*> error;
    qint64 expectedDelaySec;
};

class MountRefreshDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(MountRefreshDelay, TheNextRefreshIsDueAfterTheDelay)
{
    const DelayCase& c = GetParam();
    RefreshWorld world;
    world.rows = { refreshRow(1, s("drive"), c.intervalSec) };
    world.vfses = QStringList { s("drive:") };
    world.callDuration = std::chrono::seconds(c.callSec);
    if (c.error)
        world.answers = { s(*c.error) };
    MountRefreshRunner runner(world.functions());

    awaitTask(runner.tickForTest());
    ASSERT_EQ(world.refreshed, QStringList { s("drive:") });
    ASSERT_TRUE(runner.nextDue(1).has_value());
    EXPECT_EQ(world.clock.secsTo(*runner.nextDue(1)), c.expectedDelaySec);

    // Not due a second before; due at the time.
    world.clock = runner.nextDue(1)->addSecs(-1);
    awaitTask(runner.tickForTest());
    EXPECT_EQ(world.refreshed.size(), 1);
    world.clock = *runner.nextDue(1);
    awaitTask(runner.tickForTest());
    EXPECT_EQ(world.refreshed.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountRefreshDelay,
    ::testing::Values(DelayCase { "SlowCallDoublesIt", 60, 40, std::nullopt, 80 },
                      DelayCase { "QuickCallKeepsTheInterval", 60, 10, std::nullopt, 60 },
                      DelayCase { "RateLimitWaitsFiveMinutes", 60, 1, "Rate Limit Exceeded", 300 },
                      DelayCase { "CaptchaWaitsFiveMinutes", 30, 0, "needs a CAPTCHA", 300 },
                      DelayCase { "TooManyRequestsWaitsFiveMinutes", 30, 0, "429 Too Many Requests", 300 },
                      DelayCase { "RateLimitKeepsALongerInterval", 600, 1, "rate limit", 600 },
                      DelayCase { "OtherErrorKeepsTheInterval", 60, 1, "directory not found", 60 }),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

TEST(MountRefreshRunner, DuplicateInstancesOfOneFsAreWarnedAndNotRefreshed)
{
    RefreshWorld world;
    world.rows = { refreshRow(1, s("photos"), 60), refreshRow(2, s("photos"), 60), refreshRow(3, s("docs"), 60) };
    // "docs:x" and "docs:[1]x" are other fs, not instances of "docs:".
    world.vfses = QStringList { s("photos:"), s("photos:[1]"), s("docs:"), s("docs:x"), s("docs:[1]x") };
    MountRefreshRunner runner(world.functions());

    awaitTask(runner.tickForTest());
    EXPECT_EQ(world.refreshed, QStringList { s("docs:") });
    EXPECT_EQ(runner.warnings(), (MountRefreshWarnings { { 1, s("duplicate") }, { 2, s("duplicate") } }));

    // One instance left: the warning goes and the mount is refreshed.
    world.vfses = QStringList { s("photos:[1]"), s("docs:") };
    world.rows.removeAt(1);
    awaitTask(runner.tickForTest());
    EXPECT_TRUE(runner.warnings().isEmpty());
    EXPECT_EQ(world.refreshed, QStringList({ s("docs:"), s("photos:") }));
}

TEST(MountRefreshRunner, TheThirdFailurePublishesAndASuccessClearsIt)
{
    RefreshWorld world;
    world.rows = { refreshRow(7, s("drive"), 1) };
    world.vfses = QStringList { s("drive:") };
    world.answers = { s("timeout 1"), s("timeout 2"), s("timeout 3"), std::nullopt };
    MountRefreshRunner runner(world.functions());
    QList<MountRefreshWarnings> published;
    QObject::connect(&runner.warningsNotifier(), &ObservableNotifier::changed, &runner,
                     [&] { published.append(runner.warnings()); });

    for (int i = 1; i <= 2; ++i) {
        awaitTask(runner.tickForTest());
        EXPECT_EQ(runner.failureCount(7), i);
        EXPECT_TRUE(runner.warnings().isEmpty()) << "after failure " << i;
        world.clock = world.clock.addSecs(5);
    }
    awaitTask(runner.tickForTest());
    EXPECT_EQ(runner.warnings(), (MountRefreshWarnings { { 7, s("failed:timeout 3") } }));

    world.clock = world.clock.addSecs(5);
    awaitTask(runner.tickForTest());
    EXPECT_EQ(runner.failureCount(7), 0);
    EXPECT_TRUE(runner.warnings().isEmpty());
    EXPECT_EQ(world.refreshed.size(), 4);
    // Listeners heard the warning come and go, once each.
    EXPECT_EQ(published.size(), 2);

    // A duplicate that also has an error shows only "duplicate".
    world.answers = { s("e1"), s("e2"), s("e3") };
    for (int i = 0; i < 3; ++i) {
        world.clock = world.clock.addSecs(5);
        awaitTask(runner.tickForTest());
    }
    ASSERT_EQ(runner.warnings().value(7), s("failed:e3"));
    world.vfses = QStringList { s("drive:"), s("drive:[2]") };
    awaitTask(runner.tickForTest());
    EXPECT_EQ(runner.warnings(), (MountRefreshWarnings { { 7, s("duplicate") } }));
}

TEST(MountRefreshRunner, MountsTheDaemonDoesNotServeAreSkippedAndNoQualifyingRowGivesAnEmptyMap)
{
    RefreshWorld world;
    // Another connection's mount: mounted, but its fs is not in this daemon.
    world.rows = { refreshRow(1, s("elsewhere"), 60), refreshRow(2, s("here"), 60) };
    world.vfses = QStringList { s("here:") };
    world.answers = { s("x"), s("x"), s("x") };
    MountRefreshRunner runner(world.functions());
    for (int i = 0; i < 3; ++i) {
        awaitTask(runner.tickForTest());
        world.clock = world.clock.addSecs(61);
    }
    EXPECT_EQ(world.refreshed, QStringList({ s("here:"), s("here:"), s("here:") }));
    EXPECT_EQ(runner.warnings(), (MountRefreshWarnings { { 2, s("failed:x") } }));

    // None qualifies: unmounted, no interval, interval 0, no id, served by a
    // process of its own. The map empties and the daemon is not asked.
    Mount noId = refreshRow(9, s("here"), 60);
    noId.id = DbField<qint64>();
    Mount cli = refreshRow(10, s("here"), 60);
    cli.mountCmdType = s("cmount");
    Mount noInterval = refreshRow(11, s("here"), 60);
    noInterval.refreshIntervalSec = DbField<qint64>();
    world.rows = { refreshRow(2, s("here"), 60, s("unmounted")), refreshRow(3, s("here"), 0), noId, cli, noInterval };
    const int listed = world.listCalls;
    awaitTask(runner.tickForTest());
    EXPECT_TRUE(runner.warnings().isEmpty());
    EXPECT_EQ(world.listCalls, listed);
    EXPECT_FALSE(runner.nextDue(2).has_value());
    EXPECT_EQ(runner.failureCount(2), 0);

    // A source rclone cannot resolve is asked again only after its interval.
    world.rows = { refreshRow(4, s("gone"), 60) };
    const int resolved = world.resolveCalls;
    awaitTask(runner.tickForTest());
    awaitTask(runner.tickForTest());
    EXPECT_EQ(world.resolveCalls, resolved + 1);
    world.clock = world.clock.addSecs(60);
    awaitTask(runner.tickForTest());
    EXPECT_EQ(world.resolveCalls, resolved + 2);
}

TEST(MountRefreshRunner, ATickThatComesWhileOneWaitsIsSkipped)
{
    RefreshWorld world;
    world.rows = { refreshRow(1, s("drive"), 1) };
    world.vfses = QStringList { s("drive:") };
    world.callWait = 300ms;
    MountRefreshRunner runner(world.functions(), 20ms);

    QCoro::Task<void> first = runner.tickForTest();
    ASSERT_TRUE(runner.isBusy());
    awaitTask(runner.tickForTest());
    EXPECT_EQ(world.listCalls, 1);
    EXPECT_EQ(world.refreshed.size(), 1);

    // The timer fires many times during the slow refresh; none is doubled.
    world.clock = world.clock.addSecs(3600);
    runner.start();
    QTest::qWait(150); // quiet period: several firings while the slow tick runs
    EXPECT_EQ(world.listCalls, 1);
    awaitTask(std::move(first));
    EXPECT_FALSE(runner.isBusy());
    // Once the slow tick ended the next firing runs a tick of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.listCalls >= 2; }, 10000));
    runner.stop();
    EXPECT_FALSE(runner.isRunning());
}

TEST(MountRefreshRunner, StartIsOnceAndTheFirstTickComesAfterAPeriod)
{
    RefreshWorld world;
    world.rows = { refreshRow(1, s("drive"), 1) };
    world.vfses = QStringList { s("drive:") };
    MountRefreshRunner runner(world.functions(), 200ms);
    runner.start();
    runner.start();
    EXPECT_EQ(world.listCalls, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.listCalls >= 1; }, 10000));
    runner.stop();
    const int calls = world.listCalls;
    QTest::qWait(500); // quiet period: no tick after the stop
    EXPECT_EQ(world.listCalls, calls);
}

QCoro::Task<QList<Mount>> mountRefreshOneRow(Mount row)
{
    co_return QList<Mount> { row };
}

// A real FUSE mount of the daemon whose directory cache holds for an hour:
// a file written behind its back shows only after the runner's refresh.
class MountRefreshDaemonTest : public ApiDaemonTest {
protected:
    MountStateCleanup cleanup;
};

TEST_F(MountRefreshDaemonTest, ANewFileShowsInTheMountAfterOneTickNotBefore)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.makeDir(s("refresh mount"));
    cleanup.points.append(point);
    const json vfsOpt = { { "DirCacheTime", 3600000000000LL } };
    const MountResult mounted = awaitTask(API::mount(s("local:"), point, s("mount"), json::object(), vfsOpt, &view));
    ASSERT_EQ(mounted.outcome, MountOutcome::mounted) << mounted.error.value_or(QString()).toStdString();
    ASSERT_TRUE(mountStateListedAsFuse(point));

    // Read the folder once so that the mount caches its listing.
    EXPECT_FALSE(QDir(point).entryList(QDir::Files).contains(s("fresh.txt")));
    ApiDaemonTest::writeFile(daemon.localRoot() + s("/fresh.txt"), "new");
    QTest::qWait(1500); // quiet period: the new file must stay hidden meanwhile
    EXPECT_FALSE(QDir(point).entryList(QDir::Files).contains(s("fresh.txt")))
        << "the directory cache should hide the new file until a refresh";

    Mount row = refreshRow(1, s("local"), 1);
    row.remotePath = QString();
    row.mountPoint = point;
    MountRefreshFunctions functions = MountRefreshFunctions::defaults();
    functions.readMounts = std::bind_front(&mountRefreshOneRow, row);
    MountRefreshRunner runner(functions, 300ms);
    runner.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(point).entryList(QDir::Files).contains(s("fresh.txt")); }, 20000))
        << "vfs/list: " << awaitTask(API::listActiveVfs()).value_or(QStringList()).join(s(", ")).toStdString()
        << "; fs: " << awaitTask(API::fetchNormalizedFs(API::prepareMountFs(s("local"), QString()))).value_or(s("none")).toStdString();
    runner.stop();
    EXPECT_TRUE(runner.warnings().isEmpty());
    EXPECT_TRUE(awaitTask(API::unmount(point, &view)) == UnmountOutcome::unmounted);
}

} // namespace
