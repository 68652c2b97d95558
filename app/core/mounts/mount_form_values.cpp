/*
 * Builds and edits the option values of the mount form and works out which of them the user has
 * changed. Values live in an insertion-ordered map; a media form also keeps a second map, the
 * preset, and a flag counts as modified when the two differ. Data runs from the defaults through
 * the media preset into a new form, then through the setters and the follow-up functions for
 * refresh interval, change notification and backend type. Those follow-ups share one rule: they
 * ask for the modified flags before touching the preset, so that a value the user chose is told
 * apart from one the preset filled in.
 */
#include "mounts/mount_form_values.h"

#include "mounts/mount_options.h"
#include "rc/rclone_values.h"
#include "rc/remote_fs_info.h"

#include <algorithm>

namespace cirrodesk {

namespace {

// The LL suffix keeps the arithmetic in 64 bits; products such as 20 GiB do not fit a 32-bit int.
constexpr qint64 kMountFormGiB = 1024LL * 1024 * 1024;

const QString kFormValuesDirCacheTime = QStringLiteral("dir-cache-time");
const QString kFormValuesChunkStreams = QStringLiteral("vfs-read-chunk-streams");
const QString kFormValuesCacheMaxSize = QStringLiteral("vfs-cache-max-size");

// Integer division drops the fraction, so 15.9 GiB gives "15G" and the text does not promise more
// than the byte count held.
QString mountFormGiBText(qint64 bytes)
{
    return QString::number(bytes / kMountFormGiB) + QLatin1Char('G');
}

// dir-cache-time of a media mount: long when new files show up by other
// means (change notification or the refresh runner), else short.
QString mountFormMediaDirCacheTime(bool changeNotify, qint64 refreshIntervalSec)
{
    return (changeNotify || refreshIntervalSec > 0) ? QStringLiteral("1000h") : QStringLiteral("5m");
}

// Two values match only when both parse and the results are equal. Two different texts that both
// fail to parse are therefore different, not equal as two empty optionals would be.
template <class Parse>
bool sameParsedMountValue(const QString& a, const QString& b, Parse parse)
{
    const auto left = parse(a);
    if (!left)
        return false;
    const auto right = parse(b);
    return right && *left == *right;
}

} // namespace

// ---- MountValueMap ----------------------------------------------------------

MountValueMap::MountValueMap(std::initializer_list<Entry> entries)
{
    // Going through set() keeps keys unique: a key repeated in the list keeps its first place and
    // takes the later value.
    for (const Entry& entry : entries)
        set(entry.first, entry.second);
}

// Linear search, as the entries are ordered by insertion and not by key. The other accessors rely
// on -1 for a missing key.
qsizetype MountValueMap::indexOf(const QString& key) const
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == key)
            return i;
    }
    return -1;
}

std::optional<QString> MountValueMap::value(const QString& key) const
{
    const qsizetype i = indexOf(key);
    return i >= 0 ? std::optional<QString>(_entries[i].second) : std::nullopt;
}

void MountValueMap::set(const QString& key, const QString& value)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        _entries[i].second = value;
    else
        _entries.append({ key, value });
}

bool MountValueMap::remove(const QString& key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    // A key removed and set again moves to the end. Since equality compares the entry lists in
    // order, such a map no longer equals one that kept the key in place.
    _entries.removeAt(i);
    return true;
}

QStringList MountValueMap::keys() const
{
    QStringList keys;
    keys.reserve(_entries.size());
    for (const Entry& entry : _entries)
        keys.append(entry.first);
    return keys;
}

MountFormValues MountFormValues::newMount()
{
    MountFormValues form;
    form.values = generalDefaults();
    return form;
}

// ---- Defaults and the media preset ---------------------------------------

MountValueMap generalDefaults()
{
    // These seven flags are the ones marked required in the catalogue. Options not listed stay
    // absent.
    return {
        { QStringLiteral("vfs-cache-mode"), QStringLiteral("writes") },
        { QStringLiteral("vfs-cache-max-size"), QStringLiteral("1G") },
        { QStringLiteral("vfs-cache-max-age"), QStringLiteral("1h") },
        { QStringLiteral("dir-cache-time"), QStringLiteral("5m") },
        { QStringLiteral("read-only"), QStringLiteral("false") },
        { QStringLiteral("file-perms"), QStringLiteral("666") },
        { QStringLiteral("dir-perms"), QStringLiteral("777") },
    };
}

