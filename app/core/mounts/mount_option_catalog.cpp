/*
 * Holds the fixed table of mount options and answers lookups on it. Each row gives a flag with its
 * group, value type and rclone name, whether it is required, the hosts that hide it and a default
 * text. The table is a compile-time constant; callers get references or pointers into it, so they
 * own nothing and the pointers stay valid for the life of the process. Lookup by flag goes through
 * a hash built from the table on first use, while the whole table can be walked in its written
 * order.
 */
#include "mounts/mount_option_catalog.h"

#include <QHash>

namespace cirrodesk {

namespace {

using MOG = MountOptionGroup;
using MVT = MountValueType;
// The enum value as a plain unsigned, to serve as a bit mask in the table's host column. Rows with
// 0 there are hidden on no host; link-perms, umask, uid and gid carry this mask.
constexpr unsigned kMountOptOnWindows = unsigned(MountHost::windows);

// clang-format off
constexpr std::array<MountOptionSpec, kMountOptionCount> kMountOptionCatalog { {
    { "vfs-cache-mode",            MOG::cache,       MVT::cacheMode, "CacheMode",          false, true,  0,          "off" },
    { "vfs-cache-max-size",        MOG::cache,       MVT::size,      "CacheMaxSize",       false, true,  0,          "off" },
    { "vfs-cache-max-age",         MOG::cache,       MVT::duration,  "CacheMaxAge",        false, true,  0,          "1h" },
    { "vfs-cache-min-free-space",  MOG::cache,       MVT::size,      "CacheMinFreeSpace",  false, false, 0,          "off" },
    { "vfs-cache-poll-interval",   MOG::cache,       MVT::duration,  "CachePollInterval",  false, false, 0,          "1m" },
    { "vfs-write-back",            MOG::cache,       MVT::duration,  "WriteBack",          false, false, 0,          "5s" },
    { "vfs-handle-caching",        MOG::cache,       MVT::duration,  "HandleCaching",      false, false, 0,          "5s" },
    { "vfs-read-ahead",            MOG::playback,    MVT::size,      "ReadAhead",          false, false, 0,          "0" },
    { "vfs-read-chunk-size",       MOG::playback,    MVT::size,      "ChunkSize",          false, false, 0,          "128M" },
    { "vfs-read-chunk-size-limit", MOG::playback,    MVT::size,      "ChunkSizeLimit",     false, false, 0,          "off" },
    { "vfs-read-chunk-streams",    MOG::playback,    MVT::integer,   "ChunkStreams",       false, false, 0,          "0" },
    { "vfs-read-wait",             MOG::playback,    MVT::duration,  "ReadWait",           false, false, 0,          "20ms" },
    { "no-seek",                   MOG::playback,    MVT::boolean,   "NoSeek",             false, false, 0,          "false" },
    { "dir-cache-time",            MOG::listing,     MVT::duration,  "DirCacheTime",       false, true,  0,          "5m" },
    { "poll-interval",             MOG::listing,     MVT::duration,  "PollInterval",       false, false, 0,          "1m" },
    { "vfs-refresh",               MOG::listing,     MVT::boolean,   "Refresh",            false, false, 0,          "false" },
    { "attr-timeout",              MOG::listing,     MVT::duration,  "AttrTimeout",        true,  false, 0,          "1s" },
    { "read-only",                 MOG::write,       MVT::boolean,   "ReadOnly",           false, true,  0,          "false" },
    { "vfs-write-wait",            MOG::write,       MVT::duration,  "WriteWait",          false, false, 0,          "1s" },
    { "no-checksum",               MOG::write,       MVT::boolean,   "NoChecksum",         false, false, 0,          "false" },
    { "no-modtime",                MOG::write,       MVT::boolean,   "NoModTime",          false, false, 0,          "false" },
    { "file-perms",                MOG::permissions, MVT::perms,     "FilePerms",          false, true,  0,          "666" },
    { "dir-perms",                 MOG::permissions, MVT::perms,     "DirPerms",           false, true,  0,          "777" },
    { "link-perms",                MOG::permissions, MVT::perms,     "LinkPerms",          false, false, kMountOptOnWindows, "666" },
    { "umask",                     MOG::permissions, MVT::perms,     "Umask",              false, false, kMountOptOnWindows, "022" },
    { "uid",                       MOG::permissions, MVT::integer,   "UID",                false, false, kMountOptOnWindows, "" },
    { "gid",                       MOG::permissions, MVT::integer,   "GID",                false, false, kMountOptOnWindows, "" },
    { "vfs-case-insensitive",      MOG::other,       MVT::boolean,   "CaseInsensitive",    false, false, 0,          "true" },
    { "vfs-block-norm-dupes",      MOG::other,       MVT::boolean,   "BlockNormDupes",     false, false, 0,          "false" },
    { "vfs-fast-fingerprint",      MOG::other,       MVT::boolean,   "FastFingerprint",    false, false, 0,          "false" },
    { "vfs-used-is-size",          MOG::other,       MVT::boolean,   "UsedIsSize",         false, false, 0,          "false" },
    { "vfs-disk-space-total-size", MOG::other,       MVT::size,      "DiskSpaceTotalSize", false, false, 0,          "off" },
    { "vfs-links",                 MOG::other,       MVT::boolean,   "Links",              false, false, 0,          "false" },
    { "vfs-metadata-extension",    MOG::other,       MVT::text,      "MetadataExtension",  false, false, 0,          "" },
} };
// clang-format on

} // namespace

// Turns the platform name into its host bit and tests it against the row's mask. For umask,
// "windows" hits the mask and hides the option, while "linux" does not. This relies on the host
// values being separate bits.
bool MountOptionSpec::isHiddenOn(QStringView platform) const
{
    // Stays 0 for a name that matches none of the three, so an unknown platform hides nothing. The
    // comparison is exact, so "Windows" with a capital is unknown too.
    unsigned bit = 0;
    if (platform == u"windows")
        bit = unsigned(MountHost::windows);
    else if (platform == u"macos")
        bit = unsigned(MountHost::macos);
    else if (platform == u"linux")
        bit = unsigned(MountHost::linux_);
    return (hiddenOn & bit) != 0;
}

QString mountOptionGroupName(MountOptionGroup group)
{
    // Without a default label, compilers can warn when a group is added but not named here. No
    // table row uses basic; the form code assigns that group to the volume name.
    switch (group) {
    case MountOptionGroup::basic: return QStringLiteral("basic");
    case MountOptionGroup::cache: return QStringLiteral("cache");
    case MountOptionGroup::playback: return QStringLiteral("playback");
    case MountOptionGroup::listing: return QStringLiteral("listing");
    case MountOptionGroup::write: return QStringLiteral("write");
    case MountOptionGroup::permissions: return QStringLiteral("permissions");
    case MountOptionGroup::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

// Returns the table itself, not a copy, so addresses of its rows are the same ones that
// mountOptionByFlag hands out.
const std::array<MountOptionSpec, kMountOptionCount>& mountOptionCatalog()
{
    return kMountOptionCatalog;
}

// Returns null for a flag without a row, including "volname", so callers must check before using
// the result. The match is exact and takes the flag without leading dashes, as the table spells
// it.
const MountOptionSpec* mountOptionByFlag(QStringView flag)
{
    // Built on first use, in catalogue order, and kept for the process.
    static const QHash<QString, const MountOptionSpec*> byFlag = [] {
        QHash<QString, const MountOptionSpec*> map;
        // The loop variable has to be a reference: the map stores its address, and a copy would
        // leave pointers to an object that is gone after each pass. Flags in the table are unique,
        // so no insert replaces an earlier row.
        for (const MountOptionSpec& spec : kMountOptionCatalog)
            map.insert(spec.flagText(), &spec);
        return map;
    }();
    // The hash is keyed by QString, so the view is copied into one for the lookup. A miss returns
    // the null default and adds no entry.
    return byFlag.value(flag.toString(), nullptr);
}

} // namespace cirrodesk
