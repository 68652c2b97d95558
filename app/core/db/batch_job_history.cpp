/*
 * Stores, lists, pages and deletes the runs of batch jobs in one table. The database methods share
 * a pattern: they prepare a work function with its values captured by copy, wait for
 * JobDatabase::database() and let the database run the work on its connection. Paging and
 * positionOfRun depend on each other's rules: both use the condition from runsInRange and the key
 * of start time and id, so a position fits the list that the pages show. The paged rows come
 * without the execution log, which logOf reads for a single run.
 */
#include "db/batch_job_history.h"

#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "db/table_rows.h"
#include "base/dprint.h"

#include <QSqlDatabase>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kBatchJobHistoryTable = QStringLiteral("batch_job_history");

} // namespace

QCoro::Task<qint64> BatchJobHistory::insert(const BatchJobHistory& history)
{
    QCoro::Task<qint64> inserting
        = table_rows::insertOrLog(kBatchJobHistoryTable, toDbValues(history), QStringLiteral("Failed to save a batch run"));
    co_return co_await std::move(inserting);
}

QCoro::Task<QList<BatchJobHistory>> BatchJobHistory::getHistoryOfBatchJob(qint64 batchJobId)
{
    auto work = [batchJobId](QSqlDatabase& c) {
        return queryRecords<BatchJobHistory>(c, kBatchJobHistoryTable, { QStringLiteral("batchJobId = ?"), { batchJobId }, QStringLiteral("startTime DESC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

// Without bounds this is the plain list of the job; with at least one, both go into a BETWEEN,
// which includes its two ends. Both lists are sorted with the newest start first.
QCoro::Task<QList<BatchJobHistory>> BatchJobHistory::getHistoryOfBatchJobWithDateRange(qint64 batchJobId,
                                                                                       const std::optional<QDateTime>& start,
                                                                                       const std::optional<QDateTime>& end)
{
    if (!start && !end)
        co_return co_await getHistoryOfBatchJob(batchJobId);
    // The bounds arrive as references, so their values are copied here, before the first wait; the
    // caller's objects may be gone when the coroutine goes on.
    const QVariantList arguments { batchJobId, dbvalue::rangeStart(start), dbvalue::rangeEnd(end) };
    auto work = [arguments](QSqlDatabase& c) {
        return queryRecords<BatchJobHistory>(c, kBatchJobHistoryTable,
                                                         { QStringLiteral("batchJobId = ? AND startTime BETWEEN ? AND ?"),
                                                           arguments, QStringLiteral("startTime DESC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

namespace {

// The condition of the job's runs whose start lies in the range. Start
// times are stored with milliseconds: the end bound is exclusive and one
// second after the given end, so that a run started in the last second of
// the end day is in.
QPair<QString, QVariantList> runsInRange(qint64 batchJobId, const std::optional<QDateTime>& start,
                                         const std::optional<QDateTime>& end)
{
    // Each "?" is added together with its argument, so the order of the list matches the order of
    // the placeholders. A missing bound adds no condition, which leaves that side open.
    QString where = QStringLiteral("batchJobId = ?");
    QVariantList arguments { batchJobId };
    if (start) {
        where += QStringLiteral(" AND startTime >= ?");
        // The milliseconds are cut off, so a start of 08:00:00.500 also admits a run stored at
        // 08:00:00.200.
        arguments.append(dbvalue::isoLocal(start->addMSecs(-start->time().msec())));
    }
    if (end) {
        where += QStringLiteral(" AND startTime < ?");
        // An end of 23:59:59.000 becomes "before 00:00:00 of the next day", which admits a run at
        // 23:59:59.700.
        arguments.append(dbvalue::isoLocal(end->addMSecs(-end->time().msec()).addSecs(1)));
    }
    return { where, arguments };
}

// The id breaks ties between runs with the same start time, without which their order, and so the
// border between two pages, would not be fixed. pageKeyOf must give its values in this same order.
const QStringList kRunOrder { QStringLiteral("startTime"), QStringLiteral("id") };

} // namespace

QCoro::Task<PagedAnswer<BatchJobHistory>> BatchJobHistory::pageOfRuns(qint64 batchJobId, std::optional<QDateTime> start,
                                                                      std::optional<QDateTime> end,
                                                                      PageRequest request, bool withCount)
{
    const auto [where, arguments] = runsInRange(batchJobId, start, end);
    // The columns are named one by one to leave out executionLog. The count uses the same
    // condition and arguments as the rows, so the total belongs to the filtered list.
    auto work = [select = QStringLiteral("SELECT id, batchJobId, startTime, endTime, elapsedTime, status, "
                                         "stepsCompleted, totalSteps, failedStepId, errorMessage, stepsFingerprint "
                                         "FROM batch_job_history WHERE ")
                     + where,
                 arguments = arguments, request = std::move(request),
                 count = QStringLiteral("SELECT COUNT(*) FROM batch_job_history WHERE ") + where,
                 withCount](QSqlDatabase& c) {
        return selectPage<BatchJobHistory>(c, select, arguments, kRunOrder, request, withCount,
                                           count);
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

// Start time first and id last, as in kRunOrder; positionOfRun relies on the id being the last
// value. Absent fields become an empty text and 0.
PageKey BatchJobHistory::pageKeyOf(const BatchJobHistory& run)
{
    return { run.startTime.valueOr(QString()), run.id.valueOr(0) };
}

// Answers the run's zero-based place with the newest first, or none when the run is not in the
// table or lies outside the range. With runs 1 at 10:00, 2 at 11:00 and 3 at 11:00, run 2 has one
// run ahead of it, run 3, and gets position 1.
QCoro::Task<std::optional<int>> BatchJobHistory::positionOfRun(qint64 batchJobId, std::optional<QDateTime> start,
                                                               std::optional<QDateTime> end, BatchJobHistory run)
{
    const auto [where, arguments] = runsInRange(batchJobId, start, end);
    auto work = [where = where, arguments = arguments, key = pageKeyOf(run)](QSqlDatabase& c) -> std::optional<int> {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM batch_job_history WHERE ") + where;
        // This test is needed because the count below would give a number for a deleted or
        // filtered-out run too.
        if (sql::firstInt(sql::select(c, count + QStringLiteral(" AND id = ?"), arguments + QVariantList { key.last() }))
                .value_or(0)
            == 0)
            return std::nullopt;
        // The row comparison looks at the id only when the start times are equal, the same tie
        // rule as in the sort order.
        return int(sql::firstInt(sql::select(c, count + QStringLiteral(" AND (startTime, id) > (?, ?)"), arguments + key))
                       .value_or(0));
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<std::optional<QString>> BatchJobHistory::logOf(qint64 id)
{
    auto work = [id](QSqlDatabase& c) -> std::optional<QString> {
        const auto records
            = sql::select(c, QStringLiteral("SELECT executionLog FROM batch_job_history WHERE id = ?"), { id });
        // A run that does not exist and a run without a log both give none; a log that is stored
        // as empty text is returned as such.
        if (records.isEmpty() || records.first().value(0).isNull())
            return std::nullopt;
        return records.first().value(0).toString();
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<void> BatchJobHistory::remove(qint64 id)
{
    auto work = [id](QSqlDatabase& c) { sql::remove(c, kBatchJobHistoryTable, QStringLiteral("id = ?"), { id }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

// Removes the runs of this one job; the runs of other jobs in the table stay.
QCoro::Task<void> BatchJobHistory::deleteAll(qint64 batchJobId)
{
    auto work = [batchJobId](QSqlDatabase& c) { sql::remove(c, kBatchJobHistoryTable, QStringLiteral("batchJobId = ?"), { batchJobId }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

// A short text with the progress as completed/total, such as 3/5; the error message and the end
// time are left out.
QString BatchJobHistory::toString() const
{
    using dbvalue::fieldText;
    return QStringLiteral("BatchJobHistory{id: ") + fieldText(id) + QStringLiteral(", batchJobId: ")
        + fieldText(batchJobId) + QStringLiteral(", startTime: ") + fieldText(startTime) + QStringLiteral(", status: ")
        + fieldText(status) + QStringLiteral(", stepsCompleted: ") + fieldText(stepsCompleted) + u'/'
        + fieldText(totalSteps) + u'}';
}

} // namespace cirrodesk
