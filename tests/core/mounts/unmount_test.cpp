// Unmounting through rclone and through the system, on real FUSE mounts: a
// mount of the real daemon, a mount no daemon knows (an orphan), and a mount
// whose rclone never answers the unmount (a loopback fake).
#include "mounts/cmount.h"
#include "rc/api_mount.h"
#include "rc/api_transport.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_table.h"
#include "mounts/rclone_mount_queue.h"
#include "mounts/unmount.h"

#include "mount_state_support.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

bool unmountLogHas(qsizetype from, const QString& text)
{
    for (const QString& line : appLogMessages().mid(from)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// The waits of the unmount flows, shortened, and the process-wide state put
// back afterwards.
class UnmountTimingScope {
public:
    UnmountTimingScope()
    {
        UnmountTiming::rcWait = 600ms;
        UnmountTiming::checkWait = 20ms;
        UnmountTiming::trayRebuildDelay = 10ms;
        UserUnmountedMounts::clearForTests();
        RcloneMountQueue::clear();
    }
    ~UnmountTimingScope()
    {
        UnmountTiming::rcWait = _rcWait;
        UnmountTiming::checkWait = _checkWait;
        UnmountTiming::trayRebuildDelay = _trayDelay;
        UserUnmountedMounts::clearForTests();
        RcloneMountQueue::clear();
    }

private:
    std::chrono::milliseconds _rcWait = UnmountTiming::rcWait;
    std::chrono::milliseconds _checkWait = UnmountTiming::checkWait;
    std::chrono::milliseconds _trayDelay = UnmountTiming::trayRebuildDelay;
};

Mount unmountRow(const QString& key, const QString& remote, const QString& point, const QString& status)
{
    Mount row;
    row.rcloneInfo = key;
    row.remoteName = remote;
    row.remotePath = s("/");
    row.mountPoint = point;
    row.mountCmdType = s("mount");
    row.status = status;
    return row;
}

class UnmountDaemonTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // The saved rows carry the connection's key, which names the host's
        // system once the daemon told it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.selectedConnection()->os().isEmpty(); }, 10000));
    }
    UnmountTimingScope timing;
    MountStateDatabase database { environment.root() };
    MountStateCleanup cleanup;
};

TEST_F(UnmountDaemonTest, ADaemonMountShowsMountedAndUnmountsThroughRclone)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.makeDir(s("memory mount"));
    cleanup.points.append(point);
    const MountResult mounted = awaitTask(API::mount(s("mem:"), point, s("mount"), json::object(), json::object(), &view));
    ASSERT_EQ(mounted.outcome, MountOutcome::mounted) << mounted.error.value_or(QString()).toStdString();
    ASSERT_TRUE(mountStateListedAsFuse(point));
    const qint64 id = awaitTask(Mount::insert(unmountRow(controller.selectedConnectionInfo(), s("mem"), point, s("configured"))));

    const QList<Mount> rows = awaitTask(configuredMounts());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(*rows[0].status, s("mounted"));

    const qsizetype from = appLogMessages().size();
    EXPECT_TRUE(awaitTask(unmountRemote(point, s("mount"), &view)));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: result=true via RC mountPoint=") + point));
    EXPECT_FALSE(mountStateListedAsFuse(point));
    EXPECT_TRUE(awaitTask(API::fetchMountPoints())->isEmpty());
    EXPECT_TRUE(UserUnmountedMounts::contains(point + s("  ")));
    awaitTask(configuredMounts());
    EXPECT_EQ(*awaitTask(Mount::getMount(id))->status, s("unmounted"));
}

