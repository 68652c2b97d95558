// A mount folder on a FUSE mount whose server no longer answers: the checks
// must neither hang nor block the interface thread, and the forced unmount
// must act on that mount only.
#include "mounts/mount_point_checks.h"
#include "mounts/mount_probe.h"
#include "platform/linux_platform.h"
#include "platform/mount_table.h"

#include "support/await_task.h"
#include "support/machine_requirements.h"
#include "support/text.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace cirrodesk;
using namespace cirrodesk::mount_points;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// The real platform, with every tool it runs written down.
class MountToolRecordingPlatform : public LinuxPlatform {
public:
    QCoro::Task<ProcessResult> runTool(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                                       ProcessOutputEncoding encoding) override
    {
        runs.append(QStringList { tool } + arguments);
        return LinuxPlatform::runTool(std::move(tool), std::move(arguments), timeout, encoding);
    }
    QList<QStringList> runs;
};

class MountPlatformScope {
public:
    explicit MountPlatformScope(Platform* platform) { Platform::setInstance(platform); }
    ~MountPlatformScope() { Platform::setInstance(nullptr); }
};

bool listedAsFuse(const QString& path)
{
    const auto table = Platform::instance().readMountTable();
    if (!table)
        return false;
    for (const MountTableEntry& entry : *table) {
        if (entry.mountPoint == path && isFuseFileSystem(entry.fsType))
            return true;
    }
    return false;
}

// The pid of the process whose command line holds every one of words.
qint64 pidWithArguments(const QStringList& words)
{
    for (const QString& name : QDir(s("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile file(s("/proc/") + name + s("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments;
        for (const QByteArray& part : file.readAll().split('\0'))
            arguments.append(QString::fromLocal8Bit(part));
        bool all = true;
        for (const QString& word : words)
            all = all && arguments.contains(word);
        if (all)
            return pid;
    }
    return 0;
}

// An rclone mount served by its own process (--daemon), stopped and removed
// when the test ends.
class StoppedFuseMount {
public:
    ~StoppedFuseMount()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL); // also ends a stopped process
        if (!mountPoint.isEmpty() && listedAsFuse(mountPoint))
            QProcess::execute(s("fusermount3"), { s("-uz"), s("--"), mountPoint });
    }
    qint64 pid = 0;
    QString mountPoint;
};

// Mounts a folder with `rclone mount --daemon` at "<root>/mount point" and
// stops the serving process, so that every call on the folder hangs.
void startStoppedFuseMount(const TempEnvironment& environment, StoppedFuseMount& mount)
{
    const QString source = environment.makeDir(s("source"));
    const QString point = environment.root() + s("/mount point");
    ASSERT_TRUE(QDir().mkpath(point));
    const int started = QProcess::execute(RcloneDaemonFixture::rcloneExecutable(),
                                          { s("mount"), source, point, s("--daemon"), s("--config"),
                                            environment.root() + s("/rclone.conf"), s("--cache-dir"),
                                            environment.makeDir(s("cache")),
                                            // No answer from the kernel's cache: every look at the
                                            // folder reaches the (stopped) mount.
                                            s("--attr-timeout"), s("0s"), s("--dir-cache-time"), s("0s") });
    ASSERT_EQ(started, 0) << "rclone mount --daemon failed; FUSE mounts may be refused in this container";
    mount.mountPoint = point;
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAsFuse(point); }, 15000)) << "the mount never appeared";
    mount.pid = pidWithArguments({ s("mount"), source, point });
    ASSERT_GT(mount.pid, 0);
    ASSERT_EQ(::kill(pid_t(mount.pid), SIGSTOP), 0);
    // Stopped for good before anything looks at the folder.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QFile stat(s("/proc/") + QString::number(mount.pid) + s("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        return close > 0 && fields.mid(close + 2, 1) == "T";
    }, 5000));
}

