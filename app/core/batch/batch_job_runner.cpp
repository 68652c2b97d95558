/*
 * Runs the steps of a batch job one after another as a coroutine. execute() sorts the steps,
 * resolves each one's parameters against the shared context, lets a chain of checks refuse it, and
 * passes the rest to runAttempts(), which calls the executor for the step's type. Each result goes
 * back into the context, where later steps can refer to it. Progress and outcomes leave through
 * publish(), which queues signals until close() has been called. cancel() may arrive at any
 * suspension: it sets a flag that the loops test and wakes a waiting retry, and code that resumes
 * must check that the runner still exists.
 */
#include "batch/batch_job_runner.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_utility_steps.h"
#include "batch/variable_resolver.h"
#include "connections/remote_sign_in_guard.h"
#include "rc/sign_in_gate.h"
#include "rc/api_job_status.h"
#include "rc/rclone_flags.h"
#include "base/signal_wait.h"

#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kBatchCancelledText = QStringLiteral("Cancelled by user");
// In milliseconds this is 2,000,000,000, just below 2,147,483,647, the largest value of a 32-bit
// signed int. A larger limit would have to be checked against that.
constexpr qint64 kBatchLongestRetryDelaySeconds = 2000000;
const QString kBatchEndpointKeys[] = { QStringLiteral("remote"), QStringLiteral("src_remote"),
                                       QStringLiteral("dst_remote") };

// The remote names among a step's endpoint fields; a field that holds a local
// folder names no remote.
QStringList batchRemotesOf(const BatchParameters& parameters)
{
    QStringList remotes;
    for (const QString& key : kBatchEndpointKeys) {
        const QString value = parameters.value(key);
        if (!value.isEmpty() && !batchRemoteIsLocalPath(value))
            remotes.append(value);
    }
    return remotes;
}

// The callable is taken by value so that the coroutine owns it: this task runs detached and may
// outlast the runner whose stopJob it was copied from.
QCoro::Task<void> batchStopRcloneJob(std::function<QCoro::Task<bool>(qint64)> stop, qint64 jobId)
{
    QCoro::Task<bool> stopping = stop(jobId);
    const bool stopped = co_await std::move(stopping);
    if (!stopped)
        appLogWarning(QStringLiteral("BatchJobRunner: rclone job %1 could not be stopped").arg(jobId));
}

} // namespace

BatchJobRunner::BatchJobRunner(BatchJob job, BatchStepExecutors executors, QObject* parent)
    : QObject(parent)
    , retryDelay([](qint64 seconds) { return std::chrono::milliseconds(seconds * 1000); })
    , stopJob([](qint64 jobId) { return API::cancelJob(jobId); })
    , _job(std::move(job))
    , _executors(std::move(executors))
{
}

BatchJobRunner::~BatchJobRunner() = default;

// The emitter is queued with the runner as its context object, so Qt drops it if the runner is
// destroyed before the event loop gets to it; that is why emitters may capture this. Other
// captures must be copies, since the publishing scope may have ended by then.
template <typename Emit>
void BatchJobRunner::publish(Emit&& emitter)
{
    if (_closed)
        return;
    QMetaObject::invokeMethod(this, std::forward<Emit>(emitter), Qt::QueuedConnection);
}

void BatchJobRunner::close()
{
    if (_closed)
        return;
    // Must be queued before the flag is set, or publish() would discard the closing signal itself.
    publish([this] { emit closed(); });
    _closed = true;
}

void BatchJobRunner::publishProgress(double progress, const QString& message)
{
    publish([this, progress, message] { emit stepProgress(progress, message); });
}

void BatchJobRunner::setCurrentJobId(qint64 jobId)
{
    _currentJobId = jobId;
}

void BatchJobRunner::clearCurrentJobId(qint64 jobId)
{
    if (_currentJobId == jobId)
        _currentJobId.reset();
}

void BatchJobRunner::cancel(std::optional<QString> reason)
{
    // Set before anything else, so that the loops in execute() and runAttempts() see the cancel as
    // soon as they resume.
    _cancelled = true;
    _cancelReason = reason;
    if (_currentJobId) {
        runDetached(batchStopRcloneJob(stopJob, *_currentJobId), QStringLiteral("stop the batch step's rclone job"));
        // Forgetting the id here means a second cancel() does not ask for the same job to be
        // stopped again.
        _currentJobId.reset();
    }
    // Empty when the cancel comes before any step has started; batchFailed then names no step.
    const QString stepId = _context.currentStepId.value_or(QString());
    const QString text = reason.value_or(kBatchCancelledText);
    publish([this, stepId, text] { emit batchFailed(stepId, text); });
    // Whoever waits for the cancel resumes from the event loop, after the
    // event above, never inside this call.
    QMetaObject::invokeMethod(this, [this] { emit cancelRequested(); }, Qt::QueuedConnection);
}

