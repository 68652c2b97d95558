/*
 * Copies a connection's batch jobs into schedule entries and runs one due job through to its
 * history record. While the run's coroutine waits, the runner's signals fill a shared course of
 * log lines and counts. The record is put together from that course after the event stream has
 * closed or a bounded wait has passed. Each run is also entered in one process-wide register,
 * which the cancel function walks and from which the active count is read.
 */
#include "batch/batch_scheduled_run.h"

#include "base/dprint.h"
#include "batch/batch_job.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_run.h"
#include "batch/batch_run_record.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "base/signal_wait.h"

#include <QDateTime>
#include <QPointer>
#include <QScopeGuard>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace cirrodesk {

namespace {

// The course of a scheduled run as log lines and counts.
struct ScheduledBatchCourse {
    QStringList logs;
    qint64 completedSteps = 0;
    // Both the stepFailed and the batchFailed handler write this and the message, so the one that
    // arrives last decides what the record says.
    std::optional<QString> failedStepId;
    std::optional<QString> errorMessage;
};

// The scheduled runs of this process from their start to their record.
struct ScheduledBatchRunning {
    // The register does not own the runners. Each one belongs to the coroutine of its run, and its
    // entry here turns null when it is destroyed.
    QList<QPointer<BatchJobRunner>> runners;
    // Counted apart from the list because a run drops its runner before it writes its record; the
    // run still counts as active during that write.
    int active = 0;
};

ScheduledBatchRunning& scheduledBatchRunning()
{
    // Created at the first call and shared by every run. No lock guards it, so its users have to
    // stay on one thread.
    static ScheduledBatchRunning running;
    return running;
}

} // namespace

void cancelScheduledBatchRuns(const QString& reason)
{
    for (const QPointer<BatchJobRunner>& runner : std::as_const(scheduledBatchRunning().runners)) {
        // A null entry belongs to a run whose runner is already destroyed, for example one that is
        // writing its record, so nothing is left to cancel.
        if (runner)
            runner->cancel(reason);
    }
}

int scheduledBatchRunsActive()
{
    return scheduledBatchRunning().active;
}

QCoro::Task<QList<ScheduledBatchJob>> readScheduledBatchJobs(QString connectionName)
{
    QCoro::Task<QList<BatchJob>> reading = BatchJob::getByConnectionName(connectionName);
    const QList<BatchJob> jobs = co_await std::move(reading);
    QList<ScheduledBatchJob> scheduled;
    // Jobs with their schedule switched off are returned too; the caller has to look at
    // scheduleEnabled.
    for (const BatchJob& job : jobs) {
        ScheduledBatchJob entry;
        // Missing values become 0 or an empty title, but the five field texts stay optional, so
        // that a field never set can still be told from an empty one.
        entry.id = job.id.valueOr(0);
        entry.title = job.title.valueOr(QString());
        entry.scheduleEnabled = int(job.scheduleEnabled.valueOr(0));
        entry.scheduleMinutes = job.scheduleMinutes.toOptional();
        entry.scheduleHours = job.scheduleHours.toOptional();
        entry.scheduleDaysOfWeek = job.scheduleDaysOfWeek.toOptional();
        entry.scheduleDaysOfMonth = job.scheduleDaysOfMonth.toOptional();
        entry.scheduleMonths = job.scheduleMonths.toOptional();
        scheduled.append(entry);
    }
    co_return scheduled;
}

