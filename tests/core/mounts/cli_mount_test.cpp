// A mount run as an rclone process of its own, with the real rclone and FUSE.
#include "mounts/cmount.h"

#include "mount_state_support.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// A private rclone.conf with a local remote, handed to the command-line mount
// as the daemon's.
class CliMountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // daemonConfig is shared by the whole process. It is saved before the first ASSERT because
        // TearDown runs even when SetUp fails, and it must then have the real value to put back.
        _savedConfig = CMount::daemonConfig.function();
        configPath = environment.root() + s("/rclone.conf");
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[disk]\ntype = local\n");
        file.close();
        // Path and password are copied into the lambda, which then calls a function taking them by
        // value. The coroutine thus owns its copies and does not depend on the lambda's captures
        // while suspended.
        CMount::daemonConfig = [path = configPath, password = password]() -> QCoro::Task<CliMountConfig> {
            return cliMountTestConfig(path, password);
        };
    }
    void TearDown() override { CMount::daemonConfig = _savedConfig; }
    static QCoro::Task<CliMountConfig> cliMountTestConfig(QString path, QString password)
    {
        co_return CliMountConfig { path, password, false };
    }
    CliMountResult mount(const QString& source, const QString& point, const std::optional<CustomFlagMap>& config)
    {
        // DirCacheTime is in nanoseconds: 300,000,000,000 is 300 seconds, which the first test
        // expects to find as "--dir-cache-time=5m".
        const json vfsOpt = { { "CacheMode", "off" }, { "DirCacheTime", 300000000000LL } };
        return awaitTask(CMount::cliMount(s("disk:") + source, point, s("mount"), json::object(), vfsOpt,
                                          RcloneDaemonFixture::rcloneExecutable(), config));
    }

    TempEnvironment environment;
    // Declared after environment and so destroyed before it, while the temporary directories still
    // exist.
    MountStateCleanup cleanup;
    QString configPath;
    // Random, so finding it in the process's arguments or environment cannot be a coincidence.
    QString password = s("pw-") + randomToken(12);

private:
    std::function<QCoro::Task<CliMountConfig>()> _savedConfig;
};

TEST_F(CliMountTest, MountsARemoteOfTheConfigWithThePasswordOnlyInTheEnvironment)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString source = environment.makeDir(s("source"));
    QFile file(source + s("/note.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("note");
    file.close();
    // The parent directory is not created here and its name has a space, so the mount has to make
    // the path and pass it as one argument.
    const QString point = environment.root() + s("/cli mount/inner");
    // Registered before mounting, so a failed ASSERT further down still leaves the point known to
    // the cleanup.
    cleanup.points.append(point);

    const CliMountResult result = mount(source, point, std::nullopt);
    ASSERT_TRUE(result.mounted) << result.error.value_or(QString()).toStdString();
    EXPECT_TRUE(mountStateListedAsFuse(point));
    QFile mounted(point + s("/note.txt"));
    ASSERT_TRUE(mounted.open(QIODevice::ReadOnly));
    EXPECT_EQ(mounted.readAll(), QByteArray("note"));

    // The result does not carry the process id here, so the process is found by its arguments.
    const qint64 pid = mountStatePidWithArguments({ s("mount"), s("disk:") + source, point });
    ASSERT_GT(pid, 0);
    cleanup.pids.append(pid);
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    // /proc separates arguments with NUL bytes. They are appended one by one because a plain
    // string literal would end at the first, and they tie the path to --config as the complete
    // next argument.
    QByteArray configWords("--config");
    configWords.append('\0').append(configPath.toUtf8()).append('\0');
    EXPECT_TRUE(arguments.contains(configWords));
    EXPECT_TRUE(arguments.contains("--dir-cache-time=5m"));
    EXPECT_FALSE(arguments.contains(password.toUtf8()));
    QFile environmentFile(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environmentFile.open(QIODevice::ReadOnly));
    // Splitting at NUL compares a whole environment entry, so a longer value that merely starts
    // with the password would not match.
    EXPECT_TRUE(environmentFile.readAll().split('\0').contains("RCLONE_CONFIG_PASS=" + password.toUtf8()));
}

TEST_F(CliMountTest, RclonesOwnReasonAndRefusedFlags)
{
    const QString source = environment.makeDir(s("source"));
    CustomFlagMap unknown;
    // Passed on to rclone, whose own error text must come back in the result.
    unknown.add(s("cirrodesk-bogus-flag"), FlagValue::boolean(true));
    const CliMountResult rejected = mount(source, environment.root() + s("/rejected"), unknown);
    EXPECT_FALSE(rejected.mounted);
    ASSERT_TRUE(rejected.error);
    EXPECT_TRUE(rejected.error->contains(s("unknown flag: --cirrodesk-bogus-flag"))) << rejected.error->toStdString();

    CustomFlagMap remoteControl;
    remoteControl.add(s("rc-addr"), FlagValue::text(s("127.0.0.1:0")));
    const QString point = environment.root() + s("/never made");
    const CliMountResult refused = mount(source, point, remoteControl);
    EXPECT_FALSE(refused.mounted);
    EXPECT_TRUE(refused.error.value_or(QString()).startsWith(s("The custom flag --rc-addr cannot be used for a command-line mount")));
    // The mount point was not created, which shows that the flag is refused before any
    // preparation.
    EXPECT_FALSE(QFileInfo::exists(point));

    // The executable does not exist, so this covers a process that cannot start, as opposed to one
    // that starts and then reports an error.
    const CliMountResult missing = awaitTask(CMount::cliMount(s("disk:") + source, environment.root() + s("/m"), s("mount"),
                                                              json::object(), json::object(),
                                                              environment.root() + s("/no-rclone"), std::nullopt));
    EXPECT_FALSE(missing.mounted);
    EXPECT_TRUE(missing.error.value_or(QString()).startsWith(s("Cannot start rclone: ")));
}

} // namespace
