/*
 * Reads and writes the saved mounts in the database and holds the rules for their status, key and
 * copies. The database methods share one path: prepare the values, await the database, run a
 * lambda on its connection through db->run. An exception from that run is logged and turned into a
 * plain result (empty list, none, -1, or nothing), so callers cannot tell a failed write of an
 * update from a good one. Awaiting the database itself stands outside the try, and its exception
 * reaches the caller.
 */
#include "mounts/mount.h"

#include "base/dprint.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"

#include <QSqlDatabase>

namespace cirrodesk {

namespace {

const QString kMountsTable = QStringLiteral("mounts");

void logMountDbError(const QString& operation, const std::exception& error)
{
    appLogError(QStringLiteral("Mount.") + operation + QStringLiteral(": database error: ")
                + QString::fromUtf8(error.what()));
}

// Shows a field that was never set as "<unset>", apart from one that was set, whose text comes
// from dbvalue.
template <typename T>
QString mountFieldText(const DbField<T>& field)
{
    if (!field.isSet())
        return QStringLiteral("<unset>");
    return dbvalue::fieldText(field);
}

} // namespace

QCoro::Task<QList<Mount>> Mount::getAll()
{
    const auto db = co_await JobDatabase::database();
    try {
        auto work = [](QSqlDatabase& c) { return queryRecords<Mount>(c, kMountsTable); };
        co_return co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("getAll"), error);
    }
    co_return QList<Mount> {};
}

// An unknown id and a failed read both give none; only the failed read leaves a line in the log.
QCoro::Task<std::optional<Mount>> Mount::getMount(qint64 id)
{
    const auto db = co_await JobDatabase::database();
    try {
        auto work = [id](QSqlDatabase& c) -> std::optional<Mount> {
            const auto rows = sql::query(c, kMountsTable, { QStringLiteral("id = ?"), { id }, QString(), 1 });
            if (rows.isEmpty())
                return std::nullopt;
            return fromDbRecord<Mount>(rows.first());
        };
        co_return co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("getMount"), error);
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> Mount::insert(Mount mount)
{
    // A row is never inserted without a status, whatever the caller left out.
    if (!mount.status.hasValue())
        mount.status = kConfigured;
    const SqlValues values = toDbValues(mount);
    const auto db = co_await JobDatabase::database();
    try {
        // With the replace rule, a mount that carries the id of an existing row takes that row's
        // place instead of failing. A new row therefore needs a mount without an id.
        auto work = [values](QSqlDatabase& c) { return sql::insert(c, kMountsTable, values, sql::Conflict::replace); };
        co_return co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("insert"), error);
    }
    co_return -1;
}

QCoro::Task<void> Mount::update(Mount mount)
{
    // A mount without an id binds NULL. In SQL "id = NULL" is never true, so the update then
    // changes no row.
    const QVariant id = mount.id.hasValue() ? QVariant(*mount.id) : QVariant();
    const SqlValues values = toDbValues(mount);
    const auto db = co_await JobDatabase::database();
    try {
        auto work = [values, id](QSqlDatabase& c) { sql::update(c, kMountsTable, values, QStringLiteral("id = ?"), { id }); };
        co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("update"), error);
    }
}

QCoro::Task<void> Mount::remove(qint64 id)
{
    const auto db = co_await JobDatabase::database();
    try {
        auto work = [id](QSqlDatabase& c) { sql::remove(c, kMountsTable, QStringLiteral("id = ?"), { id }); };
        co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("delete"), error);
    }
}

QCoro::Task<void> Mount::updateStatus(qint64 id, QString status, std::optional<QString> errorDetails)
{
    // Only the status and error columns are written, so a status change cannot overwrite settings
    // saved in the meantime. The time is taken before the database is awaited and so marks the
    // event, not the write.
    const SqlValues values = mountStatusUpdateValues(status, errorDetails, QDateTime::currentDateTime());
    const auto db = co_await JobDatabase::database();
    try {
        auto work = [values, id](QSqlDatabase& c) { sql::update(c, kMountsTable, values, QStringLiteral("id = ?"), { id }); };
        co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("updateStatus"), error);
    }
}

