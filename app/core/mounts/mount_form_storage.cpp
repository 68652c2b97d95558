/*
 * Checks the mount form's values and converts them to and from the mount record. Seven flags and
 * the volume name have columns of their own, with sizes and durations stored as numbers; the other
 * flags share one JSON object in vfsFlags. applyFormValuesToMount and formValuesFromMount mirror
 * each other and use the same defaults, so a new column has to be added to both and to
 * mountStorageHasColumn. formValuesForSave prepares a form for storing by dropping blank values
 * and settling the refresh interval.
 */
#include "mounts/mount_form_storage.h"

#include "base/json_parse.h"
#include "mounts/mount.h"
#include "rc/rclone_values.h"
#include "base/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

using json = nlohmann::ordered_json;

// One hour and five minutes in nanoseconds. Writing and reading both use them, so a text that
// could not be parsed on saving comes back as the default time.
constexpr qint64 kStoredCacheMaxAgeDefault = 3'600'000'000'000;
constexpr qint64 kStoredDirCacheTimeDefault = 300'000'000'000;

const QString kStoredCacheMode = QStringLiteral("vfs-cache-mode");
const QString kStoredCacheMaxSize = QStringLiteral("vfs-cache-max-size");
const QString kStoredCacheMaxAge = QStringLiteral("vfs-cache-max-age");
const QString kStoredDirCacheTime = QStringLiteral("dir-cache-time");
const QString kStoredReadOnly = QStringLiteral("read-only");
const QString kStoredFilePerms = QStringLiteral("file-perms");
const QString kStoredDirPerms = QStringLiteral("dir-perms");

// Keeps flags that have a column out of the vfsFlags object. A flag with a column that is not
// listed would be stored in both places.
bool mountStorageHasColumn(const QString& flag)
{
    static const QStringList columns { kStoredCacheMode, kStoredCacheMaxSize, kStoredCacheMaxAge, kStoredDirCacheTime,
                                       kStoredReadOnly,  kStoredFilePerms,    kStoredDirPerms };
    return columns.contains(flag) || flag == QLatin1String(kVolumeNameFlag);
}

// The trimmed text when it is octal digits, else the fallback.
QString mountStorageOctalOr(const std::optional<QString>& text, const QString& fallback)
{
    if (!text)
        return fallback;
    const QString trimmed = text->trimmed();
    // The test for empty is needed because all_of is true for an empty range. " 0644 " gives
    // "0644", while "698" gives the fallback.
    const bool octal = !trimmed.isEmpty()
                       && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'7'; });
    return octal ? trimmed : fallback;
}

