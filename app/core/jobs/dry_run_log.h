#pragma once

// rclone's JSON log of a dry run (the output of core/command with a JSON log),
// read in one place for every preview that shows it: a job's, a batch step's
// and the wizard's.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace cirrodesk {

// Calls visit with each entry of the log that decodes (an object or any other
// JSON value), in order; answers how many of its texts did not decode.
int forEachDryRunLogEntry(const QString& output, const std::function<void(const nlohmann::ordered_json&)>& visit);

// The log line of an entry that has a "level".
struct DryRunLogLine {
    // The entry's "object" as text, none when it has none.
    std::optional<QString> object;
    // Its "msg" as text, none when it has none.
    std::optional<QString> message;
    // The level is "error".
    bool error = false;
};
// None for an entry without a "level" (or one that is no object).
std::optional<DryRunLogLine> dryRunLogLine(const nlohmann::ordered_json& entry);

// The counters of an entry's "stats" object (0 for one that is missing).
struct DryRunLogStats {
    qint64 transfers = 0;
    qint64 totalTransfers = 0;
    qint64 deletedDirs = 0;
    qint64 deletes = 0;
    qint64 totalChecks = 0;
    double elapsedTime = 0.0;
};
// None for an entry without a "stats" object.
std::optional<DryRunLogStats> dryRunLogStats(const nlohmann::ordered_json& entry);

// Bytes of a dry-run log: the last stats total and the bytes of skipped moves.
struct DryRunBytes {
    qint64 total = 0;
    qint64 skippedMove = 0;
    void add(const nlohmann::ordered_json& entry);
    // What a sync or copy transfers: the total less the skipped moves, at least 0.
    qint64 netOfSkippedMoves() const;
};

// File deletions and folder removals that a dry run skipped.
struct DryRunSkippedDeletes {
    int files = 0;
    int dirs = 0;
    void add(const nlohmann::ordered_json& entry);
};

} // namespace cirrodesk
