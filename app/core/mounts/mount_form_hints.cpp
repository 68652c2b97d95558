/*
 * Produces the texts and warnings shown beside the mount options. engineValuesFrom renders the
 * daemon's raw values as form texts, and mountOptionHints turns them into hints, with rclone's
 * default where the daemon gave nothing. The custom flag readers also serve the chunk memory
 * check, where a custom flag outranks the form. The results of the two warning checks reach
 * mountOptionNotes through its inputs and come out as texts by flag. The functions work on their
 * arguments and the option catalogue and keep nothing between calls.
 */
#include "mounts/mount_form_hints.h"

#include "base/text.h"
#include "l10n/app_localizations.h"
#include "rc/rclone_flags.h"
#include "rc/rclone_values.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

using json = nlohmann::ordered_json;

constexpr qint64 kMountHintOneHourNs = 3'600'000'000'000;
constexpr qint64 kMountHintChunkMemoryLimit = 134'217'728; // 128 MiB

const QString kHintChunkStreams = QStringLiteral("vfs-read-chunk-streams");
const QString kHintChunkSize = QStringLiteral("vfs-read-chunk-size");

// A raw option value as a form text; none when there is nothing to show.
std::optional<QString> mountHintEngineText(const MountOptionSpec& spec, const json& raw)
{
    if (raw.is_null() || raw.is_discarded())
        return std::nullopt;
    if (raw.is_number_integer()) {
        // Unsigned numbers are capped at kRcloneDurationOff before the cast to qint64;
        // 18446744073709551615 would otherwise turn into -1.
        const qint64 n = raw.is_number_unsigned() ? qint64(std::min<quint64>(raw.get<quint64>(), quint64(kRcloneDurationOff)))
                                                  : raw.get<qint64>();
        switch (spec.valueType) {
        case MountValueType::duration: return formatDurationNs(n);
        case MountValueType::size: return formatSizeBytes(n);
        // Permission bits arrive as a plain number and are shown in octal, padded to three digits:
        // 420 gives "644" and 7 gives "007".
        case MountValueType::perms: return QString::number(n, 8).rightJustified(3, u'0');
        case MountValueType::cacheMode: {
            static const char* const modes[] = { "off", "minimal", "writes", "full" };
            // The number is an index into modes, so 2 gives "writes". A number outside 0 to 3 is
            // shown as digits rather than used as an index.
            if (n >= 0 && n < 4)
                return QString::fromLatin1(modes[n]);
            return QString::number(n);
        }
        // A number needs no special form for these types, so it leaves the switch and is converted
        // by jsonText like a non-integer value.
        case MountValueType::integer:
        case MountValueType::boolean:
        case MountValueType::text: break;
        }
    }
    const QString text = jsonText(raw);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The result points into options and is valid only while options lives unchanged.
const json* mountHintBlock(const json& options, const char* name)
{
    if (!options.is_object())
        return nullptr;
    const auto it = options.find(name);
    return it != options.end() && it->is_object() ? &*it : nullptr;
}

// The trimmed form value of a flag; none when absent or blank.
std::optional<QString> mountHintFormValue(const MountFormValues& form, const QString& flag)
{
    const QString text = form.values.value(flag).value_or(QString()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// ---- Engine values ---------------------------------------------------------

MountValueMap engineValuesFrom(const json& options)
{
    MountValueMap values;
    const json* mountBlock = mountHintBlock(options, "mount");
    const json* vfsBlock = mountHintBlock(options, "vfs");
    for (const MountOptionSpec& spec : mountOptionCatalog()) {
        const json* block = spec.inMountBlock ? mountBlock : vfsBlock;
        // One missing block skips only its own options; those of the other block are still read.
        if (!block)
            continue;
        const auto raw = block->find(spec.optionName);
        if (raw == block->end())
            continue;
        // A null or empty value makes no entry, which lets mountOptionHints fall back to rclone's
        // default.
        if (const std::optional<QString> text = mountHintEngineText(spec, *raw))
            values.set(spec.flagText(), *text);
    }
    return values;
}

QHash<QString, QString> mountOptionHints(const AppLocalizations& localizations, const MountValueMap& engineValues)
{
    QHash<QString, QString> hints;
    for (const MountOptionSpec& spec : mountOptionCatalog()) {
        const QString flag = spec.flagText();
        if (const std::optional<QString> engine = engineValues.value(flag))
            hints.insert(flag, localizations.mountOptionEngineValue(*engine));
        else if (const QString fallback = spec.rcloneDefaultText(); !fallback.isEmpty())
            hints.insert(flag, localizations.mountOptionRcloneDefault(fallback));
    }
    return hints;
}

// ---- Custom flags ------------------------------------------------------------

std::optional<QString> customFlagValue(const QString& customFlags, const QString& flag)
{
    const QStringList words = splitFlagsString(customFlags);
    const QString bare = QStringLiteral("--") + flag;
    const QString withValue = bare + QLatin1Char('=');
    std::optional<QString> found;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == bare) {
            // The next word is a value only if it is not a flag itself. In
            // "--vfs-read-chunk-streams --read-only" the first flag gets no value, and a value
            // found earlier for it stays. A word taken as the value is skipped, so it is not
            // examined again.
            if (i + 1 < words.size() && !words[i + 1].startsWith(QLatin1String("--")) && !isShortFlagToken(words[i + 1])) {
                found = words[i + 1];
                ++i;
            }
        } else if (word.startsWith(withValue)) {
            // "--flag=" yields an empty text, which is still a value and replaces an earlier one.
            found = word.mid(withValue.size());
        }
    }
    return found;
}

QSet<QString> flagsOverriddenByCustomFlags(const QString& customFlags)
{
    QSet<QString> flags;
    for (const QString& word : splitFlagsString(customFlags)) {
        // Drops short flags and also the separate value in "--flag value", leaving only words that
        // can name a long flag.
        if (!word.startsWith(QLatin1String("--")))
            continue;
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        // For "--read-only=true" the sign is at index 11, so 9 characters from index 2 give
        // "read-only". Without a sign the length -1 takes the rest of the word.
        const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
        if (mountOptionByFlag(name))
            flags.insert(name);
    }
    return flags;
}

// ---- Warnings ----------------------------------------------------------------

bool dirCacheStaleWarning(const MountFormValues& form)
{
    // Any interval of at least one second counts as refreshing, whatever the cache time is.
    if (form.refreshIntervalSec >= 1)
        return false;
    // A time that does not parse gives no warning, and neither does exactly one hour; it has to be
    // longer.
    const std::optional<qint64> ns = parseRcloneDurationNs(form.values.value(QStringLiteral("dir-cache-time")).value_or(QString()));
    return ns && *ns > kMountHintOneHourNs;
}

bool chunkStreamsMemoryWarning(const MountFormValues& form, const QString& customFlags,
                               const std::optional<QString>& engineChunkSize)
{
    // The custom flags win over the form, and with neither the count is "0", which ends in no
    // warning.
    const QString streamsText = customFlagValue(customFlags, kHintChunkStreams)
                                    .value_or(mountHintFormValue(form, kHintChunkStreams).value_or(QStringLiteral("0")));
    bool ok = false;
    const qint64 streams = streamsText.trimmed().toLongLong(&ok);
    if (!isValidInt(streamsText) || !ok || streams <= 0)
        return false;
    // The chunk size is looked up in falling priority: custom flags, form, the daemon's value,
    // rclone's default.
    std::optional<QString> sizeText = customFlagValue(customFlags, kHintChunkSize);
    if (!sizeText)
        sizeText = mountHintFormValue(form, kHintChunkSize);
    if (!sizeText)
        sizeText = engineChunkSize;
    // The pointer is used without a check, so vfs-read-chunk-size has to stay in the option
    // catalogue.
    if (!sizeText)
        sizeText = mountOptionByFlag(kHintChunkSize)->rcloneDefaultText();
    const std::optional<qint64> bytes = parseRcloneSizeBytes(*sizeText);
    // Also keeps the division below from dividing by zero. With chunks of 32 MiB the quotient is
    // 4: four streams hold exactly 128 MiB and do not warn, five do. Rounding down does not change
    // the outcome, since streams is a whole number.
    if (!bytes || *bytes <= 0)
        return false;
    // streams * bytes > limit, without overflowing.
    return streams > kMountHintChunkMemoryLimit / *bytes;
}

QHash<QString, QString> mountOptionNotes(const AppLocalizations& localizations, const MountNoteInputs& inputs)
{
    QHash<QString, QString> notes;
    if (inputs.cacheWarning == MediaCacheWarning::lowSpace)
        notes.insert(QStringLiteral("vfs-cache-max-size"), localizations.mountCacheLowSpace());
    else if (inputs.cacheWarning == MediaCacheWarning::unknownSpace)
        notes.insert(QStringLiteral("vfs-cache-max-size"), localizations.mountCacheUnknownSpace());
    // changeNotify is an optional, and an unknown one does not equal false. Writing
    // !inputs.changeNotify instead would warn while the answer is still unknown.
    if (inputs.changeNotify == false && inputs.dirCacheStale)
        notes.insert(QStringLiteral("dir-cache-time"), localizations.mountDirCacheStaleWarning());
    if (inputs.chunkStreamsMemory)
        notes.insert(kHintChunkStreams, localizations.mountChunkStreamsMemoryWarning());
    return notes;
}

} // namespace cirrodesk
