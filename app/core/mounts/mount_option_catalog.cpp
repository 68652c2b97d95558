#include "mounts/mount_option_catalog.h"

#include <QHash>

namespace cirrodesk {

namespace {

using G = MountOptionGroup;
using T = MountValueType;
constexpr unsigned kOnWindows = unsigned(MountHost::windows);

// clang-format off
constexpr std::array<MountOptionSpec, kMountOptionCount> kMountOptionCatalog { {
    { "vfs-cache-mode",            G::cache,       T::cacheMode, "CacheMode",          false, true,  0,          "off" },
    { "vfs-cache-max-size",        G::cache,       T::size,      "CacheMaxSize",       false, true,  0,          "off" },
    { "vfs-cache-max-age",         G::cache,       T::duration,  "CacheMaxAge",        false, true,  0,          "1h" },
    { "vfs-cache-min-free-space",  G::cache,       T::size,      "CacheMinFreeSpace",  false, false, 0,          "off" },
    { "vfs-cache-poll-interval",   G::cache,       T::duration,  "CachePollInterval",  false, false, 0,          "1m" },
    { "vfs-write-back",            G::cache,       T::duration,  "WriteBack",          false, false, 0,          "5s" },
    { "vfs-handle-caching",        G::cache,       T::duration,  "HandleCaching",      false, false, 0,          "5s" },
    { "vfs-read-ahead",            G::playback,    T::size,      "ReadAhead",          false, false, 0,          "0" },
    { "vfs-read-chunk-size",       G::playback,    T::size,      "ChunkSize",          false, false, 0,          "128M" },
    { "vfs-read-chunk-size-limit", G::playback,    T::size,      "ChunkSizeLimit",     false, false, 0,          "off" },
    { "vfs-read-chunk-streams",    G::playback,    T::integer,   "ChunkStreams",       false, false, 0,          "0" },
    { "vfs-read-wait",             G::playback,    T::duration,  "ReadWait",           false, false, 0,          "20ms" },
    { "no-seek",                   G::playback,    T::boolean,   "NoSeek",             false, false, 0,          "false" },
    { "dir-cache-time",            G::listing,     T::duration,  "DirCacheTime",       false, true,  0,          "5m" },
    { "poll-interval",             G::listing,     T::duration,  "PollInterval",       false, false, 0,          "1m" },
    { "vfs-refresh",               G::listing,     T::boolean,   "Refresh",            false, false, 0,          "false" },
    { "attr-timeout",              G::listing,     T::duration,  "AttrTimeout",        true,  false, 0,          "1s" },
    { "read-only",                 G::write,       T::boolean,   "ReadOnly",           false, true,  0,          "false" },
    { "vfs-write-wait",            G::write,       T::duration,  "WriteWait",          false, false, 0,          "1s" },
    { "no-checksum",               G::write,       T::boolean,   "NoChecksum",         false, false, 0,          "false" },
    { "no-modtime",                G::write,       T::boolean,   "NoModTime",          false, false, 0,          "false" },
    { "file-perms",                G::permissions, T::perms,     "FilePerms",          false, true,  0,          "666" },
    { "dir-perms",                 G::permissions, T::perms,     "DirPerms",           false, true,  0,          "777" },
    { "link-perms",                G::permissions, T::perms,     "LinkPerms",          false, false, kOnWindows, "666" },
    { "umask",                     G::permissions, T::perms,     "Umask",              false, false, kOnWindows, "022" },
    { "uid",                       G::permissions, T::integer,   "UID",                false, false, kOnWindows, "" },
    { "gid",                       G::permissions, T::integer,   "GID",                false, false, kOnWindows, "" },
    { "vfs-case-insensitive",      G::other,       T::boolean,   "CaseInsensitive",    false, false, 0,          "true" },
    { "vfs-block-norm-dupes",      G::other,       T::boolean,   "BlockNormDupes",     false, false, 0,          "false" },
    { "vfs-fast-fingerprint",      G::other,       T::boolean,   "FastFingerprint",    false, false, 0,          "false" },
    { "vfs-used-is-size",          G::other,       T::boolean,   "UsedIsSize",         false, false, 0,          "false" },
    { "vfs-disk-space-total-size", G::other,       T::size,      "DiskSpaceTotalSize", false, false, 0,          "off" },
    { "vfs-links",                 G::other,       T::boolean,   "Links",              false, false, 0,          "false" },
    { "vfs-metadata-extension",    G::other,       T::text,      "MetadataExtension",  false, false, 0,          "" },
} };
// clang-format on

} // namespace

bool MountOptionSpec::isHiddenOn(QStringView platform) const
{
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
    switch (group) {
    case MountOptionGroup::basic: return QStringLiteral("basic");
    case MountOptionGroup::cache: return QStringLiteral("cache");
    case MountOptionGroup::playback: return QStringLiteral("playback");
    case MountOptionGroup::listing: return QStringLiteral("listing");
    case MountOptionGroup::write: return QStringLiteral("write");
    case MountOptionGroup::permissions: return QStringLiteral("permissions");
    case MountOptionGroup::other: return QStringLiteral("other");
    }
    return {};
}

const std::array<MountOptionSpec, kMountOptionCount>& mountOptionCatalog()
{
    return kMountOptionCatalog;
}

const MountOptionSpec* mountOptionByFlag(QStringView flag)
{
    // Built on first use, in catalogue order, and kept for the process.
    static const QHash<QString, const MountOptionSpec*> byFlag = [] {
        QHash<QString, const MountOptionSpec*> map;
        for (const MountOptionSpec& spec : kMountOptionCatalog)
            map.insert(spec.flagText(), &spec);
        return map;
    }();
    return byFlag.value(flag.toString(), nullptr);
}

} // namespace cirrodesk
