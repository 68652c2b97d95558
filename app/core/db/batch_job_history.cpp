#include "db/batch_job_history.h"

#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "db/table_rows.h"
#include "base/dprint.h"

#include <QSqlDatabase>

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
        return fromDbRecords<BatchJobHistory>(
            sql::query(c, kBatchJobHistoryTable, { QStringLiteral("batchJobId = ?"), { batchJobId }, QStringLiteral("startTime DESC") }));
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<BatchJobHistory>> BatchJobHistory::getHistoryOfBatchJobWithDateRange(qint64 batchJobId,
                                                                                       const std::optional<QDateTime>& start,
                                                                                       const std::optional<QDateTime>& end)
{
    if (!start && !end)
        co_return co_await getHistoryOfBatchJob(batchJobId);
    const QVariantList arguments { batchJobId, dbvalue::rangeStart(start), dbvalue::rangeEnd(end) };
    auto work = [arguments](QSqlDatabase& c) {
        return fromDbRecords<BatchJobHistory>(sql::query(c, kBatchJobHistoryTable,
                                                         { QStringLiteral("batchJobId = ? AND startTime BETWEEN ? AND ?"),
                                                           arguments, QStringLiteral("startTime DESC") }));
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

QCoro::Task<void> BatchJobHistory::deleteAll(qint64 batchJobId)
{
    auto work = [batchJobId](QSqlDatabase& c) { sql::remove(c, kBatchJobHistoryTable, QStringLiteral("batchJobId = ?"), { batchJobId }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QString BatchJobHistory::toString() const
{
    using dbvalue::fieldText;
    return QStringLiteral("BatchJobHistory{id: ") + fieldText(id) + QStringLiteral(", batchJobId: ")
        + fieldText(batchJobId) + QStringLiteral(", startTime: ") + fieldText(startTime) + QStringLiteral(", status: ")
        + fieldText(status) + QStringLiteral(", stepsCompleted: ") + fieldText(stepsCompleted) + u'/'
        + fieldText(totalSteps) + u'}';
}

} // namespace cirrodesk