TEST_F(UnmountDaemonTest, AnOrphanShowsMountedAndUnmountsThroughTheSystem)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.root() + s("/orphan point");
    ASSERT_NO_FATAL_FAILURE(mountStateCliMount(environment, environment.makeDir(s("orphan source")), point, cleanup));
    const qint64 id = awaitTask(Mount::insert(unmountRow(controller.selectedConnectionInfo(), s("local"), point, s("configured"))));
    ASSERT_GT(id, 0);
    ASSERT_EQ(awaitTask(Mount::getAll()).size(), 1);

    qsizetype from = appLogMessages().size();
    const QList<Mount> rows = awaitTask(configuredMounts());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(*rows[0].status, s("mounted"));
    EXPECT_TRUE(unmountLogHas(from, s("(orphaned mount: rclone cannot unmount it)")));

    MountStatePlatform platform;
    MountStatePlatformScope scope(&platform);
    from = appLogMessages().size();
    EXPECT_TRUE(awaitTask(unmountRemote(point, s("mount"), &view)));
    EXPECT_TRUE(unmountLogHas(from, s(" is mounted at the OS but unknown to rclone (orphan); unmounting through the OS")));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: result=true via OS(orphan) mountPoint=") + point));
    ASSERT_FALSE(platform.runs.isEmpty());
    EXPECT_EQ(platform.runs.first(), (QStringList { s("fusermount3"), s("-u"), s("--"), point }));
    EXPECT_FALSE(mountStateListedAsFuse(point));
}

TEST_F(UnmountDaemonTest, AStoppedFuseMountInTheTableStallsNoComparison)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString stopped = environment.root() + s("/stopped point");
    // No attribute cache: every look at the folder asks the stopped process.
    ASSERT_NO_FATAL_FAILURE(mountStateCliMount(environment, environment.makeDir(s("stopped source")), stopped, cleanup,
                                               { s("--attr-timeout"), s("0") }));
    ASSERT_FALSE(cleanup.pids.isEmpty());
    ASSERT_EQ(::kill(pid_t(cleanup.pids.last()), SIGSTOP), 0);
    const QString plain = environment.makeDir(s("plain"));
    const QString key = controller.selectedConnectionInfo();
    const qint64 onStopped = awaitTask(Mount::insert(unmountRow(key, s("local"), stopped, s("configured"))));
    const qint64 elsewhere = awaitTask(Mount::insert(unmountRow(key, s("local"), plain, s("mounted"))));

    const auto begun = std::chrono::steady_clock::now();
    const std::optional<OsMountSet> table = awaitTask(MountTable::mountedPaths(true));
    ASSERT_TRUE(table);
    EXPECT_TRUE(MountTable::contains(*table, stopped));
    EXPECT_FALSE(MountTable::contains(*table, plain));
    EXPECT_TRUE(mountedRowsGoneFromOs(awaitTask(Mount::getAll()), *table) == QList<qint64> { elsewhere });
    awaitTask(configuredMounts());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
    EXPECT_EQ(*awaitTask(Mount::getMount(onStopped))->status, s("mounted"));
    EXPECT_EQ(*awaitTask(Mount::getMount(elsewhere))->status, s("unmounted"));
}

// rclone as a loopback fake.
class UnmountFakeTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        API::timeLimits.standard = 3s;
    }
    void listPoints(const QStringList& points)
    {
        json list = json::array();
        for (const QString& point : points)
            list.push_back({ { "Fs", "local:" }, { "MountPoint", point.toStdString() } });
        server.route("POST", s("/mount/listmounts"), [list](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "mountPoints", list } });
        });
    }

    UnmountTimingScope timing;
    MountStateDatabase database { environment.root() };
    MountStateCleanup cleanup;
    MountStatePlatform platform;
    MountStatePlatformScope platformScope { &platform };
};

TEST_F(UnmountFakeTest, ARcloneThatNeverAnswersIsBypassedThroughTheSystem)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.root() + s("/stuck point");
    ASSERT_NO_FATAL_FAILURE(mountStateCliMount(environment, environment.makeDir(s("stuck source")), point, cleanup));
    const qint64 id = awaitTask(Mount::insert(unmountRow(controller.selectedConnectionInfo(), s("local"), point, s("mounted"))));
    listPoints({ point });
    FakeHttpServer::Response never = FakeHttpServer::Response::json(json::object());
    never.delayMs = 60000;
    server.route("POST", s("/mount/unmount"), [never](const FakeHttpServer::Request&) { return never; });

    const qsizetype from = appLogMessages().size();
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(awaitTask(unmountRemote(point, s("mount"), &view)));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2500ms); // the wait stopped before the request's limit
    EXPECT_TRUE(unmountLogHas(from, s("unmount: rclone has not answered after 0.6s and the OS still has the volume; unmounting through the OS")));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: result=true via RC->OS mountPoint=") + point));
    EXPECT_TRUE(RcloneMountQueue::isBusy());
    EXPECT_FALSE(mountStateListedAsFuse(point));
    EXPECT_EQ(*awaitTask(Mount::getMount(id))->status, s("unmounted"));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: marked 1 row(s) unmounted from the OS mount table")));
    // The abandoned request ends at its own limit; its answer is only logged.
    ASSERT_TRUE(QTest::qWaitFor([from] { return unmountLogHas(from, s("unmount: rclone answered unknown after the app stopped waiting")); }, 8000));
}

