#pragma once

// A saved sync, bisync or copy job whose source is the photo library. The
// library is no rclone remote, so the run copies the photos out itself: it
// lists the photos under the job's source path from the local photo cache,
// downloads each original into a private folder of the run and asks the
// daemon to copy that file to the destination, one file at a time. Such a run
// is always a one-way copy, whatever the job's type; it has no attempts,
// backups, retention or completion messages.
//
// The daemon reads the downloaded file by its path, so it must run on this
// computer. Every downloaded file is deleted once its copy has ended, and the
// run's history row always leaves "running".
//
// A stop of the job (through JobRunAttempts, by the job or by the current
// copy's id) ends the run: a download under way is abandoned, a copy under
// way is stopped on the daemon, no further photo is started, and the row
// ends as "error" with the files and bytes of the good copies.

#include "jobs/job_run_hooks.h"
#include "photo_library/icloud_download_service.h"
#include "photo_library/photos_service.h"
#include "rc/file_item.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

class ICloudPhotoCacheDb;
struct Job;

// The waits of a run and how it downloads; tests shorten the waits and let
// downloads come from the loopback.
struct ICloudSyncJobSettings {
    // The job monitor follows each file's copy and tells the run when it
    // ended; a copy still unfinished after this wait (600 of the monitor's
    // half-second status reads) is left to the monitor, which deletes its
    // file when it ends, and counts as not copied.
    std::chrono::milliseconds copyWait { 300'000 };
    ICloudDownloadSettings download;
};
ICloudSyncJobSettings& icloudSyncJobSettings();

// Where a run finds the photo library's session: the current photo service,
// else one restored from the saved session.
struct ICloudJobSession {
    std::function<std::optional<PhotosService>()> current;
    std::function<QCoro::Task<bool>()> restore;
    // The photo cache the listing reads; none: ICloudPhotoCacheDb::instance().
    ICloudPhotoCacheDb* cache = nullptr;
};

// Every photo under a path of the photo remote, in listing order, folders
// walked depth first. A folder path met twice is walked once, and folders
// deeper than kMaxICloudJobFolderDepth are left out. Throws what the listing
// throws.
inline constexpr int kMaxICloudJobFolderDepth = 64;
QCoro::Task<QList<FileItem>> collectICloudFiles(QString path);

// Where a collected photo goes: its path below the source path (the whole
// path when it is not below it) under the job's destination path. A "/"
// inside the photo's own name becomes "／" (as rclone shows such names), so
// the name stays one file. None when the name is empty or the result holds a
// "." or ".." segment: such a file would land outside the destination.
std::optional<QString> icloudJobDestinationPath(const FileItem& entry, const QString& srcPath, const QString& dstPath);

// Starts the run of a job whose source is the photo library: true when its
// history row is written and its copy loop started. Refused (false, the
// reason through onRefused, nothing written) when no photo session is known
// and none can be restored, when the selected daemon is not on a loopback
// address, or when the private download folder cannot be made.
QCoro::Task<bool> runICloudSyncJob(Job job, bool scheduledRun, JobRefusalCallback onRefused, ICloudJobSession session);

} // namespace cirrodesk
