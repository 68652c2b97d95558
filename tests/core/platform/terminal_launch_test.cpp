// rclone's own configuration in a terminal: the terminal gets the command as
// an argument list, a missing terminal is a failure, and the launch names the
// daemon's configuration file or does not start at all.
#include "platform/linux_platform.h"
#include "rc/api_info.h"
#include "rc/api_transport.h"
#include "remotes/rclone_terminal_config.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class TerminalLaunchTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        saved = LinuxPlatform::terminalEmulators;
    }
    void TearDown() override
    {
        LinuxPlatform::terminalEmulators = saved;
        Platform::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    // A stand-in terminal that writes its arguments, one a line, to a file.
    QString fakeTerminal(const QString& output)
    {
        const QString path = environment.root() + s("/fake-terminal");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") + output.toUtf8() + "'\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QList<LinuxPlatform::TerminalEmulator> saved;
};

TEST_F(TerminalLaunchTest, TheTerminalGetsTheCommandAsArguments)
{
    LinuxPlatform platform;
    const QString output = environment.root() + s("/arguments.txt");
    LinuxPlatform::terminalEmulators = { { environment.root() + s("/missing-terminal"), { s("-e") } },
                                         { fakeTerminal(output), { s("-e") } } };
    const QString config = environment.root() + s("/with space/rclone.conf");
    QString error;
    ASSERT_TRUE(platform.openTerminalWithCommand(s("/usr/bin/rclone"), RcloneTerminalConfig::arguments(config), &error))
        << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(output).size() > 0; }, 10000));
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList { s("-e"), s("/usr/bin/rclone"), s("config"), s("--config"), config }));

    LinuxPlatform::terminalEmulators = { { s("no-such-terminal-here"), { s("-e") } } };
    error.clear();
    EXPECT_FALSE(platform.openTerminalWithCommand(s("rclone"), { s("config") }, &error));
    EXPECT_TRUE(error.contains(s("no-such-terminal-here"))) << error.toStdString();
}

// Records the terminal it is asked for instead of opening one.
class RecordingTerminalPlatform : public LinuxPlatform {
public:
    bool openTerminalWithCommand(const QString& program, const QStringList& arguments, QString* error) override
    {
        launched.append(QStringList { program } + arguments);
        if (!works && error)
            *error = QStringLiteral("no terminal emulator found");
        return works;
    }
    QList<QStringList> launched;
    bool works = true;
};

TEST_F(TerminalLaunchTest, TheLaunchUsesTheDaemonsConfigurationFileOrFails)
{
    RecordingTerminalPlatform platform;
    Platform::setInstance(&platform);
    const QString daemonConfig = test::awaitTask(API::getConfigPath());
    const TerminalConfigLaunch launch = test::awaitTask(RcloneTerminalConfig::launch());
    if (daemonConfig.isEmpty()) {
        // A daemon that cannot say which file it reads: nothing is started,
        // and the caller is told so.
        EXPECT_FALSE(launch.started);
        EXPECT_FALSE(launch.error.isEmpty());
        EXPECT_TRUE(platform.launched.isEmpty());
    } else {
        EXPECT_TRUE(launch.started) << launch.error.toStdString();
        ASSERT_EQ(platform.launched.size(), 1);
        EXPECT_EQ(platform.launched[0].mid(1), RcloneTerminalConfig::arguments(daemonConfig));
    }

    // A terminal that cannot be opened is a failure with its reason.
    platform.works = false;
    platform.launched.clear();
    const TerminalConfigLaunch failed = test::awaitTask(RcloneTerminalConfig::launch());
    EXPECT_FALSE(failed.started);
    EXPECT_FALSE(failed.error.isEmpty());
}

TEST_F(TerminalLaunchTest, OnlyADaemonOfThisMachineHasItsFileEditedHere)
{
    RecordingTerminalPlatform platform;
    Platform::setInstance(&platform);
    // The daemon on the loopback address reads a file of this machine.
    EXPECT_TRUE(RcloneTerminalConfig::isOffered());

    // A daemon elsewhere: the path it reports would name a local file of the
    // same name. Nothing is asked of it and no terminal opens.
    API::timeLimits.standard = std::chrono::milliseconds(500);
    API::timeLimits.idle = std::chrono::milliseconds(500);
    for (const char* address : { "http://203.0.113.7:5572", "https://198.51.100.4:5572" }) {
        select(s(address));
        EXPECT_FALSE(RcloneTerminalConfig::isOffered()) << address;
        const TerminalConfigLaunch launch = test::awaitTask(RcloneTerminalConfig::launch());
        EXPECT_FALSE(launch.started) << address;
        EXPECT_TRUE(launch.error.contains(s("another computer"))) << launch.error.toStdString();
        EXPECT_TRUE(platform.launched.isEmpty()) << address;
    }
    for (const char* address : { "http://localhost:5572", "http://[::1]:5572" }) {
        select(s(address));
        EXPECT_TRUE(RcloneTerminalConfig::isOffered()) << address;
    }
}

} // namespace
