// The mount option catalogue and the mount editor's option values: defaults,
// the media preset, kind changes, modified values and the refresh interval.
#include "mounts/mount_form_values.h"
#include "mounts/mount_option_catalog.h"
#include "mounts/mount_option_labels.h"
#include "mounts/mount_options.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_en.h"
#include "rc/remote_fs_info.h"

#include "support/text.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Long long arithmetic matters here: the cache size cases scale this by up to 1000, far beyond a
// 32-bit integer.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// The order counts. The general defaults must give back their keys in just this sequence, while
// the catalogue's required flags are compared as a set, so reordering this list breaks the first
// check and not the second.
const QStringList kRequiredFlags { s("vfs-cache-mode"), s("vfs-cache-max-size"), s("vfs-cache-max-age"),
                                   s("dir-cache-time"), s("read-only"),          s("file-perms"),
                                   s("dir-perms") };

// Builds a media form nobody has edited yet: the values equal the preset, so later differences
// come from the test alone. The refresh interval of 60 goes into both calls, because the preset's
// dir-cache-time depends on it and the form stores it.
MountFormValues mediaForm()
{
    const MountValueMap preset = mediaPreset(s("drive"), s("50G"), false, s("Movies"), false, 60);
    return applyKindChange(60, s("media"), preset);
}

TEST(MountOptionCatalog, HoldsItsInvariants)
{
    // Must stay a reference. The lookups below are compared by address with the entries of this
    // container, and a copy would have other addresses.
    const auto& catalog = mountOptionCatalog();
    // Stops the test on a wrong size, since front() and back() further down need a filled
    // catalogue.
    ASSERT_EQ(catalog.size(), 34u);
    // Duplicates collapse in a set, so its final size of 34 proves that no flag occurs twice.
    QSet<QString> flags;
    QStringList required;
    QStringList mountBlock;
    QStringList hiddenOnWindows;
    int previousGroup = 0;
    for (const MountOptionSpec& spec : catalog) {
        flags.insert(spec.flagText());
        if (spec.required)
            required.append(spec.flagText());
        if (spec.inMountBlock)
            mountBlock.append(spec.flagText());
        if (spec.isHiddenOn(u"windows"))
            hiddenOnWindows.append(spec.flagText());
        EXPECT_FALSE(spec.isHiddenOn(u"macos")) << spec.flag;
        EXPECT_FALSE(spec.isHiddenOn(u"linux")) << spec.flag;
        // No catalogue entry may use the basic group. It is left for form values outside the
        // catalogue, such as volname, as the modified groups test shows.
        EXPECT_NE(spec.group, MountOptionGroup::basic) << spec.flag;
        // Groups come in one run each, in the order the form lists them.
        EXPECT_GE(int(spec.group), previousGroup) << spec.flag;
        previousGroup = int(spec.group);
        // Looking up a flag must lead back to the very entry it came from. A duplicate flag would
        // fail here too, for one of its two entries.
        EXPECT_EQ(mountOptionByFlag(spec.flagText()), &spec);
    }
    EXPECT_EQ(flags.size(), 34);
    EXPECT_EQ(QSet<QString>(required.begin(), required.end()),
              QSet<QString>(kRequiredFlags.begin(), kRequiredFlags.end()));
    // The keys come back in the listed order and not sorted: dir-cache-time stands behind the vfs
    // entries.
    EXPECT_EQ(generalDefaults().keys(), kRequiredFlags);
    EXPECT_EQ(mountBlock, QStringList({ s("attr-timeout") }));
    EXPECT_EQ(hiddenOnWindows, QStringList({ s("link-perms"), s("umask"), s("uid"), s("gid") }));

    EXPECT_EQ(catalog.front().flagText(), s("vfs-cache-mode"));
    EXPECT_EQ(catalog.back().flagText(), s("vfs-metadata-extension"));
    EXPECT_EQ(mountOptionByFlag(u"vfs-cache-mode"), &catalog.front());
    // Lookup wants the bare flag in its exact case. volname is a value the media preset sets, yet
    // it has no entry here, so callers must cope with a null pointer.
    EXPECT_EQ(mountOptionByFlag(u"volname"), nullptr);
    EXPECT_EQ(mountOptionByFlag(u"--vfs-cache-mode"), nullptr);
    EXPECT_EQ(mountOptionByFlag(u"VFS-CACHE-MODE"), nullptr);
}