TEST(MountPointFuse, AStoppedFuseMountIsUnmountedByForceWithoutBlocking)
{
    CIRRODESK_TEST_NEEDS_FUSE();

    TempEnvironment environment;
    StoppedFuseMount mount;
    ASSERT_NO_FATAL_FAILURE(startStoppedFuseMount(environment, mount));
    const QString point = mount.mountPoint;

    MountToolRecordingPlatform platform;
    MountPlatformScope scope(&platform);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);

    QStringList reasons;
    const auto begun = std::chrono::steady_clock::now();
    const bool usable = awaitTask(ensureMountPointExists(point, false, {}, [&reasons](const QString& reason) { reasons.append(reason); }));
    const auto took = std::chrono::steady_clock::now() - begun;

    EXPECT_TRUE(usable) << reasons.join(u'\n').toStdString();
    EXPECT_LT(took, 12s);
    EXPECT_GE(took, 2500ms); // the first probe waited for its limit
    // The interface thread kept turning while the probe hung.
    EXPECT_GT(ticks, int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 50 / 2));
    ASSERT_FALSE(platform.runs.isEmpty());
    EXPECT_EQ(platform.runs.first(), QStringList({ s("fusermount3"), s("-uz"), s("--"), point }));
    EXPECT_FALSE(listedAsFuse(point));
}

// A platform whose forced unmount achieves nothing.
class MountNoUnmountPlatform : public LinuxPlatform {
public:
    QCoro::Task<bool> forceUnmountStaleMount(QString mountPoint) override
    {
        attempts.append(mountPoint);
        co_return false;
    }
    QStringList attempts;
};

TEST(MountPointFuse, AFolderThatStillHangsAfterTheForcedUnmountIsGivenUp)
{
    CIRRODESK_TEST_NEEDS_FUSE();

    TempEnvironment environment;
    StoppedFuseMount mount;
    ASSERT_NO_FATAL_FAILURE(startStoppedFuseMount(environment, mount));
    MountNoUnmountPlatform platform;
    MountPlatformScope scope(&platform);

    QStringList reasons;
    int created = 0;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(awaitTask(ensureMountPointExists(mount.mountPoint, false, [&created] { ++created; },
                                                  [&reasons](const QString& reason) { reasons.append(reason); })));
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(platform.attempts, QStringList { mount.mountPoint });
    EXPECT_EQ(reasons, QStringList { s("the folder does not respond (a stale mount?)") });
    EXPECT_EQ(created, 0);
    EXPECT_GE(took, 5500ms); // two probes, each to its limit
    EXPECT_LT(took, 12s);
}

// Which mount holds a path decides whether its probes keep a time limit.
TEST(MountPointFuse, TheMountHoldingAPathIsTheDeepestOneOverIt)
{
    const QList<MountTableEntry> table = parseMountInfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/a\\040b rw - fuse.rclone gdrive: rw\n"
        "41 40 0:51 / /mnt/a\\040b/inner rw - tmpfs tmpfs rw\n");
    struct Case {
        const char* path;
        const char* holder; // its fs type; null: none
    };
    const Case cases[] = {
        { "/home/x/new", "ext4" },
        { "/mnt/a b", "fuse.rclone" },
        { "/mnt/a b/deep/new", "fuse.rclone" },
        { "/mnt/a b/../a b/x", "fuse.rclone" },
        { "/mnt/a bc/new", "ext4" },
        { "/mnt/a b/inner/new", "tmpfs" },
        { "relative/new", nullptr },
    };
    for (const Case& c : cases) {
        const std::optional<MountTableEntry> holder = mountHoldingPath(table, s(c.path));
        EXPECT_EQ(holder ? holder->fsType : QString(), c.holder ? s(c.holder) : QString()) << c.path;
    }
}

// A platform whose mount table is the given mountinfo text.
class MountTablePlatform : public LinuxPlatform {
public:
    explicit MountTablePlatform(QByteArray text)
        : _text(std::move(text))
    {
    }
    std::optional<QList<MountTableEntry>> readMountTable() override { return parseMountInfo(_text); }

private:
    QByteArray _text;
};