TEST_F(UnmountFakeTest, TwoUnmountsOfOnePointRunOneFlow)
{
    const QString point = s("/mnt/shared-flight");
    platform.scriptedTable = QList<MountTableEntry> { { s("/"), s("ext4"), s("/dev/sda1") }, { point, s("fuse.rclone"), s("local:") } };
    listPoints({ point });
    FakeHttpServer::Response slow = FakeHttpServer::Response::json(json::object());
    slow.delayMs = 300;
    server.route("POST", s("/mount/unmount"), [slow](const FakeHttpServer::Request&) { return slow; });

    const qsizetype from = appLogMessages().size();
    QCoro::Task<bool> first = unmountRemote(point, s("mount"), &view);
    QCoro::Task<bool> second = unmountRemote(point, s("mount"), &view);
    EXPECT_TRUE(awaitTask(std::move(first)));
    EXPECT_TRUE(awaitTask(std::move(second)));
    EXPECT_EQ(server.requestsTo(s("/mount/unmount")).size(), 1);
    const QStringList log = appLogMessages().mid(from);
    EXPECT_EQ(log.filter(s("unmount: begin mountPoint=") + point).size(), 2);
    EXPECT_EQ(log.filter(point + s(" is already being unmounted; waiting for that unmount")).size(), 1);
    EXPECT_EQ(log.filter(s("unmount: result=true via RC")).size(), 1);
    EXPECT_FALSE(unmountSingleFlight().isRunning(point));
    EXPECT_TRUE(platform.runs.isEmpty());
}

TEST_F(UnmountFakeTest, RowsAtSystemFoldersOrOptionsReachNoTool)
{
    listPoints({});
    server.route("POST", s("/mount/unmount"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "error", "not mounted" } }, 500);
    });
    const qsizetype from = appLogMessages().size();
    for (const QString& point : { s("/"), s("/proc"), s("/home"), s("-a") }) {
        awaitTask(unmountRemote(point, s("mount"), &view));
        EXPECT_FALSE(awaitTask(CMount::unmountLocalDir(point))) << point.toStdString();
    }
    EXPECT_FALSE(awaitTask(unmountRemote(s("/"), s("mount"), &view)));
    EXPECT_FALSE(awaitTask(unmountRemote(s("/proc"), s("mount"), &view)));
    EXPECT_TRUE(platform.runs.isEmpty()) << platform.runs.value(0).join(u' ').toStdString();
    EXPECT_TRUE(unmountLogHas(from, s("unmount: the root folder is never unmounted")));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: /proc is no FUSE mount; it is left alone")));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: no unmount of a relative path: -a")));
}