BatchParameters BatchJobRunner::resolveStepParameters(const BatchStep& step) const
{
    if (step.type != BatchStepType::shellCommand)
        return VariableResolver::resolveParameters(step.parameters, _context);
    // A shell command never gets a value as text of its command line: the
    // values travel in environment variables that the command expands.
    BatchParameters raw = step.parameters;
    BatchShellCommand shell;
    if (raw.contains(QStringLiteral("command"))) {
        // prepare() yields both the rewritten command and the environment values it relies on, so
        // the two must stay together.
        shell = BatchShellCommand::prepare(raw.value(QStringLiteral("command")), _context);
        raw.set(QStringLiteral("command"), shell.command);
    }
    BatchParameters resolved = VariableResolver::resolveParameters(raw, _context);
    // The resolver has also gone over the command. Putting the prepared text back keeps anything
    // it may have substituted there off the command line.
    if (raw.contains(QStringLiteral("command")))
        resolved.set(QStringLiteral("command"), shell.command);
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    // ordered_json keeps insertion order, so sorting the names gives the same JSON text for the
    // same values. Without variables the parameter is still set, to "{}".
    QStringList names = shell.environment.keys();
    names.sort();
    for (const QString& name : names)
        values[name.toStdString()] = shell.environment.value(name).toStdString();
    resolved.set(BatchShellCommand::environmentParameter(), QString::fromStdString(values.dump()));
    return resolved;
}

std::optional<CustomFlagMap> BatchJobRunner::buildExtraConfig(const BatchParameters& parameters)
{
    return buildBatchStepExtraConfig(parameters.toMap());
}

