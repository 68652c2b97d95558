#pragma once

// Where a step's (remote, path) pair points. The remote field normally names
// an rclone remote, but may hold a local folder typed or pasted as a path:
// "/x", "~" or "~/x", "C:\x" or "C:/x". Such a field means that folder, and
// the path lies below it. The runner, the dry run and the previews all read
// endpoints through here.

#include "batch/batch_step.h"

#include <QString>

#include <optional>

namespace cirrodesk {

// Whether the remote field holds a local path rather than a remote name.
bool batchRemoteIsLocalPath(const QString& remote);

struct BatchEndpoint {
    QString fs;         // the rclone path of remote and path
    bool local = false; // on the rclone host's own file system
    bool operator==(const BatchEndpoint&) const = default;
};

// homeFolder replaces a leading "~" (left as typed when empty).
BatchEndpoint batchStepEndpoint(const QString& remote, const QString& path, bool windowsHost,
                                const QString& homeFolder);
// For the selected connection: "~" is this user's home when the rclone host
// is this machine.
BatchEndpoint batchStepEndpoint(const QString& remote, const QString& path);

// The first endpoint of a step's parameters ("remote" and "path",
// "src_remote" and "src_path", "dst_remote" and "dst_path") whose fs text
// names an on-the-fly backend or gives a remote options of its own, which
// can make rclone run a program: the message names its key (the path's when
// the remote is empty). None when every endpoint may run. With
// leaveReferences, an endpoint that holds a variable ("{{...}}") is left to
// the run, which checks the text it resolves to.
std::optional<QString> refusedBatchStepEndpoint(const BatchParameters& parameters, bool windowsHost,
                                                const QString& homeFolder, bool leaveReferences = false);
// As above for the selected connection.
std::optional<QString> refusedBatchStepEndpoint(const BatchParameters& parameters);

// The first backup, compare or copy folder of a step's options (its flag
// chips with their values and its additional flags, taken as the run takes
// them) that names an on-the-fly backend or gives a remote options of its
// own: the message names the flag ("--backup-dir"). A run leaves such a flag
// out. With leaveReferences, a value that holds a variable is left to the
// run.
std::optional<QString> refusedBatchStepFlagFolder(const BatchParameters& parameters, bool leaveReferences = false);

} // namespace cirrodesk
