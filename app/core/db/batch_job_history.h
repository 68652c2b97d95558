#pragma once

#include "db/db_record.h"
#include "db/paged_query.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// One run of a batch job: a row of the table "batch_job_history", deleted
// together with its batch job.
struct BatchJobHistory {
    DbField<qint64> id;
    DbField<qint64> batchJobId;
    DbField<QString> startTime;
    DbField<QString> endTime;
    DbField<qint64> elapsedTime;
    DbField<QString> status; // success, failed, cancelled
    DbField<qint64> stepsCompleted;
    DbField<qint64> totalSteps;
    DbField<QString> failedStepId;
    DbField<QString> errorMessage;
    DbField<QString> executionLog;
    // What the run's steps were (see batchStepsFingerprint); null for runs
    // recorded before it was kept.
    DbField<QString> stepsFingerprint;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("batchJobId", s.batchJobId);
        visit("startTime", s.startTime);
        visit("endTime", s.endTime);
        visit("elapsedTime", s.elapsedTime);
        visit("status", s.status);
        visit("stepsCompleted", s.stepsCompleted);
        visit("totalSteps", s.totalSteps);
        visit("failedStepId", s.failedStepId);
        visit("errorMessage", s.errorMessage);
        visit("executionLog", s.executionLog);
        visit("stepsFingerprint", s.stepsFingerprint);
    }

    bool operator==(const BatchJobHistory&) const = default;

    // The new row id, or -1 when the insert failed (the failure is logged).
    static QCoro::Task<qint64> insert(const BatchJobHistory& history);
    // Newest first.
    static QCoro::Task<QList<BatchJobHistory>> getHistoryOfBatchJob(qint64 batchJobId);
    static QCoro::Task<QList<BatchJobHistory>> getHistoryOfBatchJobWithDateRange(qint64 batchJobId,
                                                                                 const std::optional<QDateTime>& start,
                                                                                 const std::optional<QDateTime>& end);
    // One page of the job's runs whose start lies in the range, newest first
    // (by start, then id), without their logs (executionLog is null: read it
    // with logOf); withCount also counts the runs of the range. The end
    // bound takes in its whole second; no bound leaves that side open.
    static QCoro::Task<PagedAnswer<BatchJobHistory>> pageOfRuns(qint64 batchJobId, std::optional<QDateTime> start,
                                                                std::optional<QDateTime> end, PageRequest request,
                                                                bool withCount);
    // The key pageOfRuns orders and finds its pages by.
    static PageKey pageKeyOf(const BatchJobHistory& run);
    // Where the run stands among the runs of the range, newest first; none
    // when it is not among them (any more).
    static QCoro::Task<std::optional<int>> positionOfRun(qint64 batchJobId, std::optional<QDateTime> start,
                                                         std::optional<QDateTime> end, BatchJobHistory run);
    // The stored log of one row; none when the row or its log is absent.
    static QCoro::Task<std::optional<QString>> logOf(qint64 id);
    static QCoro::Task<void> remove(qint64 id);
    static QCoro::Task<void> deleteAll(qint64 batchJobId);

    QString toString() const;
};

} // namespace cirrodesk
