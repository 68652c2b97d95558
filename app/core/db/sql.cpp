/*
 * Runs SQL on a QSqlDatabase and turns failures into a SqlError that carries the statement's text.
 * Short statements go through run, which prepares, binds and executes a QSqlQuery; the helpers for
 * query, insert, update and remove build their text and hand it on. Long reads go through
 * forEachRow, which steps a native SQLite statement on the same connection, or falls back to a
 * QSqlQuery when the driver uses another copy of SQLite. Row hides which of the two is being read,
 * so the callbacks are the same for both.
 */
#include "db/sql.h"

#include "base/dprint.h"
#include "platform/loaded_library.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTime>

#include <sqlite3.h>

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
    // The database's own message comes first; the general text stands in when the driver supplied
    // none.
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    // A native code that is not a number becomes 0.
    throw SqlError(text + QStringLiteral(" (") + statement.simplified() + u')', error.nativeErrorCode().toInt());
}

QSqlQuery run(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    if (!db.isOpen())
        throw SqlError(QStringLiteral("database is closed (") + statement.simplified() + u')');
    QSqlQuery q(db);
    // Set before the query runs, so the driver need not keep rows already passed; the callers only
    // move forward with next().
    q.setForwardOnly(true);
    if (!q.prepare(statement))
        fail(q.lastError(), statement);
    // Values are bound by position, so the list must follow the order of the marks in the
    // statement.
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
    // next() returns false both after the last row and on an error; the error has to be asked for,
    // or a read cut short would pass for a complete one.
    if (q.lastError().isValid())
        fail(q.lastError(), statement);
    q.finish();
    return rows;
}

std::optional<qint64> firstInt(const QList<QSqlRecord>& rows)
{
    // No row gives nullopt, but a NULL cell gives 0: MAX(x) over an empty table returns one row
    // holding NULL, so the answer is 0.
    if (rows.isEmpty() || rows.first().count() == 0)
        return std::nullopt;
    return rows.first().value(0).toLongLong();
}

namespace {

// The connection QtSql opened, for the statements that read their rows
// straight from SQLite.
sqlite3* nativeConnection(QSqlDatabase& db, const QString& statement)
{
    if (!db.isOpen())
        throw SqlError(QStringLiteral("database is closed (") + statement.simplified() + u')');
    // The driver hands its handle over as a QVariant. The type name is compared before the cast,
    // since another driver's handle would be read as the wrong pointer type.
    const QVariant handle = db.driver()->handle();
    sqlite3* connection = nullptr;
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        connection = *static_cast<sqlite3* const*>(handle.constData());
    if (!connection)
        throw SqlError(QStringLiteral("not an SQLite connection (") + statement.simplified() + u')');
    return connection;
}

[[noreturn]] void failNative(sqlite3* connection, int code, const QString& statement)
{
    // SQLite keeps the message of the latest call on the connection, so this has to run before any
    // other call on it.
    throw SqlError(QString::fromUtf8(sqlite3_errmsg(connection)) + QStringLiteral(" (") + statement.simplified() + u')',
                   code);
}

// Binds as QtSql's SQLite driver does, so a value means the same to both
// ways of running a statement.
bool isNullArgument(const QVariant& value)
{
    // QVariant::isNull does not look into the value it holds, so a null QString or an invalid
    // QDateTime inside a variant is found by the cases below. An empty string that is not null is
    // still bound as text.
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime*>(value.constData())->isValid();
    case QMetaType::QDate:
        return static_cast<const QDate*>(value.constData())->isNull();
    case QMetaType::QTime:
        return !static_cast<const QTime*>(value.constData())->isValid();
    default:
        return false;
    }
}

int bindNative(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (isNullArgument(value))
        return sqlite3_bind_null(statement, index);
    const auto bindText = [statement, index](const QString& text) {
        // The length is in bytes, so "ab" counts as 4. SQLITE_TRANSIENT makes SQLite copy the text
        // before the call returns, which the temporaries passed in below depend on.
        return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    };
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
        return sqlite3_bind_int(statement, index, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    // An unsigned int can exceed the range of int, 3000000000 for one, so it is bound with 64
    // bits.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QDateTime:
        return bindText(value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString:
        return bindText(*static_cast<const QString*>(value.constData()));
    // Types without a case of their own, such as QDate and ULongLong, are bound as their text.
    default:
        return bindText(value.toString());
    }
}

struct NativeStatement {
    sqlite3_stmt* handle = nullptr;
    // Runs on every way out of the reading function, also when a callback throws. Finalizing a
    // null handle does nothing, so a failed prepare needs no special case.
    ~NativeStatement() { sqlite3_finalize(handle); }
};


// The kind of a cell QtSql read, as SQLite would name it.
Row::Kind kindOfDriverValue(const QVariant& value)
{
    // Tested before the type, because a null variant can still carry the type of its column.
    if (value.isNull())
        return Row::Kind::null;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return Row::Kind::integer;
    case QMetaType::Double:
        return Row::Kind::real;
    case QMetaType::QByteArray:
        return Row::Kind::blob;
    default:
        return Row::Kind::text;
    }
}

} // namespace

