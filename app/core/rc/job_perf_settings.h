#pragma once

// A job's own performance values (transfers, checkers, multi-thread streams,
// retries, upload concurrency) and the value a flag takes when the job
// leaves it empty.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// Built-in defaults of rclone, shown for fields the job leaves empty.
inline constexpr int kDefaultTransfers = 4;
inline constexpr int kDefaultCheckers = 8;
inline constexpr int kDefaultMultiThreadStreams = 4;
inline constexpr int kDefaultRetries = 3;

// An absent value is not sent: the daemon's own setting applies.
struct JobPerfSettings {
    std::optional<int> transfers;
    std::optional<int> checkers;
    std::optional<int> multiThreadStreams;
    std::optional<int> retries;
    std::optional<int> uploadConcurrency;

    // Reads a decoded configJson object; never fails. Without "perfExplicit"
    // true, a value equal to its built-in default counts as not set. Transfers
    // and checkers below 1 are not set: rclone would run no transfer at all
    // with 0 and still report success. Upload concurrency below 1 is not set.
    static JobPerfSettings fromConfig(const nlohmann::ordered_json& config);
    // {"transfers", "checkers", "multiThreadStreams", "retries",
    //  "uploadConcurrency" (values or null), "perfExplicit": true}.
    nlohmann::ordered_json toConfigEntries() const;

    friend bool operator==(const JobPerfSettings&, const JobPerfSettings&) = default;
};

// The value a performance flag takes for a job that leaves it empty.
struct EffectivePerfValue {
    int value = 0;
    bool setByGlobalFlags = false; // else the built-in default applies
    friend bool operator==(const EffectivePerfValue&, const EffectivePerfValue&) = default;
};

// The last integer the global-flags text gives the flag ("--transfers 8" or
// "--transfers=8"), else the default. flag is the full flag word.
EffectivePerfValue effectivePerfValue(const QString& globalFlags, const QString& flag, int defaultValue);

// A transfer or checker count as it may be sent: at least 1, else not sent.
std::optional<int> sendableWorkerCount(std::optional<int> count);
// Takes "Transfers" and "Checkers" below 1 out of a request's _config (from
// any source, custom flags included), with a warning in the log; answers
// whether it removed one.
bool dropUnsendableWorkerCounts(nlohmann::ordered_json& config, const QString& label);

} // namespace cirrodesk
