/*
 * Turns the text fields and flags of a saved mount into the option maps of a request.
 * buildMountRequestOptions first fills the mount and VFS maps from the fields, using fallbacks for
 * unset or unreadable values, then reads the stored flag words. For the daemon those words are
 * split among the three maps and may overwrite values set from fields, so that order must stay.
 * For a command-line mount all the words go to config instead.
 */
#include "mounts/mount_request_options.h"

#include "base/json_parse.h"
#include "base/text.h"
#include "mounts/mount.h"
#include "mounts/mount_options.h"

#include <limits>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

constexpr qint64 kMountRequestOffNs = std::numeric_limits<qint64>::max();

// A stored decimal integer, or fallback when unset or no number.
qint64 mountRequestStoredInt(const DbField<QString>& field, qint64 fallback)
{
    if (!field.hasValue())
        return fallback;
    bool ok = false;
    // The whole text must be a number in range: "90" gives 90, while "90s" or an overflowing value
    // gives the fallback.
    const qint64 value = field->trimmed().toLongLong(&ok, 10);
    return ok ? value : fallback;
}

// A stored duration in nanoseconds; "off" (the largest value) only through
// the daemon, which reads it as no limit.
json mountRequestDuration(const DbField<QString>& field, qint64 fallback, bool cli)
{
    // The fallback takes the same route, so a fallback equal to the largest value would also
    // become "off" for the daemon.
    const qint64 value = mountRequestStoredInt(field, fallback);
    if (value == kMountRequestOffNs && !cli)
        return "off";
    return value;
}

} // namespace

QStringList vfsFlagsToTokens(const std::optional<QString>& vfsFlags)
{
    const QString text = vfsFlags.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    const json decoded = json(readOutsideJsonOrDiscarded(text, kStoredJsonLimits));
    // Text that does not parse and valid JSON of another kind, such as an array, are treated
    // alike.
    if (decoded.is_discarded() || !decoded.is_object())
        return {};
    QStringList words;
    // The key is used as written, so it must already be spelled as a flag name without its dashes.
    for (auto it = decoded.begin(); it != decoded.end(); ++it)
        words.append(QStringLiteral("--") + QString::fromStdString(it.key()) + u'=' + jsonText(it.value()));
    return words;
}

qint64 octalPermsOrDefault(const std::optional<QString>& text, qint64 fallback)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return fallback;
    bool ok = false;
    // Read in base 8, so a digit such as 8 or 9 makes the whole text invalid and gives the
    // fallback.
    const qint64 value = trimmed.toLongLong(&ok, 8);
    return ok ? value : fallback;
}

MountRequestOptions buildMountRequestOptions(const Mount& mount, bool cli, bool windowsHost)
{
    MountRequestOptions options;
    QString volume = mount.volumeName.valueOr(QString());
    // Only nfsmount needs a name in every case: an empty volume name is replaced by the remote
    // name before it is made into a share name. Other types pass an empty name on.
    if (mount.mountCmdType.valueOr(QString()) == QLatin1String("nfsmount")) {
        if (volume.isEmpty())
            volume = mount.remoteName.valueOr(QString());
        volume = nfsShareName(volume);
    }
    options.mountOpt["VolumeName"] = volume.toStdString();
    options.mountOpt["AllowOther"] = Mount::isOn(mount.allowOther);
    if (windowsHost)
        options.mountOpt["NetworkMode"] = Mount::isOn(mount.networkMode);
    else
        options.mountOpt["AllowNonEmpty"] = Mount::isOn(mount.allowNonEmpty);

    json& vfs = options.vfsOpt;
    vfs["CacheMode"] = mount.vfsCacheMode.hasValue() ? mount.vfsCacheMode->toStdString() : std::string("off");
    vfs["CacheMaxSize"] = mountRequestStoredInt(mount.vfsCacheMaxSize, -1);
    // Both fallbacks are nanoseconds: one hour for the cache age and five minutes for the
    // directory cache.
    vfs["CacheMaxAge"] = mountRequestDuration(mount.vfsCacheMaxAge, 3'600'000'000'000, cli);
    vfs["DirCacheTime"] = mountRequestDuration(mount.vfsDirCacheTime, 300'000'000'000, cli);
    vfs["ReadOnly"] = Mount::isOn(mount.readOnly);
    // The fallbacks are decimal: 438 is octal 666 for files and 511 is octal 777 for folders.
    vfs["FilePerms"] = octalPermsOrDefault(mount.vfsFilePerms.hasValue() ? std::optional(*mount.vfsFilePerms) : std::nullopt, 438);
    vfs["DirPerms"] = octalPermsOrDefault(mount.vfsDirPerms.hasValue() ? std::optional(*mount.vfsDirPerms) : std::nullopt, 511);

    QStringList words = vfsFlagsToTokens(mount.vfsFlags.hasValue() ? std::optional(*mount.vfsFlags) : std::nullopt);
    words += splitFlagsString(mount.customFlags.valueOr(QString()));

    // Returns before the split below, so flag words of a command-line mount never change the two
    // maps filled above.
    if (cli) {
        options.config = flagTokensToConfigMap(words);
        const QString cacheDir = mount.cacheDir.valueOr(QString()).trimmed();
        if (!cacheDir.isEmpty())
            options.config.set(CustomFlag { QStringLiteral("cache-dir"), { FlagValue::text(cacheDir) }, false });
        return options;
    }
    const PartitionedFlags parts = partitionVfsFlags(words);
    // Runs after the fields were written, so a flag for the same key replaces the field's value.
    for (auto it = parts.vfsOptions.begin(); it != parts.vfsOptions.end(); ++it)
        vfs[it.key()] = it.value();
    for (auto it = parts.mountOptions.begin(); it != parts.mountOptions.end(); ++it)
        options.mountOpt[it.key()] = it.value();
    options.config = flagTokensToConfigMap(parts.keptWords);
    return options;
}

QString rcloneWindowsVolumeLabel(const QString& remoteName, const QString& volumeName)
{
    QString label = volumeName.isEmpty() ? remoteName : volumeName;
    label.replace(u':', u' ').replace(u'/', u' ');
    label = label.trimmed();
    // The limit counts UTF-8 bytes, not the UTF-16 units that QString::size would give.
    if (label.toUtf8().size() <= 32)
        return label;
    QString cut;
    qsizetype bytes = 0;
    // Goes by whole code points, so neither a surrogate pair nor a UTF-8 sequence is split. Of
    // eleven characters with three bytes each, ten are kept: they take 30 bytes, and the next
    // would make 33.
    for (const char32_t c : label.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const qsizetype size = one.toUtf8().size();
        if (bytes + size > 32)
            break;
        bytes += size;
        cut += one;
    }
    return cut;
}

} // namespace cirrodesk
