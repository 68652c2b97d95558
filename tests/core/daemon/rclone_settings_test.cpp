/*
 * Checks how saved preference entries become one RcloneSettings value. Each test writes raw
 * entries through Preferences and then calls loadRcloneSettings, which has to come after the
 * writes it should see. The cases cover nothing saved, each value saved, logging switched off, and
 * entries that are empty or hold another type.
 */
#include "daemon/rclone_settings.h"

#include "base/preferences.h"
#include "settings/settings_state.h"

#include "support/temp_environment.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

class RcloneSettingsTest : public ::testing::Test {
protected:
    // Declared before preferences, whose initializer reads this root. Destruction runs the other
    // way, so preferences go first.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + QStringLiteral("/prefs.ini") };
};

TEST_F(RcloneSettingsTest, NothingSavedGivesTheDefaults)
{
    const RcloneSettings settings = loadRcloneSettings(preferences);
    // Compares the whole value, so a changed default in another field fails here too. Only the
    // global flags default to something non-empty.
    EXPECT_EQ(settings, (RcloneSettings { false, {}, {}, RcloneSettings::defaultGlobalFlags, {}, {}, {} }));
    // No word that turns certificate checks off, and the same default the
    // settings restore.
    EXPECT_EQ(RcloneSettings::defaultGlobalFlags, QStringLiteral("--s3-directory-markers"));
    EXPECT_EQ(RcloneSettings::defaultGlobalFlags, SettingsState().rcloneGlobalFlags());
}

TEST_F(RcloneSettingsTest, EverySavedValueIsRead)
{
    preferences.setBool(QStringLiteral("tovir.rcloneLogEnabled"), true);
    preferences.setString(QStringLiteral("tovir.rcloneLogFolder"), QStringLiteral("/var/log/x"));
    preferences.setString(QStringLiteral("tovir.rcloneLogFileName"), QStringLiteral("r.log"));
    preferences.setString(QStringLiteral("tovir.rcloneLogLevel"), QStringLiteral("DEBUG"));
    preferences.setString(QStringLiteral("tovir.rcloneGlobalFlags"), QStringLiteral("--a;--b"));
    preferences.setString(QStringLiteral("tovir.rcloneConfigLocation"), QStringLiteral("/c/rclone.conf"));
    preferences.setString(QStringLiteral("tovir.rcloneLocation"), QStringLiteral("/opt/rclone"));
    preferences.setString(QStringLiteral("tovir.rcloneCacheDir"), QStringLiteral("/cache"));
    // Folder and file name are separate entries but come back joined: "/var/log/x" and "r.log"
    // give "/var/log/x/r.log".
    EXPECT_EQ(loadRcloneSettings(preferences),
              (RcloneSettings { true, QStringLiteral("/var/log/x/r.log"), QStringLiteral("DEBUG"), QStringLiteral("--a;--b"),
                                QStringLiteral("/c/rclone.conf"), QStringLiteral("/opt/rclone"), QStringLiteral("/cache") }));
}

TEST_F(RcloneSettingsTest, EmptyLogFolderMeansDocumentsAndLoggingOffDropsTheLevel)
{
    preferences.setBool(QStringLiteral("tovir.rcloneLogEnabled"), true);
    preferences.setString(QStringLiteral("tovir.rcloneLogFolder"), QString());
    // No file name was saved either, so the path ends in rclone.log.
    EXPECT_EQ(loadRcloneSettings(preferences).logFilePath, environment.home() + QStringLiteral("/Documents/rclone.log"));

    // The log folder is still saved as empty, yet with logging off the Documents path is not
    // filled in.
    preferences.setBool(QStringLiteral("tovir.rcloneLogEnabled"), false);
    preferences.setString(QStringLiteral("tovir.rcloneLogLevel"), QStringLiteral("DEBUG"));
    const RcloneSettings off = loadRcloneSettings(preferences);
    EXPECT_TRUE(off.logFilePath.isEmpty());
    EXPECT_TRUE(off.logLevel.isEmpty());
}

TEST_F(RcloneSettingsTest, SavedEmptyFlagsStayEmptyAndAnEntryOfAnotherTypeTakesTheDefault)
{
    // An entry saved as empty differs from a missing one, which would give the default flags.
    preferences.setString(QStringLiteral("tovir.rcloneGlobalFlags"), QString());
    preferences.setString(QStringLiteral("tovir.rcloneLogEnabled"), QStringLiteral("maybe"));
    preferences.setBool(QStringLiteral("tovir.rcloneLocation"), true);
    const RcloneSettings settings = loadRcloneSettings(preferences);
    // QString treats null and empty as equal, so either passes.
    EXPECT_EQ(settings.globalFlags, QString());
    EXPECT_FALSE(settings.logEnabled);
    EXPECT_EQ(settings.rcloneLocation, QString());
}

} // namespace
