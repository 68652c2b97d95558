#pragma once

#include "base/hook.h"
#include "batch/batch_context.h"
#include "batch/batch_job.h"
#include "batch/batch_step.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

class BatchJobRunner;
class CustomFlagMap;

// Runs one step: called with the runner, the step's id and its parameters
// after variables were resolved. It never throws; every failure is a result
// with success false. While an rclone job of the step runs it keeps the
// job's id in the runner (setCurrentJobId / clearCurrentJobId) so that a
// cancel can stop it, and it looks at isCancelled() between its own stages.
using BatchStepExecutor
    = std::function<QCoro::Task<BatchStepResult>(QPointer<BatchJobRunner> runner, QString stepId, BatchParameters parameters)>;
using BatchStepExecutors = QMap<BatchStepType, BatchStepExecutor>;

// One execution of a batch job: the steps in order, each with its variables
// resolved, its error policy ("stop", "skip" or "retry"), its retries and its
// sign-in check, handed to the executor of its type. The course of the run
// is published as signals, each delivered after the publishing code has
// yielded to the event loop, in the order of publication; nothing is
// published after closed(). A runner is used for one execution.
class BatchJobRunner : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // "batch_job_start" and "batch_job_end" with their parameters.
        static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent {
            "BatchJobRunner::Hooks::logUsageEvent", [](const QString&, const QVariantMap&) {}
        };
    };

    BatchJobRunner(BatchJob job, BatchStepExecutors executors, QObject* parent = nullptr);
    ~BatchJobRunner() override;

    const BatchJob& job() const { return _job; }
    BatchContext& context() { return _context; }
    const BatchContext& context() const { return _context; }

    // Runs the steps. onlyStepIds: the steps outside it are passed over
    // without any event. initialStepResults: results of an earlier execution,
    // placed into the context first so that references to them resolve.
    // True when every step that ran succeeded or failed under "skip"; false
    // at a stop, an exception, a cancel, or steps that cannot be read.
    QCoro::Task<bool> execute(std::optional<QSet<QString>> onlyStepIds = std::nullopt,
                              QList<BatchStepResult> initialStepResults = {});

    // Stops the run: the current rclone job is asked to stop (not waited
    // for), a wait between attempts ends, and batchFailed(current step,
    // reason) is published at once; without a reason it says "Cancelled by
    // user". The run's end, when a step fails afterwards, keeps the reason.
    void cancel(std::optional<QString> reason = std::nullopt);
    bool isCancelled() const { return _cancelled; }

    // The rclone job the current step waits for.
    std::optional<qint64> currentJobId() const { return _currentJobId; }
    void setCurrentJobId(qint64 jobId);
    // Clears the current job id only while it still names jobId, so that
    // the late end of an earlier attempt's job leaves a later job alone.
    void clearCurrentJobId(qint64 jobId);

    // For executors: publishes stepProgress.
    void publishProgress(double progress, const QString& message);

    // The wait between attempts for a step's retry_delay_sec (default: that
    // many seconds).
    std::function<std::chrono::milliseconds(qint64 seconds)> retryDelay;
    // Asks the daemon to stop an rclone job (default API::cancelJob).
    std::function<QCoro::Task<bool>(qint64 jobId)> stopJob;

    // The step's rclone config with the dry-run switch.
    static std::optional<CustomFlagMap> buildExtraConfig(const BatchParameters& parameters);

signals:
    void stepStarted(const QString& stepId);
    void stepProgress(double progress, const QString& message);
    void stepCompleted(const QString& stepId, const cirrodesk::BatchStepResult& result);
    void stepFailed(const QString& stepId, const QString& error);
    void batchCompleted();
    void batchFailed(const QString& stepId, const QString& error);
    // The stream ends: nothing follows.
    void closed();
    // Emitted from the event loop after cancel(); ends a wait between
    // attempts and the waits of executors.
    void cancelRequested();

private:
    enum class StepErrorPolicy { stop, skip, retry };

    template <typename Emit>
    void publish(Emit&& emitter);
    // The step's parameters with its variables resolved (for a shell
    // command: taken out into environment values).
    BatchParameters resolveStepParameters(const BatchStep& step) const;
    void close();
    QCoro::Task<std::optional<BatchStepResult>> signInCheck(QString stepId, BatchParameters parameters);
    QCoro::Task<std::optional<BatchStepResult>> runAttempts(BatchStep step, BatchParameters parameters,
                                                            StepErrorPolicy policy, qint64 retryCount);
    QCoro::Task<void> waitBeforeRetry(std::chrono::milliseconds delay);
    bool signInRejected(const BatchParameters& parameters, const std::optional<QString>& error) const;

    BatchJob _job;
    BatchStepExecutors _executors;
    BatchContext _context;
    bool _cancelled = false;
    std::optional<QString> _cancelReason;
    bool _closed = false;
    bool _executed = false;
    std::optional<qint64> _currentJobId;
};

} // namespace cirrodesk