int Row::columnCount() const
{
    // With _query set, the row reads from QtSql's current record, otherwise from the current row
    // of the native statement; the methods below choose the same way.
    if (_query)
        return _query->record().count();
    return sqlite3_column_count(_statement);
}

Row::Kind Row::kind(int column) const
{
    if (_query)
        return kindOfDriverValue(_query->value(column));
    // This is the cell's own storage type, not the declared type of its column, so it can differ
    // from row to row. It has to be asked before the cell is read as another type, since SQLite
    // leaves the type undefined after a conversion.
    switch (sqlite3_column_type(_statement, column)) {
    case SQLITE_INTEGER:
        return Kind::integer;
    case SQLITE_FLOAT:
        return Kind::real;
    case SQLITE_BLOB:
        return Kind::blob;
    case SQLITE_NULL:
        return Kind::null;
    default:
        return Kind::text;
    }
}

qint64 Row::integer(int column) const
{
    if (_query)
        return _query->value(column).toLongLong();
    return sqlite3_column_int64(_statement, column);
}

QString Row::text(int column) const
{
    if (_query) {
        const QVariant value = _query->value(column);
        return value.isNull() ? QString() : value.toString();
    }
    // The UTF-8 SQLite stores, turned into a QString once.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
    // The text is fetched before its size, because fetching may convert the cell and the byte
    // count must be that of the UTF-8 form. A NULL cell comes as a null pointer with 0 bytes.
    return QString::fromUtf8(bytes, sqlite3_column_bytes(_statement, column));
}

QVariant Row::value(int column) const
{
    if (_query) {
        const QVariant value = _query->value(column);
        // NULL becomes a null QString variant here and in the native branch, so callers see the
        // same value whichever way the row was read.
        return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : value;
    }
    // The kind is settled first and the matching reader called after it, so no conversion happens
    // before the type is known.
    switch (kind(column)) {
    case Kind::integer:
        return QVariant(integer(column));
    case Kind::real:
        return QVariant(sqlite3_column_double(_statement, column));
    case Kind::blob:
        // The bytes are copied into the QByteArray, as SQLite's pointer holds only until the next
        // step or conversion.
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(_statement, column)),
                                   sqlite3_column_bytes(_statement, column)));
    case Kind::null:
        return QVariant(QMetaType::fromType<QString>());
    case Kind::text:
        break;
    }
    return QVariant(text(column));
}

namespace {

// QtSql loads its SQLite driver as a plugin. The driver shares this
// program's SQLite when the SQLite functions it calls are found in the same
// loaded object as the ones this program calls: one copy of SQLite in the
// process. A driver with SQLite built in answers from its own object.
bool driverLibraryIsOurs()
{
    // The address of the prepare function this program calls marks the object in which the
    // driver's SQLite functions have to be found.
    return loadedLibraryResolvesInto("sqldrivers/libqsqlite", { "sqlite3_prepare16_v2", "sqlite3_step" },
                                     reinterpret_cast<const void*>(&sqlite3_prepare16_v2));
}

} // namespace

bool sharesDriversSqlite()
{
    // Asked only once a connection is open, so the driver is loaded.
    static const bool shared = [] {
        // The lookup runs once per process and its answer is kept, so the warning is logged at
        // most once.
        const bool found = driverLibraryIsOurs();
        if (!found)
            appLogWarning(QStringLiteral("QtSql's SQLite driver does not run on the SQLite library this program "
                                         "links; long reads go through QtSql's queries"));
        return found;
    }();
    return shared;
}