QCoro::Task<bool> BatchJobRunner::execute(std::optional<QSet<QString>> onlyStepIds,
                                          QList<BatchStepResult> initialStepResults)
{
    // The runner can be deleted while this coroutine is suspended. After each co_await in the loop
    // this pointer is tested before any member is touched.
    QPointer<BatchJobRunner> self(this);
    if (_executed) {
        appLogWarning(QStringLiteral("BatchJobRunner: a runner executes once"));
        co_return false;
    }
    // Set before the first suspension, so a second call is turned away even while the first is
    // still running.
    _executed = true;

    const BatchStepsReading reading = _job.readSteps();
    for (const BatchStepResult& result : initialStepResults)
        _context.stepResults.insert(result.stepId, result);
    if (reading.error) {
        // Never "completed" with no steps: the stored steps are damaged.
        const QString text = QStringLiteral("The batch cannot run: ") + *reading.error;
        appLogError(QStringLiteral("BatchJobRunner: ") + _job.toString() + QStringLiteral(": ") + *reading.error);
        publish([this, text] { emit batchFailed(QString(), text); });
        close();
        co_return false;
    }
    QList<BatchStep> steps = reading.steps;
    // A batch without steps counts as a success. It returns before the start event is logged, so
    // it leaves no usage events.
    if (steps.isEmpty()) {
        publish([this] { emit batchCompleted(); });
        close();
        co_return true;
    }
    // Stable, so steps with equal order keep their stored sequence: orders 2, 1, 1 run as the
    // first 1, the second 1, then the 2.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
    // Gathers the ids of all steps, also of those that onlyStepIds will pass over, for the
    // reference check further down.
    QSet<QString> stepIds;
    QStringList typeNames;
    for (const BatchStep& step : steps) {
        stepIds.insert(step.id);
        typeNames.append(step.storedTypeName());
    }
    QVariantMap start { { QStringLiteral("step_count"), int(steps.size()) },
                        { QStringLiteral("step_types"), typeNames.join(u',') } };
    if (onlyStepIds)
        start.insert(QStringLiteral("retry_only"), true);
    Hooks::logUsageEvent(QStringLiteral("batch_job_start"), start);

    for (const BatchStep& step : steps) {
        // cancel() has already published batchFailed, so only the closing signal and the usage
        // event remain. This also catches a cancel made before execute().
        if (_cancelled) {
            close();
            Hooks::logUsageEvent(QStringLiteral("batch_job_end"), { { QStringLiteral("result"), QStringLiteral("cancelled") } });
            co_return false;
        }
        if (onlyStepIds && !onlyStepIds->contains(step.id))
            continue;
        // Has to be set before the step does any work, as cancel() reads it to name the step it
        // interrupted.
        _context.currentStepId = step.id;
        const QString stepId = step.id;
        publish([this, stepId] { emit stepStarted(stepId); });

        std::optional<BatchStepResult> result;
        // Declared outside the try block because it is needed after it. Any policy text other than
        // "skip" or "retry" leaves it at stop.
        StepErrorPolicy policy = StepErrorPolicy::stop;
        std::optional<QString> exceptionText;
        try {
            const BatchParameters parameters = resolveStepParameters(step);
            const QString policyText = batchStepErrorPolicy(parameters);
            if (batchStepErrorPolicyIs(policyText, "skip"))
                policy = StepErrorPolicy::skip;
            else if (batchStepErrorPolicyIs(policyText, "retry"))
                policy = StepErrorPolicy::retry;
            qint64 retryCount = batchStepRetryCount(parameters);
            retryCount = std::max<qint64>(retryCount, 0);

            // The checks run in order and the first that objects supplies the failed result, so a
            // refused step never reaches its executor. Such a result is handled like a failure of
            // the run itself: under "skip" the batch goes on.
            const QStringList unresolved = VariableResolver::unresolvedStepReferences(parameters, stepIds, _context);
            if (step.type == BatchStepType::unknown) {
                result = BatchStepResult::failed(step.id, QStringLiteral("Unknown step type \"") + step.unknownTypeName
                                                     + QStringLiteral("\": this step cannot run"));
            } else if (!unresolved.isEmpty()) {
                result = BatchStepResult::failed(step.id, QStringLiteral("Not run: ") + unresolved.join(QStringLiteral("; ")));
            } else if (const std::optional<QString> refused = refusedBatchStepEndpoint(parameters)) {
                // Whoever stored the step: before the sign-in probe and the run.
                appLogWarning(QStringLiteral("BatchJobRunner: step ") + step.id + QStringLiteral(" not run: ") + *refused);
                result = BatchStepResult::failed(step.id, QStringLiteral("Not run: ") + *refused);
            } else {
                QCoro::Task<std::optional<BatchStepResult>> checking = signInCheck(step.id, parameters);
                result = co_await std::move(checking);
                if (!self)
                    co_return false;
                // An empty answer means every remote was admitted; a result is the refusal and
                // replaces the run.
                if (!result) {
                    QCoro::Task<std::optional<BatchStepResult>> attempting
                        = runAttempts(step, parameters, policy, retryCount);
                    result = co_await std::move(attempting);
                    if (!self)
                        co_return false;
                }
            }
        } catch (const std::exception& error) {
            exceptionText = QStringLiteral("Exception: ") + QString::fromStdString(error.what());
        }
        // An exception ends the batch whatever the policy, even "skip", and no result is stored
        // for the step.
        if (exceptionText) {
            const QString text = *exceptionText;
            publish([this, stepId, text] { emit stepFailed(stepId, text); });
            publish([this, stepId, text] { emit batchFailed(stepId, text); });
            close();
            Hooks::logUsageEvent(QStringLiteral("batch_job_end"), { { QStringLiteral("result"), QStringLiteral("error") },
                                                                    { QStringLiteral("failed_step"), step.storedTypeName() } });
            co_return false;
        }

        // The result is empty when a cancel came before the first attempt. The id is overwritten
        // so that the result always matches its key in the context, and is_success is set for
        // failures too, so steps after a skipped one can read it.
        if (result) {
            result->stepId = step.id;
            result->outputs.set(QStringLiteral("is_success"),
                                result->success ? QStringLiteral("true") : QStringLiteral("false"));
            _context.stepResults.insert(step.id, *result);
        }
        if (result && result->success) {
            const BatchStepResult done = *result;
            publish([this, stepId, done] { emit stepCompleted(stepId, done); });
            continue;
        }
        // A cancel without a reason leaves the step's own error standing; the general cancel text
        // is used only when the step reported none.
        QString error;
        if (_cancelled && _cancelReason)
            error = *_cancelReason; // a stop with a reason (the program quit) is what ended the step
        else if (result && result->error && !result->error->isEmpty())
            error = *result->error;
        else
            error = _cancelled ? kBatchCancelledText : QStringLiteral("Unknown error");
        publish([this, stepId, error] { emit stepFailed(stepId, error); });
        if (policy == StepErrorPolicy::skip) {
            publishProgress(1.0, QStringLiteral("Step failed but skipped by policy"));
            continue;
        }
        publish([this, stepId, error] { emit batchFailed(stepId, error); });
        close();
        Hooks::logUsageEvent(QStringLiteral("batch_job_end"), { { QStringLiteral("result"), QStringLiteral("failed") },
                                                                { QStringLiteral("failed_step"), step.storedTypeName() } });
        co_return false;
    }

    publish([this] { emit batchCompleted(); });
    close();
    // step_count is the size of the whole batch, including steps passed over through onlyStepIds.
    Hooks::logUsageEvent(QStringLiteral("batch_job_end"), { { QStringLiteral("result"), QStringLiteral("success") },
                                                            { QStringLiteral("step_count"), int(steps.size()) } });
    co_return true;
}

