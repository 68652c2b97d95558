#pragma once

// A job's free text of extra rclone flags: its split into config entries and
// filter entries, the track-renames checks and the max-depth text.

#include "jobs/job_flag_notes.h"
#include "rc/rclone_flags.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

struct TrackRenamesFlags {
    bool deleteBefore = false;
    bool strategy = false; // a --track-renames-strategy flag is present
    bool trackRenames = false;
    friend bool operator==(const TrackRenamesFlags&, const TrackRenamesFlags&) = default;
};

// Scans custom flags for --track-renames, --delete-before and
// --track-renames-strategy; later words override earlier ones.
TrackRenamesFlags trackRenamesFlagsIn(const QString& customFlags);

// Why --track-renames cannot work in a batch step, if it is on: notSync for a
// step that is not a sync, else deleteBefore with --delete-before.
std::optional<TrackRenamesProblem> batchStepTrackRenamesProblem(const QString& customFlags,
                                                                const QStringList& flagWords, bool isSync);

struct JobCustomFlagsPartition {
    CustomFlagMap config;                        // flag name without "--" -> value(s)
    std::optional<nlohmann::ordered_json> filter; // the _filter of the filter flags
    QStringList filterTokens;                     // the filter flag words ("--name=value")
};

// Splits a job's custom flags into config entries and filter entries.
JobCustomFlagsPartition partitionJobCustomFlags(const QString& customFlags);
// Every custom flag as a config entry.
CustomFlagMap parseCustomFlags(const QString& customFlags);

// The first custom flag of a job's stored configuration (its "customFlags"
// text) that would make rclone run a program or read another configuration,
// also through a location it names (--backup-dir=:webdav,...:); none when
// there is none, or when the text is no JSON object.
std::optional<QString> refusedCustomFlagOfConfig(const QString& configJson);

// Whether a start must be refused for its max-depth text: set but no whole
// number.
bool maxDepthRefused(const std::optional<QString>& maxDepth);

} // namespace cirrodesk
