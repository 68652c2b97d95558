#pragma once

#include "mounts/mount_form_values.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

// ---- Engine values ---------------------------------------------------------

// The daemon's current values of the catalogue options, as form texts, in
// catalogue order, from the "mount" and "vfs" blocks of its options answer
// (a block that is missing or no object counts as empty). Options the daemon
// does not report have no entry.
MountValueMap engineValuesFrom(const nlohmann::ordered_json& options);

// The hint of each catalogue option: "Engine value: " with the daemon's value,
// else "rclone default: " with rclone's own default, else nothing.
QHash<QString, QString> mountOptionHints(const AppLocalizations& localizations, const MountValueMap& engineValues);

// ---- Custom flags ------------------------------------------------------------

// The value the custom flags give a flag ("--flag value" or "--flag=value";
// the last one wins); none when the flag does not occur with a value.
std::optional<QString> customFlagValue(const QString& customFlags, const QString& flag);
// The catalogue flags the custom flags set.
QSet<QString> flagsOverriddenByCustomFlags(const QString& customFlags);

// ---- Warnings ----------------------------------------------------------------

// Refreshing is off and new files stay hidden for over an hour ("off" counts).
bool dirCacheStaleWarning(const MountFormValues& form);
// Parallel chunk reads would hold more than 128 MiB.
bool chunkStreamsMemoryWarning(const MountFormValues& form, const QString& customFlags,
                               const std::optional<QString>& engineChunkSize);

struct MountNoteInputs {
    std::optional<MediaCacheWarning> cacheWarning; // of the last media cache size
    std::optional<bool> changeNotify;              // none while unknown
    bool dirCacheStale = false;                    // dirCacheStaleWarning of the form for saving
    bool chunkStreamsMemory = false;               // chunkStreamsMemoryWarning
};

// The warning shown under each option that has one, by flag.
QHash<QString, QString> mountOptionNotes(const AppLocalizations& localizations, const MountNoteInputs& inputs);

} // namespace cirrodesk