// The match is exact and case-sensitive, and an absent type takes the "0" branch.
QString mediaChunkStreamsFor(const std::optional<QString>& backendType)
{
    static const QStringList parallelBackends { QStringLiteral("pikpak"), QStringLiteral("protondrive"),
                                                QStringLiteral("filen") };
    return backendType && parallelBackends.contains(*backendType) ? QStringLiteral("8") : QStringLiteral("0");
}

// Empty segments are skipped, so trailing or doubled slashes do no harm; "" and "/" give an empty
// string, which the volume name code turns into "Media".
QString mediaFolderName(const QString& remotePath)
{
    const QStringList segments = remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

QString mediaShareName(const QString& folderName)
{
    const QString media = QStringLiteral("Media");
    if (folderName.isEmpty())
        return media;
    const QString share = nfsShareName(folderName);
    // One ASCII letter or digit is enough. A share name made up only of punctuation or of other
    // scripts falls back to "Media".
    const bool readable = std::any_of(share.begin(), share.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    });
    return readable ? share : media;
}

MountValueMap mediaPreset(const std::optional<QString>& backendType, const QString& cacheMaxSize, bool changeNotify,
                          const QString& folderName, bool isMacOSHost, qint64 refreshIntervalSec)
{
    // Starting from the defaults lets set() overwrite five of them in place and append the rest.
    // file-perms and dir-perms keep their default values.
    MountValueMap preset = generalDefaults();
    preset.set(QStringLiteral("vfs-cache-mode"), QStringLiteral("full"));
    preset.set(kFormValuesCacheMaxSize, cacheMaxSize);
    preset.set(QStringLiteral("vfs-cache-max-age"), QStringLiteral("720h"));
    preset.set(QStringLiteral("vfs-cache-min-free-space"), QStringLiteral("20G"));
    preset.set(QStringLiteral("vfs-read-ahead"), QStringLiteral("2G"));
    preset.set(QStringLiteral("vfs-read-chunk-size"), QStringLiteral("16M"));
    preset.set(QStringLiteral("vfs-read-chunk-size-limit"), QStringLiteral("256M"));
    preset.set(kFormValuesChunkStreams, mediaChunkStreamsFor(backendType));
    preset.set(kFormValuesDirCacheTime, mountFormMediaDirCacheTime(changeNotify, refreshIntervalSec));
    preset.set(QStringLiteral("attr-timeout"), QStringLiteral("1h"));
    preset.set(QStringLiteral("vfs-refresh"), QStringLiteral("true"));
    preset.set(QStringLiteral("read-only"), QStringLiteral("true"));
    // Only a macOS host passes the folder name through the share name rules; other hosts use it
    // unchanged. Both paths end at "Media" for an empty name.
    const QString volumeName = isMacOSHost ? mediaShareName(folderName)
                               : folderName.isEmpty() ? QStringLiteral("Media")
                                                      : folderName;
    preset.set(QString::fromLatin1(kVolumeNameFlag), volumeName);
    return preset;
}

// Worked example: 100 GiB available and 20 GiB promised to other mounts leave 80 free and 60 of
// headroom; half of 80 is the smaller, so the result is "40G" without a warning.
MediaCacheSize computeMediaCacheMaxSize(std::optional<qint64> availableBytes, qint64 otherMountsBytes)
{
    if (!availableBytes)
        return { QStringLiteral("50G"), MediaCacheWarning::unknownSpace };
    // Goes negative when the other mounts' limits exceed the available space; the first headroom
    // check below catches that.
    const qint64 free = *availableBytes - otherMountsBytes;
    const qint64 headroom = free - 20 * kMountFormGiB;
    // Under 1 GiB the rounded text would be "0G" or negative, so a fixed size is returned together
    // with the warning.
    if (headroom < kMountFormGiB)
        return { QStringLiteral("10G"), MediaCacheWarning::lowSpace };
    // Between 1 and 10 GiB the whole headroom is used: 25 GiB free gives "5G" and a warning.
    if (headroom < 10 * kMountFormGiB)
        return { mountFormGiBText(headroom), MediaCacheWarning::lowSpace };
    // Headroom is at least 10 GiB here, so free is at least 30. Up to 40 GiB free the headroom is
    // the tighter limit (32 gives "12G"), above that the half is.
    return { mountFormGiBText(std::max(std::min(free / 2, headroom), 10 * kMountFormGiB)), std::nullopt };
}

