#pragma once

// Whether a sync with --track-renames can find renamed files between two
// remotes, and how.

#include "rc/remote_fs_info.h"

#include <QString>

#include <optional>

namespace cirrodesk {

// The strategy that finds renames without a common hash.
inline constexpr const char* kModTimeLeafStrategy = "modtime,leaf";

// The precision rclone reports for a remote that keeps no modification times:
// 100 years of 365 days, in nanoseconds.
inline constexpr qint64 kModTimeNotSupportedNs = 100LL * 365 * 24 * 3600 * 1000000000LL;

struct TrackRenamesPlan {
    enum class Kind {
        asIs,        // leave the job's options as they are
        ignored,     // rclone will not track renames; `reason` says why
        useStrategy, // send `strategy` as TrackRenamesStrategy
    };
    Kind kind = Kind::asIs;
    QString reason;
    QString strategy;
    bool operator==(const TrackRenamesPlan&) const = default;
};

// "/" for a local path (a drive path, a path starting with "/" or "\\", or
// one without ":"); else the text up to and including the first ":".
QString fsInfoRootOf(const QString& path);

TrackRenamesPlan trackRenamesPlan(const std::optional<RemoteFsInfo>& destination,
                                      const std::optional<RemoteFsInfo>& source, bool strategyGiven);

} // namespace cirrodesk
