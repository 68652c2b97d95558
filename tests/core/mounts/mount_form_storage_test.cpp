// Validation, storage in the mounts table, engine values, custom-flag readers
// and warnings of the mount editor's option values.
#include "mounts/mount_form_hints.h"
#include "rc/api_mount.h"
#include "mounts/mount_form_storage.h"

#include "mounts/mount.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "l10n/app_localizations_en.h"
#include "rc/rclone_values.h"

#include "../db/db_test_support.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QSqlDatabase>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// Looks up the table entry for a flag, which must exist. The check is an EXPECT because the ASSERT
// macros return without a value and so cannot be used in a function that returns one.
const MountOptionSpec& spec(const char* flag)
{
    const MountOptionSpec* entry = mountOptionByFlag(QString::fromLatin1(flag));
    EXPECT_NE(entry, nullptr) << flag;
    return *entry;
}

TEST(MountFormValidation, ChecksEachValueByItsKind)
{
    struct Case {
        const char* flag;
        std::optional<QString> value;
        bool valid;
    };
    // Blank text counts as not set, which only an optional value may be. A duration needs a unit,
    // so "5" fails while "1h30m" passes; "off" is allowed for durations and sizes. Permissions are
    // three octal digits with an optional leading zero: "77" is too short and "0788" has an 8.
    // Modes and truth values must match in lower case, though a mode may have blanks around it.
    const Case cases[] = {
        { "dir-cache-time", std::nullopt, false }, // required
        { "dir-cache-time", s("  "), false },
        { "poll-interval", std::nullopt, true }, // optional
        { "poll-interval", s(""), true },
        { "dir-cache-time", s("1h30m"), true },
        { "dir-cache-time", s("off"), true },
        { "dir-cache-time", s("5x"), false },
        { "dir-cache-time", s("5"), false },
        { "vfs-cache-max-size", s("1.5G"), true },
        { "vfs-cache-max-size", s("off"), true },
        { "vfs-cache-max-size", s("10 GB"), false },
        { "vfs-cache-mode", s("Full"), false },
        { "vfs-cache-mode", s(" full "), true },
        { "vfs-cache-mode", s("minimal"), true },
        { "file-perms", s("0755"), true },
        { "file-perms", s("644"), true },
        { "file-perms", s("9"), false },
        { "file-perms", s("77"), false },
        { "file-perms", s("0788"), false },
        { "uid", s("-1"), true },
        { "uid", s("1.5"), false },
        { "read-only", s("TRUE"), false },
        { "read-only", s("false"), true },
        { "vfs-metadata-extension", s("anything at all"), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mountOptionValueValid(spec(c.flag), c.value), c.valid)
            << c.flag << " " << c.value.value_or(s("<none>")).toStdString();

    MountFormValues form = MountFormValues::newMount();
    EXPECT_TRUE(mountFormCanSave(form, hiddenMountFlags(s("linux"))));
    setFormValue(form, s("uid"), s("abc"));
    // A hidden option is not checked, since the user could not correct it: uid is hidden on
    // Windows, so "abc" does not block saving there, while macOS shows the field and refuses.
    EXPECT_TRUE(mountFormCanSave(form, hiddenMountFlags(s("windows"))));
    EXPECT_FALSE(mountFormCanSave(form, hiddenMountFlags(s("macos"))));
    setFormValue(form, s("uid"), s(""));
    // Removes a required value altogether, which blocks saving just as a wrong one does.
    form.values.remove(s("read-only"));
    EXPECT_FALSE(mountFormCanSave(form, {}));
    setFormValue(form, s("read-only"), s("true"));
    setFormValue(form, s("volname"), s("")); // not checked
    // Flags outside the option table are ignored by the check, so an entry left over from
    // elsewhere cannot make a mount impossible to save.
    form.values.set(s("not-an-option"), s("??"));
    EXPECT_TRUE(mountFormCanSave(form, {}));

    EXPECT_EQ(hiddenMountFlags(s("windows")), QStringList({ s("link-perms"), s("umask"), s("uid"), s("gid") }));
    EXPECT_EQ(hiddenMountFlags(s("macos")), QStringList());
    EXPECT_EQ(hiddenMountFlags(s("linux")), QStringList({ s("volname") }));
}

class MountFormStorageTest : public JobDatabaseTest {
protected:
    // Converts a form into columns, inserts the row and reads it again, so the tests see what the
    // database holds and not what was in memory. A row that cannot be found is reported and
    // replaced by an empty one.
    static Mount roundTrip(const MountFormValues& form)
    {
        Mount mount;
        mount.rcloneInfo = s("embedded_(linux)");
        mount.remoteName = s("mem");
        mount.remotePath = s("");
        mount.mountPoint = s("/mnt/x");
        applyFormValuesToMount(form, mount);
        const qint64 id = awaitTask(Mount::insert(mount));
        EXPECT_GT(id, 0);
        const std::optional<Mount> stored = awaitTask(Mount::getMount(id));
        EXPECT_TRUE(stored);
        return stored.value_or(Mount());
    }

    // Writes a raw value past the form's conversion, to create rows the editor would not produce.
    // The column name is put into the statement as text because SQL placeholders stand for values
    // only, so it must be a fixed name; value and id are bound.
    static void setColumn(qint64 id, const QString& column, const QVariant& value)
    {
        auto db = awaitTask(JobDatabase::database());
        // Copies what it needs, so the work does not depend on this function's variables when the
        // database runs it.
        auto work = [id, column, value](QSqlDatabase& c) {
            sql::execute(c, s("UPDATE mounts SET %1 = ? WHERE id = ?").arg(column), { value, id });
        };
        awaitTask(db->run(std::move(work)));
    }
};

TEST_F(MountFormStorageTest, ColumnsAreConvertedAndReadBackInRclonesShortestForm)
{
    MountFormValues form = MountFormValues::newMount();
    setFormValue(form, s("vfs-cache-max-size"), s("1536M"));
    setFormValue(form, s("vfs-cache-max-age"), s("90m"));
    setFormValue(form, s("dir-cache-time"), s("off"));
    setFormValue(form, s("file-perms"), s(" 0644 "));
    setFormValue(form, s("vfs-read-ahead"), s("2G"));
    setFormValue(form, s("attr-timeout"), s("1h"));
    setFormValue(form, s("no-seek"), s("true"));
    setFormValue(form, s("volname"), s("Films"));
    form.refreshIntervalSec = 300;

    const Mount stored = roundTrip(form);
    // Sizes are stored as bytes and durations as nanoseconds: 1536 * 1048576 = 1610612736, and 90
    // minutes are 5400 seconds. "off" for a duration becomes the largest 64-bit number.
    EXPECT_EQ(*stored.vfsCacheMaxSize, s("1610612736"));
    EXPECT_EQ(*stored.vfsCacheMaxAge, s("5400000000000"));
    EXPECT_EQ(*stored.vfsDirCacheTime, s("9223372036854775807"));
    EXPECT_EQ(*stored.vfsCacheMode, s("writes"));
    EXPECT_EQ(*stored.readOnly, 0);
    // Permissions are trimmed but stay text and keep their leading zero. The directory permissions
    // were not changed and show the default of a new mount.
    EXPECT_EQ(*stored.vfsFilePerms, s("0644"));
    EXPECT_EQ(*stored.vfsDirPerms, s("777"));
    EXPECT_EQ(*stored.volumeName, s("Films"));
    // The other values in the order they were set, as typed.
    EXPECT_EQ(*stored.vfsFlags, s(R"({"vfs-read-ahead":"2G","attr-timeout":"1h","no-seek":"true"})"));
    EXPECT_EQ(*stored.mountKind, s("general"));
    EXPECT_EQ(*stored.refreshIntervalSec, 300);
    EXPECT_TRUE(stored.presetJson.isNull()); // a general mount never stores a preset

    const MountFormValues back = formValuesFromMount(stored);
    // Values with a column of their own come first in a fixed order, then those from vfsFlags in
    // their stored order, and the volume name last. The order in which the form was filled is
    // therefore not kept for the columns.
    EXPECT_EQ(back.values.keys(),
              QStringList({ s("vfs-cache-mode"), s("vfs-cache-max-size"), s("vfs-cache-max-age"), s("dir-cache-time"),
                            s("read-only"), s("file-perms"), s("dir-perms"), s("vfs-read-ahead"), s("attr-timeout"),
                            s("no-seek"), s("volname") }));
    // The text uses one unit that leaves a whole number. 1610612736 bytes are 1.5 G, so M is used
    // and gives 1536M; 90 minutes are no whole hours, so the age reads 90m and not 1h30m.
    EXPECT_EQ(back.values.value(s("vfs-cache-max-size")), s("1536M"));
    EXPECT_EQ(back.values.value(s("vfs-cache-max-age")), s("90m"));
    EXPECT_EQ(back.values.value(s("dir-cache-time")), s("off"));
    EXPECT_EQ(back.values.value(s("file-perms")), s("0644"));
    EXPECT_EQ(back.kind, s("general"));
    EXPECT_EQ(back.refreshIntervalSec, 300);
    EXPECT_FALSE(back.preset);

    // "off" as a size, and a truth value in capitals that does not parse.
    setFormValue(form, s("vfs-cache-max-size"), s("off"));
    setFormValue(form, s("read-only"), s("TRUE"));
    // 9 is no octal digit. The conversion does not refuse it but writes the default 666; refusing
    // is the task of mountFormCanSave, which this path does not call.
    setFormValue(form, s("file-perms"), s("9"));
    const Mount second = roundTrip(form);
    EXPECT_EQ(*second.vfsCacheMaxSize, s("-1"));
    EXPECT_EQ(*second.readOnly, 0);
    EXPECT_EQ(*second.vfsFilePerms, s("666"));
    EXPECT_EQ(formValuesFromMount(second).values.value(s("vfs-cache-max-size")), s("off"));
}

TEST_F(MountFormStorageTest, OnlyTheColumnValuesLeaveVfsFlagsNullAndAMediaPresetKeepsItsOrder)
{
    MountFormValues plain = MountFormValues::newMount();
    setFormValue(plain, s("volname"), s("Docs"));
    // The volume name has its own column, so nothing is left for vfsFlags, which then stays null
    // instead of holding an empty object.
    EXPECT_TRUE(roundTrip(plain).vfsFlags.isNull());

    const MountValueMap preset = mediaPreset(std::nullopt, s("50G"), true, s("Movies"), false, 0);
    MountFormValues media = applyKindChange(0, s("media"), preset);
    // Changes a value the preset already set. The entry keeps its place in the map, which is why
    // it is still second in the stored flags.
    setFormValue(media, s("vfs-read-ahead"), s("4G"));
    const Mount stored = roundTrip(media);
    EXPECT_EQ(*stored.mountKind, s("media"));
    EXPECT_EQ(*stored.readOnly, 1);
    EXPECT_EQ(*stored.vfsFlags, s(R"({"vfs-cache-min-free-space":"20G","vfs-read-ahead":"4G","vfs-read-chunk-size":"16M",)"
                                  R"("vfs-read-chunk-size-limit":"256M","vfs-read-chunk-streams":"0","attr-timeout":"1h",)"
                                  R"("vfs-refresh":"true"})"));
    // The preset is stored beside the flags and still has its own read-ahead, not the changed 4G.
    // That difference is what later tells the user's changes from the preset.
    const std::optional<MountValueMap> storedPreset = decodeMountValueMap(stored.presetJson.toOptional());
    ASSERT_TRUE(storedPreset);
    EXPECT_EQ(*storedPreset, preset); // keys and order as the preset made them

    const MountFormValues back = formValuesFromMount(stored);
    EXPECT_EQ(back.kind, s("media"));
    EXPECT_EQ(back.preset, preset);
    // Found by comparing the loaded values with the stored preset, so both must survive the
    // database for this to hold.
    EXPECT_EQ(modifiedFlags(back), QStringList({ s("vfs-read-ahead") }));
}

TEST_F(MountFormStorageTest, AColumnThatDoesNotReadTakesItsDefaultAndTheRowStillLoads)
{
    MountFormValues form = MountFormValues::newMount();
    setFormValue(form, s("no-seek"), s("true"));
    const qint64 id = *roundTrip(form).id;

    // Each column now holds something its reader cannot use: a word, a null, a fraction, or a name
    // that is not known. Reading must replace each one separately and not give up the row.
    setColumn(id, s("vfsCacheMaxSize"), s("lots"));
    setColumn(id, s("vfsCacheMaxAge"), QVariant());
    setColumn(id, s("vfsDirCacheTime"), s("12.5"));
    setColumn(id, s("vfsFilePerms"), s("rw-r--r--"));
    setColumn(id, s("vfsCacheMode"), QVariant());
    setColumn(id, s("mountKind"), s("holiday"));
    setColumn(id, s("refreshIntervalSec"), s("soon"));
    // vfsFlags that repeat a column value and hold a number and a null.
    setColumn(id, s("vfsFlags"), s(R"({"dir-cache-time":"1s","vfs-read-chunk-streams":4,"no-seek":null,"vfs-links":true})"));
    const MountFormValues back = formValuesFromMount(*awaitTask(Mount::getMount(id)));
    EXPECT_EQ(back.values.value(s("vfs-cache-max-size")), s("off"));
    EXPECT_EQ(back.values.value(s("vfs-cache-max-age")), s("1h"));
    // Neither the unreadable "12.5" nor the "1s" from vfsFlags is used. An option with its own
    // column is never taken from the flags, even when the column falls back to its default.
    EXPECT_EQ(back.values.value(s("dir-cache-time")), s("5m"));
    EXPECT_EQ(back.values.value(s("file-perms")), s("666"));
    // A null mode in a stored row reads as "off", while a new mount starts with "writes".
    EXPECT_EQ(back.values.value(s("vfs-cache-mode")), s("off"));
    // Numbers and truth values inside vfsFlags become text, and a null entry is left out, as
    // no-seek shows below.
    EXPECT_EQ(back.values.value(s("vfs-read-chunk-streams")), s("4"));
    EXPECT_EQ(back.values.value(s("vfs-links")), s("true"));
    EXPECT_FALSE(back.values.contains(s("no-seek")));
    EXPECT_EQ(back.kind, s("general"));
    EXPECT_EQ(back.refreshIntervalSec, 0);

    // The last two are valid JSON but no objects, so they must be treated like text that does not
    // parse.
    for (const char* broken : { "", "  ", "not json", "[1,2]", "\"text\"" }) {
        setColumn(id, s("vfsFlags"), s(broken));
        setColumn(id, s("mountKind"), s("media"));
        setColumn(id, s("presetJson"), s(broken));
        const MountFormValues media = formValuesFromMount(*awaitTask(Mount::getMount(id)));
        // The seven values are those with a column: mode, size, age, directory time, read-only and
        // the two permissions. The kind stays media even though its preset is lost.
        EXPECT_EQ(media.values.size(), 7) << broken;
        EXPECT_EQ(media.kind, s("media"));
        EXPECT_FALSE(media.preset) << broken;
    }
}

TEST(MountFormSave, DropsBlankValuesAndTheIntervalOfUnrefreshableMounts)
{
    MountFormValues media = applyKindChange(60, s("media"), mediaPreset(std::nullopt, s("50G"), false, s(""), false, 60));
    // Puts a blank text into the map itself, as if the field had been cleared, so that the save
    // step has something to drop.
    media.values.set(s("vfs-read-ahead"), s("  "));
    const MountFormValues saved = formValuesForSave(media, false, true);
    EXPECT_FALSE(saved.values.contains(s("vfs-read-ahead")));
    EXPECT_EQ(saved.values.size(), media.values.size() - 1);
    // The preset is passed on unchanged, although it still has a read-ahead value that the saved
    // form no longer has.
    EXPECT_EQ(saved.preset, media.preset);
    EXPECT_EQ(saved.refreshIntervalSec, 60);
    // A media mount keeps its interval only with false and true, as above; changing either
    // argument sets it to 0. A general mount keeps its 900 below with the same arguments that
    // reset the media mount.
    EXPECT_EQ(formValuesForSave(media, true, true).refreshIntervalSec, 0);
    EXPECT_EQ(formValuesForSave(media, false, false).refreshIntervalSec, 0);
    MountFormValues general = MountFormValues::newMount();
    general.refreshIntervalSec = 900;
    EXPECT_EQ(formValuesForSave(general, true, true).refreshIntervalSec, 900);
}

TEST(MountEngineValues, ConvertsTheRawOptionValues)
{
    // Has the shape of the daemon's raw answer, with numbers where the editor shows text.
    // AttrTimeout appears in both blocks with different values, to show which one counts.
    const json options = {
        { "vfs",
          { { "CacheMode", 3 }, { "CacheMaxSize", -1 }, { "CacheMaxAge", 3600000000000 }, { "FilePerms", 438 },
            { "Umask", 18 }, { "ChunkSize", 134217728 }, { "DirCacheTime", "5m0s" }, { "NoSeek", false },
            { "UID", 1000 }, { "MetadataExtension", "" }, { "ReadOnly", nullptr }, { "AttrTimeout", 5 } } },
        { "mount", { { "AttrTimeout", 1000000000 } } },
        { "rc", { { "Pass", "secret" } } },
    };
    const MountValueMap values = engineValuesFrom(options);
    // The order is not that of the JSON, where FilePerms stands before ChunkSize. The null
    // ReadOnly and the empty MetadataExtension give no entry at all.
    EXPECT_EQ(values.keys(), QStringList({ s("vfs-cache-mode"), s("vfs-cache-max-size"), s("vfs-cache-max-age"),
                                           s("vfs-read-chunk-size"), s("no-seek"), s("dir-cache-time"),
                                           s("attr-timeout"), s("file-perms"), s("umask"), s("uid") }));
    EXPECT_EQ(values.value(s("vfs-cache-mode")), s("full"));
    // Each number is read by the kind of its option: -1 is no limit, 3600000000000 ns is 1h and
    // 134217728 is 128 * 1048576. A duration that already comes as text, like "5m0s", is passed
    // through as it is.
    EXPECT_EQ(values.value(s("vfs-cache-max-size")), s("off"));
    EXPECT_EQ(values.value(s("vfs-cache-max-age")), s("1h"));
    EXPECT_EQ(values.value(s("vfs-read-chunk-size")), s("128M"));
    EXPECT_EQ(values.value(s("no-seek")), s("false"));
    EXPECT_EQ(values.value(s("dir-cache-time")), s("5m0s"));
    EXPECT_EQ(values.value(s("attr-timeout")), s("1s")); // from the mount block only
    EXPECT_EQ(values.value(s("file-perms")), s("666"));
    // 18 is 2*8 + 2, octal 22, written with a leading zero to fill three digits; 438 already has
    // three digits as 666.
    EXPECT_EQ(values.value(s("umask")), s("022"));
    EXPECT_EQ(values.value(s("uid")), s("1000"));
    // A mode number outside the list is shown as it came, unlike MountOptions::fromJson, which
    // replaces it with "writes".
    EXPECT_EQ(engineValuesFrom({ { "vfs", { { "CacheMode", 9 } } } }).value(s("vfs-cache-mode")), s("9"));
    EXPECT_TRUE(engineValuesFrom({ { "vfs", json::array() }, { "mount", "x" } }).isEmpty());
    EXPECT_TRUE(engineValuesFrom(json()).isEmpty());

    const AppLocalizationsEn en;
    // A hint takes the engine's value first and rclone's own default second. An option with
    // neither gets no entry, so its field shows no hint.
    const QHash<QString, QString> hints = mountOptionHints(en, values);
    EXPECT_EQ(hints.value(s("vfs-cache-mode")), s("Engine value: full"));
    EXPECT_EQ(hints.value(s("poll-interval")), s("rclone default: 1m"));
    EXPECT_FALSE(hints.contains(s("gid"))); // no engine value, no default
    EXPECT_FALSE(hints.contains(s("vfs-metadata-extension")));
}

class MountEngineValuesDaemonTest : public ApiDaemonTest { };

// Debian's rclone lacks some of the newer options: their hint falls back to
// rclone's own default.
TEST_F(MountEngineValuesDaemonTest, ReadsTheRealDaemonsOptions)
{
    // Only log lines written after this point belong to the fetch and are searched for the
    // password.
    const qsizetype logged = appLogMessages().size();
    const MountValueMap values = engineValuesFrom(awaitTask(API::fetchMountOptions()));
    EXPECT_EQ(values.value(s("vfs-cache-mode")), s("off"));
    EXPECT_EQ(values.value(s("vfs-cache-max-size")), s("off"));
    EXPECT_EQ(values.value(s("vfs-cache-max-age")), s("1h"));
    EXPECT_EQ(values.value(s("dir-cache-time")), s("5m"));
    EXPECT_EQ(values.value(s("vfs-read-chunk-size")), s("128M"));
    EXPECT_EQ(values.value(s("vfs-read-wait")), s("20ms"));
    EXPECT_EQ(values.value(s("attr-timeout")), s("1s"));
    EXPECT_EQ(values.value(s("file-perms")), s("666"));
    EXPECT_EQ(values.value(s("dir-perms")), s("777"));
    EXPECT_EQ(values.value(s("umask")), s("022"));
    EXPECT_EQ(values.value(s("read-only")), s("false"));
    // The id depends on the user the daemon runs as, so only its form can be checked. The
    // assertion protects the dereference in the next line.
    ASSERT_TRUE(values.value(s("uid")));
    EXPECT_TRUE(isValidInt(*values.value(s("uid"))));

    const AppLocalizationsEn en;
    const QHash<QString, QString> hints = mountOptionHints(en, values);
    EXPECT_EQ(hints.value(s("dir-cache-time")), s("Engine value: 5m"));
    // Checks the fallback hint only where the daemon really lacks the option; otherwise the hint
    // would show the engine value.
    if (!values.contains(s("vfs-read-chunk-streams"))) {
        EXPECT_EQ(hints.value(s("vfs-read-chunk-streams")), s("rclone default: 0"));
    }
    if (!values.contains(s("link-perms"))) {
        EXPECT_EQ(hints.value(s("link-perms")), s("rclone default: 666"));
    }
    // If the daemon knew both options, neither branch above would run and the fallback would go
    // untested without notice, so that fails here.
    EXPECT_FALSE(values.contains(s("vfs-read-chunk-streams")) && values.contains(s("link-perms")))
        << "this test expects a daemon that lacks some newer options";

    for (const QString& line : appLogMessages().mid(logged))
        EXPECT_FALSE(line.contains(daemon.password())) << line.toStdString();
}

TEST(MountCustomFlags, ReadsValuesAndOverriddenOptions)
{
    struct Case {
        const char* flags;
        const char* flag;
        std::optional<QString> value;
    };
    // The last mention of a flag wins, whether written with "=" or with a space, and ";" separates
    // flags too. A following word that starts with a dash is taken as the next flag and not as a
    // value, except for a number such as -1. Quotes are removed, and a longer flag name does not
    // match a shorter one.
    const Case cases[] = {
        { "--vfs-read-chunk-streams 4", "vfs-read-chunk-streams", s("4") },
        { "--vfs-read-chunk-streams -v", "vfs-read-chunk-streams", std::nullopt },
        { "--vfs-read-chunk-streams --fast-list", "vfs-read-chunk-streams", std::nullopt },
        { "--vfs-read-chunk-streams", "vfs-read-chunk-streams", std::nullopt },
        { "--vfs-read-chunk-streams=2 -v --vfs-read-chunk-streams 6", "vfs-read-chunk-streams", s("6") },
        { "--vfs-read-chunk-streams 6;--vfs-read-chunk-streams=2", "vfs-read-chunk-streams", s("2") },
        { "--vfs-read-chunk-size='64M'", "vfs-read-chunk-size", s("64M") },
        { "--vfs-read-chunk-size-limit=1G", "vfs-read-chunk-size", std::nullopt },
        { "--uid -1", "uid", s("-1") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(customFlagValue(s(c.flags), s(c.flag)), c.value) << c.flags;

    // Collects only flags that would override an option value. --volname is an editor option but
    // is not reported, and neither are --fast-list and -v. The tab shows that any blank separates
    // flags.
    EXPECT_EQ(flagsOverriddenByCustomFlags(s("--dir-cache-time 1h --volname X --fast-list --no-seek -v\t--umask=002")),
              (QSet<QString> { s("dir-cache-time"), s("no-seek"), s("umask") }));
    EXPECT_TRUE(flagsOverriddenByCustomFlags(s("")).isEmpty());
}

TEST(MountFormWarnings, WarnAboutStaleListingsAndParallelReadMemory)
{
    MountFormValues form = MountFormValues::newMount();
    struct StaleCase {
        qint64 interval;
        std::optional<QString> dirCacheTime;
        bool warn;
    };
    // A warning needs both: refreshing off (interval 0) and a directory cache time above one hour.
    // 1h is still fine and 61m is not, while "off" means the listing never expires. A missing or
    // unreadable time gives no warning.
    const StaleCase staleCases[] = {
        { 0, s("1000h"), true }, { 0, s("off"), true },   { 0, s("1h"), false },  { 0, s("61m"), true },
        { 1, s("1000h"), false }, { 0, std::nullopt, false }, { 0, s("bad"), false },
    };
    for (const StaleCase& c : staleCases) {
        // The same form is used for all cases, so each one must set the interval and either set or
        // remove the time, or it would see the values of the case before.
        form.refreshIntervalSec = c.interval;
        if (c.dirCacheTime)
            form.values.set(s("dir-cache-time"), *c.dirCacheTime);
        else
            form.values.remove(s("dir-cache-time"));
        EXPECT_EQ(dirCacheStaleWarning(form), c.warn) << c.interval << " " << c.dirCacheTime.value_or(s("<none>")).toStdString();
    }

    struct MemoryCase {
        const char* streams;    // form value, "" for none
        const char* chunkSize;  // form value, "" for none
        const char* customFlags;
        std::optional<QString> engineChunkSize;
        bool warn;
    };
    // The warning comes when streams times chunk size is more than 128 MiB: 2 * 64M is exactly
    // that and passes, 3 * 64M = 192M warns. Custom flags win over the form, so 8 * 1M = 8M is
    // fine. With no size in the form the engine's is used: 2 * 32M = 64M passes. Zero, negative or
    // unreadable numbers never warn. The last product is far beyond 64 bits and must not wrap
    // around to a small one.
    const MemoryCase memoryCases[] = {
        { "8", "", "", std::nullopt, true },          // 8 x the default 128M
        { "1", "", "", std::nullopt, false },         // exactly 128 MiB
        { "2", "64M", "", std::nullopt, false },
        { "3", "64M", "", std::nullopt, true },
        { "2", "", "", s("128M"), true },
        { "2", "", "", s("32M"), false },
        { "", "", "", std::nullopt, false },
        { "0", "1G", "", std::nullopt, false },
        { "-4", "1G", "", std::nullopt, false },
        { "x", "1G", "", std::nullopt, false },
        { "8", "junk", "", std::nullopt, false },
        { "8", "0", "", std::nullopt, false },
        { "1", "", "--vfs-read-chunk-streams 8", std::nullopt, true },
        { "8", "", "--vfs-read-chunk-size=1M", std::nullopt, false },
        { "99999999999", "off", "", std::nullopt, false },
        { "99999999999", "1P", "", std::nullopt, true }, // no overflow
    };
    for (const MemoryCase& c : memoryCases) {
        // A new form for each case, so no stream count or chunk size is carried over.
        MountFormValues values = MountFormValues::newMount();
        setFormValue(values, s("vfs-read-chunk-streams"), s(c.streams));
        setFormValue(values, s("vfs-read-chunk-size"), s(c.chunkSize));
        EXPECT_EQ(chunkStreamsMemoryWarning(values, s(c.customFlags), c.engineChunkSize), c.warn)
            << c.streams << " " << c.chunkSize << " " << c.customFlags;
    }

    const AppLocalizationsEn en;
    const QHash<QString, QString> none = mountOptionNotes(en, {});
    EXPECT_TRUE(none.isEmpty());
    // All three notes appear together here. The second field says whether the remote reports
    // changes; it must be a definite false for the stale listing note, as the last two checks
    // show.
    const QHash<QString, QString> all
        = mountOptionNotes(en, { MediaCacheWarning::unknownSpace, false, true, true });
    EXPECT_EQ(all.value(s("vfs-cache-max-size")),
              s("Could not read the free space of the cache disk, so a default value was used."));
    EXPECT_EQ(all.value(s("dir-cache-time")), s("New files may not appear for this long, because refreshing is off."));
    EXPECT_TRUE(all.value(s("vfs-read-chunk-streams")).startsWith(s("Parallel reads use more memory")));
    // The two cache disk warnings share one field of the editor, each with its own text.
    EXPECT_EQ(mountOptionNotes(en, { MediaCacheWarning::lowSpace, {}, false, false }).value(s("vfs-cache-max-size")),
              s("The cache disk is low on free space."));
    // Unknown or present change notification: no stale warning.
    EXPECT_FALSE(mountOptionNotes(en, { std::nullopt, std::nullopt, true, false }).contains(s("dir-cache-time")));
    EXPECT_FALSE(mountOptionNotes(en, { std::nullopt, true, true, false }).contains(s("dir-cache-time")));
}

} // namespace