QCoro::Task<void> runScheduledBatchJob(ScheduledBatchJob batchJob)
{
    appLogInfo(QStringLiteral("Batch job running: ") + batchJob.title);
    const QDateTime start = QDateTime::currentDateTime();
    // The entry may be older than the stored job, so the title and the steps for the record come
    // from this second read.
    QCoro::Task<std::optional<BatchJob>> reading = BatchJob::get(batchJob.id);
    const std::optional<BatchJob> stored = co_await std::move(reading);
    if (!stored)
        throw std::runtime_error("the batch job is gone");
    const BatchJob job = *stored;
    const std::shared_ptr<const BatchStateScope> scope = BatchStateScope::application();
    std::unique_ptr<BatchJobRunner> runner(BatchRun::createRunner(scope, job));
    if (!runner)
        throw std::logic_error("no runner");

    // The handlers hold the course by shared pointer, while the two flags below are captured by
    // reference and live in this coroutine's frame.
    auto course = std::make_shared<ScheduledBatchCourse>();
    ScheduledBatchRunning& running = scheduledBatchRunning();
    const QPointer<BatchJobRunner> tracked(runner.get());
    ++running.active;
    running.runners.append(tracked);
    // Runs when the coroutine ends, by an exception as well, so the count cannot stay raised.
    // Normally the runner is gone by then and the tracked pointer is null; after an exception it
    // may still point to the live runner and removes that entry.
    const auto untrack = qScopeGuard([tracked] {
        ScheduledBatchRunning& still = scheduledBatchRunning();
        --still.active;
        still.runners.removeAll(tracked);
        still.runners.removeAll(nullptr);
    });
    bool cancelled = false;
    QObject::connect(runner.get(), &BatchJobRunner::cancelRequested, runner.get(), [&cancelled] { cancelled = true; });
    QObject::connect(runner.get(), &BatchJobRunner::stepStarted, runner.get(), [course](const QString& id) {
        course->logs.append(batchLogLine(QStringLiteral("▶ Starting step: ") + id));
    });
    QObject::connect(runner.get(), &BatchJobRunner::stepCompleted, runner.get(),
                     [course](const QString& id, const BatchStepResult&) {
                         course->logs.append(batchLogLine(QStringLiteral("✓ Completed step: ") + id));
                         ++course->completedSteps;
                     });
    QObject::connect(runner.get(), &BatchJobRunner::stepFailed, runner.get(),
                     [course](const QString& id, const QString& error) {
                         course->logs.append(batchLogLine(QStringLiteral("✗ Failed step: ") + id));
                         course->logs.append(batchLogLine(QStringLiteral("  Error: ") + error));
                         course->failedStepId = id;
                         course->errorMessage = error;
                     });
    QObject::connect(runner.get(), &BatchJobRunner::batchFailed, runner.get(),
                     [course](const QString& id, const QString& error) {
                         course->logs.append(batchLogLine(QStringLiteral("═══ Batch job failed at step ") + id
                                                          + QStringLiteral(" ═══")));
                         course->failedStepId = id;
                         course->errorMessage = error;
                     });
    QObject::connect(runner.get(), &BatchJobRunner::batchCompleted, runner.get(), [course] {
        course->logs.append(batchLogLine(QStringLiteral("═══ Batch job completed successfully ═══")));
    });
    bool closed = false;
    QObject::connect(runner.get(), &BatchJobRunner::closed, runner.get(), [&closed] { closed = true; });

    QCoro::Task<bool> executing = runner->execute();
    const bool success = co_await std::move(executing);
    // The events are delivered from the event loop after execute returns:
    // the course is complete once the stream has closed.
    if (!closed) {
        // The wait has a limit, so a stream that does not close cannot hold back the record for
        // good.
        auto closing = signalWithin(runner.get(), &BatchJobRunner::closed, std::chrono::seconds(5));
        co_await std::move(closing);
    }
    // Destroying the runner cuts its connections, so no late event can change the course while it
    // is copied into the record.
    runner.reset();

    BatchRunRecord record;
    record.batchJobId = batchJob.id;
    // A missing title and an empty one both take the localized name; the title is dereferenced
    // only when it has text.
    record.title = job.title.valueOr(QString()).isEmpty() ? textsOf().batchJob() : *job.title;
    record.startTime = start;
    record.endTime = QDateTime::currentDateTime();
    record.cancelled = cancelled;
    record.success = success;
    // Completed steps are counted from events, the total comes from the stored job: with four
    // steps and a failure at the third after two completions, the record says 2 of 4.
    record.completedSteps = course->completedSteps;
    record.totalSteps = job.steps().size();
    record.failedStepId = course->failedStepId;
    record.errorMessage = course->errorMessage;
    record.logs = course->logs;
    record.steps = job.steps();
    record.scope = scope;
    QCoro::Task<void> recording = recordBatchRun(std::move(record));
    co_await std::move(recording);
}

} // namespace cirrodesk
