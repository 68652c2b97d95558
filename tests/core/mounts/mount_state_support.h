#pragma once

// Shared pieces of the tests of what is mounted and of unmounting: a private
// job database, a platform whose tools are recorded (and whose table can be
// scripted), and mounts served by rclone processes of their own.

#include "base/preferences.h"
#include "db/job_database.h"
#include "mounts/mount.h"
#include "platform/linux_platform.h"

#include "support/await_task.h"
#include "support/machine_requirements.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/types.h>

namespace cirrodesk::test {

// The job database in a folder of the test's own, closed at the end. The
// process-wide preferences, where the database remembers its folder, are
// reopened in the test's own environment.
class MountStateDatabase {
public:
    explicit MountStateDatabase(const QString& folder)
    {
        Preferences::resetInstance();
        JobDatabase::debugSupportDirectory = [folder] { return folder + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [folder] { return folder + QStringLiteral("/documents"); };
    }
    ~MountStateDatabase()
    {
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }
};

// The real platform with every tool it runs written down; the mount table
// can be scripted (unset: the real one; none: unreadable).
class MountStatePlatform : public LinuxPlatform {
public:
    QCoro::Task<ProcessResult> runTool(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                                       ProcessOutputEncoding encoding) override
    {
        runs.append(QStringList { tool } + arguments);
        return LinuxPlatform::runTool(std::move(tool), std::move(arguments), timeout, encoding);
    }
    std::optional<QList<MountTableEntry>> readMountTable() override
    {
        if (scriptedTable)
            return *scriptedTable;
        return LinuxPlatform::readMountTable();
    }
    QList<QStringList> runs;
    std::optional<std::optional<QList<MountTableEntry>>> scriptedTable;
};

class MountStatePlatformScope {
public:
    explicit MountStatePlatformScope(Platform* platform) { Platform::setInstance(platform); }
    ~MountStatePlatformScope() { Platform::setInstance(nullptr); }
};

inline bool mountStateListedAsFuse(const QString& path)
{
    LinuxPlatform platform;
    const auto table = platform.readMountTable();
    if (!table)
        return false;
    for (const MountTableEntry& entry : *table) {
        if (entry.mountPoint == path && isFuseFileSystem(entry.fsType))
            return true;
    }
    return false;
}

// Takes down whatever is still mounted at the folders when the test ends.
class MountStateCleanup {
public:
    ~MountStateCleanup()
    {
        for (const QString& point : points) {
            if (mountStateListedAsFuse(point))
                QProcess::execute(QStringLiteral("fusermount3"), { QStringLiteral("-uz"), QStringLiteral("--"), point });
        }
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
    }
    QStringList points;
    QList<qint64> pids;
};

// The pid of the process whose command line holds every one of words.
inline qint64 mountStatePidWithArguments(const QStringList& words)
{
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile file(QStringLiteral("/proc/") + name + QStringLiteral("/cmdline"));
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

// `rclone mount <source> <point> --daemon`: a mount no daemon knows of.
inline void mountStateCliMount(const TempEnvironment& environment, const QString& source, const QString& point,
                               MountStateCleanup& cleanup, const QStringList& extraArguments = {})
{
    ASSERT_TRUE(QDir().mkpath(point));
    cleanup.points.append(point);
    QStringList arguments { QStringLiteral("mount"), source, point, QStringLiteral("--daemon"),
                            QStringLiteral("--config"), environment.root() + QStringLiteral("/rclone.conf"),
                            QStringLiteral("--cache-dir"), environment.makeDir(QStringLiteral("cache")) };
    arguments += extraArguments;
    const int started = QProcess::execute(RcloneDaemonFixture::rcloneExecutable(), arguments);
    ASSERT_EQ(started, 0) << "rclone mount --daemon failed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return mountStateListedAsFuse(point); }, 15000)) << "the mount never appeared";
    const qint64 pid = mountStatePidWithArguments({ QStringLiteral("mount"), source, point });
    if (pid > 0)
        cleanup.pids.append(pid);
}

} // namespace cirrodesk::test