TEST(MountOptionCatalog, LabelsTooltipsAndGroupsComeFromTheCatalogue)
{
    const AppLocalizationsEn en;
    EXPECT_EQ(mountOptionLabel(en, s("vfs-cache-mode")), s("Cache mode"));
    EXPECT_EQ(mountOptionTooltip(en, s("no-modtime")), s("Do not read or write modification times."));
    EXPECT_EQ(mountOptionLabel(en, s("uid")), s("Owner user ID (uid)"));
    // Outside the catalogue the flag itself serves as the label and the tooltip is empty, so a
    // form can still show such a value.
    EXPECT_EQ(mountOptionLabel(en, s("volname")), s("volname"));
    EXPECT_EQ(mountOptionTooltip(en, s("volname")), s(""));
    EXPECT_EQ(mountGroupLabel(en, MountOptionGroup::listing), s("Folder listing"));
    EXPECT_EQ(mountGroupLabel(en, MountOptionGroup::write), s("Writing"));
    // Every option has its own texts.
    QSet<QString> labels;
    for (const MountOptionSpec& spec : mountOptionCatalog()) {
        labels.insert(mountOptionLabel(en, spec.flagText()));
        EXPECT_FALSE(mountOptionTooltip(en, spec.flagText()).isEmpty()) << spec.flag;
    }
    // Labels have to be distinct, or the set would hold fewer than 34. Tooltips are only required
    // not to be empty.
    EXPECT_EQ(labels.size(), 34);
}

TEST(MountMediaPreset, KeepsTheKeyOrderAndFollowsItsInputs)
{
    const MountValueMap preset = mediaPreset(s("protondrive"), s("12G"), false, s("Movies"), false, 60);
    // The seven required flags come first in their usual order, then the eight that only the
    // preset adds, with volname last. The list of modified flags follows this order.
    EXPECT_EQ(preset.keys(),
              QStringList({ s("vfs-cache-mode"), s("vfs-cache-max-size"), s("vfs-cache-max-age"), s("dir-cache-time"),
                            s("read-only"), s("file-perms"), s("dir-perms"), s("vfs-cache-min-free-space"),
                            s("vfs-read-ahead"), s("vfs-read-chunk-size"), s("vfs-read-chunk-size-limit"),
                            s("vfs-read-chunk-streams"), s("attr-timeout"), s("vfs-refresh"), s("volname") }));
    EXPECT_EQ(preset.value(s("vfs-cache-mode")), s("full"));
    EXPECT_EQ(preset.value(s("vfs-cache-max-size")), s("12G"));
    EXPECT_EQ(preset.value(s("dir-cache-time")), s("1000h"));
    EXPECT_EQ(preset.value(s("read-only")), s("true"));
    EXPECT_EQ(preset.value(s("file-perms")), s("666"));
    EXPECT_EQ(preset.value(s("vfs-read-chunk-streams")), s("8"));
    EXPECT_EQ(preset.value(s("volname")), s("Movies"));

    // Without change notification (third argument) and without a refresh interval (last argument),
    // a listing cached for 1000h could stay outdated that long, so the preset takes 5m. Either one
    // alone brings 1000h: the notification in the next line, the interval of 60 in the preset
    // above.
    EXPECT_EQ(mediaPreset(std::nullopt, s("1G"), false, s(""), false, 0).value(s("dir-cache-time")), s("5m"));
    EXPECT_EQ(mediaPreset(std::nullopt, s("1G"), true, s(""), false, 0).value(s("dir-cache-time")), s("1000h"));
    EXPECT_EQ(mediaPreset(std::nullopt, s("1G"), true, s(""), false, 0).value(s("volname")), s("Media"));
    // The fifth argument decides whether the folder name is used as it is or turned into a share
    // name: "A & B" stays, or becomes "A___B" with one underscore for each of the two spaces and
    // the ampersand.
    EXPECT_EQ(mediaPreset(s("s3"), s("1G"), true, s("A & B"), false, 0).value(s("volname")), s("A & B"));
    EXPECT_EQ(mediaPreset(s("s3"), s("1G"), true, s("A & B"), true, 0).value(s("volname")), s("A___B"));

    struct NameCase {
        const char* folder;
        const char* share;
    };
    // Characters other than ASCII letters, digits, dot, underscore and hyphen are replaced one for
    // one, so " & " gives three underscores. A result without a letter or digit is no usable name:
    // "***" would be only underscores and "._-" has none to begin with, so both fall back to
    // "Media", as the empty name does.
    for (const NameCase& c : { NameCase { "", "Media" }, NameCase { "Movies & TV", "Movies___TV" },
                               NameCase { "***", "Media" }, NameCase { "._-", "Media" }, NameCase { "Ünï", "_n_" },
                               NameCase { "v1.2_a-b", "v1.2_a-b" } })
        EXPECT_EQ(mediaShareName(s(c.folder)), s(c.share)) << c.folder;
    // The fallback differs from the one of mediaShareName, so the two functions cannot stand in
    // for each other on an empty name.
    EXPECT_EQ(nfsShareName(s("")), s("rclone"));

    // Takes the last path segment and ignores a trailing slash. A path of slashes only has no
    // segment and gives an empty name, which the preset then turns into "Media".
    EXPECT_EQ(mediaFolderName(s("/media/Movies/")), s("Movies"));
    EXPECT_EQ(mediaFolderName(s("Movies")), s("Movies"));
    EXPECT_EQ(mediaFolderName(s("//")), s(""));
    for (const char* type : { "pikpak", "protondrive", "filen" })
        EXPECT_EQ(mediaChunkStreamsFor(s(type)), s("8"));
    EXPECT_EQ(mediaChunkStreamsFor(s("drive")), s("0"));
    EXPECT_EQ(mediaChunkStreamsFor(std::nullopt), s("0"));
}

