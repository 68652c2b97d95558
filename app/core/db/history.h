#pragma once

#include "db/db_record.h"
#include "db/paged_query.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// One run of a job: a row of the table "history".
struct History {
    DbField<qint64> id;
    DbField<qint64> jobId;
    DbField<QString> startTime; // local ISO 8601 with milliseconds, no zone
    DbField<qint64> elapsedTime; // seconds
    DbField<QString> status; // running, completed, error, skipped, unknown
    DbField<qint64> numFiles;
    DbField<qint64> numBytes;
    DbField<qint64> executionType; // 1 scheduled, 0 otherwise
    DbField<QString> failureDetails;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("jobId", s.jobId);
        visit("startTime", s.startTime);
        visit("elapsedTime", s.elapsedTime);
        visit("status", s.status);
        visit("numFiles", s.numFiles);
        visit("numBytes", s.numBytes);
        visit("executionType", s.executionType);
        visit("failureDetails", s.failureDetails);
    }

    bool operator==(const History&) const = default;

    // The new row id, or -1 when the insert failed (the failure is logged).
    static QCoro::Task<qint64> insert(const History& history);
    static QCoro::Task<void> update(const History& history);
    static QCoro::Task<std::optional<History>> getHistory(qint64 id);
    static QCoro::Task<QList<History>> getAll();
    static QCoro::Task<QList<History>> getHistoryOfJob(qint64 jobId);
    // The rows of getAll and of getHistoryOfJob as one JSON array of
    // records (appendRecordJson), written as they are read.
    static QCoro::Task<QByteArray> getAllJson();
    static QCoro::Task<QByteArray> getHistoryOfJobJson(qint64 jobId);
    // Runs that started between start (default 2000-01-01) and end (default
    // 2100-01-01), both inclusive, compared as local ISO texts.
    static QCoro::Task<QList<History>> getHistoryOfJobWithDateRange(qint64 jobId, const std::optional<QDateTime>& start,
                                                                    const std::optional<QDateTime>& end);
    // One page of the job's runs within the range (either end may be unset),
    // newest first (by id); withCount also counts the runs of the range.
    // The rows leave failureDetails unset (getHistory reads them).
    static QCoro::Task<PagedAnswer<History>> pageOfJob(qint64 jobId, std::optional<QDateTime> start,
                                                       std::optional<QDateTime> end, PageRequest request,
                                                       bool withCount);
    // The key pageOfJob orders and finds its pages by.
    static PageKey pageKeyOf(const History& run);
    static QCoro::Task<bool> isJobRunning(qint64 jobId);
    // The ids of the job's "running" rows.
    static QCoro::Task<QList<qint64>> runningRowIds(qint64 jobId);
    static QCoro::Task<void> remove(qint64 id);
    static QCoro::Task<void> deleteAll(qint64 jobId);
    static QCoro::Task<void> updateJobId(qint64 oldJobId, qint64 newJobId);
    // Runs still "running" from an earlier start of the application can never
    // end: they become "unknown".
    static QCoro::Task<void> resetAllJobStatuses();

    QString toString() const;
};


} // namespace cirrodesk
