#pragma once

// What is needed to start an explorer operation's rclone job again. The file
// operations attach one of these records to each job they register; the job
// monitor keeps it in the job's group and hands it back unchanged.

#include "rc/rclone_flags.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QObject;

namespace cirrodesk {

class JobGroupInfo;

// The clean-up of a job once it has ended, with the view context of whoever
// starts it and the ended job's group (or none).
using RetryJobFinished
    = std::function<QCoro::Task<void>(QPointer<QObject> context, std::shared_ptr<JobGroupInfo> group)>;

// A copy, move, download or upload of one source folder.
struct TransferRetrySpec {
    QString srcFs;
    QString dstFs;
    QStringList includeRules;
    std::optional<CustomFlagMap> extraConfig; // {"checksum": true} for a copy that compares by checksum
    bool excludeSystemFiles = false;          // false for moves
    QStringList refreshPaths;
    RetryJobFinished onJobFinished; // the clean-up after a move on object storage
};

enum class DeleteRetryKind {
    directory, // one folder removed by purge
    file,      // one file
    files,     // several files of one folder
};

struct DeleteRetrySpec {
    DeleteRetryKind kind = DeleteRetryKind::file;
    QString fs;    // the remote's fs (for the local file system its root)
    QString path;  // the folder or the file; the common folder for files
    QStringList files; // the files' paths from the remote's root (files only)
    QStringList refreshPaths;
};

struct RenameRetrySpec {
    QString remote; // the remote's name; for the local file system its root
    QString oldPath;
    QString newPath;
    bool isDirectory = false;
    bool isObjectStorage = false; // the remote's type is "s3" or "swift"
    QStringList refreshPaths;
};

using RetrySpec = std::variant<TransferRetrySpec, DeleteRetrySpec, RenameRetrySpec>;

} // namespace cirrodesk