// ---- Switching the kind --------------------------------------------------

MountFormValues applyKindChange(qint64 refreshIntervalSec, const QString& kind, const MountValueMap& newValues)
{
    MountFormValues form;
    // An unrecognised kind becomes general.
    form.kind = kind == kMountKindMedia ? kMountKindMedia : kMountKindGeneral;
    form.refreshIntervalSec = refreshIntervalSec;
    form.values = newValues;
    // Values and preset start out equal, so a fresh media form has no modified flags. A general
    // form keeps no preset.
    if (form.isMedia())
        form.preset = newValues;
    return form;
}

// Compares texts exactly, unlike sameMountOptionValue, so another spelling of the same size
// counts. Keys found only in newValues are not counted.
int countOverwrittenBy(const MountValueMap& newValues, const MountValueMap& baseline)
{
    int count = 0;
    for (const auto& [key, value] : baseline) {
        if (newValues.value(key) != value)
            ++count;
    }
    return count;
}

int kindChangeConfirmCount(const MountFormValues& current, bool fromSavedMount, const QString& newKind,
                           const MountValueMap& newValues)
{
    const QString target = newKind == kMountKindMedia ? kMountKindMedia : kMountKindGeneral;
    const QString from = current.isMedia() ? kMountKindMedia : kMountKindGeneral;
    if (target == from)
        return 0;
    // Leaving media, only flags changed from the preset can count, and only if the new values
    // differ: a cache mode changed to "writes" is not counted when newValues also says "writes".
    // Without a preset the count is 0.
    if (target == kMountKindGeneral) {
        int count = 0;
        for (const QString& flag : modifiedFlags(current)) {
            if (current.values.value(flag) != newValues.value(flag))
                ++count;
        }
        return count;
    }
    MountValueMap baseline;
    // For a saved mount each stored value counts as the user's, even one equal to a default.
    if (fromSavedMount) {
        baseline = current.values;
    } else {
        // In an unsaved form, values still at their default are not the user's work. With only
        // vfs-cache-max-size changed to "5G" and "50G" in newValues, the count is 1.
        const MountValueMap defaults = generalDefaults();
        for (const auto& [key, value] : current.values) {
            if (defaults.value(key) != value)
                baseline.set(key, value);
        }
    }
    return countOverwrittenBy(newValues, baseline);
}

// ---- Modified values -----------------------------------------------------

bool sameMountOptionValue(const QString& flag, const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Covers both absent, and equal texts that would not parse.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const MountOptionSpec* spec = mountOptionByFlag(flag);
    if (!spec)
        return false;
    // No default label, so compilers can warn when a new value type is not handled. Kinds compared
    // by text return false because equal texts have already returned above.
    switch (spec->valueType) {
    case MountValueType::size: return sameParsedMountValue(*a, *b, parseRcloneSizeBytes);
    case MountValueType::duration: return sameParsedMountValue(*a, *b, parseRcloneDurationNs);
    case MountValueType::boolean: return sameParsedMountValue(*a, *b, parseBoolValue);
    case MountValueType::perms: return sameParsedMountValue(*a, *b, parseOctalPermBits);
    case MountValueType::integer:
    case MountValueType::cacheMode:
    case MountValueType::text: return false;
    }
    return false;
}

