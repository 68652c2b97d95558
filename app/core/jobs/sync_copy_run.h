#pragma once

// A saved sync (7), bisync (8) or copy (9) job run as one asynchronous rclone
// job on the selected daemon: the job's options, backup folder and filters go
// with the start request; the "running" history row is written when rclone
// answers with a job id; the job is then followed by the monitor through its
// attempts, and its finish completes the history row, prunes old backups,
// stamps the job's last execution and tells the user.

#include "jobs/job_run_hooks.h"

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct Job;

// True when the start request was sent and not refused beforehand; does not
// wait for the daemon's answer. Throws for a job row without remote names,
// paths or configuration, or a sync or bisync configuration without a
// boolean createEmptyDir. A job whose source is the photo library runs
// through JobRunHooks::runPhotoLibraryJob, which reports a refusal through
// onRefused.
QCoro::Task<bool> runSyncCopyJob(Job job, bool scheduledRun, bool withResync, JobRefusalCallback onRefused = {});

} // namespace cirrodesk
