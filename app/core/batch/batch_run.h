#pragma once

// One manual execution of a batch job as the execution monitor shows it
// (BatchRun), and the registry through which manual and scheduled runs make
// sure that a batch job never runs twice at once (BatchRuns).
//
// A BatchRun creates and follows a BatchJobRunner, keeps the status of every
// step and a time-stamped log, can be cancelled and retried, and at its end
// records the run once: a history row, the job's lastExecution and the
// completion notifications (batch/batch_run_record.h).

#include "base/hook.h"
#include "batch/batch_context.h"
#include "batch/batch_job.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_step.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class BatchRun;
class SettingsState;

enum class BatchStepRunStatus { pending, running, completed, failed };

// The handle through which a run and its notifications read shared state.
// A run without one cannot start; the notifications of a run need it.
struct BatchStateScope {
    // The current settings (by default the settings controller's).
    std::function<SettingsState()> settings;

    // The process's own state.
    static std::shared_ptr<const BatchStateScope> application();
};

// The process-wide registry of running batch jobs. A claim is held in this
// process and, through BatchRunLock, across the window processes of the
// user, so that a manual run in one window and a scheduled run in another
// never overlap.
class BatchRuns {
public:
    BatchRuns() = delete;

    // Claims the batch job; false (and nothing changes) when it runs already
    // here or in another window process.
    static bool claim(qint64 batchJobId);
    static void release(qint64 batchJobId);
    // Whether the batch job runs now, in this process or another window.
    static bool isRunning(qint64 batchJobId);
    // The manual run of the batch job in this process, if any.
    static BatchRun* manualRunOf(qint64 batchJobId);
    // Cancels every batch run of this process, manual and scheduled, with
    // the reason given, and waits (at most limit) until each has recorded its
    // end as cancelled: the window is going away.
    static QCoro::Task<void> endAll(std::chrono::milliseconds limit, QString reason);

    // Tests only: forgets every claim and registration.
    static void resetForTests();

private:
    friend class BatchRun;
    static void registerManual(qint64 batchJobId, BatchRun* run);
    static void unregisterManual(qint64 batchJobId, const BatchRun* run);
};

class BatchRun : public QObject {
    Q_OBJECT
public:
    // Makes the runner of a run. The default makes a BatchJobRunner with
    // every step type's executor; without a scope it throws std::logic_error
    // "No ref to run batch job \"<title>\" with".
    static Hook<BatchJobRunner*(const std::shared_ptr<const BatchStateScope>& scope, const BatchJob& job)> createRunner;
    static BatchJobRunner* defaultRunner(const std::shared_ptr<const BatchStateScope>& scope, const BatchJob& job);
    // Records the end of a run (history, lastExecution, notifications).
    static Hook<QCoro::Task<void>(QPointer<BatchRun> run, bool cancelled, QDateTime endTime)> recordEnd;
    static QCoro::Task<void> defaultRecordEnd(QPointer<BatchRun> run, bool cancelled, QDateTime endTime);

    // initialOnlyStepIds: the steps this run executes; the others count as
    // completed by an earlier run.
    BatchRun(BatchJob job, QString fallbackTitle, std::optional<QSet<QString>> initialOnlyStepIds,
             std::shared_ptr<const BatchStateScope> scope, QObject* parent = nullptr);
    ~BatchRun() override;

    // False when the job runs already (here or in another window) or this
    // run's runner has not returned yet. Throws what createRunner throws.
    bool start(QList<BatchStepResult> initialStepResults = {}, std::optional<QSet<QString>> onlyStepIds = std::nullopt);
    // Only while running: stops the runner and records the end as cancelled
    // at once; a reason becomes the run's error message.
    void cancel(std::optional<QString> reason = std::nullopt);
    // Runs again the steps that did not complete, seeded with the results of
    // those that did; false when refused (running, not returned yet, nothing
    // to retry, or the job busy elsewhere).
    bool retryFailedSteps();
    // The ids of the steps (in order) whose status is completed.
    QStringList completedStepIds() const;
    // The steps a retry would run.
    QStringList retryStepIds() const;
    // Ends the event subscription; a runner that still runs goes on.
    void dispose();

    const BatchJob& job() const { return _job; }
    QString fallbackTitle() const { return _fallbackTitle; }
    // The job's title, or the fallback title.
    QString title() const;
    const std::shared_ptr<const BatchStateScope>& scope() const { return _scope; }
    const QList<BatchStep>& steps() const { return _steps; }
    BatchStepRunStatus stepStatus(const QString& stepId) const { return _stepStatuses.value(stepId); }
    const QHash<QString, BatchStepRunStatus>& stepStatuses() const { return _stepStatuses; }
    const QStringList& logs() const { return _logs; }
    const std::optional<QString>& currentStepId() const { return _currentStepId; }
    bool isRunning() const { return _isRunning; }
    bool success() const { return _success; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const std::optional<QString>& failedStepId() const { return _failedStepId; }
    const std::optional<QDateTime>& startTime() const { return _startTime; }
    qint64 completedSteps() const { return completedStepIds().size(); }
    bool isFinished() const { return _isFinished; }
    bool historySaved() const { return _historySaved; }
    BatchJobRunner* runner() const { return _runner; }
    // The result of the first runner, once it has returned.
    std::optional<bool> done() const { return _done; }
    // Waits until done() is set.
    QCoro::Task<bool> waitDone();
    bool reportPending() const { return _reportPending; }
    void setReportPending(bool pending) { _reportPending = pending; }

signals:
    // Any field changed.
    void changed();
    // The first runner returned, with its success.
    void doneCompleted(bool success);

private:
    void appendLog(const QString& text);
    void subscribe(BatchJobRunner* runner);
    void onStepStarted(const QString& stepId);
    void onStepProgress(double progress, const QString& message);
    void onStepCompleted(const QString& stepId, const BatchStepResult& result);
    void onStepFailed(const QString& stepId, const QString& error);
    void onBatchCompleted();
    void onBatchFailed(const QString& stepId, const QString& error);
    QCoro::Task<void> runToEnd(QPointer<BatchJobRunner> runner, std::optional<QSet<QString>> onlyStepIds,
                               QList<BatchStepResult> initialStepResults);
    QCoro::Task<void> saveHistory(bool cancelled = false);

    BatchJob _job;
    QString _fallbackTitle;
    std::shared_ptr<const BatchStateScope> _scope;
    QList<BatchStep> _steps;
    QHash<QString, BatchStepRunStatus> _stepStatuses;
    QStringList _logs;
    std::optional<QString> _currentStepId;
    bool _isRunning = false;
    bool _success = false;
    std::optional<QString> _errorMessage;
    std::optional<QString> _failedStepId;
    std::optional<QDateTime> _startTime;
    bool _isFinished = false;
    bool _historySaved = false;
    QPointer<BatchJobRunner> _runner;
    QList<QMetaObject::Connection> _subscription;
    std::optional<bool> _done;
    bool _reportPending = false;
    bool _disposed = false;
};

// An output value as the log shows it: none "null"; a text cut to 100
// characters with "..."; an integer above 1024 with its size, as in
// "2048 (2.0 KB)"; anything else its text form.
QString formatBatchOutputValue(const std::optional<QVariant>& value);

// "[HH:mm:ss] " + text, in local time.
QString batchLogLine(const QString& text);

} // namespace cirrodesk