QStringList modifiedFlags(const MountFormValues& form)
{
    QStringList flags;
    if (!form.isMedia() || !form.preset)
        return flags;
    // A preset flag that was removed from the values reads as absent here and so counts as
    // modified.
    for (const auto& [key, presetValue] : *form.preset) {
        if (!sameMountOptionValue(key, presetValue, form.values.value(key)))
            flags.append(key);
    }
    // The preset lacks these keys, so their mere presence is a change. The contains check also
    // keeps a flag from being listed twice.
    for (const auto& [key, value] : form.values) {
        if (!form.preset->contains(key) && !sameMountOptionValue(key, std::nullopt, value))
            flags.append(key);
    }
    return flags;
}

std::set<MountOptionGroup> modifiedGroupsOf(const QStringList& flags)
{
    std::set<MountOptionGroup> groups;
    for (const QString& flag : flags) {
        // The volume name has no catalogue entry, so its group is given here.
        if (flag == QLatin1String(kVolumeNameFlag))
            groups.insert(MountOptionGroup::basic);
        else if (const MountOptionSpec* spec = mountOptionByFlag(flag))
            groups.insert(spec->group);
    }
    return groups;
}

// ---- Refresh interval and change notification --------------------------

void applyRefreshInterval(MountFormValues& form, qint64 seconds, bool changeNotify)
{
    // Must be read before the preset changes below, or the comparison would run against the new
    // time.
    const bool userSetDirCacheTime = modifiedFlags(form).contains(kFormValuesDirCacheTime);
    form.refreshIntervalSec = seconds;
    if (!form.isMedia() || userSetDirCacheTime)
        return;
    const QString dirCacheTime = mountFormMediaDirCacheTime(changeNotify, seconds);
    // Value and preset move together, so the flag stays unmodified and the next interval change
    // can update it again.
    form.values.set(kFormValuesDirCacheTime, dirCacheTime);
    if (form.preset)
        form.preset->set(kFormValuesDirCacheTime, dirCacheTime);
}

bool changeNotifyFrom(const std::optional<RemoteFsInfo>& fsInfo)
{
    return fsInfo && fsInfo->features && fsInfo->features->value(QStringLiteral("ChangeNotify"), false);
}

void applyChangeNotify(MountFormValues& form, bool now, std::optional<bool> before)
{
    // An unknown earlier answer equals neither true nor false, so a first answer gets past this
    // check.
    if (!form.isMedia() || before == now)
        return;
    // Gaining notification turns the refresh runner off; losing it sets 60 seconds. dir-cache-time
    // stays "1000h" both ways unless the user set it. A first answer of false changes nothing.
    if (now)
        applyRefreshInterval(form, 0, true);
    else if (before == true)
        applyRefreshInterval(form, 60, false);
}

void applyMediaBackendType(MountFormValues& form, const std::optional<QString>& backendType)
{
    if (!form.isMedia())
        return;
    // Read before the preset is updated: going from pikpak to an unlisted backend turns the
    // preset's "8" into "0", and an untouched "8" would then look like the user's choice.
    const bool userSetStreams = modifiedFlags(form).contains(kFormValuesChunkStreams);
    const QString streams = mediaChunkStreamsFor(backendType);
    if (form.preset)
        form.preset->set(kFormValuesChunkStreams, streams);
    if (!userSetStreams)
        form.values.set(kFormValuesChunkStreams, streams);
}

// ---- Setting and resetting ------------------------------------------------

void setFormValue(MountFormValues& form, const QString& flag, const QString& text)
{
    const QString trimmed = text.trimmed();
    // Blank input makes the flag absent instead of storing an empty text; on a media form that
    // counts as modified if the preset has the flag.
    if (trimmed.isEmpty())
        form.values.remove(flag);
    else
        form.values.set(flag, trimmed);
}

void resetFlagToPreset(MountFormValues& form, const QString& flag, const std::optional<QString>& freshCacheSize)
{
    if (!form.preset)
        return;
    // Updating the preset first makes value and preset agree afterwards, so the flag no longer
    // shows as modified.
    if (flag == kFormValuesCacheMaxSize && freshCacheSize)
        form.preset->set(flag, *freshCacheSize);
    if (const std::optional<QString> presetValue = form.preset->value(flag))
        form.values.set(flag, *presetValue);
    else
        form.values.remove(flag);
}

} // namespace cirrodesk
