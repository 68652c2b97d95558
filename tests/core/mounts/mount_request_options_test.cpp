// The option maps of a mount request, and their translation back into rclone
// flags for a mount run as an rclone process of its own.
#include "mounts/cmount.h"
#include "mounts/mount.h"
#include "mounts/mount_request_options.h"

#include "support/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// Only the names, the point and the mount type are set. The other columns stay unset, so the tests
// see the builder's defaults unless they fill one in.
Mount requestRow()
{
    Mount row;
    row.remoteName = s("My Drive");
    row.remotePath = s("/");
    row.mountPoint = s("/mnt/g");
    row.mountCmdType = s("mount");
    return row;
}

json configJson(const CustomFlagMap& map)
{
    json out = json::object();
    for (const CustomFlag& flag : map) {
        // A list flag becomes an array even when it holds a single value, which keeps exclude with
        // one pattern apart from a plain text flag. A flag that is not a list must have at least
        // one value, since the first is read directly.
        if (flag.isList) {
            json list = json::array();
            for (const FlagValue& value : flag.values)
                list.push_back(value.toJson());
            out[flag.name.toStdString()] = list;
        } else {
            out[flag.name.toStdString()] = flag.values.first().toJson();
        }
    }
    return out;
}

TEST(MountRequestOptions, UnsetColumnsGiveTheDefaultsAndTheHostPicksTheLastMountKey)
{
    const MountRequestOptions linux = buildMountRequestOptions(requestRow(), false, false);
    EXPECT_EQ(linux.mountOpt.dump(), R"({"VolumeName":"","AllowOther":false,"AllowNonEmpty":false})");
    // Times are nanoseconds, so the maximum age is 1 hour and the directory cache 5 minutes.
    // Permissions are the decimal form of octal values: 438 is 666 and 511 is 777. The ordered
    // JSON type makes the comparison cover the key order too.
    EXPECT_EQ(linux.vfsOpt.dump(), R"({"CacheMode":"off","CacheMaxSize":-1,"CacheMaxAge":3600000000000,)"
                                   R"("DirCacheTime":300000000000,"ReadOnly":false,"FilePerms":438,"DirPerms":511})");
    EXPECT_TRUE(linux.config.isEmpty());

    Mount row = requestRow();
    row.networkMode = 1;
    // The column is set on purpose to show that the Windows host leaves AllowNonEmpty out and
    // sends NetworkMode in its place.
    row.allowNonEmpty = 1;
    const MountRequestOptions windows = buildMountRequestOptions(row, false, true);
    EXPECT_EQ(windows.mountOpt.dump(), R"({"VolumeName":"","AllowOther":false,"NetworkMode":true})");
}

TEST(MountRequestOptions, StoredColumnsAndTheOffRule)
{
    Mount row = requestRow();
    row.vfsCacheMode = s("full");
    row.vfsCacheMaxSize = s("1073741824");
    // The largest 64-bit number stands for no limit. The daemon request carries it as the word
    // off, while the command line variant below keeps the number.
    row.vfsCacheMaxAge = s("9223372036854775807");
    // Text that is not a number falls back to the default of 5 minutes and does not fail the
    // request.
    row.vfsDirCacheTime = s("not a number");
    row.readOnly = 2; // only exactly 1 is true
    // Permissions are read as octal: 0644 is 6*64 + 4*8 + 4 = 420. The 9 below is no octal digit,
    // so the folder permissions keep their default of 511.
    row.vfsFilePerms = s("0644");
    row.vfsDirPerms = s("9");
    row.cacheDir = s("  /var/cache/m  ");
    const MountRequestOptions daemon = buildMountRequestOptions(row, false, false);
    EXPECT_EQ(daemon.vfsOpt.dump(), R"({"CacheMode":"full","CacheMaxSize":1073741824,"CacheMaxAge":"off",)"
                                    R"("DirCacheTime":300000000000,"ReadOnly":false,"FilePerms":420,"DirPerms":511})");
    EXPECT_TRUE(daemon.config.isEmpty()); // the daemon keeps its own cache folder
    const MountRequestOptions cli = buildMountRequestOptions(row, true, false);
    EXPECT_EQ(cli.vfsOpt["CacheMaxAge"], json(9223372036854775807LL));
    // Only the command line process gets the cache folder, as a flag and with the surrounding
    // spaces removed.
    EXPECT_EQ(configJson(cli.config).dump(), R"({"cache-dir":"/var/cache/m"})");
}

