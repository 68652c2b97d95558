/*
 * Each write captures its table, values and id by copy in a named work object, then awaits the
 * shared job database and runs the work on its thread.
 */
#include "db/table_rows.h"

#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "base/dprint.h"

#include <QSqlDatabase>

namespace cirrodesk::table_rows {

QCoro::Task<qint64> insert(QString table, SqlValues values)
{
    auto work = [table, values](QSqlDatabase& c) { return sql::insert(c, table, values, sql::Conflict::replace); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<qint64> insertOrLog(QString table, SqlValues values, QString failureText)
{
    try {
        QCoro::Task<qint64> inserting = insert(table, values);
        co_return co_await std::move(inserting);
    } catch (const std::exception& error) {
        // Anything thrown that is not a std::exception still reaches the awaiting caller.
        appLogError(failureText + QStringLiteral(": ") + QString::fromStdString(error.what()));
    }
    co_return -1;
}

QCoro::Task<void> updateById(QString table, SqlValues values, QVariant id)
{
    // The changed-row count is dropped, so an id that matches no row ends without an error.
    auto work = [table, values, id](QSqlDatabase& c) {
        sql::update(c, table, values, QStringLiteral("id = ?"), { id });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

} // namespace cirrodesk::table_rows
