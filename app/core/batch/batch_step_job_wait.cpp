#include "batch/batch_step_job_wait.h"

#include "base/dprint.h"
#include "batch/batch_job_runner.h"
#include "jobs/job_group_info.h"
#include "rc/job_status.h"
#include "rc/api_job_status.h"
#include "settings/settings_controller.h"
#include "base/signal_wait.h"

#include <QMetaObject>

#include <qcoro/qcorosignal.h>

namespace cirrodesk {

namespace {

QCoro::Task<void> batchWaitNoWork()
{
    co_return;
}

} // namespace

void BatchPendingSignal::complete()
{
    if (_done)
        return;
    _done = true;
    QMetaObject::invokeMethod(this, [this] { emit completed(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> BatchPendingSignal::wait(std::chrono::milliseconds limit)
{
    if (_done)
        co_return true;
    auto waiting = signalWithin(this, &BatchPendingSignal::completed, limit);
    co_await std::move(waiting);
    co_return _done;
}

bool BatchJobWaitResult::succeeded() const
{
    return finished && (!group || group->errors == 0);
}

std::optional<QString> BatchJobWaitResult::errorText() const
{
    if (succeeded())
        return std::nullopt;
    if (group && !group->lastError.isEmpty())
        return group->lastError;
    return QStringLiteral("The rclone job ended with errors");
}

QString batchExceptionText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

bool batchJobsVisible()
{
    return SettingsController::instance().state().showSyncJobs();
}

QCoro::Task<BatchJobWaitResult> waitForBatchStepJob(QPointer<BatchJobRunner> runner, qint64 jobId,
                                                    JobRegistration registration, std::chrono::milliseconds limit)
{
    struct Finish {
        BatchPendingSignal signal;
        std::shared_ptr<JobGroupInfo> group;
    };
    auto finish = std::make_shared<Finish>();
    registration.onJobFinished = [finish](std::shared_ptr<JobGroupInfo> group) {
        // A callback after the wait gave up only lands here.
        if (!finish->signal.isDone()) {
            finish->group = std::move(group);
            finish->signal.complete();
        }
        return batchWaitNoWork();
    };
    // The step goes on only when the job has ended: its end is looked for
    // closely.
    registration.awaited = true;
    if (runner)
        runner->setCurrentJobId(jobId);
    QCoro::Task<void> registering = JobStatusNotifier::instance().addJobStatusFetch(jobId, std::move(registration));
    co_await std::move(registering);
    QCoro::Task<bool> waiting = finish->signal.wait(BatchJobWaits::limitOf(limit));
    const bool finished = co_await std::move(waiting);
    if (runner)
        runner->clearCurrentJobId(jobId);
    if (finished) {
        BatchJobWaitResult result { true, finish->group };
        if (!result.succeeded()) {
            // A failed end may be the monitor giving up on a job that still
            // runs; the step fails now, so the job must not go on beside the
            // next step.
            QCoro::Task<JobStatus> asking = API::getJobStatus(jobId);
            const JobStatus status = co_await std::move(asking);
            if (!status.finished.value_or(false)) {
                appLogWarning(QStringLiteral("Batch: rclone job %1 is no longer followed; stopping it").arg(jobId));
                QCoro::Task<bool> stopping = runner ? runner->stopJob(jobId) : API::cancelJob(jobId);
                co_await std::move(stopping);
            }
        }
        co_return result;
    }

    // The step gives up: the job must not go on beside a retry or the next
    // step (with the bandwidth limit it was given, or on the same files).
    appLogWarning(QStringLiteral("Batch: rclone job %1 did not end within its time limit; stopping it").arg(jobId));
    QCoro::Task<bool> stopping = runner ? runner->stopJob(jobId) : API::cancelJob(jobId);
    const bool stopped = co_await std::move(stopping);
    if (!stopped)
        appLogWarning(QStringLiteral("Batch: rclone job %1 could not be stopped").arg(jobId));
    QCoro::Task<bool> ending = finish->signal.wait(BatchJobWaits::stopGrace);
    if (!co_await std::move(ending))
        appLogWarning(QStringLiteral("Batch: rclone job %1 was not reported ended after it was stopped").arg(jobId));
    co_return BatchJobWaitResult { false, nullptr };
}

} // namespace cirrodesk
