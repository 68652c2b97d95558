/*
 * Turns option flags and form groups into the translated texts of the mount editor. A static table
 * pairs each flag with two pointers to member functions of AppLocalizations, one for the label and
 * one for the tooltip. The label and tooltip functions share one linear lookup in that table and
 * call the getter they find on the localizations object passed in, so the table itself holds no
 * translated text. Groups take a separate path through a switch, and nothing here changes between
 * calls.
 */
#include "mounts/mount_option_labels.h"

#include "l10n/app_localizations.h"

#include <array>

namespace cirrodesk {

namespace {

using MountTextGetter = QString (AppLocalizations::*)() const;

// One row of the text table. The getters are stored without an object, so the same row serves
// whichever AppLocalizations the caller passes, and the text is fetched on each call.
struct MountOptionTexts {
    // Spelled without the leading dashes, as in the catalogue.
    const char* flag;
    MountTextGetter label;
    MountTextGetter tooltip;
};

// Compares the flags one by one without trimming dashes or folding case: "uid" finds its row,
// "--uid" and "UID" find none. The pointer refers to the static table and stays valid afterwards.
// Null is the normal answer for a flag without a row, "volname" for example, so a caller must test
// it before use.
const MountOptionTexts* mountOptionTextsOf(const QString& flag)
{
    // The size is tied to kMountOptionCount. A row too many does not compile, but a raised count
    // without a new row does: it leaves a zeroed last row with null getters. A new catalogue
    // option therefore needs its row here in the same change. The order of the rows does not
    // affect the result, since no flag occurs twice.
    static const std::array<MountOptionTexts, kMountOptionCount> texts { {
        { "vfs-cache-mode", &AppLocalizations::mountOptVfsCacheMode, &AppLocalizations::mountOptTipVfsCacheMode },
        { "vfs-cache-max-size", &AppLocalizations::mountOptVfsCacheMaxSize, &AppLocalizations::mountOptTipVfsCacheMaxSize },
        { "vfs-cache-max-age", &AppLocalizations::mountOptVfsCacheMaxAge, &AppLocalizations::mountOptTipVfsCacheMaxAge },
        { "vfs-cache-min-free-space", &AppLocalizations::mountOptVfsCacheMinFreeSpace, &AppLocalizations::mountOptTipVfsCacheMinFreeSpace },
        { "vfs-cache-poll-interval", &AppLocalizations::mountOptVfsCachePollInterval, &AppLocalizations::mountOptTipVfsCachePollInterval },
        { "vfs-write-back", &AppLocalizations::mountOptVfsWriteBack, &AppLocalizations::mountOptTipVfsWriteBack },
        { "vfs-handle-caching", &AppLocalizations::mountOptVfsHandleCaching, &AppLocalizations::mountOptTipVfsHandleCaching },
        { "vfs-read-ahead", &AppLocalizations::mountOptVfsReadAhead, &AppLocalizations::mountOptTipVfsReadAhead },
        { "vfs-read-chunk-size", &AppLocalizations::mountOptVfsReadChunkSize, &AppLocalizations::mountOptTipVfsReadChunkSize },
        { "vfs-read-chunk-size-limit", &AppLocalizations::mountOptVfsReadChunkSizeLimit, &AppLocalizations::mountOptTipVfsReadChunkSizeLimit },
        { "vfs-read-chunk-streams", &AppLocalizations::mountOptVfsReadChunkStreams, &AppLocalizations::mountOptTipVfsReadChunkStreams },
        { "vfs-read-wait", &AppLocalizations::mountOptVfsReadWait, &AppLocalizations::mountOptTipVfsReadWait },
        { "no-seek", &AppLocalizations::mountOptNoSeek, &AppLocalizations::mountOptTipNoSeek },
        { "dir-cache-time", &AppLocalizations::mountOptDirCacheTime, &AppLocalizations::mountOptTipDirCacheTime },
        { "poll-interval", &AppLocalizations::mountOptPollInterval, &AppLocalizations::mountOptTipPollInterval },
        { "vfs-refresh", &AppLocalizations::mountOptVfsRefresh, &AppLocalizations::mountOptTipVfsRefresh },
        { "attr-timeout", &AppLocalizations::mountOptAttrTimeout, &AppLocalizations::mountOptTipAttrTimeout },
        { "read-only", &AppLocalizations::mountOptReadOnly, &AppLocalizations::mountOptTipReadOnly },
        { "vfs-write-wait", &AppLocalizations::mountOptVfsWriteWait, &AppLocalizations::mountOptTipVfsWriteWait },
        { "no-checksum", &AppLocalizations::mountOptNoChecksum, &AppLocalizations::mountOptTipNoChecksum },
        { "no-modtime", &AppLocalizations::mountOptNoModtime, &AppLocalizations::mountOptTipNoModtime },
        { "file-perms", &AppLocalizations::mountOptFilePerms, &AppLocalizations::mountOptTipFilePerms },
        { "dir-perms", &AppLocalizations::mountOptDirPerms, &AppLocalizations::mountOptTipDirPerms },
        { "link-perms", &AppLocalizations::mountOptLinkPerms, &AppLocalizations::mountOptTipLinkPerms },
        { "umask", &AppLocalizations::mountOptUmask, &AppLocalizations::mountOptTipUmask },
        { "uid", &AppLocalizations::mountOptUid, &AppLocalizations::mountOptTipUid },
        { "gid", &AppLocalizations::mountOptGid, &AppLocalizations::mountOptTipGid },
        { "vfs-case-insensitive", &AppLocalizations::mountOptVfsCaseInsensitive, &AppLocalizations::mountOptTipVfsCaseInsensitive },
        { "vfs-block-norm-dupes", &AppLocalizations::mountOptVfsBlockNormDupes, &AppLocalizations::mountOptTipVfsBlockNormDupes },
        { "vfs-fast-fingerprint", &AppLocalizations::mountOptVfsFastFingerprint, &AppLocalizations::mountOptTipVfsFastFingerprint },
        { "vfs-used-is-size", &AppLocalizations::mountOptVfsUsedIsSize, &AppLocalizations::mountOptTipVfsUsedIsSize },
        { "vfs-disk-space-total-size", &AppLocalizations::mountOptVfsDiskSpaceTotalSize, &AppLocalizations::mountOptTipVfsDiskSpaceTotalSize },
        { "vfs-links", &AppLocalizations::mountOptVfsLinks, &AppLocalizations::mountOptTipVfsLinks },
        { "vfs-metadata-extension", &AppLocalizations::mountOptVfsMetadataExtension, &AppLocalizations::mountOptTipVfsMetadataExtension },
    } };
    for (const MountOptionTexts& entry : texts) {
        if (flag == QLatin1String(entry.flag))
            return &entry;
    }
    return nullptr;
}

} // namespace

QString mountOptionLabel(const AppLocalizations& localizations, const QString& flag)
{
    const MountOptionTexts* texts = mountOptionTextsOf(flag);
    // The parentheses around the member access are required, because a call binds tighter than the
    // .* operator.
    return texts ? (localizations.*(texts->label))() : flag;
}

QString mountOptionTooltip(const AppLocalizations& localizations, const QString& flag)
{
    const MountOptionTexts* texts = mountOptionTextsOf(flag);
    // Unlike the label, a missing tooltip does not fall back to the flag.
    return texts ? (localizations.*(texts->tooltip))() : QString();
}

QString mountGroupLabel(const AppLocalizations& localizations, MountOptionGroup group)
{
    // Without a default case a compiler can warn when a new group has no label here.
    switch (group) {
    case MountOptionGroup::basic: return localizations.mountGroupBasic();
    case MountOptionGroup::cache: return localizations.mountGroupCache();
    case MountOptionGroup::playback: return localizations.mountGroupPlayback();
    case MountOptionGroup::listing: return localizations.mountGroupListing();
    case MountOptionGroup::write: return localizations.mountGroupWrite();
    case MountOptionGroup::permissions: return localizations.mountGroupPermissions();
    case MountOptionGroup::other: return localizations.mountGroupOther();
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return {};
}

} // namespace cirrodesk
