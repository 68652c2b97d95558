#pragma once

// The dry run of a batch: every step is simulated in order, without changing
// anything. Copies, syncs, moves, single-file copies, deletes and purges are
// run by rclone with --dry-run (its JSON log read back), a check runs rclone's
// read-only check, a wildcard copy lists and matches the source itself, and
// the other steps are only described. A step that uses outputs of earlier
// steps is not simulated. The engine keeps one result per step and publishes
// every change through changed().

#include "jobs/dry_run_log.h"
#include "batch/batch_step.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class DryRunCancelToken;

enum class DryRunStatus { pending, running, success, warning, failed, skipped, cancelled };

// "pending", "running", ... as written into the copied results.
QString dryRunStatusName(DryRunStatus status);

struct DryRunStepResult {
    QString stepId;
    QString name;
    BatchStepType type = BatchStepType::copyFolder;
    DryRunStatus status = DryRunStatus::pending;
    QString summary;
    QStringList details;
    QVariantMap stats;
    std::chrono::milliseconds duration { 0 };

    bool operator==(const DryRunStepResult&) const = default;
};

// The figures and lines of one rclone dry-run log.
// The counts of the log's last stats, its bytes, whether it reported an
// error, and its lines.
struct BatchDryRunLog : DryRunLogStats {
    bool error = false;
    qint64 bytes = 0;
    QStringList lines; // at most batchDryRunLogLineCap, then the omitted count
};
inline constexpr int batchDryRunLogLineCap = 5000;

// Reads rclone's JSON log (one pass; entries that do not decode are skipped).
// For "copy" and "sync" the bytes of skipped moves are taken off the total.
BatchDryRunLog parseBatchDryRunLog(const QString& output, const QString& operation);

// The result of a dry-run output: an empty output fails, an error entry or a
// failure of the command fails, changes make a warning.
DryRunStepResult batchDryRunLogResult(const QString& stepId, const QString& name, BatchStepType type,
                                      const QString& output, const BatchDryRunLog& log, const QString& source,
                                      const QString& dest, const QString& operation);

// "gdrive" + "Photos" -> "gdrive:Photos"; a drive form (C:\...) keeps its colon.
QString batchDryRunRemotePath(const QString& remote, const QString& path);
// 1,610,612,736 -> "1.50 GB".
QString batchDryRunFormatBytes(qint64 bytes);
// The same with one decimal for gigabytes.
QString batchDryRunFormatSize(qint64 bytes);

// What the simulators of one step share: the view context for the API call
// log, the cancel token of the run and the cancel test of the check.
struct BatchDryRunContext {
    QPointer<QObject> context;
    std::shared_ptr<DryRunCancelToken> token;
    std::function<bool()> isCancelled;
};

class BatchDryRunSimulators {
public:
    BatchDryRunSimulators() = delete;

    // Resolves the step's system variables and dispatches it; a thrown error
    // becomes a failed result.
    static QCoro::Task<DryRunStepResult> dryRunStep(BatchStep step, BatchDryRunContext run);

    // ---- Describing simulators (batch_dry_run.cpp) -------------------------
    static DryRunStepResult withUnresolvedVars(const QString& stepId, const QString& name, BatchStepType type,
                                               const BatchParameters& params, const QStringList& refs);
    static DryRunStepResult mkdir(const QString& stepId, const QString& name, const BatchParameters& params);
    static DryRunStepResult rename(const QString& stepId, const QString& name, const BatchParameters& params);
    static DryRunStepResult rmdirs(const QString& stepId, const QString& name, const BatchParameters& params);
    static DryRunStepResult filelist(const QString& stepId, const QString& name, const BatchParameters& params);
    static DryRunStepResult sleep(const QString& stepId, const QString& name, const BatchParameters& params);
    static DryRunStepResult shellCommand(const QString& stepId, const QString& name, const BatchParameters& params);

    // ---- Through rclone (batch_dry_run_rclone.cpp) ------------------------
    static QCoro::Task<DryRunStepResult> copyOrSync(QString stepId, QString name, BatchStepType type,
                                                    BatchParameters params, QString operation, BatchDryRunContext run);
    static QCoro::Task<DryRunStepResult> copyFiles(QString stepId, QString name, BatchParameters params,
                                                   BatchDryRunContext run);
    static QCoro::Task<DryRunStepResult> copyFilesWithWildcard(QString stepId, QString name, QString srcRemote,
                                                               QString srcPath, QString dstRemote, QString dstPath);
    static QCoro::Task<DryRunStepResult> deleteStep(QString stepId, QString name, BatchParameters params, bool isPurge,
                                                    bool isDeleteStep, BatchDryRunContext run);
    static QCoro::Task<DryRunStepResult> check(QString stepId, QString name, BatchParameters params,
                                               BatchDryRunContext run);
    // Reads the output off the interface thread.
    static QCoro::Task<DryRunStepResult> parseResponse(QString stepId, QString name, BatchStepType type,
                                                       QString output, QString source, QString dest,
                                                       QString operation);
};

// The simulation loop over a fixed list of steps.
class BatchDryRun : public QObject {
    Q_OBJECT
public:
    explicit BatchDryRun(QList<BatchStep> steps, QObject* parent = nullptr);
    // Cancels the token: a streaming request of the run ends with it.
    ~BatchDryRun() override;

    const QList<BatchStep>& steps() const { return _steps; }
    const QList<DryRunStepResult>& results() const { return _results; }
    bool isRunning() const { return _isRunning; }
    bool isCancelled() const { return _isCancelled; }
    bool hasStarted() const { return _started; }
    int currentStepIndex() const { return _currentStepIndex; }
    int selectedStepIndex() const { return _selectedStepIndex; }
    void setSelectedStepIndex(int index);
    std::optional<QDateTime> startTime() const { return _startTime; }
    std::optional<QDateTime> endTime() const { return _endTime; }
    std::shared_ptr<DryRunCancelToken> cancelToken() const { return _token; }

    // Starts the loop once; later calls do nothing.
    void start();
    // Sets the cancelled flag and cancels the token.
    void cancel();

    // Counts over the results.
    int countOf(DryRunStatus status) const;

    // The results as text for the clipboard.
    QString copyText() const;

signals:
    void changed();
    void stepStarted(int index);
    void finished();

private:
    static QCoro::Task<> runLoop(QPointer<BatchDryRun> self);

    QList<BatchStep> _steps;
    QList<DryRunStepResult> _results;
    std::shared_ptr<DryRunCancelToken> _token;
    bool _started = false;
    bool _isRunning = false;
    bool _isCancelled = false;
    int _currentStepIndex = -1;
    int _selectedStepIndex = -1;
    std::optional<QDateTime> _startTime;
    std::optional<QDateTime> _endTime;
};

} // namespace cirrodesk
