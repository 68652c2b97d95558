/*
 * Records job runs and answers questions about them: by id, by job, by time range, page by page,
 * and by whether they are still running. Inserts and updates go through table_rows, while the
 * other database calls copy their arguments into a closure, await the job database and let its run
 * execute it. The status text "running" links several methods: isJobRunning and runningRowIds
 * search for it, and resetAllJobStatuses replaces it. The JSON reads use the same conditions as
 * their list counterparts and have to change with them.
 */
#include "db/history.h"

#include "db/db_record_json.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "db/table_rows.h"
#include "base/dprint.h"

#include <QSqlDatabase>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kHistoryTable = QStringLiteral("history");

} // namespace

QCoro::Task<qint64> History::insert(const History& history)
{
    QCoro::Task<qint64> inserting
        = table_rows::insertOrLog(kHistoryTable, toDbValues(history), QStringLiteral("Failed to save a job run"));
    co_return co_await std::move(inserting);
}

QCoro::Task<void> History::update(const History& history)
{
    // An unset id goes on as an invalid QVariant, so it cannot be mistaken for the number of some
    // row.
    const QVariant id = history.id.hasValue() ? QVariant(*history.id) : QVariant();
    QCoro::Task<void> updating = table_rows::updateById(kHistoryTable, toDbValues(history), id);
    co_await std::move(updating);
}

