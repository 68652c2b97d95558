/*
 * Stores transfer runs and the items that belong to them, and reads them back newest first.
 * Database work is written as a lambda over a connection, which captures what it needs by value
 * and is handed to run() once JobDatabase::database() has answered. A save turns its records into
 * column values first, then finds or inserts the run's row and replaces its items within one
 * transaction. A run is known by its row id or by its id string together with its session. The id
 * of its row is what ties the items to it, so saving must keep that id.
 */
#include "db/db_job_group_info.h"

#include "db/db_record_json.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "base/dprint.h"

#include <QSqlDatabase>

namespace cirrodesk {

namespace {

const QString kJobGroupInfoTable = QStringLiteral("JobGroupInfo");

// Should several rows match, the one with the highest id is taken. The condition is joined into
// the statement as text, so values belong in the arguments, bound to its question marks.
std::optional<qint64> findId(QSqlDatabase& c, const QString& where, const QVariantList& arguments)
{
    return sql::firstInt(sql::select(c, QStringLiteral("SELECT id FROM JobGroupInfo WHERE ") + where
                                             + QStringLiteral(" ORDER BY id DESC LIMIT 1"),
                                     arguments));
}

// An upsert in place: replacing the row would delete it first, and with it
// (ON DELETE CASCADE) its transferred items. Inside a transaction.
qint64 upsertJobGroupRow(QSqlDatabase& c, const SqlValues& values, std::optional<qint64> id,
                         const std::optional<QString>& idString, const std::optional<QString>& session)
{
    std::optional<qint64> existing;
    if (id)
        existing = findId(c, QStringLiteral("id = ?"), { *id });
    // The pair is tried only when the id was absent or matched no row. With id 7 not stored but
    // the pair found in row 3, row 3 is updated and 3 is returned.
    if (!existing && idString && session)
        existing = findId(c, QStringLiteral("jobGroupIdString = ? AND sessionId = ?"), { *idString, *session });
    if (!existing)
        return sql::insert(c, kJobGroupInfoTable, values);
    // The id is taken out because the row may have been found by its pair while the values carry
    // another id. Writing that id would renumber the row and part it from its items.
    SqlValues changes = values;
    changes.removeIf([](const auto& value) { return value.first == QLatin1String("id"); });
    sql::update(c, kJobGroupInfoTable, changes, QStringLiteral("id = ?"), { *existing });
    return *existing;
}

} // namespace

// A null counts as a set field, so the next save clears a stored end time. An unset field would
// leave the column as it is.
void DbJobGroupInfo::setEndTimeAsDateTime(const std::optional<QDateTime>& time)
{
    if (time)
        endTime = dbvalue::isoLocal(*time);
    else
        endTime = std::nullopt;
}

std::optional<JobGroupType> DbJobGroupInfo::jobGroupTypeEnum() const
{
    if (!jobGroupType.hasValue())
        return std::nullopt;
    return jobGroupTypeFromLabel(*jobGroupType);
}

QCoro::Task<qint64> DbJobGroupInfo::insert(const DbJobGroupInfo& row)
{
    // No list at all means the stored items stay; an empty list would delete them.
    co_return co_await saveWithItems(row, std::nullopt);
}

QCoro::Task<qint64> DbJobGroupInfo::saveWithItems(const DbJobGroupInfo& row, const QList<DbTransferredItem>& items)
{
    // The explicit optional selects the private overload. Passing the plain list would match this
    // function again and recurse without end.
    co_return co_await saveWithItems(row, std::optional<QList<DbTransferredItem>>(items));
}

QCoro::Task<qint64> DbJobGroupInfo::saveWithItems(DbJobGroupInfo row, std::optional<QList<DbTransferredItem>> items)
{
    const SqlValues values = toDbValues(row);
    const std::optional<qint64> id = row.id.toOptional();
    const std::optional<QString> idString = row.jobGroupIdString.toOptional();
    const std::optional<QString> session = row.sessionId.toOptional();
    std::optional<QList<SqlValues>> itemValues;
    if (items) {
        itemValues.emplace();
        itemValues->reserve(items->size());
        // Both ids are unset in a copy, so neither becomes a column value. SQLite then numbers
        // each item afresh, and the run's id can be added later without naming its column twice.
        // An item read from another run is thus stored as a new row.
        for (DbTransferredItem item : *items) {
            item.id = DbField<qint64>();
            item.jobGroupInfoId = DbField<qint64>();
            itemValues->append(toDbValues(item));
        }
    }
    try {
        // The outer lambda owns copies of the values, while the inner one may refer to them
        // because it runs inside the outer call.
        auto work = [=](QSqlDatabase& c) {
            return sql::transaction(c, [&]() -> qint64 {
                const qint64 rowId = upsertJobGroupRow(c, values, id, idString, session);
                if (!itemValues)
                    return rowId; // the items stay as they are
                // The old items go first, so an empty list leaves the run with none. If a later
                // insert throws, the transaction brings them back.
                sql::remove(c, DbTransferredItem::kTable, QStringLiteral("jobGroupInfoId = ?"), { rowId });
                // Each item is copied because the captured list is const and the run's id has to
                // be appended.
                for (SqlValues item : *itemValues) {
                    item.append({ QStringLiteral("jobGroupInfoId"), QVariant(rowId) });
                    sql::insert(c, DbTransferredItem::kTable, item);
                }
                return rowId;
            });
        };
        const auto db = co_await JobDatabase::database();
        // Awaiting here, instead of returning the task, lets the handler below catch what the
        // database work throws.
        co_return co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Failed to save transfer run %1: %2")
                        .arg(idString.value_or(QString()), QString::fromStdString(error.what())));
        // The error is only logged on its way; the caller still receives it and must handle it.
        throw;
    }
}