QCoro::Task<void> Mount::updateRcloneInfo(qint64 id, QString connectionKey)
{
    // Touches this one column only, so the rest of the row stays as it is in the database.
    const SqlValues values { { QStringLiteral("rcloneInfo"), connectionKey } };
    const auto db = co_await JobDatabase::database();
    try {
        auto work = [values, id](QSqlDatabase& c) { sql::update(c, kMountsTable, values, QStringLiteral("id = ?"), { id }); };
        co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        logMountDbError(QStringLiteral("updateRcloneInfo"), error);
    }
}

QString Mount::toString() const
{
    return QStringLiteral("Mount{id: ") + mountFieldText(id) + QStringLiteral(", rcloneInfo: ") + mountFieldText(rcloneInfo)
        + QStringLiteral(", remoteName: ") + mountFieldText(remoteName) + QStringLiteral(", remotePath: ")
        + mountFieldText(remotePath) + QStringLiteral(", mountPoint: ") + mountFieldText(mountPoint)
        + QStringLiteral(", status: ") + mountFieldText(status) + QStringLiteral(", autoMount: ")
        + mountFieldText(autoMount) + u'}';
}

// Builds the columns for a status change. An error with details stores the text and the time. An
// error without details leaves lastError out of the update, so the older text stays, with a new
// time. Any other status clears the time, and clears the text too unless details are given.
SqlValues mountStatusUpdateValues(const QString& status, const std::optional<QString>& details, const QDateTime& time)
{
    const bool isError = status == Mount::kError;
    SqlValues values { { QStringLiteral("status"), status } };
    if (details)
        values.append({ QStringLiteral("lastError"), *details });
    else if (!isError)
        values.append({ QStringLiteral("lastError"), QVariant() });
    values.append({ QStringLiteral("lastErrorAt"), isError ? QVariant(dbvalue::isoLocal(time)) : QVariant() });
    return values;
}

// Moves rows to the given connection key, in the list and in the database, and counts them. The
// caller's list must outlive the coroutine and stay unchanged while it is suspended, as it is
// reached through the pointer after each wait.
QCoro::Task<int> rekeyMounts(QList<Mount>* rows, QString key, std::function<void(const QString&)> log)
{
    int moved = 0;
    for (qsizetype i = 0; i < rows->size(); ++i) {
        Mount& row = (*rows)[i];
        // Without an id there is no database row to write, so the key in memory is left alone too.
        if (!row.id.hasValue())
            continue;
        if (row.rcloneInfo.hasValue() && *row.rcloneInfo == key)
            continue;
        const QString old = row.rcloneInfo.valueOr(QStringLiteral("null"));
        if (log)
            log(QStringLiteral("re-keying mount ") + QString::number(*row.id) + QStringLiteral(" from \"") + old
                + QStringLiteral("\" to \"") + key + u'"');
        row.rcloneInfo = key;
        // Copied out before the wait; the reference into the list is not used after it but taken
        // anew in the next round.
        const qint64 id = *row.id;
        co_await Mount::updateRcloneInfo(id, key);
        // Counts rows handed to the update. A write that failed there was only logged and is
        // counted as well.
        ++moved;
    }
    co_return moved;
}

// Returns a copy of the first row that passes belongs and equals all three texts exactly. "/docs"
// and "docs" are different paths here.
std::optional<Mount> findSavedMount(const QList<Mount>& rows,
                                    const std::function<bool(const std::optional<QString>&)>& belongs,
                                    const QString& mountPoint, const QString& remoteName, const QString& remotePath)
{
    for (const Mount& row : rows) {
        if (!belongs(row.rcloneInfo.toOptional()))
            continue;
        // Each field needs a value first: a null field matches nothing, not even an empty
        // argument.
        if (row.remoteName.hasValue() && *row.remoteName == remoteName && row.remotePath.hasValue()
            && *row.remotePath == remotePath && row.mountPoint.hasValue() && *row.mountPoint == mountPoint)
            return row;
    }
    return std::nullopt;
}

Mount duplicateMountConfig(const Mount& mount)
{
    Mount copy = mount;
    // Without an id, insert adds a new row; with the old one it would replace the original.
    copy.id = std::nullopt;
    // The copy needs a mount point of its own. Until it has one, configuredMounts treats it as not
    // mounted.
    copy.mountPoint = QString();
    // The state of the original does not carry over: a copy of a mounted or failed mount starts as
    // configured, without an error.
    copy.status = Mount::kConfigured;
    copy.lastError = std::nullopt;
    copy.lastErrorAt = std::nullopt;
    return copy;
}

} // namespace cirrodesk
