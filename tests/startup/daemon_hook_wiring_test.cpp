// What the rest of the application reads of the embedded daemon, through the
// production wiring: the global-flag words its rclone took, its
// compatible-DNS mode, and the name of the rclone kept beside the
// application.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "base/global.h"
#include "base/preferences.h"
#include "connections/compat_dns.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_executable.h"
#include "rc/api_core_command.h"
#include "rc/connection_info.h"
#include "settings/settings_state.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>

#include <csignal>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Runs the production wiring against a daemon it really starts, then against a plain file that
// stands in for rclone, and reads the results through the classes that use them. Control goes from
// the wiring to a few replaced hooks, then to the awaited service call, and last to the checks.
// The hooks are static members shared by the process, so replacements must come after
// installServiceWiring() to be the ones in force.
TEST(DaemonHookWiringTest, CommandsAndHintsFollowTheDaemonThisProcessStarted)
{
    TempEnvironment env;
    const QString configPath = env.root() + QStringLiteral("/rclone.conf");
    QFile config(configPath);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[mem]\ntype = memory\n");
    config.close();
    AppServices services;
    QMainWindow window;
    installServiceWiring(&window, nullptr);
    const DaemonCredential credential { randomToken(12), randomToken(24) };
    // Captured by value because the static hook can outlive this test's local variables.
    EmbeddedRcloneManager::credential = [credential] { return credential; };
    EmbeddedRcloneManager::readSavedInternalConnection = [] { return std::optional<ConnectionInfo>(); };
    EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
    EmbeddedRcloneManager::stopConfigWatcher = [] {};
    EmbeddedRcloneManager::configPassword = [] { return std::optional<QString>(); };
    // Fixed at true, so the false results before the start and after the kill must come from the
    // daemon not running, not from this setting.
    EmbeddedRcloneManager::compatDnsMode = [] { return true; };
    EmbeddedRcloneManager::updateLocalRcloneConfigLocation = [](const QString&) {};
    const int savedBasePort = EmbeddedRcloneManager::basePort;
    EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
    Global::setWindowId(0);

    EXPECT_TRUE(API::CoreCommandHooks::daemonGlobalFlagWords().isEmpty());
    EXPECT_FALSE(CompatDns::daemonUsesCompatDns());

    // Two flags separated by a semicolon go in, one of them unknown. The start must still succeed,
    // and only "--checksum" may remain in the words read back below.
    const RcloneStartResponse response = awaitTask(services.daemon().start(
        env.makeDir(QStringLiteral("cache")), configPath, QStringLiteral("--checksum;--no-such-flag"), QString(),
        QString()));
    // Read while the daemon runs, because the check after kill() needs the id.
    const std::optional<qint64> pid = services.daemon().daemonPid();
    ASSERT_TRUE(response.success) << response.message.toStdString();
    // Commands run outside the daemon get what it took; the hint for a
    // failed ".local" lookup knows its resolver mode.
    EXPECT_EQ(API::CoreCommandHooks::daemonGlobalFlagWords(), QStringList { QStringLiteral("--checksum") });
    EXPECT_TRUE(CompatDns::daemonUsesCompatDns());

    awaitTask(services.daemon().kill());
    EXPECT_FALSE(CompatDns::daemonUsesCompatDns());
    // Fallback so that no daemon process outlives the test; an empty pid is tested first and never
    // dereferenced.
    if (pid && processAlive(*pid))
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
    EmbeddedRcloneManager::basePort = savedBasePort;
}

TEST(DaemonHookWiringTest, TheSettingsMigrationLooksForTheRcloneTheExecutableSearchFinds)
{
    TempEnvironment env;
    AppServices services;
    QMainWindow window;
    installServiceWiring(&window, nullptr);

    const QString appFolder = env.makeDir(QStringLiteral("app"));
    // Asking the settings side for the name and then creating the file under it makes the search
    // below prove that both sides agree on it.
    const QString name = awaitTask(SettingsState::rcloneExecutableName());
    ASSERT_FALSE(name.isEmpty());
    QFile bundled(QDir(appFolder).filePath(name));
    ASSERT_TRUE(bundled.open(QIODevice::WriteOnly));
    bundled.close();
    // The search and the migration each have their own folder hook, so both must point at the same
    // folder.
    SettingsState::applicationFolder = [appFolder] { return appFolder; };
    EmbeddedRcloneManager::applicationFolder = [appFolder] { return appFolder; };

    // The search takes the rclone beside the application ...
    EXPECT_EQ(awaitTask(EmbeddedRcloneManager::getRcloneExecutablePath(QString())), QDir(appFolder).filePath(name));
    // ... and the migration forgets a saved path elsewhere because of it.
    Preferences preferences(env.root() + QStringLiteral("/prefs/preferences.ini"));
    preferences.setString(QStringLiteral("tovir.rcloneLocation"), QStringLiteral("/opt/elsewhere/rclone"));
    awaitTask(SettingsState::migrateStaleRclonePath(preferences));
    EXPECT_FALSE(preferences.containsKey(QStringLiteral("tovir.rcloneLocation")));
}

} // namespace