QCoro::Task<std::optional<History>> History::getHistory(qint64 id)
{
    auto work = [id](QSqlDatabase& c) -> std::optional<History> {
        const auto rows = sql::query(c, kHistoryTable, { QStringLiteral("id = ?"), { id } });
        if (rows.isEmpty())
            return std::nullopt;
        return fromDbRecord<History>(rows.first());
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<History>> History::getAll()
{
    auto work = [](QSqlDatabase& c) { return queryRecords<History>(c, kHistoryTable); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<History>> History::getHistoryOfJob(qint64 jobId)
{
    auto work = [jobId](QSqlDatabase& c) {
        return queryRecords<History>(c, kHistoryTable, { QStringLiteral("jobId = ?"), { jobId } });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QByteArray> History::getAllJson()
{
    auto work = [](QSqlDatabase& c) { return queryRecordsJson<History>(c, kHistoryTable); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QByteArray> History::getHistoryOfJobJson(qint64 jobId)
{
    auto work = [jobId](QSqlDatabase& c) {
        return queryRecordsJson<History>(c, kHistoryTable, { QStringLiteral("jobId = ?"), { jobId } });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<History>> History::getHistoryOfJobWithDateRange(qint64 jobId, const std::optional<QDateTime>& start,
                                                                  const std::optional<QDateTime>& end)
{
    // Without bounds the time condition is dropped altogether, so runs with a null startTime are
    // included. As soon as one bound is set they disappear, because BETWEEN is not true for null.
    if (!start && !end)
        co_return co_await getHistoryOfJob(jobId);
    // The values follow the order of the placeholders: job, start, end. With only an end given,
    // rangeStart fills in the lower default, so there are still three values for three
    // placeholders. They are computed before the first co_await, while the referenced dates are
    // sure to exist.
    const QVariantList arguments { jobId, dbvalue::rangeStart(start), dbvalue::rangeEnd(end) };
    auto work = [arguments](QSqlDatabase& c) {
        return queryRecords<History>(c, kHistoryTable, { QStringLiteral("jobId = ? AND startTime BETWEEN ? AND ?"), arguments });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

// Builds one condition and uses it for both the page and the count, then leaves the ordering and
// cutting to selectPage. Start, end and request are taken by value, so they belong to the
// coroutine and survive its suspensions. The column list is written out by hand: a column added to
// History::fields has to be added here as well, or it stays unset in the rows of a page.
QCoro::Task<PagedAnswer<History>> History::pageOfJob(qint64 jobId, std::optional<QDateTime> start,
                                                     std::optional<QDateTime> end, PageRequest request, bool withCount)
{
    QString where = QStringLiteral("jobId = ?");
    QVariantList arguments { jobId };
    if (start || end) {
        where += QStringLiteral(" AND startTime BETWEEN ? AND ?");
        // Appended together with the two placeholders above, even if only one bound is set; the
        // number of arguments has to match the condition. With no bounds there is one placeholder
        // and one argument, otherwise three of each.
        arguments << dbvalue::rangeStart(start) << dbvalue::rangeEnd(end);
    }
    // The index on jobId holds the row ids in order: a page is read straight
    // from it, and the count is a count of its entries. A page holds what the
    // table shows; the failure details are read when a run's are opened.
    const QString select = QStringLiteral("SELECT id, jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                                          "executionType FROM history WHERE ");
    // The count reuses the same condition and arguments as the select, so its total covers the
    // same runs that the pages walk through.
    auto work = [select = select + where, arguments, request = std::move(request),
                 count = QStringLiteral("SELECT COUNT(*) FROM history WHERE ") + where, withCount](QSqlDatabase& c) {
        return selectPage<History>(c, select, arguments, { QStringLiteral("id") }, request, withCount, count);
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

PageKey History::pageKeyOf(const History& run)
{
    // Has to stay in step with the key column list given to selectPage, which is id alone: one
    // value here for one column there. An unset id becomes 0.
    return { run.id.valueOr(0) };
}

QCoro::Task<bool> History::isJobRunning(qint64 jobId)
{
    auto work = [jobId](QSqlDatabase& c) {
        sql::QueryOptions options { QStringLiteral("jobId = ? AND status = ?"), { jobId, QStringLiteral("running") } };
        // Only existence matters, so the search can stop at the first match.
        options.limit = 1;
        return !sql::query(c, kHistoryTable, options).isEmpty();
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<qint64>> History::runningRowIds(qint64 jobId)
{
    auto work = [jobId](QSqlDatabase& c) {
        QList<qint64> ids;
        const sql::QueryOptions options { QStringLiteral("jobId = ? AND status = ?"), { jobId, QStringLiteral("running") } };
        // A row with an unset id is not skipped but adds -1, so the list has one entry per running
        // row.
        for (const History& row : queryRecords<History>(c, kHistoryTable, options))
            ids.append(row.id.valueOr(-1));
        return ids;
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<void> History::remove(qint64 id)
{
    auto work = [id](QSqlDatabase& c) { sql::remove(c, kHistoryTable, QStringLiteral("id = ?"), { id }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> History::deleteAll(qint64 jobId)
{
    // Clears the runs of this one job, not the whole table; the runs of other jobs stay.
    auto work = [jobId](QSqlDatabase& c) { sql::remove(c, kHistoryTable, QStringLiteral("jobId = ?"), { jobId }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> History::updateJobId(qint64 oldJobId, qint64 newJobId)
{
    // Changes only the job id. Runs already stored under the new id stay, so moving job 3 to 7
    // merges both histories and they cannot be told apart afterwards.
    auto work = [oldJobId, newJobId](QSqlDatabase& c) {
        sql::update(c, kHistoryTable, { { QStringLiteral("jobId"), newJobId } }, QStringLiteral("jobId = ?"), { oldJobId });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> History::resetAllJobStatuses()
{
    // There is no condition on the job, so runs of all jobs are affected. It has to be done before
    // a new run is recorded: a run in progress would be marked too, and isJobRunning would then
    // answer false for it.
    auto work = [](QSqlDatabase& c) {
        sql::update(c, kHistoryTable, { { QStringLiteral("status"), QStringLiteral("unknown") } }, QStringLiteral("status = ?"),
                    { QStringLiteral("running") });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QString History::toString() const
{
    using dbvalue::fieldText;
    return QStringLiteral("History{id: ") + fieldText(id) + QStringLiteral(", jobId: ") + fieldText(jobId)
        + QStringLiteral(", startTime: ") + fieldText(startTime) + QStringLiteral(", elapsedTime: ")
        + fieldText(elapsedTime) + QStringLiteral(", status: ") + fieldText(status) + QStringLiteral(", numFiles: ")
        + fieldText(numFiles) + QStringLiteral(", numBytes: ") + fieldText(numBytes)
        + QStringLiteral(", executionType: ") + fieldText(executionType) + QStringLiteral(", failureDetails: ")
        + fieldText(failureDetails) + u'}';
}

} // namespace cirrodesk
