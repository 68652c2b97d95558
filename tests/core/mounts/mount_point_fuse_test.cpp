// A mount folder on a FUSE mount whose server no longer answers: the checks
// must neither hang nor block the interface thread, and the forced unmount
// must act on that mount only.
#include "mounts/mount_point_checks.h"
#include "platform/linux_platform.h"
#include "platform/mount_table.h"

#include "support/await_task.h"
#include "support/text.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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

QString fuseUnavailableReason()
{
    if (!QFileInfo::exists(s("/dev/fuse")))
        return s("/dev/fuse does not exist");
    if (QStandardPaths::findExecutable(s("fusermount3")).isEmpty())
        return s("fusermount3 is not installed (Debian package fuse3)");
    return QString();
}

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
    const QString unavailable = fuseUnavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << "FUSE is unavailable on this machine: " << unavailable.toStdString();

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
    const QString unavailable = fuseUnavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << "FUSE is unavailable on this machine: " << unavailable.toStdString();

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
