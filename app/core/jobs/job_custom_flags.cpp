/*
 * Reads a job's free text of extra rclone flags for several purposes: as config entries, as filter
 * entries, as track-renames switches and as a search for flags a job may not carry. Apart from the
 * max-depth check, the functions rest on splitCustomFlagsString, so they agree on where one word
 * ends and the next begins. None of them keeps state between calls, so they can be called in any
 * order.
 */
#include "jobs/job_custom_flags.h"

#include "base/json_parse.h"
#include "rc/batch_step_filter.h"
#include "rc/job_filter_rules.h"
#include "rc/rclone_config_values.h"

namespace cirrodesk {

TrackRenamesFlags trackRenamesFlagsIn(const QString& customFlags)
{
    TrackRenamesFlags flags;
    for (const QString& word : splitCustomFlagsString(customFlags)) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? word : word.left(equals);
        const std::optional<QString> value
            = equals < 0 ? std::nullopt : std::optional<QString>(word.mid(equals + 1).toLower());
        // A bare flag counts as on, and a given value counts as on only if it reads true in any
        // letter case: --track-renames=TRUE sets the switch, a later --track-renames=false clears
        // it again.
        const bool on = !value || *value == QStringLiteral("true");
        if (name == QStringLiteral("--track-renames"))
            flags.trackRenames = on;
        else if (name == QStringLiteral("--delete-before"))
            flags.deleteBefore = on;
        else if (name == QStringLiteral("--track-renames-strategy"))
            flags.strategy = true;
    }
    return flags;
}

std::optional<QString> refusedCustomFlagOfConfig(const QString& configJson)
{
    const nlohmann::ordered_json config = readOutsideJsonOrDiscarded(configJson, kStoredJsonLimits);
    if (!config.is_object())
        return std::nullopt;
    const auto flags = config.find("customFlags");
    if (flags == config.end() || !flags->is_string())
        return std::nullopt;
    const QStringList words = splitCustomFlagsString(QString::fromStdString(flags->get<std::string>()));
    // The first pass looks at names alone, so --name=value is tested as --name whatever the value
    // is. Words without two leading dashes are passed over here.
    for (const QString& word : words) {
        if (!word.startsWith(QLatin1String("--")))
            continue;
        const QString name = word.section(QLatin1Char('='), 0, 0);
        if (isRefusedCustomFlag(name))
            return name;
    }
    // The second pass tests the values under their rclone config key, so a flag whose name is
    // permitted can still be refused for what it is given.
    for (const CustomFlag& flag : flagTokensToConfigMap(words)) {
        if (isRefusedCustomFlagValue(rcloneConfigKeyForFlag(flag.name, nullptr), flag.values))
            return QLatin1String("--") + flag.name;
    }
    return std::nullopt;
}

std::optional<TrackRenamesProblem> batchStepTrackRenamesProblem(const QString& customFlags,
                                                                const QStringList& flagWords, bool isSync)
{
    const TrackRenamesFlags scan = trackRenamesFlagsIn(customFlags);
    // Either source is enough, and flagWords is matched by whole words: --track-renames=false in
    // the custom text does not cancel a plain --track-renames in flagWords.
    const bool trackRenames = scan.trackRenames || flagWords.contains(QStringLiteral("--track-renames"));
    const bool deleteBefore = scan.deleteBefore || flagWords.contains(QStringLiteral("--delete-before"));
    if (!trackRenames)
        return std::nullopt;
    if (!isSync)
        return TrackRenamesProblem::notSync;
    if (deleteBefore)
        return TrackRenamesProblem::deleteBefore;
    return std::nullopt;
}

JobCustomFlagsPartition partitionJobCustomFlags(const QString& customFlags)
{
    const auto [filterWords, otherWords] = partitionCustomFilterFlags(splitCustomFlagsString(customFlags));
    JobCustomFlagsPartition partition;
    partition.config = flagTokensToConfigMap(otherWords);
    partition.filterTokens = filterWords;
    // Without filter words the filter stays unset instead of becoming an empty one.
    if (!filterWords.isEmpty())
        partition.filter = buildBatchStepFilter({}, filterWords);
    return partition;
}

CustomFlagMap parseCustomFlags(const QString& customFlags)
{
    return flagTokensToConfigMap(splitCustomFlagsString(customFlags));
}

bool maxDepthRefused(const std::optional<QString>& maxDepth)
{
    return maxDepth && !parseMaxDepth(*maxDepth);
}

} // namespace cirrodesk
