/*
 * Stores and reads the rows of transferred files that belong to a job group, and decides whether a
 * row counts as a change. A query copies its arguments into a closure, awaits the job database and
 * hands the closure to its run, whose result becomes the task's result; inserting goes through
 * table_rows instead. The list read and the JSON read repeat the same condition and order, so a
 * change to one has to be made in the other.
 */
#include "db/db_transferred_item.h"

#include "db/db_record_json.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "db/table_rows.h"
#include "base/dprint.h"

#include <QSqlDatabase>

namespace cirrodesk {

namespace {

const QString& kTransferredItemTable = DbTransferredItem::kTable;

} // namespace

TransferredItemKind DbTransferredItem::kind() const
{
    // An unset checked counts as false and an unset what as an empty text.
    return transferredItemKind(checked.valueOr(false), what.valueOr(QString()));
}

bool DbTransferredItem::isListedChange() const
{
    // A plain check with an unset or empty error gives false; the same check with any error text
    // gives true.
    return kind() != TransferredItemKind::checked || !error.valueOr(QString()).isEmpty();
}

QCoro::Task<qint64> DbTransferredItem::insert(const DbTransferredItem& item)
{
    try {
        QCoro::Task<qint64> inserting = table_rows::insert(kTransferredItemTable, toDbValues(item));
        co_return co_await std::move(inserting);
    } catch (const std::exception& error) {
        // Logged and thrown on, so the caller still sees the failure. The co_await has to stay
        // inside the try, because that is where the task's exception surfaces.
        appLogError(QStringLiteral("Failed to save a transferred file: ") + QString::fromStdString(error.what()));
        throw;
    }
}

QCoro::Task<QList<DbTransferredItem>> DbTransferredItem::getAllByJobGroupInfoDbId(qint64 jobGroupInfoId)
{
    // SQLite sorts nulls first when ascending, so rows without a start time lead the list.
    auto work = [jobGroupInfoId](QSqlDatabase& c) {
        return queryRecords<DbTransferredItem>(
            c, kTransferredItemTable, { QStringLiteral("jobGroupInfoId = ?"), { jobGroupInfoId }, QStringLiteral("started_at ASC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QByteArray> DbTransferredItem::getAllByJobGroupInfoDbIdJson(qint64 jobGroupInfoId)
{
    auto work = [jobGroupInfoId](QSqlDatabase& c) {
        return queryRecordsJson<DbTransferredItem>(
            c, kTransferredItemTable, { QStringLiteral("jobGroupInfoId = ?"), { jobGroupInfoId }, QStringLiteral("started_at ASC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<int> DbTransferredItem::deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId)
{
    auto work = [jobGroupInfoId](QSqlDatabase& c) {
        return sql::remove(c, kTransferredItemTable, QStringLiteral("jobGroupInfoId = ?"), { jobGroupInfoId });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<int> DbTransferredItem::deleteAll()
{
    auto work = [](QSqlDatabase& c) { return sql::remove(c, kTransferredItemTable); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

} // namespace cirrodesk
