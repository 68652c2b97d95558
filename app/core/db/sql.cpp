#include "db/sql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace cirrodesk {

SqlError::SqlError(const QString& message, int nativeCode)
    : std::runtime_error(message.toStdString())
    , _nativeCode(nativeCode)
{
}

namespace sql {

namespace {

[[noreturn]] void fail(const QSqlError& error, const QString& statement)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    throw SqlError(text + QStringLiteral(" (") + statement.simplified() + u')', error.nativeErrorCode().toInt());
}

QSqlQuery run(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    if (!db.isOpen())
        throw SqlError(QStringLiteral("database is closed (") + statement.simplified() + u')');
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(statement))
        fail(q.lastError(), statement);
    for (const QVariant& value : arguments)
        q.addBindValue(value);
    if (!q.exec())
        fail(q.lastError(), statement);
    return q;
}

} // namespace

int execute(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    QSqlQuery q = run(db, statement, arguments);
    const int changed = q.numRowsAffected();
    q.finish();
    return changed;
}

QList<QSqlRecord> select(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    QSqlQuery q = run(db, statement, arguments);
    QList<QSqlRecord> rows;
    while (q.next())
        rows.append(q.record());
    if (q.lastError().isValid())
        fail(q.lastError(), statement);
    q.finish();
    return rows;
}

std::optional<qint64> firstInt(const QList<QSqlRecord>& rows)
{
    if (rows.isEmpty() || rows.first().count() == 0)
        return std::nullopt;
    return rows.first().value(0).toLongLong();
}

void forEachRow(QSqlDatabase& db, const QString& statement, const QVariantList& arguments,
                const std::function<void(const QSqlRecord& columns)>& columns,
                const std::function<void(const QSqlQuery& row)>& row)
{
    QSqlQuery q = run(db, statement, arguments);
    columns(q.record());
    while (q.next())
        row(q);
    if (q.lastError().isValid())
        fail(q.lastError(), statement);
    q.finish();
}

QString queryStatement(const QString& table, const QueryOptions& options)
{
    QString statement = QStringLiteral("SELECT * FROM ") + table;
    if (!options.where.isEmpty())
        statement += QStringLiteral(" WHERE ") + options.where;
    if (!options.orderBy.isEmpty())
        statement += QStringLiteral(" ORDER BY ") + options.orderBy;
    if (options.limit >= 0)
        statement += QStringLiteral(" LIMIT ") + QString::number(options.limit);
    return statement;
}

QList<QSqlRecord> query(QSqlDatabase& db, const QString& table, const QueryOptions& options)
{
    return select(db, queryStatement(table, options), options.whereArgs);
}

qint64 insert(QSqlDatabase& db, const QString& table, const SqlValues& values, Conflict conflict)
{
    QString statement = conflict == Conflict::replace ? QStringLiteral("INSERT OR REPLACE INTO ")
                                                       : QStringLiteral("INSERT INTO ");
    statement += table;
    QVariantList arguments;
    if (values.isEmpty()) {
        statement += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns;
        QStringList marks;
        for (const auto& [column, value] : values) {
            columns.append(column);
            marks.append(QStringLiteral("?"));
            arguments.append(value);
        }
        statement += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + u')';
    }
    QSqlQuery q = run(db, statement, arguments);
    const qint64 id = q.lastInsertId().toLongLong();
    q.finish();
    return id;
}

int update(QSqlDatabase& db, const QString& table, const SqlValues& values, const QString& where,
           const QVariantList& whereArgs)
{
    if (values.isEmpty())
        return 0;
    QStringList assignments;
    QVariantList arguments;
    for (const auto& [column, value] : values) {
        assignments.append(column + QStringLiteral(" = ?"));
        arguments.append(value);
    }
    QString statement = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where;
    arguments.append(whereArgs);
    return execute(db, statement, arguments);
}

int remove(QSqlDatabase& db, const QString& table, const QString& where, const QVariantList& whereArgs)
{
    QString statement = QStringLiteral("DELETE FROM ") + table;
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where;
    return execute(db, statement, whereArgs);
}

} // namespace sql
} // namespace cirrodesk
