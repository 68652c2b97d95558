/*
 * Exercises the process-wide state kept in Global: per-window settings keys, the macOS version
 * parsed from system text, session and run ids, observable startup flags, the temporary folder and
 * the start-up defaults. Since this state is static, the fixture resets it around each test that
 * touches it. The version parser depends on its argument alone, so its cases run without the
 * fixture.
 */
#include "base/global.h"

#include "platform/linux_platform.h"

#include "support/temp_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override { Global::resetForTests(); }
    void TearDown() override { Global::resetForTests(); }
};

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
struct KeyCase {
    const char* name;
    int windowId;
    int serverClients;
    QString selectedConnection;
    QString tabsOfPanel2;
};

class WindowKeys : public GlobalTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WindowKeys, FollowTheWindowIdNotTheServerClientCount)
{
    const KeyCase& param = GetParam();
    Global::setWindowId(param.windowId);
    // The client count is varied to show that it has no influence: window 0 with 4 clients is
    // still the main window, and window 3 with 0 clients is still a secondary one.
    Global::commServerClientCount = [&] { return param.serverClients; };
    EXPECT_EQ(Global::isMainWindow(), param.windowId == 0);
    EXPECT_EQ(Global::selectedConnectionKey(), param.selectedConnection);
    EXPECT_EQ(Global::panelTabsKey(2), param.tabsOfPanel2);
    // A suffix goes after the window id, as in tabs_2_3_selected for panel 2 of window 3.
    EXPECT_EQ(Global::panelTabsKey(2) + QStringLiteral("_selected"), param.tabsOfPanel2 + QStringLiteral("_selected"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowKeys,
    ::testing::Values(
        KeyCase { "MainWindow", 0, 0, QStringLiteral("selectedConnection"), QStringLiteral("tabs_2") },
        KeyCase { "MainWindowIgnoresItsClients", 0, 4, QStringLiteral("selectedConnection"), QStringLiteral("tabs_2") },
        // Each secondary window keeps its tabs and its selected connection
        // under its own window id: two windows never write over each other's
        // keys, whatever the server's client count (0 in every secondary
        // window).
        KeyCase { "SecondaryWindow3", 3, 0, QStringLiteral("selectedConnection_3"), QStringLiteral("tabs_2_3") },
        KeyCase { "SecondaryWindow1", 1, 0, QStringLiteral("selectedConnection_1"), QStringLiteral("tabs_2_1") },
        KeyCase { "SecondaryWithOwnServer", 2, 5, QStringLiteral("selectedConnection_2"), QStringLiteral("tabs_2_2") }),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    QString text;
    int major;
};

class OsMajorVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OsMajorVersion, TakesTheFirstVersionNumber)
{
    // The number must follow the capitalised word Version: "Version 14.4.1 (Build 23E224)" gives
    // 14. A kernel text that merely starts with a number gives 0, as do lower case and empty text.
    EXPECT_EQ(Global::majorVersionFromOsVersionText(GetParam().text), GetParam().major);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OsMajorVersion,
    ::testing::Values(VersionCase { "Sonoma", QStringLiteral("Version 14.4.1 (Build 23E224)"), 14 },
                      VersionCase { "Catalina", QStringLiteral("Version 10.15.7 (Build 19H2026)"), 10 },
                      VersionCase { "FirstMatchWins", QStringLiteral("Version 13.0 Version 15.1"), 13 },
                      VersionCase { "LinuxKernel", QStringLiteral("6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"), 0 },
                      VersionCase { "LowerCase", QStringLiteral("version 14.4"), 0 },
                      VersionCase { "NoNumber", QStringLiteral("Version x"), 0 },
                      VersionCase { "Empty", QString(), 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlobalTest, LinuxVersionTextNeverCountsAsAMacOSVersion)
{
    LinuxPlatform platform;
    // The platform is a local object, so the instance is set back to null before it is destroyed.
    Platform::setInstance(&platform);
    // Shows that the 0 below comes from parsing real text and not from an empty string.
    EXPECT_FALSE(platform.osVersionText().isEmpty());
    EXPECT_EQ(macOSMajorVersion(), 0);
    Platform::setInstance(nullptr);
}

TEST_F(GlobalTest, SessionIdIsFixedWhileRunIdChangesOnRequest)
{
    const QString session = Global::sessionId();
    const QString run = Global::rcloneRunId();
    EXPECT_EQ(session.size(), 8);
    EXPECT_EQ(run.size(), 8);
    EXPECT_NE(session, run);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(session).hasMatch());

    // Only the run id is renewed; the session id read earlier must still match afterwards.
    Global::newRcloneRunId();
    const QString next = Global::rcloneRunId();
    EXPECT_EQ(next.size(), 8);
    EXPECT_NE(next, run);
    EXPECT_EQ(Global::sessionId(), session);
}

TEST_F(GlobalTest, ReadinessFlagsAndPhaseTellListenersOfChangesOnly)
{
    EXPECT_FALSE(Global::rcloneReady().value());
    EXPECT_FALSE(Global::remotesLoaded().value());
    EXPECT_FALSE(Global::uiReady().value());
    EXPECT_FALSE(Global::appLocked().value());
    EXPECT_EQ(Global::startupPhase().value(), StartupPhase::starting);

    // The spies are attached after the initial values are read and count only the changes made
    // from here on.
    QSignalSpy ready(&Global::rcloneReady(), &ObservableNotifier::changed);
    QSignalSpy phase(&Global::startupPhase(), &ObservableNotifier::changed);
    Global::rcloneReady().set(true);
    // Setting the value it already has must not notify, so two calls give one signal.
    Global::rcloneReady().set(true);
    Global::startupPhase().set(StartupPhase::loadingRemotes);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(phase.count(), 1);
    EXPECT_TRUE(Global::rcloneReady().value());

    Global::resetForTests();
    EXPECT_FALSE(Global::rcloneReady().value());
    EXPECT_EQ(Global::startupPhase().value(), StartupPhase::starting);
}

TEST_F(GlobalTest, TempFolderIsMadeOnceInTheSystemTemporaryFolder)
{
    // Must exist before the first tempFolder call, because that call creates the folder and later
    // ones return the same path.
    test::TempEnvironment environment;
    const QString folder = Global::tempFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QDir(environment.tempDir()).absolutePath());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("cirro_desk")));
    // The name is longer than the bare prefix, so something follows it.
    EXPECT_GT(QFileInfo(folder).fileName().size(), QStringLiteral("cirro_desk").size());
    EXPECT_EQ(Global::tempFolder(), folder);
}

TEST_F(GlobalTest, StartTimeAndBrightnessStartAsDefaults)
{
    const QDateTime started = Global::appStartTime();
    // A second read gives the same moment, so the start time is stored and not taken from the
    // clock on each call.
    EXPECT_EQ(Global::appStartTime(), started);
    EXPECT_EQ(Global::brightness(), Brightness::light);
}

} // namespace
