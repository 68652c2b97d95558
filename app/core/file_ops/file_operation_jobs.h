#pragma once

// The saved delete (3), rename (4), move (5) and new-folder (6) jobs: each
// run sends one asynchronous rclone request, writes the "running" history row
// once rclone answers with a job id, is followed by the job monitor, and ends
// by completing the row, stamping the job's last execution and going through
// the end steps every job kind shares. These runs have no attempts, backups
// or retention.

#include "jobs/job_run_hooks.h"

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct Job;

// True when the start request was sent and not refused beforehand; does not
// wait for the daemon's answer. A run refused before any request reports why
// through onRefused (a delete of a remote's root, a rename onto a name that is
// taken or is no plain name). Throws for a move or new-folder job without its
// required fields and for a new-folder job without a usable folder name.
QCoro::Task<bool> runFileOperationJob(Job job, bool scheduledRun, JobRefusalCallback onRefused);

} // namespace cirrodesk
