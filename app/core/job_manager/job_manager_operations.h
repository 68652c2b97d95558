#pragma once

// The job manager's operations on saved jobs apart from its screens: which
// rclone jobs belong to a job, whether a bisync run asks about --resync,
// stopping for a rerun, copying and deleting a job with its child jobs and
// the family its history dialog shows; copying and deleting a batch job.

#include "db/history.h"
#include "db/job.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// The job followed by those of its child ids found among the rows with a
// title.
QList<Job> jobManagerJobAndChildren(const Job& job, const QList<Job>& all);

// The rclone job ids of the status monitor's list whose transfer group was
// started for the job or one of its loaded children, in the list's order.
QList<qint64> jobManagerRunningRcloneJobIds(const Job& job, const QList<Job>& all);

// Whether a run of the job or of one of the given child jobs is tracked
// while no rclone job of it runs (a photo being downloaded, say): the job
// is running and a stop reaches it through stopRunningJobs.
bool jobManagerHasTrackedRun(const Job& job, const QList<Job>& children);

// The question a bisync run asks before it starts.
enum class BisyncResyncQuestion { none, firstRun, failedBefore };
// By the newest run (highest id) that was not skipped: none at all asks
// firstRun, "error" asks failedBefore, any other status asks nothing.
BisyncResyncQuestion bisyncResyncQuestionOf(const QList<History>& runs);
QCoro::Task<BisyncResyncQuestion> bisyncResyncQuestionFor(qint64 jobId);

// Stops one rclone job for a rerun: its transfer group is marked as cancelled
// by the user with its error already reported (no dialog follows), its retry
// sequence ends and job/stop is sent. True when the daemon accepted the stop.
QCoro::Task<bool> cancelJobForRerun(qint64 rcloneJobId);

// Copies the job and its child jobs (those found among allJobs) under a new
// title unique among the parent jobs of every connection, for the given
// connection, in one transaction; answers the new parent's id. A failure
// leaves no copy behind and passes on. Schedules are rebuilt afterwards
// without waiting.
QCoro::Task<qint64> duplicateJobWithChildren(Job job, QList<Job> allJobs, std::optional<QString> connectionName);

// Deletes the job's child rows, then its own row, each with its history, in
// one transaction: a failure leaves every row as it was and passes on.
// Schedules are rebuilt afterwards without waiting.
QCoro::Task<void> deleteJobWithChildren(Job job);

// Copies the batch job under a title unique among every batch job
// ("Nightly" -> "Nightly (1)") with its steps, description, risk,
// connection and schedule, as a batch job that has not run yet; answers the
// copy's id, none when the batch job is gone. The schedules are rebuilt
// before it returns, the copy's included.
QCoro::Task<std::optional<qint64>> duplicateBatchJob(qint64 batchJobId);

// Deletes the batch job with its run history, then rebuilds the schedules
// before it returns, so that its schedule goes with it.
QCoro::Task<void> deleteBatchJob(qint64 batchJobId);

// The jobs a history dialog shows for a clicked row (the parent first, then
// its children) and the tab it opens on.
struct JobHistoryFamily {
    QList<Job> jobs;
    int initialTab = 0;
};
QCoro::Task<JobHistoryFamily> jobHistoryFamilyOf(Job job, QList<Job> allJobs);

} // namespace cirrodesk
