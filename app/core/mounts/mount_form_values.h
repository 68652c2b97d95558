#pragma once

#include "mounts/mount_option_catalog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <set>
#include <utility>

namespace cirrodesk {

struct RemoteFsInfo;

// Option values by flag, in the order they were first set. Setting a key
// that is present keeps its place; a new key is appended.
class MountValueMap {
public:
    using Entry = std::pair<QString, QString>;

    MountValueMap() = default;
    MountValueMap(std::initializer_list<Entry> entries);

    std::optional<QString> value(const QString& key) const;
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    void set(const QString& key, const QString& value);
    bool remove(const QString& key);

    const QList<Entry>& entries() const { return _entries; }
    QStringList keys() const;
    qsizetype size() const { return _entries.size(); }
    bool isEmpty() const { return _entries.isEmpty(); }
    auto begin() const { return _entries.cbegin(); }
    auto end() const { return _entries.cend(); }

    friend bool operator==(const MountValueMap&, const MountValueMap&) = default;

private:
    qsizetype indexOf(const QString& key) const;
    QList<Entry> _entries;
};

inline const QString kMountKindGeneral = QStringLiteral("general");
inline const QString kMountKindMedia = QStringLiteral("media");

// The option state of the mount editor. A new mount starts as a general
// mount with refreshing off and the general defaults.
struct MountFormValues {
    QString kind = kMountKindGeneral;  // "general" or "media"
    qint64 refreshIntervalSec = 0;     // 0: the refresh runner leaves the mount alone
    MountValueMap values;              // catalogue flags and "volname"; absent: rclone's default
    std::optional<MountValueMap> preset; // media only: what the preset filled in

    bool isMedia() const { return kind == kMountKindMedia; }
    static MountFormValues newMount();
    friend bool operator==(const MountFormValues&, const MountFormValues&) = default;
};

// ---- Defaults and the media preset ---------------------------------------

// vfs-cache-mode writes, vfs-cache-max-size 1G, vfs-cache-max-age 1h,
// dir-cache-time 5m, read-only false, file-perms 666, dir-perms 777.
MountValueMap generalDefaults();

// "8" for backends that read much faster in parallel (pikpak, protondrive,
// filen), "0" otherwise and when the type is unknown.
QString mediaChunkStreamsFor(const std::optional<QString>& backendType);
// The last non-empty segment of the path ("/media/Movies/" gives Movies).
QString mediaFolderName(const QString& remotePath);
// The folder name as an NFS share name; "Media" when nothing readable is left.
QString mediaShareName(const QString& folderName);

// The values a media mount starts with: the general defaults with the cache,
// read-ahead and listing values of a streaming mount on top.
MountValueMap mediaPreset(const std::optional<QString>& backendType, const QString& cacheMaxSize, bool changeNotify,
                          const QString& folderName, bool isMacOSHost, qint64 refreshIntervalSec);

enum class MediaCacheWarning { lowSpace, unknownSpace };

struct MediaCacheSize {
    QString size; // whole GiB with "G"
    std::optional<MediaCacheWarning> warning;
    friend bool operator==(const MediaCacheSize&, const MediaCacheSize&) = default;
};

// The cache size of a media mount from the cache disk's free bytes (none when
// unknown) and the byte limits of the other saved mounts: leaves 20 GiB free,
// takes at most half of the rest and at least 10 GiB when there is room.
MediaCacheSize computeMediaCacheMaxSize(std::optional<qint64> availableBytes, qint64 otherMountsBytes);

// ---- Switching the kind --------------------------------------------------

// A new form of the requested kind with newValues; a media form keeps a
// separate copy of them as its preset. Earlier values are not carried over.
MountFormValues applyKindChange(qint64 refreshIntervalSec, const QString& kind, const MountValueMap& newValues);

// How many of the user's values a switch to newKind with newValues would
// overwrite (0: no need to ask).
int kindChangeConfirmCount(const MountFormValues& current, bool fromSavedMount, const QString& newKind,
                           const MountValueMap& newValues);
// The entries of baseline whose value differs from newValues at the same key
// (a key newValues lacks counts).
int countOverwrittenBy(const MountValueMap& newValues, const MountValueMap& baseline);

// ---- Modified values -----------------------------------------------------

// Whether two values of a flag mean the same: equal texts (or both absent);
// sizes, durations, booleans and permissions by what they parse to (a first
// value that does not parse differs); other kinds and unknown flags by text.
bool sameMountOptionValue(const QString& flag, const std::optional<QString>& a, const std::optional<QString>& b);

// The flags whose value differs from the preset (media with a preset only):
// preset keys first, then keys only in the values.
QStringList modifiedFlags(const MountFormValues& form);
// The groups that hold those flags (volname is basic; unknown flags skipped).
std::set<MountOptionGroup> modifiedGroupsOf(const QStringList& flags);

// ---- Refresh interval and change notification --------------------------

void applyRefreshInterval(MountFormValues& form, qint64 seconds, bool changeNotify);
// True only when the remote's features say ChangeNotify true.
bool changeNotifyFrom(const std::optional<RemoteFsInfo>& fsInfo);
// Follows a new change-notification answer (before: the last answer, none
// while unknown).
void applyChangeNotify(MountFormValues& form, bool now, std::optional<bool> before);
// After the user picks another remote: the preset's chunk streams follow its
// backend, and so does the value unless the user changed it.
void applyMediaBackendType(MountFormValues& form, const std::optional<QString>& backendType);

// ---- Setting and resetting ------------------------------------------------

// Stores the trimmed text; an empty result removes the flag.
void setFormValue(MountFormValues& form, const QString& flag, const QString& text);
// Restores the preset's value of a flag (removes it when the preset has none);
// a freshly computed cache size replaces the preset's cache size first.
void resetFlagToPreset(MountFormValues& form, const QString& flag,
                       const std::optional<QString>& freshCacheSize = std::nullopt);

} // namespace cirrodesk