// Only a folder on a file system known to be local is probed without a
// limit, on the shared pool; any other, a network one whose server may be
// gone among them, keeps the limit and the probe pool.
TEST(MountPointFuse, OnlyFoldersOnLocalFileSystemsAreProbedWithoutALimit)
{
    struct Case {
        const char* line; // mounted at /m
        bool mayHang;
    };
    const Case cases[] = {
        { "30 22 8:2 / /m rw,relatime - ext4 /dev/sda2 rw", false },
        { "30 22 8:2 / /m rw - xfs /dev/sdb1 rw,attr2", false },
        { "30 22 0:31 / /m rw - btrfs /dev/nvme0n1p3 rw,ssd,subvol=/home", false },
        { "30 22 0:32 / /m rw,nosuid,nodev - tmpfs tmpfs rw,size=800k", false },
        { "30 22 0:33 / /m rw - overlay overlay rw,lowerdir=/a,upperdir=/b,workdir=/c", false },
        { "30 22 0:34 / /m rw,relatime - nfs4 server:/export rw,vers=4.2,hard,addr=10.0.0.2", true },
        { "30 22 0:35 / /m rw,relatime - nfs server:/export rw,vers=3,hard", true },
        { "30 22 0:36 / /m rw - cifs //nas/share rw,vers=3.1.1", true },
        { "30 22 0:37 / /m rw - smb3 //nas/share rw", true },
        { "30 22 0:38 / /m rw - 9p hostshare rw,trans=virtio", true },
        { "30 22 0:39 / /m rw - fuse.rclone gdrive: rw,user_id=0", true },
        { "30 22 0:40 / /m rw - fuse.sshfs me@host:/ rw", true },
        { "30 22 0:41 / /m rw - ceph 10.0.0.3:/ rw", true },
        { "30 22 0:42 / /m rw - autofs systemd-1 rw", true },
        { "30 22 0:43 / /m rw - somethingnew /dev/x rw", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MountTablePlatform platform("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + QByteArray(c.line) + "\n");
        MountPlatformScope scope(&platform);
        EXPECT_EQ(mount_probe::localPathMayHang(s("/m/mount point")), c.mayHang);
        EXPECT_EQ(&mount_probe::poolFor(s("/m/mount point")), c.mayHang ? &mount_probe::pool() : QThreadPool::globalInstance());
        // The local root holds everything else.
        EXPECT_FALSE(mount_probe::localPathMayHang(s("/home/me/mnt")));
    }
}

// The check the mount form runs, on a folder inside a FUSE mount whose
// server is stopped: it answers within its limit, and the call stuck there
// holds a thread of the probe pool, never one of the shared pool.
TEST(MountPointFuse, TheFormsCheckOfAFolderOnAStoppedMountAnswersAndLeavesTheSharedPoolFree)
{
    CIRRODESK_TEST_NEEDS_FUSE();

    TempEnvironment environment;
    StoppedFuseMount mount;
    ASSERT_NO_FATAL_FAILURE(startStoppedFuseMount(environment, mount));
    const QString folder = mount.mountPoint + s("/new");
    ASSERT_TRUE(mount_probe::localPathMayHang(folder));
    const int sharedBusy = QThreadPool::globalInstance()->activeThreadCount();

    const auto begun = std::chrono::steady_clock::now();
    const std::optional<MountPointProblemRecord> problem = awaitTask(inspectMountPoint(folder, InspectOptions {}));
    const auto took = std::chrono::steady_clock::now() - begun;

    EXPECT_EQ(problem, (MountPointProblemRecord { folder, MountPointProblem::notResponding }));
    EXPECT_LT(took, kProbeLimit + 3s);
    EXPECT_GE(mount_probe::pool().activeThreadCount(), 1);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), sharedBusy);
}

TEST(MountPointFuse, OtherFileSystemsAreLeftAlone)
{
    TempEnvironment environment;
    const QString plain = environment.makeDir(s("plain"));
    MountToolRecordingPlatform platform;
    MountPlatformScope scope(&platform);
    EXPECT_FALSE(awaitTask(forceUnmountStaleMountPoint(plain)));
    EXPECT_FALSE(awaitTask(forceUnmountStaleMountPoint(s("relative/mnt"))));
    EXPECT_FALSE(awaitTask(forceUnmountStaleMountPoint(s("-uz"))));
    EXPECT_FALSE(awaitTask(forceUnmountStaleMountPoint(s("/"))));
    EXPECT_TRUE(platform.runs.isEmpty());
    EXPECT_TRUE(QFileInfo(plain).isDir());
}

} // namespace
