/*
 * Carries a batch job from start to recorded end: it starts a runner, turns its signals into step
 * statuses and log lines, saves the history and lets unfinished steps be retried. BatchRuns keeps
 * a process-wide registry in which a job with an id must be claimed before it runs. start claims
 * the job and launches runToEnd, which waits for the runner, saves the history, releases the claim
 * and reports the result once. The run can be destroyed while these coroutines are suspended, so
 * runToEnd tracks it through a QPointer and copies what it needs beforehand.
 */
#include "batch/batch_run.h"

#include "batch/batch_dry_run.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_retry.h"
#include "batch/batch_run_lock.h"
#include "batch/batch_run_record.h"
#include "batch/batch_scheduled_run.h"
#include "batch/batch_utility_steps.h"
#include "settings/settings_controller.h"
#include "base/signal_wait.h"

#include <QElapsedTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>

namespace cirrodesk {

namespace {

// busy holds the ids claimed through BatchRuns::claim, manual the BatchRun objects that were
// started. A QPointer turns null when its run is destroyed, so a stale entry cannot dangle. No
// mutex guards either, so callers must stay on one thread.
struct BatchRunsRegistry {
    QSet<qint64> busy;
    QHash<qint64, QPointer<BatchRun>> manual;
};

BatchRunsRegistry& batchRunsRegistry()
{
    static BatchRunsRegistry registry;
    return registry;
}

// Bool and floating-point values fall to default, so formatBatchOutputValue hands them to
// batchOutputText and adds no byte size to them.
bool batchRunIsInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- BatchStateScope -------------------------------------------------------

std::shared_ptr<const BatchStateScope> BatchStateScope::application()
{
    auto scope = std::make_shared<BatchStateScope>();
    scope->settings = [] { return SettingsController::instance().state(); };
    return scope;
}

// ---- BatchRuns -------------------------------------------------------------

bool BatchRuns::claim(qint64 batchJobId)
{
    BatchRunsRegistry& registry = batchRunsRegistry();
    if (registry.busy.contains(batchJobId))
        return false;
    // The id enters busy only after the lock is obtained, so release can take membership as proof
    // that the lock was acquired here.
    if (!BatchRunLock::acquire(batchJobId))
        return false;
    registry.busy.insert(batchJobId);
    return true;
}

QCoro::Task<void> BatchRuns::endAll(std::chrono::milliseconds limit, QString reason)
{
    // A copy of the list, since cancelling emits changed and a handler may register or destroy
    // runs; the null test below covers a run destroyed on the way.
    const QList<QPointer<BatchRun>> manual = batchRunsRegistry().manual.values();
    for (const QPointer<BatchRun>& run : manual) {
        if (run)
            run->cancel(reason);
    }
    cancelScheduledBatchRuns(reason);
    QElapsedTimer waited;
    waited.start();
    // Cancelling merely starts the recording, so both counts are polled every 20 ms until they
    // reach zero or the limit passes. Sleeping with co_await lets the event loop and the pending
    // coroutines go on.
    while ((batchRunRecordsInFlight() > 0 || scheduledBatchRunsActive() > 0) && waited.elapsed() < limit.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (batchRunRecordsInFlight() > 0 || scheduledBatchRunsActive() > 0)
        appLogWarning(QStringLiteral("Batch jobs: a cancelled run did not record its end in time"));
}

void BatchRuns::release(qint64 batchJobId)
{
    // remove tells whether the id was claimed here; a second release does nothing and does not
    // touch a lock held elsewhere.
    if (batchRunsRegistry().busy.remove(batchJobId))
        BatchRunLock::release(batchJobId);
}

bool BatchRuns::isRunning(qint64 batchJobId)
{
    return batchRunsRegistry().busy.contains(batchJobId) || BatchRunLock::isHeldElsewhere(batchJobId);
}

BatchRun* BatchRuns::manualRunOf(qint64 batchJobId)
{
    return batchRunsRegistry().manual.value(batchJobId).data();
}

void BatchRuns::registerManual(qint64 batchJobId, BatchRun* run)
{
    batchRunsRegistry().manual.insert(batchJobId, run);
}

void BatchRuns::unregisterManual(qint64 batchJobId, const BatchRun* run)
{
    BatchRunsRegistry& registry = batchRunsRegistry();
    const auto it = registry.manual.find(batchJobId);
    // A newer run of the same job may have replaced the entry; it must survive when the older run
    // is destroyed.
    if (it != registry.manual.end() && (it->isNull() || it->data() == run))
        registry.manual.erase(it);
}

void BatchRuns::resetForTests()
{
    BatchRunsRegistry& registry = batchRunsRegistry();
    for (const qint64 id : std::as_const(registry.busy))
        BatchRunLock::release(id);
    registry.busy.clear();
    registry.manual.clear();
}

// ---- formatting ------------------------------------------------------------

QString formatBatchOutputValue(const std::optional<QVariant>& value)
{
    if (!value || value->isNull() || !value->isValid())
        return QStringLiteral("null");
    if (value->typeId() == QMetaType::QString) {
        const QString text = value->toString();
        return text.size() <= 100 ? text : text.left(100) + QStringLiteral("...");
    }
    if (batchRunIsInteger(*value)) {
        const qint64 number = value->toLongLong();
        // 1024 prints as it is; 1025 prints followed by a formatted size in brackets. The test
        // looks at the number alone, not at the output's name.
        if (number > 1024)
            return QString::number(number) + QStringLiteral(" (") + batchDryRunFormatBytes(number) + u')';
        return QString::number(number);
    }
    return batchOutputText(*value);
}

QString batchLogLine(const QString& text)
{
    // The stamp is made once a second: the local time of every line would
    // read the time zone again, which a run printing many lines feels.
    thread_local qint64 stampedSecond = -1;
    thread_local QString stamp;
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != stampedSecond) {
        stampedSecond = second;
        stamp = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("HH:mm:ss"));
    }
    return u'[' + stamp + QStringLiteral("] ") + text;
}

// ---- BatchRun --------------------------------------------------------------

Hook<BatchJobRunner*(const std::shared_ptr<const BatchStateScope>&, const BatchJob&)> BatchRun::createRunner {
    "BatchRun::createRunner", realDefault, &BatchRun::defaultRunner
};
Hook<QCoro::Task<void>(QPointer<BatchRun>, bool, QDateTime)> BatchRun::recordEnd { "BatchRun::recordEnd", realDefault,
                                                                                   &BatchRun::defaultRecordEnd };

BatchJobRunner* BatchRun::defaultRunner(const std::shared_ptr<const BatchStateScope>& scope, const BatchJob& job)
{
    if (!scope) {
        throw std::logic_error(
            (QStringLiteral("No ref to run batch job \"") + job.title.valueOr(QString()) + QStringLiteral("\" with"))
                .toStdString());
    }
    return new BatchJobRunner(job, batchStepExecutors());
}

QCoro::Task<void> BatchRun::defaultRecordEnd(QPointer<BatchRun> run, bool cancelled, QDateTime endTime)
{
    if (!run)
        co_return;
    // The fields are copied before the co_await, so the run may be destroyed while the record is
    // being written. On cancellation _success is still the false set by start.
    BatchRunRecord record;
    if (run->_job.id.hasValue())
        record.batchJobId = *run->_job.id;
    record.title = run->title();
    record.startTime = run->_startTime.value_or(endTime);
    record.endTime = endTime;
    record.cancelled = cancelled;
    record.success = run->_success;
    record.completedSteps = run->completedSteps();
    record.totalSteps = run->_steps.size();
    record.failedStepId = run->_failedStepId;
    record.errorMessage = run->_errorMessage;
    record.logs = run->_logs;
    record.steps = run->_steps;
    record.scope = run->_scope;
    QCoro::Task<void> recording = recordBatchRun(std::move(record));
    co_await std::move(recording);
}

BatchRun::BatchRun(BatchJob job, QString fallbackTitle, std::optional<QSet<QString>> initialOnlyStepIds,
                   std::shared_ptr<const BatchStateScope> scope, QObject* parent)
    : QObject(parent)
    , _job(std::move(job))
    , _fallbackTitle(std::move(fallbackTitle))
    , _scope(std::move(scope))
{
    _steps = _job.steps();
    std::stable_sort(_steps.begin(), _steps.end(),
                     [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
    for (const BatchStep& step : std::as_const(_steps)) {
        // Without a set, all steps are pending. With steps s1, s2, s3 and the set {s3}, s1 and s2
        // begin as completed, and their log lines let a later retry from the stored log see them
        // as done.
        if (!initialOnlyStepIds || initialOnlyStepIds->contains(step.id)) {
            _stepStatuses.insert(step.id, BatchStepRunStatus::pending);
        } else {
            _stepStatuses.insert(step.id, BatchStepRunStatus::completed);
            appendLog(QStringLiteral("✓ Completed step: ") + step.id + QStringLiteral(" (earlier run)"));
        }
    }
}

BatchRun::~BatchRun()
{
    // Comes first so that no runner signal reaches a half-destroyed run while the runner, a child
    // object, is torn down.
    dispose();
    if (_job.id.hasValue()) {
        // The runner goes with the run, so its end will not come to release
        // the claim: it is released here.
        if (_runner && !_isFinished)
            BatchRuns::release(*_job.id);
        BatchRuns::unregisterManual(*_job.id, this);
    }
}

QString BatchRun::title() const
{
    const QString title = _job.title.valueOr(QString());
    return title.isEmpty() ? _fallbackTitle : title;
}

void BatchRun::appendLog(const QString& text)
{
    _logs.append(batchLogLine(text));
}

bool BatchRun::start(QList<BatchStepResult> initialStepResults, std::optional<QSet<QString>> onlyStepIds)
{
    // After cancel, _isRunning is false while the runner is still winding down; the second test
    // refuses a new start until runToEnd has set _isFinished.
    if (_isRunning || (_runner && !_isFinished))
        return false;
    const std::optional<qint64> id = _job.id.hasValue() ? std::optional<qint64>(*_job.id) : std::nullopt;
    if (id) {
        // Claimed before the fields below are set, so a start refused here leaves the state of the
        // previous attempt in place.
        if (!BatchRuns::claim(*id))
            return false;
        BatchRuns::registerManual(*id, this);
    }
    _startTime = QDateTime::currentDateTime();
    _isRunning = true;
    _success = false;
    _isFinished = false;
    _historySaved = false;

    BatchJobRunner* runner = nullptr;
    try {
        runner = createRunner(_scope, _job);
        if (!runner)
            throw std::logic_error("no runner");
    } catch (...) {
        // Undoes the claim and the registration; otherwise the job could go on counting as running
        // with no runner to end it.
        _isRunning = false;
        if (id) {
            BatchRuns::release(*id);
            BatchRuns::unregisterManual(*id, this);
        }
        throw;
    }
    if (_runner && _runner->parent() == this)
        _runner->deleteLater();
    runner->setParent(this);
    _runner = runner;
    subscribe(runner);
    // QCoro tasks begin at once, so runToEnd runs up to its first suspension inside this
    // statement. _runner and the signal connections must therefore be in place first.
    runDetached(runToEnd(QPointer<BatchJobRunner>(runner), std::move(onlyStepIds), std::move(initialStepResults)),
                QStringLiteral("Batch job run"));
    emit changed();
    return true;
}

void BatchRun::subscribe(BatchJobRunner* runner)
{
    for (const QMetaObject::Connection& connection : std::as_const(_subscription))
        QObject::disconnect(connection);
    _subscription.clear();
    if (_disposed)
        return;
    _subscription.append(connect(runner, &BatchJobRunner::stepStarted, this, &BatchRun::onStepStarted));
    _subscription.append(connect(runner, &BatchJobRunner::stepProgress, this, &BatchRun::onStepProgress));
    _subscription.append(connect(runner, &BatchJobRunner::stepCompleted, this, &BatchRun::onStepCompleted));
    _subscription.append(connect(runner, &BatchJobRunner::stepFailed, this, &BatchRun::onStepFailed));
    _subscription.append(connect(runner, &BatchJobRunner::batchCompleted, this, &BatchRun::onBatchCompleted));
    _subscription.append(connect(runner, &BatchJobRunner::batchFailed, this, &BatchRun::onBatchFailed));
}

void BatchRun::onStepStarted(const QString& stepId)
{
    _currentStepId = stepId;
    _stepStatuses.insert(stepId, BatchStepRunStatus::running);
    appendLog(QStringLiteral("▶ Starting step: ") + stepId);
    emit changed();
}

void BatchRun::onStepProgress(double progress, const QString& message)
{
    appendLog(QStringLiteral("  ") + message + QStringLiteral(" (") + QString::number(progress * 100.0, 'f', 1)
              + QStringLiteral("%)"));
    emit changed();
}

void BatchRun::onStepCompleted(const QString& stepId, const BatchStepResult& result)
{
    _stepStatuses.insert(stepId, BatchStepRunStatus::completed);
    // resolveRetryBaseStepIdsFromHistory looks for this exact wording in a stored log, as it does
    // for the failed line in onStepFailed; a change here must be made there too.
    appendLog(QStringLiteral("✓ Completed step: ") + stepId);
    appendLog(QStringLiteral("  Outputs:"));
    for (const auto& [name, value] : result.outputs.entries())
        appendLog(QStringLiteral("    ") + name + QStringLiteral(": ") + formatBatchOutputValue(value));
    emit changed();
}

void BatchRun::onStepFailed(const QString& stepId, const QString& error)
{
    _stepStatuses.insert(stepId, BatchStepRunStatus::failed);
    _failedStepId = stepId;
    appendLog(QStringLiteral("✗ Failed step: ") + stepId);
    appendLog(QStringLiteral("  Error: ") + error);
    _errorMessage = error;
    emit changed();
}

void BatchRun::onBatchCompleted()
{
    _isRunning = false;
    _success = true;
    appendLog(QStringLiteral("\n═══ Batch job completed successfully ═══"));
    // The first caller of saveHistory sets _historySaved, so the call in runToEnd then returns at
    // once. _isFinished is still false here, which keeps start and retryFailedSteps refused until
    // runToEnd is through.
    runDetached(saveHistory(), QStringLiteral("Batch job history"));
    emit changed();
}

void BatchRun::onBatchFailed(const QString& stepId, const QString& error)
{
    _isRunning = false;
    _failedStepId = stepId;
    appendLog(QStringLiteral("\n═══ Batch job failed at step ") + stepId + QStringLiteral(" ═══"));
    _errorMessage = error;
    runDetached(saveHistory(), QStringLiteral("Batch job history"));
    emit changed();
}

void BatchRun::cancel(std::optional<QString> reason)
{
    if (!_isRunning)
        return;
    if (_runner)
        _runner->cancel(reason);
    if (reason)
        _errorMessage = *reason;
    _isRunning = false;
    // Saved here with the cancelled flag; the later call in runToEnd finds _historySaved set and
    // does not write a second, uncancelled record. The claim stays held until runToEnd has seen
    // the runner end.
    runDetached(saveHistory(true), QStringLiteral("Batch job history"));
    emit changed();
}

QCoro::Task<void> BatchRun::runToEnd(QPointer<BatchJobRunner> runner, std::optional<QSet<QString>> onlyStepIds,
                                     QList<BatchStepResult> initialStepResults)
{
    QPointer<BatchRun> self(this);
    // Title and id are copied now because they are needed after the run may have been destroyed.
    const QString title = this->title();
    const std::optional<qint64> id = _job.id.hasValue() ? std::optional<qint64>(*_job.id) : std::nullopt;
    bool result = false;
    std::optional<QString> failure;
    // The runner's events reach the run from the event loop, after execute
    // has returned: the end is recorded once the stream has closed, so the
    // record holds every line.
    auto closed = std::make_shared<bool>(false);
    // Connected before execute so that an early close is not missed. The lambda shares ownership
    // of the flag, as it can outlive this coroutine's frame.
    connect(runner, &BatchJobRunner::closed, runner, [closed] { *closed = true; });
    try {
        QCoro::Task<bool> executing = runner->execute(std::move(onlyStepIds), std::move(initialStepResults));
        result = co_await std::move(executing);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (runner && !*closed) {
        // Waits at most five seconds, so a runner that does not close cannot hold back the end of
        // the run.
        auto closing = signalWithin(runner.data(), &BatchJobRunner::closed, std::chrono::seconds(5));
        co_await std::move(closing);
    }
    if (failure) {
        appLogError(QStringLiteral("Batch job \"") + title + QStringLiteral("\" stopped: ") + *failure);
        // A message already left by a failed step or a cancel reason is kept.
        if (self && !self->_errorMessage)
            self->_errorMessage = *failure;
        result = false;
    }
    if (!self) // the run went first and released its claim
        co_return;
    // A newer runner has taken over; this one must not overwrite its state or release its claim.
    if (_runner != runner) {
        if (runner)
            runner->deleteLater();
        co_return;
    }
    _isRunning = false;
    _success = result;
    // Set before the co_await: from here on the destructor leaves the claim alone, and the release
    // below gives it back even if the run is destroyed meanwhile.
    _isFinished = true;
    co_await saveHistory();
    if (id)
        BatchRuns::release(*id);
    // Tested again, since the run can have gone during saveHistory; the release above uses the
    // local id and no member for the same reason.
    if (!self)
        co_return;
    if (id)
        BatchRuns::unregisterManual(*id, this);
    // The first end sets _done and emits; a retry that succeeds later does not change what
    // waitDone returns.
    if (!_done) {
        _done = _success;
        emit doneCompleted(_success);
    }
    emit changed();
}

QCoro::Task<void> BatchRun::saveHistory(bool cancelled)
{
    if (_historySaved)
        co_return;
    // Set before anything is awaited, so overlapping calls write one record per start; start
    // clears it again.
    _historySaved = true;
    const QString title = this->title();
    std::optional<QString> failure;
    try {
        QCoro::Task<void> recording = recordEnd(QPointer<BatchRun>(this), cancelled, QDateTime::currentDateTime());
        co_await std::move(recording);
    } catch (const std::exception& error) {
        // The failure is logged below and not passed on, so runToEnd still gets to release the
        // claim.
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        appLogError(QStringLiteral("Batch job \"") + title + QStringLiteral("\": saving its history failed: ") + *failure);
}

QCoro::Task<bool> BatchRun::waitDone()
{
    QPointer<BatchRun> self(this);
    // A run that has already ended returns without waiting, and one found destroyed yields false.
    while (self && !self->_done) {
        auto waiting = qCoro(self.data(), &BatchRun::doneCompleted);
        co_await std::move(waiting);
    }
    co_return self && self->_done.value_or(false);
}

QStringList BatchRun::completedStepIds() const
{
    QStringList ids;
    for (const BatchStep& step : _steps) {
        if (_stepStatuses.value(step.id) == BatchStepRunStatus::completed)
            ids.append(step.id);
    }
    return ids;
}

QStringList BatchRun::retryStepIds() const
{
    const QStringList completed = completedStepIds();
    return resolveRetryStepIds(QSet<QString>(completed.cbegin(), completed.cend()), _steps);
}

bool BatchRun::retryFailedSteps()
{
    if (_isRunning || !_isFinished)
        return false;
    const QStringList completed = completedStepIds();
    const QStringList retry = retryStepIds();
    if (retry.isEmpty())
        return false;
    // Checked before the statuses are changed. _isFinished is set before the claim is released, so
    // this also refuses a retry while runToEnd is still writing the record.
    if (_job.id.hasValue() && BatchRuns::isRunning(*_job.id))
        return false;
    QList<BatchStepResult> seeds;
    if (_runner) {
        for (const QString& id : completed) {
            // Retried steps may refer to outputs of completed ones, so successful results are
            // handed to the new runner. With s1 completed and s2 failed, s2 is retried with the
            // result of s1 as a seed. A step without a result in this runner is passed over.
            const auto result = _runner->context().stepResults.constFind(id);
            if (result != _runner->context().stepResults.constEnd() && result->success)
                seeds.append(*result);
        }
    }
    _errorMessage.reset();
    _failedStepId.reset();
    _currentStepId.reset();
    for (const QString& id : retry)
        _stepStatuses.insert(id, BatchStepRunStatus::pending);
    appendLog(QStringLiteral("\n═══ Retrying failed steps (") + retry.join(QStringLiteral(", ")) + QStringLiteral(") ═══"));
    const bool started = start(seeds, QSet<QString>(retry.cbegin(), retry.cend()));
    emit changed();
    return started;
}

void BatchRun::dispose()
{
    // Cuts the signals without cancelling the runner; runToEnd still records the end if the run
    // lives on. The flag keeps a later start from connecting again.
    _disposed = true;
    for (const QMetaObject::Connection& connection : std::as_const(_subscription))
        QObject::disconnect(connection);
    _subscription.clear();
}

} // namespace cirrodesk