TEST(MountRequestOptions, FlagWordsThroughTheDaemonAndFromTheCommandLine)
{
    struct Case {
        const char* vfsFlags;
        const char* customFlags;
        bool cli;
        const char* vfsChanges; // keys of vfsOpt that differ from the defaults
        const char* mountChanges;
        const char* config;
    };
    // Through the daemon, a flag that matches a mount or VFS option moves into that map under the
    // option's name and the rest stay in config. From the command line the VFS flags stay as
    // flags. Words may be split by spaces or semicolons and may be quoted, a repeated exclude
    // collects its values, and VFS flags that are not a JSON object add nothing.
    const Case cases[] = {
        { R"({"vfs-read-ahead": "256M", "no-seek": "true"})", "", false, R"({"ReadAhead":"256M","NoSeek":true})", "{}", "{}" },
        { R"({"vfs-read-ahead": "256M", "no-seek": "true"})", "", true, "{}", "{}",
          R"({"vfs-read-ahead":"256M","no-seek":true})" },
        { "", "--transfers 4", false, "{}", "{}", R"({"transfers":4})" },
        { "", "--read-only=false --attr-timeout 2s", false, R"({"ReadOnly":false})", R"({"AttrTimeout":"2s"})", "{}" },
        { "", "--dir-cache-time=1m;'--exclude' \"*.tmp\" --exclude=*.bak", false, R"({"DirCacheTime":"1m"})", "{}",
          R"({"exclude":["*.tmp","*.bak"]})" },
        { "[1,2]", "", false, "{}", "{}", "{}" },
        { "not json", "", true, "{}", "{}", "{}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vfsFlags) + " | " + c.customFlags + (c.cli ? " (cli)" : ""));
        Mount row = requestRow();
        // Read-only is set in both rows, so the case with --read-only=false shows up as a change
        // and proves that the flag wins over the column.
        row.readOnly = 1;
        row.vfsFlags = QString::fromUtf8(c.vfsFlags);
        row.customFlags = QString::fromUtf8(c.customFlags);
        Mount plainRow = requestRow();
        plainRow.readOnly = 1;
        const MountRequestOptions plain = buildMountRequestOptions(plainRow, c.cli, false);
        const MountRequestOptions built = buildMountRequestOptions(row, c.cli, false);
        json vfsChanges = json::object();
        for (auto it = built.vfsOpt.begin(); it != built.vfsOpt.end(); ++it) {
            // A key counts as changed when it is new or has another value. The mount map below is
            // compared by new keys only.
            if (!plain.vfsOpt.contains(it.key()) || plain.vfsOpt[it.key()] != *it)
                vfsChanges[it.key()] = *it;
        }
        json mountChanges = json::object();
        for (auto it = built.mountOpt.begin(); it != built.mountOpt.end(); ++it) {
            if (!plain.mountOpt.contains(it.key()))
                mountChanges[it.key()] = *it;
        }
        EXPECT_EQ(vfsChanges.dump(), c.vfsChanges);
        EXPECT_EQ(mountChanges.dump(), c.mountChanges);
        EXPECT_EQ(configJson(built.config).dump(), c.config);
    }
}

TEST(MountRequestOptions, NfsShareNamesVolumeLabelsAndPermissions)
{
    const struct {
        // The second name is one character of two UTF-8 bytes and gives one underscore, so
        // replacement works on characters. An empty name falls back to rclone.
        const char* remote;
        const char* expected;
    } shares[] = { { "My Drive", "My_Drive" }, { "\xC3\xA9", "_" }, { "", "rclone" } };
    for (const auto& c : shares) {
        Mount row = requestRow();
        row.mountCmdType = s("nfsmount");
        row.remoteName = QString::fromUtf8(c.remote);
        EXPECT_EQ(buildMountRequestOptions(row, false, false).mountOpt["VolumeName"], json(c.expected)) << c.remote;
    }
    Mount named = requestRow();
    named.mountCmdType = s("nfsmount");
    // A volume name takes the place of the remote name, and its space is replaced in the same way.
    named.volumeName = s("Photos 2024");
    EXPECT_EQ(buildMountRequestOptions(named, false, false).mountOpt["VolumeName"], json("Photos_2024"));

    EXPECT_EQ(rcloneWindowsVolumeLabel(s("gdrive"), QString()), s("gdrive"));
    // Characters that a label cannot hold become spaces, and the space at the end is then trimmed.
    EXPECT_EQ(rcloneWindowsVolumeLabel(s("x"), s("a:b/c ")), s("a b c"));
    EXPECT_EQ(rcloneWindowsVolumeLabel(s("x"), QString(40, u'a')), QString(32, u'a'));
    QString emoji;
    // Each emoji takes four UTF-8 bytes, so the 8 that remain fill 32 bytes, as do the 32 letters
    // above. The cut falls between whole characters and never inside a surrogate pair.
    for (int i = 0; i < 10; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(rcloneWindowsVolumeLabel(s("x"), emoji), emoji.left(16)); // 8 emoji of two UTF-16 units each

    EXPECT_EQ(octalPermsOrDefault(s("755"), 1), 493);
    EXPECT_EQ(octalPermsOrDefault(s(" 0644 "), 1), 420);
    EXPECT_EQ(octalPermsOrDefault(s("9"), 438), 438);
    EXPECT_EQ(octalPermsOrDefault(std::nullopt, 511), 511);
}

TEST(CliMountWords, TheDefaultsBecomeTheFlagsRcloneReads)
{
    const json mountOpt = { { "VolumeName", "Photos" }, { "AllowOther", false }, { "AllowNonEmpty", true } };
    const MountRequestOptions defaults = buildMountRequestOptions(requestRow(), true, false);
    CustomFlagMap config;
    config.add(s("--transfers"), FlagValue::integer(4));
    // Names may be added with or without the leading dashes, and both come out with exactly two.
    config.add(s("fast-list"), FlagValue::boolean(true));
    config.add(s("exclude"), FlagValue::text(s("*.tmp")));
    config.add(s("exclude"), FlagValue::text(s("*.bak")));
    // A false value in config is written out as --checksum=false, while a false mount option such
    // as AllowOther gives no word. The blank name after it is dropped.
    config.add(s("checksum"), FlagValue::boolean(false));
    config.add(s("  "), FlagValue::boolean(true));
    const QStringList words = CMount::cliMountArguments(s("gd:"), s("/mnt/g"), s("mount"), mountOpt, defaults.vfsOpt, config);
    // The mount type, the remote and the point come first, then the flags in a fixed order. Values
    // are turned back into rclone's own notation: 438 into octal 666, 300000000000 into 5m and a
    // size of -1 into off.
    EXPECT_EQ(words, (QStringList { s("mount"), s("gd:"), s("/mnt/g"), s("--allow-non-empty"), s("--volname=Photos"),
                                    s("--file-perms=666"), s("--dir-perms=777"), s("--dir-cache-time=5m"),
                                    s("--vfs-cache-mode=off"), s("--vfs-cache-max-size=off"), s("--vfs-cache-max-age=1h"),
                                    s("--transfers=4"), s("--fast-list"), s("--exclude=*.tmp"), s("--exclude=*.bak"),
                                    s("--checksum=false") }));
}

TEST(CliMountWords, EitherMapReadOnlyAndValueReaders)
{
    const auto readOnly = [](const json& vfsOpt, const json& mountOpt) {
        return CMount::cliMountArguments(s("a:"), s("/m"), s("mount"), mountOpt, vfsOpt, std::nullopt)
            .contains(s("--read-only"));
    };
    EXPECT_TRUE(readOnly({ { "ReadOnly", "1" } }, json::object()));
    // The VFS map is asked first and its no is a definite answer, so the true in the mount map is
    // not used. The next case shows that map being used when the first has no such key.
    EXPECT_FALSE(readOnly({ { "ReadOnly", "no" } }, { { "ReadOnly", true } }));
    EXPECT_TRUE(readOnly(json::object(), { { "ReadOnly", true } }));

    const QStringList more = CMount::cliMountArguments(
        s("a:"), s("/m"), s("cmount"), json::object(),
        { { "CacheMinFreeSpace", 1536 }, { "ReadAhead", 3072 }, { "ChunkSize", 5 * 1048576 },
          { "ChunkSizeLimit", 10LL * 1073741824 }, { "ChunkStreams", "4" }, { "Umask", 18 }, { "UID", 1000.7 },
          { "WriteBack", 1'500'000'000 }, { "PollInterval", 61'500'000'000 }, { "ReadWait", 500'000 },
          { "NoSeek", "TRUE" }, { "Links", 0 }, { "UsedIsSize", true }, { "NetworkMode", true } },
        std::nullopt);
    // The first three words are skipped. The flags follow the builder's order, not that of the
    // map. Sizes take the largest unit that divides evenly, so 1536 stays in bytes while 3072
    // becomes 3Ki. The umask 18 is written as octal 22, the fraction of the UID is cut, and a
    // Links of 0 gives no flag.
    EXPECT_EQ(more.mid(3), (QStringList { s("--vfs-cache-min-free-space=1536B"), s("--vfs-read-ahead=3Ki"),
                                          s("--vfs-read-wait=0s"), s("--vfs-write-back=1s500ms"),
                                          s("--vfs-read-chunk-size=5Mi"), s("--vfs-read-chunk-size-limit=10Gi"),
                                          s("--vfs-read-chunk-streams=4"), s("--uid=1000"), s("--umask=22"),
                                          s("--poll-interval=1m1s"), s("--no-seek"), s("--vfs-used-is-size") }));

    // Milliseconds are shown only below one minute: 1.5 s gives 1s500ms but 61.5 s gives 1m1s.
    // Anything under one millisecond, negative values included, becomes 0s. The last case is 3600
    // + 120 + 3 seconds.
    const struct {
        qint64 ns;
        const char* text;
    } durations[] = { { 300'000'000'000, "5m" }, { 3'600'000'000'000, "1h" }, { 90'000'000'000, "1m30s" },
                      { 1'500'000'000, "1s500ms" }, { 61'500'000'000, "1m1s" }, { 500'000, "0s" }, { -5, "0s" },
                      { 3'723'000'000'000, "1h2m3s" } };
    for (const auto& c : durations)
        EXPECT_EQ(CMount::_formatGoDurationFromNs(c.ns), s(c.text)) << c.ns;
    // Zero divides evenly by every unit, so it gets the largest one.
    EXPECT_EQ(CMount::_formatSizeSuffix(0), s("0Gi"));
    EXPECT_EQ(CMount::_formatSizeSuffix(-1), s("off"));
    // Text that is no clear boolean or whole number gives no value, so 12x is not read as 12.
    EXPECT_EQ(CMount::_asBool(json("maybe")), std::nullopt);
    EXPECT_EQ(CMount::_asInt(json("12x")), std::nullopt);
    EXPECT_EQ(CMount::_asString(json(5)), s("5"));
}

TEST(CliMountWords, RemoteControlFlagsAreFound)
{
    const struct {
        // The rcd case shows that a name only starting with rc is not enough: it has to be rc
        // itself or begin with rc and a dash.
        const char* name;
        std::optional<const char*> found;
    } cases[] = { { "rc", "rc" }, { "--rc-addr", "rc-addr" }, { "rc-no-auth", "rc-no-auth" }, { "rcd", std::nullopt },
                  { "transfers", std::nullopt } };
    for (const auto& c : cases) {
        CustomFlagMap config;
        // An unrelated flag goes in first, so the search has to look past the first entry.
        config.add(s("transfers"), FlagValue::integer(2));
        config.add(s(c.name), FlagValue::boolean(true));
        const std::optional<QString> found = CMount::remoteControlFlag(config);
        EXPECT_EQ(found, c.found ? std::optional<QString>(s(*c.found)) : std::nullopt) << c.name;
    }
}

} // namespace
