#pragma once

#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

class QSqlDatabase;
class QSqlQuery;
struct sqlite3_stmt;

namespace cirrodesk {

// A statement or the database itself failed. The text is SQLite's message
// followed by the statement; it never holds the bound values.
class SqlError : public std::runtime_error {
public:
    explicit SqlError(const QString& message, int nativeCode = 0);
    int nativeCode() const { return _nativeCode; }

private:
    int _nativeCode;
};

// Column name and value pairs of one row, in column order. A null QVariant
// writes SQL NULL.
using SqlValues = QList<QPair<QString, QVariant>>;

// Statement helpers. They run on the thread that owns the connection (the
// database worker) and throw SqlError on failure. Values are always bound;
// table and column names come from the program's own constants.
namespace sql {

// Runs one statement and returns the number of rows it changed.
int execute(QSqlDatabase& db, const QString& statement, const QVariantList& arguments = {});
// Runs one statement and returns its rows.
QList<QSqlRecord> select(QSqlDatabase& db, const QString& statement, const QVariantList& arguments = {});
// The first column of the first row as an integer; nullopt without rows.
std::optional<qint64> firstInt(const QList<QSqlRecord>& rows);

struct QueryOptions {
    QueryOptions(QString where_ = {}, QVariantList whereArgs_ = {}, QString orderBy_ = {}, int limit_ = -1)
        : where(std::move(where_))
        , whereArgs(std::move(whereArgs_))
        , orderBy(std::move(orderBy_))
        , limit(limit_)
    {
    }
    QString where;
    QVariantList whereArgs;
    QString orderBy;
    int limit = -1;
};
QList<QSqlRecord> query(QSqlDatabase& db, const QString& table, const QueryOptions& options = {});
// The statement query() runs: "SELECT * FROM table" with the options' clauses.
QString queryStatement(const QString& table, const QueryOptions& options = {});
// The row a statement of forEachRow stands on: read straight from SQLite's
// statement, where a cell read by its type costs no QVariant, or from the
// query QtSql runs when its driver does not share this program's SQLite.
class Row {
public:
    enum class Kind { integer, real, text, blob, null };
    explicit Row(sqlite3_stmt* statement)
        : _statement(statement)
    {
    }
    explicit Row(const QSqlQuery& query)
        : _query(&query)
    {
    }
    int columnCount() const;
    Kind kind(int column) const;
    // The cell as QSqlQuery::value gives it: INTEGER as qint64, REAL as
    // double, TEXT as QString, BLOB as QByteArray, NULL as a null QString.
    QVariant value(int column) const;
    // The cell of its own kind; another kind is converted as SQLite does.
    qint64 integer(int column) const;
    QString text(int column) const;

private:
    sqlite3_stmt* _statement = nullptr;
    const QSqlQuery* _query = nullptr;
};

// Runs one statement and reads its rows in place, without a record per row:
// `columns` gets the result's column layout (names) once, then `row` is
// called with the statement standing on each row in turn. The rows are
// stepped on QtSql's own connection by this program's SQLite when QtSql's
// driver runs on that same library (see sharesDriversSqlite), else read
// through a forward-only QSqlQuery (forEachRowThroughDriver).
void forEachRow(QSqlDatabase& db, const QString& statement, const QVariantList& arguments,
                const std::function<void(const QSqlRecord& columns)>& columns,
                const std::function<void(const Row& row)>& row);
// forEachRow through QtSql's documented query API alone.
void forEachRowThroughDriver(QSqlDatabase& db, const QString& statement, const QVariantList& arguments,
                             const std::function<void(const QSqlRecord& columns)>& columns,
                             const std::function<void(const Row& row)>& row);
// Whether QtSql's SQLite driver, as loaded in this process, calls the very
// SQLite library this program links, so that the connection handle it hands
// out can be used with that library's functions. Found once, from the loaded
// driver; false when it cannot be shown.
bool sharesDriversSqlite();

enum class Conflict { abort, replace };
// Inserts a row and returns its id.
qint64 insert(QSqlDatabase& db, const QString& table, const SqlValues& values, Conflict conflict = Conflict::abort);
// Updates the rows matching where and returns how many changed. Nothing to
// set changes nothing.
int update(QSqlDatabase& db, const QString& table, const SqlValues& values, const QString& where,
           const QVariantList& whereArgs);
// Deletes the rows matching where (every row when where is empty).
int remove(QSqlDatabase& db, const QString& table, const QString& where = {}, const QVariantList& whereArgs = {});

// Runs fn inside "BEGIN IMMEDIATE" ... "COMMIT", so that its writes land
// together and the write lock is taken up front (no lock upgrade that could
// fail with "database is locked"); rolls back and rethrows on any exception.
template <typename Fn>
auto transaction(QSqlDatabase& db, Fn&& fn) -> decltype(fn())
{
    execute(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            execute(db, QStringLiteral("COMMIT"));
        } else {
            auto result = fn();
            execute(db, QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        try {
            execute(db, QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

} // namespace sql
} // namespace cirrodesk
