#include "jobs/dry_run_log.h"

#include "base/json_read.h"
#include "base/text.h"
#include "rc/core_command_result.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

int forEachDryRunLogEntry(const QString& output, const std::function<void(const nlohmann::ordered_json&)>& visit)
{
    int undecodable = 0;
    for (const QString& text : extractJsonStrings(output)) {
        if (text.trimmed().isEmpty())
            continue;
        const nlohmann::ordered_json entry = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        if (entry.is_discarded()) {
            ++undecodable;
            continue;
        }
        visit(entry);
    }
    return undecodable;
}

std::optional<DryRunLogLine> dryRunLogLine(const nlohmann::ordered_json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto level = entry.find("level");
    if (level == entry.end())
        return std::nullopt;
    DryRunLogLine line;
    line.error = *level == nlohmann::ordered_json("error");
    if (const auto object = entry.find("object"); object != entry.end())
        line.object = jsonText(*object);
    if (const auto message = entry.find("msg"); message != entry.end())
        line.message = jsonText(*message);
    return line;
}

std::optional<DryRunLogStats> dryRunLogStats(const nlohmann::ordered_json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto stats = entry.find("stats");
    if (stats == entry.end() || !stats->is_object())
        return std::nullopt;
    const auto count = [&stats](const char* key) { return jsonread::lenient::integer(*stats, key).value_or(0); };
    DryRunLogStats counters;
    counters.transfers = count("transfers");
    counters.totalTransfers = count("totalTransfers");
    counters.deletedDirs = count("deletedDirs");
    counters.deletes = count("deletes");
    counters.totalChecks = count("totalChecks");
    counters.elapsedTime = jsonread::lenient::real(*stats, "elapsedTime").value_or(0.0);
    return counters;
}

void DryRunBytes::add(const nlohmann::ordered_json& entry)
{
    if (!entry.is_object())
        return;
    const auto skipped = entry.find("skipped");
    const auto size = entry.find("size");
    if (skipped != entry.end() && *skipped == nlohmann::ordered_json("move") && size != entry.end()
        && size->is_number())
        skippedMove += size->get<qint64>();
    const auto stats = entry.find("stats");
    if (stats != entry.end() && stats->is_object()) {
        const auto bytes = stats->find("bytes");
        if (bytes != stats->end() && bytes->is_number())
            total = bytes->get<qint64>();
    }
}

void DryRunSkippedDeletes::add(const nlohmann::ordered_json& entry)
{
    if (!entry.is_object())
        return;
    QString kind;
    if (const std::optional<QString> skipped = jsonread::lenient::text(entry, "skipped")) {
        kind = *skipped;
    } else if (const std::optional<QString> msg = jsonread::lenient::text(entry, "msg")) {
        static const QRegularExpression pattern(
            QStringLiteral("^Skipped (delete|remove directory|purge directory) as --dry-run is set"));
        const QRegularExpressionMatch match = pattern.match(*msg);
        if (match.hasMatch())
            kind = match.captured(1);
    }
    if (kind == QStringLiteral("delete"))
        ++files;
    else if (kind == QStringLiteral("remove directory") || kind == QStringLiteral("purge directory"))
        ++dirs;
}

} // namespace cirrodesk
