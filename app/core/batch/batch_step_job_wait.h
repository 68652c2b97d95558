#pragma once

// How a batch step waits for the rclone job it started: the job is
// registered with the job monitor (so it shows in the transfer list under a
// name beginning "Batch: ") and the step waits for the monitor's finish
// callback, at most for the step type's time limit. While it waits, the
// runner knows the job, so that a cancel stops it. A wait that reaches its
// limit stops the job, so that no retry or later step runs beside it.

#include "jobs/job_status_notifier.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace cirrodesk {

class BatchJobRunner;
class JobGroupInfo;

// A one-shot completion that a coroutine can wait for with a time limit.
class BatchPendingSignal : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return _done; }
    // Marks it done; waiters resume from the event loop. Later calls change
    // nothing.
    void complete();
    // Waits until done or until the limit passes; true when done.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit);

signals:
    void completed();

private:
    bool _done = false;
};

struct BatchJobWaitResult {
    bool finished = false; // false: the limit passed first (the job was stopped)
    std::shared_ptr<JobGroupInfo> group;

    // No record, or a record without errors.
    bool succeeded() const;
    // The record's last error text when it failed.
    std::optional<QString> errorText() const;
};

struct BatchJobWaits {
    // Replaces every step's time limit (tests).
    static inline std::optional<std::chrono::milliseconds> limitOverride;
    // How long a stopped job is given to be reported ended.
    static inline std::chrono::milliseconds stopGrace { std::chrono::seconds(15) };
    static std::chrono::milliseconds limitOf(std::chrono::milliseconds limit)
    {
        return limitOverride.value_or(limit);
    }
};

// Registers the job (registration.onJobFinished is set here) and waits.
// runner may be null; when set, the job is its current job while it runs.
QCoro::Task<BatchJobWaitResult> waitForBatchStepJob(QPointer<BatchJobRunner> runner, qint64 jobId,
                                                    JobRegistration registration, std::chrono::milliseconds limit);

// The text of a caught exception.
QString batchExceptionText(std::exception_ptr error);

// The user's setting that lists batch jobs in the transfer view.
bool batchJobsVisible();

} // namespace cirrodesk