TEST(MountMediaCacheSize, LeavesRoomOnTheCacheDisk)
{
    struct Case {
        std::optional<double> availableGiB;
        double otherGiB;
        const char* size;
        std::optional<MediaCacheWarning> warning;
    };
    // The rows fit one rule: subtract the second column from the first, then take the smaller of
    // half the rest and the rest less 20, rounded down to whole GiB. 100 gives min(50, 80) = 50,
    // 32 gives min(16, 12) = 12, and 130 with 30 taken gives 50 again. Below 10 a warning is
    // added: 25.5 gives 5. Once nothing whole is left, as with 20.9, the size falls back to 10G
    // with the same warning. Unknown space gives 50G and its own warning.
    const Case cases[] = {
        { 100, 0, "50G", std::nullopt },
        { 25.5, 0, "5G", MediaCacheWarning::lowSpace },
        { 32, 0, "12G", std::nullopt },
        { std::nullopt, 0, "50G", MediaCacheWarning::unknownSpace },
        { 20.9, 0, "10G", MediaCacheWarning::lowSpace },
        { 5, 0, "10G", MediaCacheWarning::lowSpace },
        { 21, 0, "1G", MediaCacheWarning::lowSpace },
        { 30, 0, "10G", std::nullopt },
        { 31, 0, "11G", std::nullopt },
        { 1000, 0, "500G", std::nullopt },
        { 130, 30, "50G", std::nullopt },
        { 40, 30, "10G", MediaCacheWarning::lowSpace },
    };
    for (const Case& c : cases) {
        // An absent figure must stay absent; turned into 0 it would mean a full disk and bring the
        // low space warning instead of the unknown one.
        const std::optional<qint64> available
            = c.availableGiB ? std::optional<qint64>(qint64(*c.availableGiB * kGiB)) : std::nullopt;
        const MediaCacheSize size = computeMediaCacheMaxSize(available, qint64(c.otherGiB * kGiB));
        EXPECT_EQ(size, (MediaCacheSize { s(c.size), c.warning })) << c.availableGiB.value_or(-1) << " " << c.otherGiB;
    }
}