// Asks for one remote after another and stops at the first refusal. The parameters are taken by
// value so that they live in the coroutine across the waits.
QCoro::Task<std::optional<BatchStepResult>> BatchJobRunner::signInCheck(QString stepId, BatchParameters parameters)
{
    for (const QString& remote : batchRemotesOf(parameters)) {
        QCoro::Task<SignInGate> admitting = RemoteSignInGuard::instance().admit(remote, true);
        const SignInGate gate = co_await std::move(admitting);
        if (gate.isAllowed())
            continue;
        const QString reason = SignInGateException::messageFor(gate);
        appLogWarning(QStringLiteral("BatchJobRunner: step ") + stepId + QStringLiteral(" not run: ") + reason);
        co_return BatchStepResult::failed(stepId, reason);
    }
    co_return std::nullopt;
}

bool BatchJobRunner::signInRejected(const BatchParameters& parameters, const std::optional<QString>& error) const
{
    bool rejected = false;
    // Does not stop at the first hit, so the guard is told of the error for each remote of the
    // step.
    for (const QString& remote : batchRemotesOf(parameters)) {
        if (!RemoteSignInGuard::instance().noteRealCallAuthFailure(remote, error).isEmpty())
            rejected = true;
    }
    return rejected;
}

QCoro::Task<void> BatchJobRunner::waitBeforeRetry(std::chrono::milliseconds delay)
{
    // The flag is tested first because cancelRequested may already have been emitted; a wait begun
    // after that would last its full delay.
    if (delay.count() <= 0 || _cancelled)
        co_return;
    auto cancelled = signalWithin(this, &BatchJobRunner::cancelRequested, delay);
    co_await std::move(cancelled);
}

QCoro::Task<std::optional<BatchStepResult>> BatchJobRunner::runAttempts(BatchStep step, BatchParameters parameters,
                                                                        StepErrorPolicy policy, qint64 retryCount)
{
    QPointer<BatchJobRunner> self(this);
    // The first run is not a retry: a count of 2 gives 3 attempts under "retry", while the other
    // policies give 1 whatever the count.
    const qint64 attempts = policy == StepErrorPolicy::retry ? retryCount + 1 : 1;
    bool delayOk = false;
    // Text that is not a whole number leaves delayOk false, and the next attempt then follows
    // without a wait.
    const qint64 delaySeconds = parameters.value(QStringLiteral("retry_delay_sec")).trimmed().toLongLong(&delayOk);
    const auto executor = _executors.constFind(step.type);
    std::optional<BatchStepResult> result;
    for (qint64 k = 1; k <= attempts; ++k) {
        if (_cancelled)
            break;
        if (k > 1) {
            // At most about 23 days, which a timer can still hold.
            const qint64 seconds = std::min<qint64>(delaySeconds, kBatchLongestRetryDelaySeconds);
            QCoro::Task<void> waiting
                = waitBeforeRetry(delayOk && seconds > 0 ? retryDelay(seconds) : std::chrono::milliseconds(0));
            co_await std::move(waiting);
            if (!self || _cancelled)
                break;
            // With 2 retries there are 3 attempts: the second reports 1/3 and "Retrying (1/2)",
            // the third 2/3 and "Retrying (2/2)".
            publishProgress(double(k - 1) / double(attempts),
                            QStringLiteral("Retrying (%1/%2)").arg(k - 1).arg(retryCount));
        }
        if (executor == _executors.constEnd() || !*executor) {
            result = BatchStepResult::failed(step.id, QStringLiteral("No executor for step type \"")
                                                 + step.storedTypeName() + u'"');
            // Another attempt would find the same gap, so the retries end here.
            break;
        }
        QCoro::Task<BatchStepResult> running = (*executor)(self, step.id, parameters);
        result = co_await std::move(running);
        // Only the local result may be used once the runner is gone; the sign-in check below is a
        // member call.
        if (!self)
            co_return result;
        if (result->success)
            break;
        // A rejected sign-in ends the retries however many are left, and its failed result is what
        // the caller gets.
        if (signInRejected(parameters, result->error))
            break;
    }
    co_return result;
}

} // namespace cirrodesk
