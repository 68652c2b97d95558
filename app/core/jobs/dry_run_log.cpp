/*
 * Decodes the entries of a dry-run log one at a time and picks out what a preview needs.
 * forEachDryRunLogEntry hands each decoded entry to a callback, and the other functions each take
 * one such entry. dryRunLogLine and dryRunLogStats keep nothing between entries, while DryRunBytes
 * and DryRunSkippedDeletes add up over calls and so need one object per log. Entries that are no
 * JSON object are ignored there, since the walk may pass on other JSON values.
 */
#include "jobs/dry_run_log.h"

#include "base/json_parse.h"
#include "base/json_read.h"
#include "base/text.h"
#include "rc/core_command_result.h"

#include <QStringEncoder>

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace cirrodesk {

int forEachDryRunLogEntry(const QString& output, const std::function<void(const nlohmann::ordered_json&)>& visit)
{
    // A log of a large tree holds a million entries: each is encoded into one
    // reused buffer and decoded from there, never copied into strings of its own.
    int undecodable = 0;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    std::vector<char> buffer;
    forEachJsonObjectText(output, [&](QStringView text) {
        const auto needed = size_t(toUtf8.requiredSpace(text.size()));
        // The buffer grows to the largest entry so far and is never shrunk. appendToBuffer does no
        // bounds check of its own, so the room must be there first.
        if (buffer.size() < needed)
            buffer.resize(needed);
        const char* begin = buffer.data();
        const char* end = toUtf8.appendToBuffer(buffer.data(), text);
        // A lone surrogate: the encoder writes U+FFFD where QString's own
        // conversion writes "?"; such an entry takes QString's way.
        QByteArray own;
        if (toUtf8.hasError()) {
            // The error state outlives the call; without the reset, later entries would take this
            // path too.
            toUtf8.resetState();
            own = text.toUtf8();
            begin = own.constData();
            end = begin + own.size();
        }
        const nlohmann::ordered_json entry = readOutsideJsonOrDiscarded(std::string_view(begin, std::size_t(end - begin)), kStoredJsonLimits);
        if (entry.is_discarded()) {
            ++undecodable;
            return;
        }
        visit(entry);
    });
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
    // A level that is no string simply compares unequal, so the entry still gives a line, with
    // error false.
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

// Skipped moves add up, while total is overwritten by each stats entry. A skipped move of 100,
// then stats with 250 and later 400 bytes, leave skippedMove 100 and total 400. The is_number
// checks come first because get throws on other JSON types.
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
    // Points into the entry instead of copying. A value that is no string counts as missing, so a
    // non-string "skipped" still lets "msg" decide.
    const auto textOf = [&entry](const char* key) -> const std::string* {
        const auto value = entry.find(key);
        return value != entry.end() && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
    };
    // The kind is the entry's "skipped", else read from the start of its "msg".
    std::string_view kind;
    if (const std::string* skipped = textOf("skipped")) {
        // A "skipped" text settles the kind even when it is none of those counted below, such as
        // "move"; "msg" is then not looked at.
        kind = *skipped;
    } else if (const std::string* msg = textOf("msg"); msg && msg->starts_with("Skipped ")) {
        const std::string_view rest = std::string_view(*msg).substr(8);
        for (const std::string_view candidate : {"delete", "remove directory", "purge directory"}) {
            // The words after the candidate must match as well, so that a longer phrase beginning
            // with "delete" is not counted. "Skipped remove directory as --dry-run is set" loses
            // its first 8 characters, matches the second candidate and adds one to dirs.
            if (rest.starts_with(candidate) && rest.substr(candidate.size()).starts_with(" as --dry-run is set")) {
                kind = candidate;
                break;
            }
        }
    }
    if (kind == "delete")
        ++files;
    else if (kind == "remove directory" || kind == "purge directory")
        ++dirs;
}

} // namespace cirrodesk
