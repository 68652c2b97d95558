// The row the mount editor writes (its two option blocks), how it is saved
// against a real job database, the other mounts' cache reservation and the
// mount driver rules.
#include "mounts/media_cache_size.h"
#include "mounts/mount_config.h"
#include "mounts/mount_form_storage.h"
#include "platform/mount_driver.h"

#include "../db/db_test_support.h"
#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;

namespace {

// Builds the inputs that the row and save tests start from; a test changes single fields
// afterwards. The blanks around remotePath, cacheDir and customFlags let the row test tell texts
// that are trimmed from the one that is kept as typed. formForSave is not filled here.
MountConfigInputs mountConfigTestInputs(bool windowsHost)
{
    MountConfigInputs inputs;
    inputs.connectionKey = s("embedded_(linux)");
    inputs.remoteName = s("mem");
    inputs.remotePath = s("/films ");
    inputs.mountPoint = s("/mnt/films");
    inputs.mountType = s("mount");
    inputs.allowOther = true;
    inputs.windowsHost = windowsHost;
    inputs.cacheDir = s("  /tmp/cache ");
    inputs.customFlags = s(" --vfs-read-ahead 64M ");
    inputs.autoMount = true;
    inputs.defaultCacheMode = s("full");
    return inputs;
}

TEST(MountConfigTest, TheRowCarriesTheFormAndBothBlocksInTheirOrder)
{
    // The host flag is the only input that differs between the cases, so it alone turns
    // AllowNonEmpty on or off. The choice must show up twice: as 1 or 0 in the column and as true
    // or false in the mount block.
    struct Case {
        bool windowsHost;
        qint64 allowNonEmpty;
        QString mountBlock;
    } cases[] = {
        { false, 1, s(R"({"AllowOther":true,"VolumeName":"","NetworkMode":false,"AllowNonEmpty":true})") },
        { true, 0, s(R"({"AllowOther":true,"VolumeName":"","NetworkMode":false,"AllowNonEmpty":false})") },
    };
    for (const Case& c : cases) {
        MountConfigInputs inputs = mountConfigTestInputs(c.windowsHost);
        // Cache size, age and folder cache time left empty: rclone's defaults.
        MountFormValues form = MountFormValues::newMount();
        // Assigning a new map throws away the values newMount() put in, so only these four are
        // left. The blank cache size is dropped by formValuesForSave below and then counts as not
        // set.
        form.values = MountValueMap { { s("vfs-cache-mode"), s("full") },
                                      { s("read-only"), s("true") },
                                      { s("dir-perms"), s("755") },
                                      { s("vfs-cache-max-size"), s("  ") } };
        inputs.formForSave = formValuesForSave(form, false, true);
        const Mount row = createMountConfig(inputs);
        EXPECT_EQ(*row.allowNonEmpty, c.allowNonEmpty);
        EXPECT_EQ(*row.mountOptJson, c.mountBlock);
        // The blocks are compared as text, so key order matters too. Times are nanoseconds:
        // 300000000000 is 5 minutes, 3600000000000 is 1 hour. Permissions are octal texts turned
        // into numbers: "755" is 7*64 + 5*8 + 5 = 493, and the unset file permissions default to
        // 666, which is 438. A size of -1 means no limit.
        EXPECT_EQ(*row.vfsOptJson,
                  s(R"({"ReadOnly":true,"DirCacheTime":300000000000,"CacheMode":"full","CacheMaxAge":3600000000000,)"
                    R"("CacheMaxSize":-1,"DirPerms":493,"FilePerms":438})"));
        EXPECT_EQ(*row.remotePath, s("/films ")); // as typed
        EXPECT_EQ(*row.cacheDir, s("/tmp/cache"));
        EXPECT_EQ(*row.customFlags, s("--vfs-read-ahead 64M"));
        EXPECT_EQ(*row.status, Mount::kConfigured);
        EXPECT_EQ(*row.lastError, QString());
        // A built row has no id and no error time yet; the insert gives the id.
        EXPECT_FALSE(row.id.hasValue());
        EXPECT_FALSE(row.lastErrorAt.hasValue());
        EXPECT_EQ(*row.autoMount, 1);
        EXPECT_EQ(*row.openFileManagerAfterMount, 0);
    }
}

TEST(MountConfigTest, TheCacheModeFallsBackToTheDaemonsAndOddColumnsToRclonesDefaults)
{
    // Filled by hand instead of through createMountConfig, so that the columns can hold texts the
    // form would have converted or refused.
    Mount row;
    row.vfsCacheMode = QString();
    row.vfsDirCacheTime = s("5m");
    row.vfsCacheMaxSize = s("1073741824");
    row.vfsFilePerms = s("0640");
    row.vfsDirPerms = s("9x");
    // The empty cache mode gives way to the second argument. "5m" is read as a duration although
    // the column normally holds nanoseconds, "0640" is 6*64 + 4*8 = 416, and "9x" is not octal, so
    // it becomes 777, which is 511. The age was never set and takes 1 hour.
    EXPECT_EQ(vfsBlockJson(row, s("minimal")),
              s(R"({"ReadOnly":false,"DirCacheTime":300000000000,"CacheMode":"minimal","CacheMaxAge":3600000000000,)"
                R"("CacheMaxSize":1073741824,"DirPerms":511,"FilePerms":416})"));
}

class MountConfigSaveTest : public JobDatabaseTest { };

TEST_F(MountConfigSaveTest, ANewMountInsertsOnceAndAMatchingSavedRowTakesTheNewOptions)
{
    // Decides which rcloneInfo values count as the current connection. A row without a key
    // compares unequal to the text and so never matches.
    const auto belongs = [](const std::optional<QString>& key) { return key == s("embedded_(linux)"); };
    QStringList events;
    const auto usage = [&events](const QString& event) { events.append(event); };

    Mount saved = createMountConfig(mountConfigTestInputs(false));
    // Gives the stored row a state that a freshly built row lacks, so a save that overwrites
    // status or error would be noticed.
    saved.status = Mount::kError;
    saved.lastError = s("boom");
    saved.lastErrorAt = s("2026-01-02T03:04:05");
    const qint64 id = awaitTask(Mount::insert(saved));
    ASSERT_GT(id, 0);
    // A row of another connection at the same place is not the same mount.
    Mount elsewhere = saved;
    // Differs from the first row in the connection key alone, so only `belongs` can keep the two
    // apart.
    elsewhere.rcloneInfo = s("http://10.0.0.2:5572_(linux)");
    const qint64 otherId = awaitTask(Mount::insert(elsewhere));

    MountConfigInputs changed = mountConfigTestInputs(false);
    changed.autoMount = false;
    changed.customFlags = s("--vfs-read-ahead 128M");
    // With no loaded row passed in, the save first looks for a stored row of this connection at
    // the same place. It finds the first one and updates it, so rowId is set while insertedId
    // stays empty.
    const MountSaveResult same = awaitTask(saveMountConfig(createMountConfig(changed), std::nullopt, belongs, usage));
    EXPECT_TRUE(same.saved);
    EXPECT_FALSE(same.insertedId.has_value());
    EXPECT_EQ(same.rowId, std::optional<qint64>(id));
    const QList<Mount> rows = awaitTask(Mount::getAll());
    ASSERT_EQ(rows.size(), 2);
    const Mount updated = *awaitTask(Mount::getMount(id));
    EXPECT_EQ(*updated.customFlags, s("--vfs-read-ahead 128M"));
    EXPECT_EQ(*updated.autoMount, 0);
    // The built row came in as configured and without an error, yet the stored status, error and
    // time survive: an update takes the options from the new row and these three from the old one.
    EXPECT_EQ(*updated.status, Mount::kError);
    EXPECT_EQ(*updated.lastError, s("boom"));
    EXPECT_EQ(*updated.lastErrorAt, s("2026-01-02T03:04:05"));
    EXPECT_EQ(*awaitTask(Mount::getMount(otherId))->customFlags, s("--vfs-read-ahead 64M"));

    MountConfigInputs fresh = mountConfigTestInputs(false);
    fresh.mountPoint = s("/mnt/other");
    const MountSaveResult inserted = awaitTask(saveMountConfig(createMountConfig(fresh), std::nullopt, belongs, usage));
    // Must stop the test when it fails, because the id is dereferenced below.
    ASSERT_TRUE(inserted.insertedId);
    EXPECT_EQ(inserted.rowId, inserted.insertedId);
    EXPECT_EQ(*awaitTask(Mount::getMount(*inserted.insertedId))->mountPoint, s("/mnt/other"));
    // The event depends on whether a loaded row was passed, not on what happened in the table: the
    // first save updated a row and the second inserted one, and both report the same event.
    EXPECT_EQ(events, (QStringList { s("click_save_mount_config"), s("click_save_mount_config") }));
}

TEST_F(MountConfigSaveTest, EditingKeepsIdStatusAndErrorAndARowWithoutIdFails)
{
    const auto belongs = [](const std::optional<QString>&) { return true; };
    QStringList events;
    const auto usage = [&events](const QString& event) { events.append(event); };
    Mount saved = createMountConfig(mountConfigTestInputs(false));
    saved.status = Mount::kMounted;
    saved.lastError = s("old");
    saved.lastErrorAt = s("2026-01-02T03:04:05");
    const qint64 id = awaitTask(Mount::insert(saved));
    // Read back from the table because the update finds its row by id, which the row built from
    // the inputs does not have.
    const Mount loaded = *awaitTask(Mount::getMount(id));

    MountConfigInputs changed = mountConfigTestInputs(false);
    changed.mountPoint = s("/mnt/moved");
    // The mount point has changed, so a search by place would find nothing and insert a second
    // row. The id of the loaded row is what leads to the update.
    const MountSaveResult result = awaitTask(saveMountConfig(createMountConfig(changed), loaded, belongs, usage));
    EXPECT_TRUE(result.saved);
    EXPECT_FALSE(result.insertedId);
    const Mount stored = *awaitTask(Mount::getMount(id));
    EXPECT_EQ(*stored.mountPoint, s("/mnt/moved"));
    EXPECT_EQ(*stored.status, Mount::kMounted);
    EXPECT_EQ(*stored.lastError, s("old"));
    EXPECT_EQ(*stored.lastErrorAt, s("2026-01-02T03:04:05"));
    EXPECT_EQ(events, QStringList { s("click_update_mount_config") });

    // An empty Mount is still a loaded row, so this asks for an update and must not turn into an
    // insert. The error comes back inside the result, and the table keeps its single row.
    const MountSaveResult failed = awaitTask(saveMountConfig(createMountConfig(changed), Mount {}, belongs, usage));
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(failed.failure, MountSaveFailure::raised);
    EXPECT_EQ(failed.failureText, s("Cannot update mount with null ID."));
    EXPECT_EQ(awaitTask(Mount::getAll()).size(), 1);
}

TEST(MediaCacheReservationTest, OnlyPositiveWholeLimitsOfTheOtherRowsCount)
{
    // Sets just the two fields the sum looks at; without a size the column stays null.
    const auto row = [](qint64 id, std::optional<QString> size) {
        Mount mount;
        mount.id = id;
        if (size)
            mount.vfsCacheMaxSize = *size;
        return mount;
    };
    // Only rows 1 and 6 count: 1000 + 24 = 1024, the latter after trimming. No limit (-1), zero, a
    // size with a unit and a null column each add nothing.
    const QList<Mount> rows { row(1, s("1000")), row(2, s("-1")), row(3, s("0")), row(4, s("1G")),
                              row(5, std::nullopt), row(6, s(" 24 ")) };
    EXPECT_EQ(reservedMediaCacheBytes(rows, std::nullopt), 1024);
    // The row being edited is left out by its id, so its own old limit does not reduce what it may
    // use: 1024 - 1000 = 24.
    EXPECT_EQ(reservedMediaCacheBytes(rows, 1), 24);
}

TEST(MountDriverRulesTest, EachHostLooksForItsOwnDriver)
{
    struct Case {
        const char* name;
        QString host;
        // Empty when the folder cannot be listed, which is not the same as a listing without a
        // match.
        std::optional<QStringList> usrLocalLib;
        bool fuseTFolder;
        bool winFspKey;
        bool installed;
    } cases[] = {
        { "macFUSE library", s("macos"), QStringList { s("/usr/local/lib/libosxfuse.2.dylib") }, false, false, true },
        { "FUSE-T folder only", s("macos"), QStringList { s("/usr/local/lib/libz.dylib") }, true, false, true },
        { "osxfuse not a dylib", s("macos"), QStringList { s("/usr/local/lib/libosxfuse.la") }, false, false, false },
        { "no /usr/local/lib", s("macos"), std::nullopt, true, false, false },
        { "WinFsp key", s("windows"), std::nullopt, false, true, true },
        { "no WinFsp key", s("windows"), QStringList { s("/usr/local/lib/libosxfuse.dylib") }, true, false, false },
        { "unknown host", s("freebsd"), QStringList { s("/usr/local/lib/libosxfuse.dylib") }, true, true, false },
    };
    for (const Case& c : cases) {
        // Collects every path and key the rules ask for, in order, so a case can also check where
        // they did not look.
        QStringList asked;
        MountDriverProbes probes;
        probes.listFolder = [&](const QString& folder) {
            asked.append(folder);
            return c.usrLocalLib;
        };
        probes.folderExists = [&](const QString& folder) {
            asked.append(folder);
            // Answers yes for this exact path only, so the case passes just when the rules ask for
            // the right folder. The registry probe below works the same way.
            return c.fuseTFolder && folder == s("/Library/Application Support/fuse-t");
        };
        probes.localMachineKeyReadable = [&](const QString& key) {
            asked.append(key);
            return c.winFspKey && key == s("SYSTEM\\CurrentControlSet\\Services\\WinFsp.Launcher");
        };
        EXPECT_EQ(isMountDriverInstalled(c.host, probes), c.installed) << c.name;
        if (!c.usrLocalLib && c.host == s("macos")) {
            // The case says the FUSE-T folder exists, yet a failed listing already settles the
            // answer.
            EXPECT_EQ(asked, QStringList { s("/usr/local/lib") }) << c.name; // no look for FUSE-T
        }
    }
    // A Linux host counts as installed without a look.
    MountDriverProbes none;
    // No probe is set here, so the answer can only come from the host name.
    EXPECT_TRUE(isMountDriverInstalled(s("linux"), none));
    EXPECT_EQ(mountDriverDownloadUrl(true).host(), s("github.com"));
}

} // namespace
