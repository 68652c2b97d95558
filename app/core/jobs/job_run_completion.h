#pragma once

// The end steps every run of every job kind goes through once it has ended:
// the completion e-mail, the job-finished chat messages, then the sign-in
// bookkeeping and the usage event. The saved delete, rename, move and
// new-folder runs end through finishJobRunNotices as the sync, copy and
// bisync runs do.

#include "rc/job_group_type.h"
#include "jobs/job_run_hooks.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace cirrodesk {

class JobGroupInfo;
struct History;
struct Job;

// The chat services whose job messages the user switched on, in the order
// the messages go out.
QList<JobChatService> enabledJobChatServices();

// The finished record of a run whose rclone job could not be followed: one
// error, the reason as its last error.
std::shared_ptr<JobGroupInfo> unfollowedRunRecord(const Job& job, const QString& dstText, qint64 rcloneJobId,
                                                  JobGroupType groupType, const QString& srcText,
                                                  const QString& reason);

// The run id of a transfer record: its session id, or the current daemon
// run's id when it has none.
QString jobGroupRunId(const JobGroupInfo& record);
// The notification payload of a transfer record: its group id text, "@" and
// its run id.
QString syncNotificationPayload(const JobGroupInfo& record);

// The desktop note of a finished run, a second later: its title, firstLine,
// the record's files and bytes and how the run was started. Nothing when the
// user switched the note off or no main page is up.
void showSyncCompletedNote(const QString& title, const QString& firstLine, const JobGroupInfo& record,
                           bool scheduledRun);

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

// One line per transferred item that failed ("name : error").
QStringList runFileErrorLines(const JobGroupInfo& record);
// The history row's failure details: for a job stopped for a reason (the
// program quit) "Failure detail: " and that reason; else the failed items'
// lines, else "Failure detail: " and the record's last error.
QString runFailureDetails(const JobGroupInfo& record);
// The failure details of a run stopped for a reason: "Failure detail: " and
// the reason.
QString runStoppedDetails(const QString& reason);
// The ended run's status on its history row: "completed" without a record or
// errors, else "error" with the failure details. A job stopped for a reason
// (the quit) is "error" too, with the reason as its details.
void setRunOutcome(History& row, const JobGroupInfo* record);
// "H:MM:SS" (as a record shows its transfer time) in seconds; 0 when unreadable.
qint64 transferClockSeconds(const QString& text);
// Stamps the saved job's last execution with the local time now; nothing for
// a job without an id or whose row is gone.
QCoro::Task<void> stampJobLastExecution(Job job);

} // namespace cirrodesk