// Changes an existing row only: it neither falls back to the id string and session nor inserts.
// Unset fields are left out of the values, so their columns keep what they hold.
QCoro::Task<int> DbJobGroupInfo::update(const DbJobGroupInfo& row)
{
    SqlValues values = toDbValues(row);
    // A missing id is bound as NULL, and "id = NULL" is true for no row, so nothing is changed.
    const QVariant id = row.id.hasValue() ? QVariant(*row.id) : QVariant();
    auto work = [values, id](QSqlDatabase& c) { return sql::update(c, kJobGroupInfoTable, values, QStringLiteral("id = ?"), { id }); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<std::optional<DbJobGroupInfo>> DbJobGroupInfo::getByJobGroupIdString(const QString& jobGroupIdString,
                                                                                  const QString& sessionId)
{
    auto work = [=](QSqlDatabase& c) -> std::optional<DbJobGroupInfo> {
        const auto rows = sql::query(c, kJobGroupInfoTable,
                                     { QStringLiteral("jobGroupIdString = ? AND sessionId = ?"),
                                       { jobGroupIdString, sessionId }, QStringLiteral("id DESC"), 1 });
        if (rows.isEmpty())
            return std::nullopt;
        return fromDbRecord<DbJobGroupInfo>(rows.first());
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<DbJobGroupInfo>> DbJobGroupInfo::getAll()
{
    auto work = [](QSqlDatabase& c) {
        return queryRecords<DbJobGroupInfo>(c, kJobGroupInfoTable, { {}, {}, QStringLiteral("id DESC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QByteArray> DbJobGroupInfo::getAllJson()
{
    auto work = [](QSqlDatabase& c) {
        // The Listed type narrows the JSON to the listed columns, although the table and order are
        // those of getAll.
        return queryRecordsJson<DbJobGroupInfoListed>(c, kJobGroupInfoTable, { {}, {}, QStringLiteral("id DESC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<void> DbJobGroupInfo::deleteAll()
{
    auto work = [](QSqlDatabase& c) {
        sql::transaction(c, [&c]() {
            sql::remove(c, kJobGroupInfoTable);
            sql::remove(c, QStringLiteral("TransferredItem"));
        });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> DbJobGroupInfo::deleteRuns(QList<std::pair<QString, QString>> runs)
{
    // With nothing to delete, the database is not even asked for.
    if (runs.isEmpty())
        co_return;
    auto work = [runs](QSqlDatabase& c) {
        sql::transaction(c, [&c, &runs]() {
            for (const auto& run : runs) {
                const QVariantList args { run.first, run.second };
                // The items are found through their run's row, so they must be deleted before it;
                // afterwards the inner SELECT would find no id. IN also covers several rows
                // sharing the same pair.
                sql::remove(c, QStringLiteral("TransferredItem"),
                            QStringLiteral("jobGroupInfoId IN (SELECT id FROM ") + kJobGroupInfoTable
                                + QStringLiteral(" WHERE jobGroupIdString = ? AND sessionId = ?)"),
                            args);
                sql::remove(c, kJobGroupInfoTable, QStringLiteral("jobGroupIdString = ? AND sessionId = ?"), args);
            }
        });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<QList<DbTransferredItem>> DbJobGroupInfo::getTransferredItems() const
{
    // A record without an id has no row that items could refer to.
    if (!id.hasValue())
        co_return QList<DbTransferredItem> {};
    co_return co_await DbTransferredItem::getAllByJobGroupInfoDbId(*id);
}

} // namespace cirrodesk
