// The snapshot of the daemon settings that the Embedded Rclone page starts
// from: which changes count, and putting it back.
#include "core/settings/settings_fixture.h"

#include "settings/rclone_settings_snapshot.h"
#include "settings/settings_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Empties the snapshot after each test. It is reached through static members, so one left behind
// would still count as taken when the next test starts.
class RcloneSnapshotTest : public SettingsFixture {
protected:
    void TearDown() override
    {
        RcloneSettingsSnapshot::clear();
        SettingsFixture::TearDown();
    }
};

struct SnapshotChange {
    const char* what;
    std::function<void(SettingsController&)> change;
};

// One change per daemon setting, each away from the value the snapshot took.
QList<SnapshotChange> snapshotChanges()
{
    // Every value must differ from what the controller holds when the snapshot is taken, or
    // checkSettingsChanged would stay false for that row. That is why the password here is pw-2
    // while the test starts from pw-1. The DNS update returns a task and is waited for, so that it
    // has finished before the check.
    return {
        { "rclone location", [](SettingsController& c) { c.updateLocalRcloneLocation(QStringLiteral("/opt/rclone")); } },
        { "config location", [](SettingsController& c) { c.updateLocalRcloneConfigLocation(QStringLiteral("/x/rclone.conf")); } },
        { "download folder", [](SettingsController& c) { c.updateDefaultDownloadFolder(QStringLiteral("/down")); } },
        { "upload folder", [](SettingsController& c) { c.updateDefaultUploadFolder(QStringLiteral("/up")); } },
        { "global flags", [](SettingsController& c) { c.updateRcloneGlobalFlags(QStringLiteral("--fast-list")); } },
        { "cache folder", [](SettingsController& c) { c.updateRcloneCacheDir(QStringLiteral("/cache")); } },
        { "config password", [](SettingsController& c) { c.updateRcloneConfigPassword(QStringLiteral("pw-2")); } },
        { "logging", [](SettingsController& c) { c.updateRcloneLogEnabled(true); } },
        { "log folder", [](SettingsController& c) { c.updateRcloneLogFolder(QStringLiteral("/logs")); } },
        { "log file name", [](SettingsController& c) { c.updateRcloneLogFileName(QStringLiteral("r.log")); } },
        { "log level", [](SettingsController& c) { c.updateRcloneLogLevel(RcloneLogLevel::debug); } },
        { "compatible DNS", [](SettingsController& c) { QCoro::waitFor(c.updateCompatDnsMode(true)); } },
    };
}

TEST_F(RcloneSnapshotTest, EveryDaemonSettingCountsAndDiscardPutsAllTwelveBack)
{
    auto controller = loadedController();
    // The password and the log folder start away from their defaults, so a restore that merely
    // reset them would not match the first state.
    controller->updateRcloneConfigPassword(QStringLiteral("pw-1"));
    controller->updateRcloneLogFolder(QStringLiteral("/first-logs"));
    // This is a copy, so it keeps the starting values while the controller moves on.
    const SettingsState first = controller->state();
    RcloneSettingsSnapshot::take(first);
    EXPECT_FALSE(checkSettingsChanged(controller->state()));

    for (const SnapshotChange& c : snapshotChanges()) {
        SCOPED_TRACE(c.what);
        c.change(*controller);
        EXPECT_TRUE(checkSettingsChanged(controller->state()));
        // Restoring inside the loop brings every row back to the first state, so each change is
        // detected on its own and not because of an earlier one. Comparing the whole state also
        // shows that the restore touches no other setting.
        restoreSettingsForRclone(*controller);
        EXPECT_EQ(controller->state(), first);
        EXPECT_FALSE(checkSettingsChanged(controller->state()));
    }

    // All at once, then back: the stores hold the first values again,
    // the password in the encrypted store only.
    for (const SnapshotChange& c : snapshotChanges())
        c.change(*controller);
    restoreSettingsForRclone(*controller);
    // A new controller reads its state from the stores, so this shows that the restore was written
    // and not just held in memory.
    EXPECT_EQ(loadedController()->state(), first);
    EXPECT_EQ(securePreferences->getString(QStringLiteral("tovir.rcloneConfigPassword")), QStringLiteral("pw-1"));
    EXPECT_FALSE(preferences->containsKey(QStringLiteral("tovir.rcloneConfigPassword")));
}

TEST_F(RcloneSnapshotTest, AValueSetAwayAndBackOrAMissingDnsValueIsNoChange)
{
    auto controller = loadedController();
    RcloneSettingsSnapshot::take(controller->state());
    controller->updateRcloneGlobalFlags(QStringLiteral("--fast-list"));
    // Writes the flags back from the snapshot itself. The check compares values and does not
    // remember that an update took place.
    controller->updateRcloneGlobalFlags(RcloneSettingsSnapshot::current().rcloneGlobalFlags.value());
    EXPECT_FALSE(checkSettingsChanged(controller->state()));

    // A snapshot without the compatible-DNS value ignores that mode only.
    RcloneSettingsSnapshot::current().compatDnsMode.reset();
    // With the DNS value gone from the snapshot, turning the mode on is no change, and the restore
    // has nothing to put back, so the mode stays on. The cache folder is still compared and does
    // count.
    QCoro::waitFor(controller->updateCompatDnsMode(true));
    EXPECT_FALSE(checkSettingsChanged(controller->state()));
    restoreSettingsForRclone(*controller);
    EXPECT_TRUE(controller->state().compatDnsMode());
    controller->updateRcloneCacheDir(QStringLiteral("/cache"));
    EXPECT_TRUE(checkSettingsChanged(controller->state()));
}

TEST_F(RcloneSnapshotTest, RestoringValuesInForcePublishesNothingAndClearingEmptiesTheSnapshot)
{
    auto controller = loadedController();
    RcloneSettingsSnapshot::take(controller->state());
    // Set by hand so that the check after clear() can show the flag being reset.
    RcloneSettingsSnapshot::rcloneSettingsChanged = true;
    QSignalSpy published(controller.get(), &SettingsController::changed);

    restoreSettingsForRclone(*controller);
    // The controller already holds every snapshot value, so the restore must not emit the signal
    // even once.
    EXPECT_EQ(published.count(), 0);

    RcloneSettingsSnapshot::clear();
    EXPECT_FALSE(RcloneSettingsSnapshot::rcloneSettingsChanged);
    EXPECT_FALSE(RcloneSettingsSnapshot::current().isTaken());
    EXPECT_FALSE(RcloneSettingsSnapshot::current().compatDnsMode);
    // Without a snapshot nothing is a change and nothing is restored.
    controller->updateRcloneCacheDir(QStringLiteral("/cache"));
    // The cache folder has just moved to /cache, yet without a taken snapshot there is nothing to
    // compare it with. The restore must then leave /cache in place instead of writing empty values
    // over it.
    EXPECT_FALSE(checkSettingsChanged(controller->state()));
    restoreSettingsForRclone(*controller);
    EXPECT_EQ(controller->state().rcloneCacheDir(), QStringLiteral("/cache"));
}

} // namespace