TEST(MountSameValue, ComparesByTheValueKind)
{
    struct Case {
        const char* flag;
        std::optional<QString> a;
        std::optional<QString> b;
        bool same;
    };
    // Sizes and durations are compared once parsed, so 1G equals 1024M and 90s equals 1m30s.
    // Permissions compare as octal numbers: 0644 equals 644, but 9 is no octal digit, so "9" and
    // "09" are left to differ as text. Booleans ignore outer spaces, not case. Counts, modes and
    // names compare as text, hence "08" is not "8". A missing value equals only another missing
    // one.
    const Case cases[] = {
        { "vfs-cache-max-size", s("1G"), s("1024M"), true },
        { "vfs-cache-max-size", s("1G"), s("1g"), true },
        { "vfs-cache-max-size", s("1G"), s("2G"), false },
        { "vfs-cache-max-size", s("x"), s("x"), true },  // the same text
        { "vfs-cache-max-size", s("x"), s("y"), false }, // the first does not parse
        { "vfs-cache-max-size", s("1G"), s("y"), false },
        { "dir-cache-time", s("60m"), s("1h"), true },
        { "dir-cache-time", s("90s"), s("1m30s"), true },
        { "read-only", s("true"), s(" true "), true },
        { "read-only", s("TRUE"), s("true"), false },
        { "file-perms", s("0644"), s("644"), true },
        { "file-perms", s("9"), s("09"), false },
        { "vfs-read-chunk-streams", s("08"), s("8"), false },
        { "vfs-cache-mode", s("full"), s("Full"), false },
        { "volname", s("A"), s("a"), false },
        { "volname", std::nullopt, std::nullopt, true },
        { "dir-cache-time", s("5m"), std::nullopt, false },
        { "dir-cache-time", std::nullopt, s("5m"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameMountOptionValue(s(c.flag), c.a, c.b), c.same)
            << c.flag << " " << c.a.value_or(s("<none>")).toStdString() << " " << c.b.value_or(s("<none>")).toStdString();
}

TEST(MountModifiedFlags, OnlyAMediaMountHasModifiedValues)
{
    // A general form has no preset to compare with, so even a changed read-ahead is not reported.
    MountFormValues general = MountFormValues::newMount();
    setFormValue(general, s("vfs-read-ahead"), s("4G"));
    EXPECT_TRUE(modifiedFlags(general).isEmpty());

    MountFormValues media = mediaForm();
    EXPECT_TRUE(modifiedFlags(media).isEmpty());
    setFormValue(media, s("vfs-cache-max-size"), s("51200M")); // the same size as 50G
    setFormValue(media, s("no-seek"), s("true"));
    setFormValue(media, s("volname"), s("Films"));
    media.values.remove(s("attr-timeout"));
    // The order is that of the preset's keys, then the flags the preset lacks, and not the order
    // of the edits: volname was set after no-seek yet comes first. Removing a preset value counts
    // as a change, and the equal size of 51200M (51200 / 1024 = 50) does not.
    EXPECT_EQ(modifiedFlags(media), QStringList({ s("attr-timeout"), s("volname"), s("no-seek") }));
    // volname has no catalogue entry and still counts, as basic; an unknown flag, as in the next
    // check, adds no group at all.
    EXPECT_EQ(modifiedGroupsOf(modifiedFlags(media)),
              (std::set<MountOptionGroup> { MountOptionGroup::basic, MountOptionGroup::playback,
                                            MountOptionGroup::listing }));
    EXPECT_TRUE(modifiedGroupsOf({ s("nonsense") }).empty());

    resetFlagToPreset(media, s("attr-timeout"));
    EXPECT_EQ(media.values.value(s("attr-timeout")), s("1h"));
    resetFlagToPreset(media, s("no-seek")); // the preset has none: removed
    EXPECT_FALSE(media.values.contains(s("no-seek")));
    // With a third argument the preset is changed first and the value follows it, so both hold 12G
    // and the flag is not modified afterwards.
    resetFlagToPreset(media, s("vfs-cache-max-size"), s("12G"));
    EXPECT_EQ(media.preset->value(s("vfs-cache-max-size")), s("12G"));
    EXPECT_EQ(media.values.value(s("vfs-cache-max-size")), s("12G"));
    resetFlagToPreset(general, s("vfs-read-ahead"));
    EXPECT_EQ(general.values.value(s("vfs-read-ahead")), s("4G")); // no preset: nothing

    // Values are stored trimmed. Blank text removes the key, so an emptied field means "not set"
    // and no empty option is kept.
    setFormValue(media, s("vfs-read-ahead"), s("  2G  "));
    EXPECT_EQ(media.values.value(s("vfs-read-ahead")), s("2G"));
    setFormValue(media, s("vfs-read-ahead"), s("   "));
    EXPECT_FALSE(media.values.contains(s("vfs-read-ahead")));
}

TEST(MountKindChange, CountsTheValuesASwitchWouldOverwrite)
{
    const MountValueMap preset = mediaPreset(std::nullopt, s("50G"), false, s("Movies"), false, 60);
    const MountValueMap defaults = generalDefaults();

    MountFormValues untouchedMedia = applyKindChange(60, s("media"), preset);
    MountFormValues changedMedia = untouchedMedia;
    setFormValue(changedMedia, s("vfs-read-ahead"), s("4G"));
    MountFormValues newGeneral = MountFormValues::newMount();
    MountFormValues tunedGeneral = newGeneral;
    setFormValue(tunedGeneral, s("dir-cache-time"), s("10m"));  // differs from defaults and preset
    setFormValue(tunedGeneral, s("vfs-cache-mode"), s("full")); // differs from defaults, equals the preset
    setFormValue(tunedGeneral, s("no-seek"), s("true"));        // the preset lacks it

    // The forms and maps are held by reference, so the rows must name objects that outlive the
    // table.
    struct Case {
        const char* name;
        const MountFormValues& current;
        bool fromSaved;
        const char* newKind;
        const MountValueMap& newValues;
        int count;
    };
    // An unsaved general mount counts values that differ from both defaults and preset: the tuned
    // one has dir-cache-time and no-seek, so 2. A saved one starts at 5 differing defaults; tuning
    // brings the cache mode in line with the preset (4) and adds no-seek, which the switch would
    // drop (5 again). A media mount is measured against its own preset, so only the read-ahead
    // counts.
    const Case cases[] = {
        { "same kind", changedMedia, false, "media", preset, 0 },
        { "media untouched to general", untouchedMedia, false, "general", defaults, 0 },
        { "media with read-ahead to general", changedMedia, false, "general", defaults, 1 },
        { "new general to media", newGeneral, false, "media", preset, 0 },
        { "tuned general to media", tunedGeneral, false, "media", preset, 2 },
        // A saved mount counts every value that differs from the preset: the
        // defaults that the preset changes as well.
        { "saved general to media", newGeneral, true, "media", preset, 5 },
        { "saved tuned general to media", tunedGeneral, true, "media", preset, 5 },
        { "odd kind counts as general", newGeneral, false, "other", defaults, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindChangeConfirmCount(c.current, c.fromSaved, s(c.newKind), c.newValues), c.count) << c.name;

    const MountFormValues switched = applyKindChange(30, s("media"), preset);
    EXPECT_EQ(switched.kind, s("media"));
    EXPECT_EQ(switched.refreshIntervalSec, 30);
    EXPECT_EQ(switched.values, preset);
    // The preset is a second copy of the same map. Later edits touch the values alone, and the
    // difference between the two is what counts as modified.
    EXPECT_EQ(switched.preset, preset);
    const MountFormValues back = applyKindChange(30, s("anything"), defaults);
    EXPECT_EQ(back.kind, s("general"));
    EXPECT_FALSE(back.preset);
    // volname counts because the defaults have no such key; read-only holds its default and does
    // not. The defaults that the second map leaves out add nothing, or the result would be higher
    // than 1.
    EXPECT_EQ(countOverwrittenBy(defaults, { { s("volname"), s("x") }, { s("read-only"), s("false") } }), 1);
}

TEST(MountRefreshInterval, FollowsChangeNotificationOnAMediaMount)
{
    MountFormValues media = mediaForm();
    ASSERT_EQ(media.values.value(s("dir-cache-time")), s("1000h"));

    applyChangeNotify(media, false, std::nullopt); // a first "no" changes nothing
    EXPECT_EQ(media.refreshIntervalSec, 60);
    // The second argument is the new answer, the third the previous one. With notifications the
    // backend reports changes itself, so polling stops (interval 0) while the long listing cache
    // can stay.
    applyChangeNotify(media, true, std::nullopt);
    EXPECT_EQ(media.refreshIntervalSec, 0);
    EXPECT_EQ(media.values.value(s("dir-cache-time")), s("1000h"));
    applyChangeNotify(media, true, true); // unchanged answer
    EXPECT_EQ(media.refreshIntervalSec, 0);
    // Going from yes to no brings the interval back to 60, otherwise the 1000h cache would have
    // nothing left to renew it.
    applyChangeNotify(media, false, true);
    EXPECT_EQ(media.refreshIntervalSec, 60);
    EXPECT_EQ(media.values.value(s("dir-cache-time")), s("1000h"));

    // Neither polling nor notification is left now, so dir-cache-time drops to 5m. Value and
    // preset move together, which keeps the flag unmodified.
    applyRefreshInterval(media, 0, false);
    EXPECT_EQ(media.refreshIntervalSec, 0);
    EXPECT_EQ(media.values.value(s("dir-cache-time")), s("5m"));
    EXPECT_EQ(media.preset->value(s("dir-cache-time")), s("5m"));
    EXPECT_TRUE(modifiedFlags(media).isEmpty());

    // A value the user set stays.
    setFormValue(media, s("dir-cache-time"), s("2h"));
    applyRefreshInterval(media, 300, false);
    EXPECT_EQ(media.refreshIntervalSec, 300);
    EXPECT_EQ(media.values.value(s("dir-cache-time")), s("2h"));
    // An interval of 300 would call for 1000h, but the value of 2h no longer matches the preset,
    // so the whole adjustment is skipped and the preset keeps its 5m as well.
    EXPECT_EQ(media.preset->value(s("dir-cache-time")), s("5m"));

    MountFormValues general = MountFormValues::newMount();
    // On a general mount only the interval is stored. The listing cache stays at 5m, and a changed
    // notification answer does not touch the interval either.
    applyRefreshInterval(general, 600, true);
    EXPECT_EQ(general.refreshIntervalSec, 600);
    EXPECT_EQ(general.values.value(s("dir-cache-time")), s("5m"));
    applyChangeNotify(general, true, false);
    EXPECT_EQ(general.refreshIntervalSec, 600);

    RemoteFsInfo info;
    EXPECT_FALSE(changeNotifyFrom(std::nullopt));
    EXPECT_FALSE(changeNotifyFrom(info));
    // No info, info without a feature map and a map without the ChangeNotify key all test as
    // false. The map is optional, so it has to be assigned before the insert below can reach
    // through it.
    info.features = QMap<QString, bool> { { s("Copy"), true } };
    EXPECT_FALSE(changeNotifyFrom(info));
    info.features->insert(s("ChangeNotify"), true);
    EXPECT_TRUE(changeNotifyFrom(info));
}

TEST(MountBackendType, ChunkStreamsFollowTheBackendUnlessTheUserSetThem)
{
    MountFormValues media = applyKindChange(0, s("media"), mediaPreset(s("protondrive"), s("50G"), true, s(""), false, 0));
    EXPECT_EQ(media.values.value(s("vfs-read-chunk-streams")), s("8"));
    // The value still equals the preset's 8, so both follow the new backend down to 0.
    applyMediaBackendType(media, s("drive"));
    EXPECT_EQ(media.values.value(s("vfs-read-chunk-streams")), s("0"));
    EXPECT_EQ(media.preset->value(s("vfs-read-chunk-streams")), s("0"));

    setFormValue(media, s("vfs-read-chunk-streams"), s("4"));
    // The 4 differs from the preset's 0 and is kept, while the preset alone moves to 8. This is
    // unlike dir-cache-time, where a user's value holds the preset back too. A later reset would
    // therefore give the 8 that suits the new backend.
    applyMediaBackendType(media, s("pikpak"));
    EXPECT_EQ(media.values.value(s("vfs-read-chunk-streams")), s("4"));
    EXPECT_EQ(media.preset->value(s("vfs-read-chunk-streams")), s("8"));

    MountFormValues general = MountFormValues::newMount();
    // A general mount must not gain the key: it has no preset, and a new value here would be one
    // the user never entered.
    applyMediaBackendType(general, s("pikpak"));
    EXPECT_FALSE(general.values.contains(s("vfs-read-chunk-streams")));
}

} // namespace