std::optional<qint64> mountStorageInteger(const DbField<QString>& column)
{
    if (!column.hasValue())
        return std::nullopt;
    // The whole text must be a number: "1h" gives none, not 1.
    bool ok = false;
    const qint64 value = column->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// ---- Validation ------------------------------------------------------------

bool mountOptionValueValid(const MountOptionSpec& spec, const std::optional<QString>& value)
{
    const QString text = value.value_or(QString()).trimmed();
    // An absent value and a blank one are treated alike: both are valid unless the option is
    // required.
    if (text.isEmpty())
        return !spec.required;
    switch (spec.valueType) {
    case MountValueType::duration: return parseRcloneDurationNs(text).has_value();
    case MountValueType::size: return parseRcloneSizeBytes(text).has_value();
    case MountValueType::perms: return isValidOctalPerm(text);
    case MountValueType::integer: return isValidInt(text);
    case MountValueType::boolean: return parseBoolValue(text).has_value();
    // The comparison is exact, so "Writes" with a capital is not valid.
    case MountValueType::cacheMode:
        return text == u"off" || text == u"minimal" || text == u"writes" || text == u"full";
    case MountValueType::text: return true;
    }
    // Each case above returns, so only a value type without a case gets this far, and it counts as
    // invalid.
    return false;
}

bool mountFormCanSave(const MountFormValues& form, const QStringList& hiddenFlags)
{
    return std::all_of(mountOptionCatalog().begin(), mountOptionCatalog().end(), [&](const MountOptionSpec& spec) {
        const QString flag = spec.flagText();
        // Hidden flags are passed before their value is looked at; otherwise a bad value in a
        // field the user cannot see would block saving.
        return hiddenFlags.contains(flag) || mountOptionValueValid(spec, form.values.value(flag));
    });
}

QStringList hiddenMountFlags(const QString& platform)
{
    QStringList hidden;
    for (const MountOptionSpec& spec : mountOptionCatalog()) {
        if (spec.isHiddenOn(platform))
            hidden.append(spec.flagText());
    }
    // The platform name is compared exactly, in lower case; any other name hides the volume name.
    if (platform != u"windows" && platform != u"macos")
        hidden.append(QString::fromLatin1(kVolumeNameFlag));
    return hidden;
}

// ---- Storage in the mount record -----------------------------------------

QString encodeMountValueMap(const MountValueMap& values)
{
    // Starts as an object so that an empty map becomes "{}". A default json value would be written
    // as "null", which decodeMountValueMap does not accept.
    json object = json::object();
    for (const auto& [key, value] : values)
        object[key.toStdString()] = value.toStdString();
    return QString::fromStdString(object.dump());
}

std::optional<MountValueMap> decodeMountValueMap(const std::optional<QString>& text)
{
    // None and an empty map differ: blank text gives none, "{}" gives a map without entries.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const json decoded = json(readOutsideJsonOrDiscarded(*text, kStoredJsonLimits));
    if (decoded.is_discarded() || !decoded.is_object())
        return std::nullopt;
    MountValueMap values;
    for (auto it = decoded.begin(); it != decoded.end(); ++it) {
        // A null entry is left out, so its flag counts as absent rather than as an empty text.
        if (!it.value().is_null())
            values.set(QString::fromStdString(it.key()), jsonText(it.value()));
    }
    return values;
}

void applyFormValuesToMount(const MountFormValues& form, Mount& mount)
{
    const MountValueMap& values = form.values;
    // The default covers only an absent key. A blank text would be stored blank, which is why
    // formValuesForSave removes blank values beforehand.
    mount.vfsCacheMode = values.value(kStoredCacheMode).value_or(QStringLiteral("off"));
    const std::optional<qint64> maxSize = parseRcloneSizeBytes(values.value(kStoredCacheMaxSize).value_or(QString()));
    mount.vfsCacheMaxSize = QString::number(maxSize.value_or(kRcloneSizeOff));
    // Durations are stored in nanoseconds as decimal text: "2h" becomes "7200000000000".
    const std::optional<qint64> maxAge = parseRcloneDurationNs(values.value(kStoredCacheMaxAge).value_or(QString()));
    mount.vfsCacheMaxAge = QString::number(maxAge.value_or(kStoredCacheMaxAgeDefault));
    const std::optional<qint64> dirCache = parseRcloneDurationNs(values.value(kStoredDirCacheTime).value_or(QString()));
    mount.vfsDirCacheTime = QString::number(dirCache.value_or(kStoredDirCacheTimeDefault));
    // Comparing the optional with true makes false, an unreadable text and an absent key all store
    // 0.
    mount.readOnly = qint64(parseBoolValue(values.value(kStoredReadOnly).value_or(QString())) == true ? 1 : 0);
    mount.vfsFilePerms = mountStorageOctalOr(values.value(kStoredFilePerms), QStringLiteral("666"));
    mount.vfsDirPerms = mountStorageOctalOr(values.value(kStoredDirPerms), QStringLiteral("777"));
    mount.volumeName = values.value(QString::fromLatin1(kVolumeNameFlag)).value_or(QString());

    MountValueMap others;
    for (const auto& [key, value] : values) {
        if (!mountStorageHasColumn(key))
            others.set(key, value);
    }
    // No further flags are stored as no value instead of "{}"; on reading, decodeMountValueMap
    // then gives none and nothing is added.
    if (others.isEmpty())
        mount.vfsFlags = std::nullopt;
    else
        mount.vfsFlags = encodeMountValueMap(others);

    mount.mountKind = form.isMedia() ? kMountKindMedia : kMountKindGeneral;
    mount.refreshIntervalSec = form.refreshIntervalSec;
    // A general mount stores no preset, even if the form still carries one from an earlier choice.
    if (form.isMedia() && form.preset)
        mount.presetJson = encodeMountValueMap(*form.preset);
    else
        mount.presetJson = std::nullopt;
}

MountFormValues formValuesFromMount(const Mount& mount)
{
    MountFormValues form;
    MountValueMap& values = form.values;
    const QString cacheMode = mount.vfsCacheMode.valueOr(QString()).trimmed();
    values.set(kStoredCacheMode, cacheMode.isEmpty() ? QStringLiteral("off") : cacheMode);
    // The column's number becomes form text again; a column that is unset or not a number reads as
    // no limit, as on writing.
    values.set(kStoredCacheMaxSize, formatSizeBytes(mountStorageInteger(mount.vfsCacheMaxSize).value_or(kRcloneSizeOff)));
    values.set(kStoredCacheMaxAge,
               formatDurationNs(mountStorageInteger(mount.vfsCacheMaxAge).value_or(kStoredCacheMaxAgeDefault)));
    values.set(kStoredDirCacheTime,
               formatDurationNs(mountStorageInteger(mount.vfsDirCacheTime).value_or(kStoredDirCacheTimeDefault)));
    values.set(kStoredReadOnly, Mount::isOn(mount.readOnly) ? QStringLiteral("true") : QStringLiteral("false"));
    values.set(kStoredFilePerms, mountStorageOctalOr(mount.vfsFilePerms.toOptional(), QStringLiteral("666")));
    values.set(kStoredDirPerms, mountStorageOctalOr(mount.vfsDirPerms.toOptional(), QStringLiteral("777")));

    if (const std::optional<MountValueMap> flags = decodeMountValueMap(mount.vfsFlags.toOptional())) {
        for (const auto& [key, value] : *flags) {
            // The column values are already in the map and win. With readOnly 0 and a vfsFlags
            // entry "read-only": "true", the form shows "false".
            if (!values.contains(key))
                values.set(key, value);
        }
    }
    // Set after the flags, so a column with text replaces an entry of the same name. An empty
    // column adds no key.
    const QString volumeName = mount.volumeName.valueOr(QString());
    if (!volumeName.isEmpty())
        values.set(QString::fromLatin1(kVolumeNameFlag), volumeName);

    // Anything but the exact media kind reads as general, including an unset or null column.
    form.kind = mount.mountKind.valueOr(QString()) == kMountKindMedia ? kMountKindMedia : kMountKindGeneral;
    form.refreshIntervalSec = mount.refreshIntervalSec.valueOr(0);
    if (form.isMedia())
        form.preset = decodeMountValueMap(mount.presetJson.toOptional());
    return form;
}

MountFormValues formValuesForSave(const MountFormValues& form, bool changeNotify, bool refreshable)
{
    MountFormValues saved;
    saved.kind = form.kind;
    saved.preset = form.preset;
    for (const auto& [key, value] : form.values) {
        // A dropped key lets applyFormValuesToMount use its default, such as "off" for the cache
        // mode. Only the test trims; the value is kept as typed.
        if (!value.trimmed().isEmpty())
            saved.values.set(key, value);
    }
    // An interval of 60 becomes 0 when the mount is not refreshable, or when it is a media mount
    // and changeNotify is true. A refreshable general mount keeps its 60 even with changeNotify.
    saved.refreshIntervalSec = (!refreshable || (form.isMedia() && changeNotify)) ? 0 : form.refreshIntervalSec;
    return saved;
}

} // namespace cirrodesk
