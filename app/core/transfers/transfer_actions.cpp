#include "transfers/transfer_actions.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "base/dprint.h"
#include "db/db_job_group_info.h"
#include "file_ops/file_operation.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_run_attempts.h"
#include "rc/job_status.h"
#include "rc/api_job_status.h"

namespace cirrodesk {

namespace {

// A failed deletion leaves the rows gone from the list; it is only logged.
QCoro::Task<void> transferDeleteStoredRuns(QList<std::pair<QString, QString>> runs)
{
    try {
        co_await DbJobGroupInfo::deleteRuns(std::move(runs));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Deleting completed transfers failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

QCoro::Task<TransferCancelOutcome> TransferActions::cancel(TransferJob row)
{
    const std::shared_ptr<JobGroupInfo> group = row.jobGroupInfo();
    if (!group)
        co_return TransferCancelOutcome::earlierRun;
    const qint64 jobId = row.jobId;
    if (group->finished && JobRunAttempts::nextAttemptOf(group.get())) {
        // Between attempts no rclone job runs: ending the sequence is the stop.
        JobRunAttempts::cancelRunOf(jobId);
        group->isCancelJob = true;
        co_return TransferCancelOutcome::stopped;
    }
    const bool stopped = co_await API::cancelJob(jobId);
    if (!stopped) {
        appLogWarning(QStringLiteral("Transfer ") + QString::number(jobId)
                      + QStringLiteral(": rclone did not confirm the stop; the job is left as it is"));
        co_return TransferCancelOutcome::failed;
    }
    if (!group->finished) {
        // job/stop also answers for a job that had just ended by itself.
        const JobStatus status = co_await API::getJobStatus(jobId);
        const bool endedCleanly = status.finished.value_or(false) && status.success.value_or(false)
            && status.error.value_or(QString()).isEmpty();
        if (endedCleanly)
            co_return TransferCancelOutcome::alreadyDone;
    } else if (!group->isCancelJob) {
        co_return TransferCancelOutcome::alreadyDone;
    }
    group->isCancelJob = true;
    JobRunAttempts::cancelRunOf(jobId);
    co_return TransferCancelOutcome::stopped;
}

QCoro::Task<TransferRetryOutcome> TransferActions::retry(QPointer<QObject> context, TransferJob row)
{
    const std::shared_ptr<JobGroupInfo> group = row.jobGroupInfo();
    if (!group)
        co_return TransferRetryOutcome::earlierRun;
    bool started = false;
    try {
        started = co_await FileOperation::retryJob(context, group);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Retry of transfer ") + QString::number(row.jobId) + QStringLiteral(" failed: ")
                    + QString::fromUtf8(error.what()));
        started = false;
    }
    co_return started ? TransferRetryOutcome::started : TransferRetryOutcome::failed;
}

QList<std::shared_ptr<JobGroupInfo>> TransferActions::completedGroups(const QList<TransferJob>& rows)
{
    QList<std::shared_ptr<JobGroupInfo>> groups;
    for (const TransferJob& row : rows) {
        if (row.isChild || !row.listGroup || !row.isFinish)
            continue;
        const TransferJobStatus status = row.statusInfo().status;
        if (status == TransferJobStatus::queued || status == TransferJobStatus::running)
            continue;
        if (!groups.contains(row.listGroup))
            groups.append(row.listGroup);
    }
    return groups;
}

void TransferActions::clearGroups(const QList<std::shared_ptr<JobGroupInfo>>& groups)
{
    if (groups.isEmpty())
        return;
    QList<std::pair<QString, QString>> runs;
    for (const auto& group : groups)
        runs.append({ group->jobGroupIdString, group->sessionId.isEmpty() ? Global::rcloneRunId() : group->sessionId });
    CoreTransferredNotifier::instance().removeTransferredJobs(groups);
    runDetached(transferDeleteStoredRuns(runs), QStringLiteral("delete completed transfers"));
}

} // namespace cirrodesk
