#include "rc/job_perf_settings.h"

#include "base/dprint.h"
#include "rc/rclone_flags.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// An integer as the int fields hold it; none when out of range.
std::optional<int> perfFitInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double truncated = std::trunc(value);
    if (truncated < std::numeric_limits<int>::min() || truncated > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(truncated);
}

std::optional<int> perfParseInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A number is truncated; anything else is read through its text.
std::optional<int> perfValueOf(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned())
            return value.get<quint64>() > quint64(std::numeric_limits<int>::max())
                ? std::nullopt
                : std::optional<int>(int(value.get<quint64>()));
        const qint64 v = value.get<qint64>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    if (value.is_number())
        return perfFitInt(value.get<double>());
    if (value.is_string())
        return perfParseInt(QString::fromStdString(value.get<std::string>()));
    return perfParseInt(QString::fromStdString(value.dump()));
}

const Json* perfField(const Json& config, const char* key)
{
    if (!config.is_object())
        return nullptr;
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<int> perfRead(const Json& config, const char* key, int defaultValue, bool explicitValues)
{
    const Json* value = perfField(config, key);
    if (!value)
        return std::nullopt;
    const std::optional<int> read = perfValueOf(*value);
    if (read && !explicitValues && *read == defaultValue)
        return std::nullopt;
    return read;
}

Json perfWrite(const std::optional<int>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

std::optional<int> sendableWorkerCount(std::optional<int> count)
{
    if (count && *count < 1)
        return std::nullopt;
    return count;
}

bool dropUnsendableWorkerCounts(Json& config, const QString& label)
{
    if (!config.is_object())
        return false;
    bool dropped = false;
    for (const char* key : { "Transfers", "Checkers" }) {
        const auto it = config.find(key);
        if (it == config.end())
            continue;
        const std::optional<int> value = perfValueOf(*it);
        if (value && *value >= 1)
            continue;
        appLogWarning(label + QStringLiteral(": not sending ") + QString::fromLatin1(key) + QLatin1Char(' ')
                      + QString::fromStdString(it->dump())
                      + QStringLiteral(" -- rclone would transfer nothing and report success; its own setting applies"));
        config.erase(key);
        dropped = true;
    }
    return dropped;
}

JobPerfSettings JobPerfSettings::fromConfig(const Json& config)
{
    const Json* explicitFlag = perfField(config, "perfExplicit");
    const bool explicitValues = explicitFlag && explicitFlag->is_boolean() && explicitFlag->get<bool>();
    JobPerfSettings settings;
    settings.transfers = sendableWorkerCount(perfRead(config, "transfers", kDefaultTransfers, explicitValues));
    const char* checkersKey = perfField(config, "checkers") ? "checkers" : "numEqualityCheckers";
    settings.checkers = sendableWorkerCount(perfRead(config, checkersKey, kDefaultCheckers, explicitValues));
    settings.multiThreadStreams
        = perfRead(config, "multiThreadStreams", kDefaultMultiThreadStreams, explicitValues);
    settings.retries = perfRead(config, "retries", kDefaultRetries, explicitValues);
    if (const Json* value = perfField(config, "uploadConcurrency")) {
        const std::optional<int> concurrency = perfValueOf(*value);
        if (concurrency && *concurrency >= 1)
            settings.uploadConcurrency = concurrency;
    }
    return settings;
}

Json JobPerfSettings::toConfigEntries() const
{
    Json entries = Json::object();
    entries["transfers"] = perfWrite(transfers);
    entries["checkers"] = perfWrite(checkers);
    entries["multiThreadStreams"] = perfWrite(multiThreadStreams);
    entries["retries"] = perfWrite(retries);
    entries["uploadConcurrency"] = perfWrite(uploadConcurrency);
    entries["perfExplicit"] = true;
    return entries;
}

EffectivePerfValue effectivePerfValue(const QString& globalFlags, const QString& flag, int defaultValue)
{
    const QStringList words = splitFlagsString(globalFlags);
    std::optional<int> candidate;
    const QString withEquals = flag + QLatin1Char('=');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (word == flag) {
            if (i + 1 < words.size())
                if (const std::optional<int> value = perfParseInt(words.at(i + 1)))
                    candidate = value;
        } else if (word.startsWith(withEquals)) {
            if (const std::optional<int> value = perfParseInt(word.mid(withEquals.size())))
                candidate = value;
        }
    }
    if (candidate)
        return { *candidate, true };
    return { defaultValue, false };
}

} // namespace cirrodesk