TEST_F(UnmountFakeTest, AnUnmountToolThatHangsEndsAtItsLimitForEveryCaller)
{
    // Tools of the test's own in front of the search path: fusermount3 never
    // ends, umount fails.
    const QString tools = environment.makeDir(s("tools"));
    const auto writeTool = [&tools](const QString& name, const QByteArray& body) {
        QFile file(tools + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    writeTool(s("fusermount3"), "exec sleep 30");
    writeTool(s("umount"), "exit 1");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.toLocal8Bit() + ':' + path);
    const auto plainLimit = Platform::plainUnmountLimit;
    const auto forceLimit = Platform::forceUnmountLimit;
    Platform::plainUnmountLimit = 500ms;
    Platform::forceUnmountLimit = 500ms;

    const QString point = s("/mnt/hanging-tool");
    platform.scriptedTable = QList<MountTableEntry> { { s("/"), s("ext4"), s("/dev/sda1") }, { point, s("fuse.rclone"), s("local:") } };
    listPoints({}); // rclone does not know it: an orphan, straight to the system
    const auto begun = std::chrono::steady_clock::now();
    QCoro::Task<bool> first = unmountRemote(point, s("mount"), &view);
    QCoro::Task<bool> second = unmountRemote(point, s("mount"), &view);
    const bool firstResult = awaitTask(std::move(first));
    const bool secondResult = awaitTask(std::move(second));
    const auto took = std::chrono::steady_clock::now() - begun;
    qputenv("PATH", path);
    Platform::plainUnmountLimit = plainLimit;
    Platform::forceUnmountLimit = forceLimit;

    EXPECT_FALSE(firstResult);
    EXPECT_FALSE(secondResult);
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(unmountSingleFlight().isRunning(point));
    // The plain unmount spent its whole limit on fusermount3: umount got no turn.
    EXPECT_EQ(platform.runs.value(0), (QStringList { s("fusermount3"), s("-u"), s("--"), point }));
    EXPECT_EQ(platform.runs.value(1), (QStringList { s("fusermount3"), s("-uz"), s("--"), point }));
    EXPECT_FALSE(UserUnmountedMounts::contains(point));
}

TEST_F(UnmountFakeTest, AFailedAnswerForAPointTheSystemNoLongerListsIsDone)
{
    platform.scriptedTable = QList<MountTableEntry> { { s("/"), s("ext4"), s("/dev/sda1") } };
    const qsizetype from = appLogMessages().size();
    EXPECT_TRUE(awaitTask(settleRcUnmount(s("/mnt/gone"), UnmountOutcome::failed, selectedHostMountTable, rcloneMountPointList)));
    EXPECT_TRUE(unmountLogHas(from, s("unmount: rclone answered failed but /mnt/gone is no longer mounted; the unmount is done")));

    // Another host: rclone's list decides; a list that never changes ends at 10 s.
    listPoints({ s("/mnt/still") });
    const auto table = []() -> QCoro::Task<std::optional<OsMountSet>> { co_return std::nullopt; };
    EXPECT_FALSE(awaitTask(settleRcUnmount(s("/mnt/still"), UnmountOutcome::unknown, table, rcloneMountPointList)));
    EXPECT_EQ(server.requestsTo(s("/mount/listmounts")).size(), 6);
    EXPECT_TRUE(unmountLogHas(from, s("unmount: rclone answered unknown and /mnt/still is still mounted after 10s")));
}

TEST_F(UnmountFakeTest, UnmountAllWithNothingLeftMarksTheRowsUnmounted)
{
    platform.scriptedTable = QList<MountTableEntry> { { s("/"), s("ext4"), s("/dev/sda1") } };
    server.route("POST", s("/mount/unmountall"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json(json::object());
    });
    const QString key = controller.selectedConnectionInfo();
    const qint64 a = awaitTask(Mount::insert(unmountRow(key, s("mem"), s("/mnt/all-a"), s("mounted"))));
    const qint64 b = awaitTask(Mount::insert(unmountRow(key, s("mem"), s("/mnt/all-b"), s("configured"))));
    const qint64 other = awaitTask(Mount::insert(unmountRow(s("http://10.1.1.1:5572_(linux)"), s("mem"), s("/mnt/all-c"), s("mounted"))));
    EXPECT_TRUE(awaitTask(unmountAllRemotes(&view)));
    EXPECT_EQ(*awaitTask(Mount::getMount(a))->status, s("unmounted"));
    EXPECT_EQ(*awaitTask(Mount::getMount(b))->status, s("configured"));
    EXPECT_EQ(*awaitTask(Mount::getMount(other))->status, s("mounted"));
    EXPECT_TRUE(UserUnmountedMounts::contains(s("/mnt/all-a")));
    EXPECT_TRUE(UserUnmountedMounts::contains(s("/mnt/all-b")));
    EXPECT_FALSE(UserUnmountedMounts::contains(s("/mnt/all-c")));
}

} // namespace