void forEachRow(QSqlDatabase& db, const QString& statement, const QVariantList& arguments,
                const std::function<void(const QSqlRecord& columns)>& columns,
                const std::function<void(const Row& row)>& row)
{
    // Read on QtSql's own connection, but without the value cache and the
    // QVariant per cell of QSqlQuery: a long read is mostly that.
    sqlite3* connection = nativeConnection(db, statement);
    // A connection belongs to the copy of SQLite that opened it; functions of a second copy must
    // not be used on it. nativeConnection has already thrown if the database is closed, so the
    // driver is loaded by now.
    if (!sharesDriversSqlite()) {
        forEachRowThroughDriver(db, statement, arguments, columns, row);
        return;
    }
    NativeStatement prepared;
    const char16_t* tail = nullptr;
    int code = sqlite3_prepare16_v2(connection, statement.utf16(), int(statement.size() * sizeof(QChar)),
                                    &prepared.handle, reinterpret_cast<const void**>(&tail));
    if (code != SQLITE_OK)
        failNative(connection, code, statement);
    // Text that is empty or holds just a comment prepares without an error but yields no
    // statement.
    if (!prepared.handle)
        throw SqlError(QStringLiteral("no statement (") + statement.simplified() + u')');
    // Preparing stops after the first statement and leaves tail at the rest. "SELECT 1; " leaves a
    // blank and passes, while "SELECT 1; SELECT 2" is refused rather than half run.
    const auto* end = reinterpret_cast<const char16_t*>(statement.utf16()) + statement.size();
    if (tail && tail < end && !QStringView(tail, end).trimmed().isEmpty())
        throw SqlError(QStringLiteral("Unable to execute multiple statements at a time (") + statement.simplified() + u')');
    // SQLite treats a parameter left unbound as NULL, so without this test a missing argument
    // would quietly change the result.
    if (sqlite3_bind_parameter_count(prepared.handle) != arguments.size())
        throw SqlError(QStringLiteral("Parameter count mismatch (") + statement.simplified() + u')');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // SQLite numbers parameters from 1, the list from 0.
        code = bindNative(prepared.handle, int(i + 1), arguments[i]);
        if (code != SQLITE_OK)
            failNative(connection, code, statement);
    }
    QSqlRecord layout;
    const int count = sqlite3_column_count(prepared.handle);
    // Double quotes are taken out of the names, so a column reported as "id" with its quotes is
    // found as id.
    for (int i = 0; i < count; ++i)
        layout.append(QSqlField(QString::fromUtf8(sqlite3_column_name(prepared.handle, i)).remove(u'"')));
    // Called once, before the first row and also when no row follows, so the receiver can look up
    // its column positions up front.
    columns(layout);
    // One Row serves the whole read and shows whatever row the statement stands on. A callback has
    // to take its values before it returns, because the next step replaces them.
    const Row current(prepared.handle);
    while ((code = sqlite3_step(prepared.handle)) == SQLITE_ROW)
        row(current);
    // The loop ends on any code but SQLITE_ROW, and SQLITE_DONE alone means the read is complete.
    // On an error the rows before it have already been handed out, so the receiver may hold part
    // of the result when this throws.
    if (code != SQLITE_DONE)
        failNative(connection, code, statement);
}

void forEachRowThroughDriver(QSqlDatabase& db, const QString& statement, const QVariantList& arguments,
                             const std::function<void(const QSqlRecord& columns)>& columns,
                             const std::function<void(const Row& row)>& row)
{
    QSqlQuery q = run(db, statement, arguments);
    columns(q.record());
    const Row current(q);
    while (q.next())
        row(current);
    // As in the native read, an error can come after some rows were delivered.
    if (q.lastError().isValid())
        fail(q.lastError(), statement);
    q.finish();
}

QString queryStatement(const QString& table, const QueryOptions& options)
{
    // The table, condition and order go into the text as written, so values belong in whereArgs
    // behind ? marks. Table runs with the condition "id > ?" and limit 10 gives SELECT * FROM runs
    // WHERE id > ? LIMIT 10.
    QString statement = QStringLiteral("SELECT * FROM ") + table;
    if (!options.where.isEmpty())
        statement += QStringLiteral(" WHERE ") + options.where;
    if (!options.orderBy.isEmpty())
        statement += QStringLiteral(" ORDER BY ") + options.orderBy;
    // A negative limit means no limit; 0 is a real limit and returns no rows.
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
    // On a conflict SQLite deletes the old row and inserts a new one, so columns missing from
    // values get their defaults instead of keeping what they held.
    QString statement = conflict == Conflict::replace ? QStringLiteral("INSERT OR REPLACE INTO ")
                                                       : QStringLiteral("INSERT INTO ");
    statement += table;
    QVariantList arguments;
    // SQLite does not accept an empty column list, so a row without values needs this form.
    if (values.isEmpty()) {
        statement += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns;
        QStringList marks;
        // Names, marks and arguments grow in the same pass, which keeps the third ? matched to the
        // third column.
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
    // An UPDATE with nothing to set is not valid SQL, so no statement is run and no row counts as
    // changed.
    if (values.isEmpty())
        return 0;
    QStringList assignments;
    QVariantList arguments;
    for (const auto& [column, value] : values) {
        assignments.append(column + QStringLiteral(" = ?"));
        arguments.append(value);
    }
    QString statement = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
    // Without a condition every row of the table is updated.
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where;
    // The marks of SET stand before those of WHERE, so the condition's arguments go last: setting
    // name to "a" where id = 7 binds "a", then 7.
    arguments.append(whereArgs);
    return execute(db, statement, arguments);
}

int remove(QSqlDatabase& db, const QString& table, const QString& where, const QVariantList& whereArgs)
{
    QString statement = QStringLiteral("DELETE FROM ") + table;
    // An empty condition deletes every row of the table.
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where;
    return execute(db, statement, whereArgs);
}

} // namespace sql
} // namespace cirrodesk
