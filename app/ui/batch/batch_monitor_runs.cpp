#include "ui/batch/batch_monitor_runs.h"

#include "ui/batch/batch_execution_monitor.h"

#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace cirrodesk {

namespace {

// How many monitors show a run, kept on the run.
const char* const kBatchMonitorCount = "batchMonitorCount";
// The stored batch job a run without id holds while it runs.
const char* const kBatchMonitorClaim = "batchMonitorClaim";

int batchMonitorsOf(const BatchRun* run)
{
    return run ? run->property(kBatchMonitorCount).toInt() : 0;
}

bool batchMonitorRunEnded(const BatchRun* run)
{
    return run->isFinished() && !run->isRunning();
}

// Calls then once the run's runner has returned (at once when it has), on
// the interface thread, from the run's own change notices.
void batchMonitorWhenEnded(BatchRun* run, std::function<void(BatchRun*)> then)
{
    if (batchMonitorRunEnded(run)) {
        then(run);
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(run, &BatchRun::changed, run, [run, then, connection] {
        if (!batchMonitorRunEnded(run))
            return;
        QObject::disconnect(*connection);
        then(run);
    });
}

// Deletes a run nobody follows any more once its runner has returned.
void batchMonitorDisposeWhenIdle(BatchRun* run)
{
    batchMonitorWhenEnded(run, [](BatchRun* ended) {
        if (batchMonitorsOf(ended) == 0 && !ended->reportPending())
            ended->deleteLater();
    });
}

void batchMonitorReport(BatchRun* ended)
{
    ended->setReportPending(false);
    QWidget* page = DialogPresenter::mainPage();
    if (page && page->isVisible()) {
        const AppLocalizations& l = textsOf(page);
        showTransientNotice(page, ended->success() ? l.batchRunFinishedInBackground(ended->title())
                                                   : l.batchRunFailedInBackground(ended->title()),
                            6000);
    }
    if (batchMonitorsOf(ended) == 0)
        ended->deleteLater();
}

} // namespace

void batchMonitorAttach(BatchRun* run)
{
    run->setProperty(kBatchMonitorCount, batchMonitorsOf(run) + 1);
}

void batchMonitorDetach(BatchRun* run)
{
    run->setProperty(kBatchMonitorCount, std::max(0, batchMonitorsOf(run) - 1));
}

std::optional<qint64> batchMonitorClaimOf(const BatchRun* run)
{
    const QVariant claim = run->property(kBatchMonitorClaim);
    return claim.isValid() ? std::optional<qint64>(claim.toLongLong()) : std::nullopt;
}

// Holds the claim of a stored batch job for a run without id until its
// runner has returned.
void batchMonitorHoldClaim(BatchRun* run, qint64 batchJobId)
{
    run->setProperty(kBatchMonitorClaim, batchJobId);
    auto held = std::make_shared<bool>(true);
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto release = [held, batchJobId] {
        if (*held) {
            *held = false;
            BatchRuns::release(batchJobId);
        }
    };
    *connection = QObject::connect(run, &BatchRun::changed, run, [run, release, connection] {
        if (batchMonitorRunEnded(run)) {
            release();
            QObject::disconnect(*connection);
        }
    });
    QObject::connect(run, &QObject::destroyed, [release] { release(); });
}

QCoro::Task<bool> BatchExecutionMonitor::show(QPointer<QWidget> context, BatchJob job,
                                              std::optional<QSet<QString>> initialOnlyStepIds,
                                              std::optional<qint64> claimFor)
{
    const AppLocalizations& l = textsOf(context.data());
    const std::optional<qint64> id = job.id.hasValue() ? std::optional<qint64>(*job.id) : std::nullopt;
    const auto refuse = [&context, &l] {
        if (context)
            showTransientNotice(context, l.batchAlreadyRunningScheduled(), 5000);
    };
    QPointer<BatchRun> run;
    if (id)
        run = BatchRuns::manualRunOf(*id);
    if (!run) {
        const std::optional<qint64> held = id ? id : claimFor;
        if (held && BatchRuns::isRunning(*held)) {
            refuse();
            co_return false;
        }
        if (claimFor && !id && !BatchRuns::claim(*claimFor)) {
            refuse();
            co_return false;
        }
        auto* created = new BatchRun(std::move(job), l.batchJob(), initialOnlyStepIds, BatchStateScope::application(),
                                     QCoreApplication::instance());
        if (claimFor && !id)
            batchMonitorHoldClaim(created, *claimFor);
        bool started = false;
        std::optional<QString> failure;
        try {
            started = created->start({}, initialOnlyStepIds);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!started) {
            delete created;
            if (failure) {
                appLogError(QStringLiteral("Batch job could not start: ") + *failure);
                if (context)
                    showTransientNotice(context, *failure, 5000);
            } else {
                refuse();
            }
            co_return false;
        }
        run = created;
    }
    auto* dialog = new BatchExecutionMonitor(run, context ? context->window() : nullptr);
    co_await presentAndWait(dialog);
    if (!run)
        co_return false;
    if (run->isRunning()) {
        reportWhenDone(run);
        co_return false;
    }
    const bool success = run->success();
    if (batchMonitorsOf(run.data()) == 0 && !run->reportPending())
        batchMonitorDisposeWhenIdle(run.data());
    co_return success;
}

QCoro::Task<std::optional<BatchJob>> BatchExecutionMonitor::readStored(qint64 batchJobId)
{
    std::optional<BatchJob> job;
    std::optional<QString> failure;
    try {
        job = co_await BatchJob::get(batchJobId);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        appLogError(QStringLiteral("Batch job ") + QString::number(batchJobId) + QStringLiteral(" could not be read: ") + *failure);
    co_return job;
}

QCoro::Task<void> BatchExecutionMonitor::runStored(QPointer<QWidget> context, qint64 batchJobId,
                                                  std::function<void()> onCompleted)
{
    std::optional<BatchJob> job = co_await readStored(batchJobId);
    if (!job || !context)
        co_return;
    const bool succeeded = co_await show(context, std::move(*job));
    if (succeeded && onCompleted)
        onCompleted();
}

void BatchExecutionMonitor::reportWhenDone(QPointer<BatchRun> run)
{
    if (!run || run->reportPending())
        return;
    run->setReportPending(true);
    batchMonitorWhenEnded(run.data(), &batchMonitorReport);
}

} // namespace cirrodesk
