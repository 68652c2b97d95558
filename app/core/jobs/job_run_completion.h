#pragma once

// The end steps every run of every job kind goes through once it has ended:
// the completion e-mail, the job-finished chat messages, then the sign-in
// bookkeeping and the usage event. The saved delete, rename, move and
// new-folder runs end through finishJobRunNotices as the sync, copy and
// bisync runs do.

#include "jobs/job_run_hooks.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace cirrodesk {

class JobGroupInfo;
struct Job;

// The notification payload of a transfer record: its group id text, "@" and
// the daemon run id.
QString syncNotificationPayload(const JobGroupInfo& record);

// The e-mail status of a finished record.
JobCompletionEmailStatus jobCompletionEmailStatus(const JobGroupInfo& record);

// The e-mail (when enabled and above the size threshold), the chat messages
// and the after-run steps, in this order; a failure of one never stops the
// next. rcloneJobId is the id the messages show.
QCoro::Task<void> finishJobRunNotices(std::shared_ptr<JobGroupInfo> record, Job job, bool scheduledRun,
                                      qint64 rcloneJobId);

// After a failed run: marks the job's password-login remotes for a new
// sign-in check when the error is a rejected sign-in. True when any was marked.
bool noteSignInRefusalOfRun(const JobGroupInfo* record, const Job& job);

} // namespace cirrodesk
