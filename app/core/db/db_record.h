#pragma once

#include "db/paged_query.h"
#include "db/sql.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVarLengthArray>
#include <QString>
#include <QVariant>

#include <concepts>
#include <algorithm>
#include <optional>
#include <utility>

namespace cirrodesk {

// One field of a row record: unset, null, or a value. Only set fields (null
// included) are written, so an insert without an id lets SQLite choose it and
// an update changes only the columns that were set.
template <typename T>
class DbField {
public:
    DbField() = default;
    DbField(std::nullopt_t)
        : _set(true)
    {
    }
    template <typename U>
        requires(std::constructible_from<T, U> && !std::same_as<std::remove_cvref_t<U>, DbField>
                 && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>)
    DbField(U&& value)
        : _set(true)
        , _value(T(std::forward<U>(value)))
    {
    }

    bool isSet() const { return _set; }
    bool isNull() const { return _set && !_value; }
    bool hasValue() const { return _value.has_value(); }
    const T& operator*() const { return *_value; }
    const T* operator->() const { return &*_value; }
    T valueOr(const T& fallback) const { return _value.value_or(fallback); }
    std::optional<T> toOptional() const { return _value; }
    void unset()
    {
        _set = false;
        _value.reset();
    }
    bool operator==(const DbField&) const = default;

private:
    bool _set = false;
    std::optional<T> _value;
};

// Lenient conversions of stored values: numbers and texts are converted
// where they can be; nullopt when a value cannot be converted.
namespace dbvalue {
std::optional<QString> toText(const QVariant& value);
std::optional<qint64> toInteger(const QVariant& value);
std::optional<double> toReal(const QVariant& value);
std::optional<bool> toBool(const QVariant& value);

inline void read(const QVariant& v, DbField<QString>& f)
{
    if (auto c = toText(v))
        f = *c;
}
inline void read(const QVariant& v, DbField<qint64>& f)
{
    if (auto c = toInteger(v))
        f = *c;
}
inline void read(const QVariant& v, DbField<double>& f)
{
    if (auto c = toReal(v))
        f = *c;
}
inline void read(const QVariant& v, DbField<bool>& f)
{
    if (auto c = toBool(v))
        f = *c;
}

// Local date-time as ISO 8601 with milliseconds and no zone suffix.
QString isoLocal(const QDateTime& time);
// Parses an ISO 8601 text (also with a blank for the "T"); nullopt when it
// does not parse.
std::optional<QDateTime> parseTime(const QString& text);
std::optional<QDateTime> parseTime(const DbField<QString>& field);
} // namespace dbvalue

// The bounds of the date-range queries of run histories (defaults 2000-01-01
// and 2100-01-01, local time), and the text form of a field.
namespace dbvalue {
QString rangeStart(const std::optional<QDateTime>& start);
QString rangeEnd(const std::optional<QDateTime>& end);
template <typename T>
QString fieldText(const DbField<T>& field)
{
    if (!field.hasValue())
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return *field;
    else if constexpr (std::is_same_v<T, bool>)
        return *field ? QStringLiteral("true") : QStringLiteral("false");
    else
        return QString::number(*field);
}
} // namespace dbvalue

// Row mapping of a record type R that lists its fields with
//   template <class Self, class V> static void fields(Self& self, V&& visit)
// calling visit("column", self.field) for every field in order.
template <typename R>
SqlValues toDbValues(const R& record)
{
    SqlValues values;
    R::fields(record, [&values](const char* name, const auto& field) {
        if (!field.isSet())
            return;
        if (!field.hasValue())
            values.append({ QLatin1String(name), QVariant() });
        else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*field)>, bool>)
            values.append({ QLatin1String(name), QVariant(qint64(*field ? 1 : 0)) }); // booleans are stored as 1 and 0
        else
            values.append({ QLatin1String(name), QVariant::fromValue(*field) });
    });
    return values;
}

namespace dbvalue {
template <typename T>
void readField(const QVariant& value, DbField<T>& field)
{
    // A column of the field's own type, as SQLite answers for nearly every
    // row, is taken as it is; other values go through the lenient reading.
    if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, QString>) {
        if (value.metaType() == QMetaType::fromType<T>() && !value.isNull()) {
            field = *static_cast<const T*>(value.constData());
            return;
        }
    }
    if (value.isNull())
        field = std::nullopt;
    else
        read(value, field);
}

// The same reading of a cell of a row in place: a cell of the field's own
// kind is read without a QVariant.
template <typename T>
void readField(const sql::Row& row, int column, DbField<T>& field)
{
    if constexpr (std::is_same_v<T, qint64>) {
        if (row.kind(column) == sql::Row::Kind::integer) {
            field = row.integer(column);
            return;
        }
    } else if constexpr (std::is_same_v<T, QString>) {
        if (row.kind(column) == sql::Row::Kind::text) {
            field = row.text(column);
            return;
        }
    }
    readField(row.value(column), field);
}
} // namespace dbvalue

template <typename R>
R fromDbRecord(const QSqlRecord& row)
{
    R record;
    R::fields(record, [&row](const char* name, auto& field) {
        const int index = row.indexOf(QLatin1String(name));
        if (index >= 0)
            dbvalue::readField(row.value(index), field);
    });
    return record;
}

// The result column of each field of R, in field order (-1 for a field the
// result lacks): resolved once per query, so rows are read by index.
template <typename R>
QVarLengthArray<int, 32> dbColumnIndexes(const QSqlRecord& columns)
{
    QVarLengthArray<int, 32> indexes;
    R probe;
    R::fields(probe, [&indexes, &columns](const char* name, auto&) {
        indexes.append(columns.indexOf(QLatin1String(name)));
    });
    return indexes;
}

// The present row of a query read into a fresh record by the column indexes
// of dbColumnIndexes.
template <typename R>
void readRecordRow(const sql::Row& row, const QVarLengthArray<int, 32>& indexes, R& record)
{
    qsizetype field = 0;
    R::fields(record, [&indexes, &row, &field](const char*, auto& value) {
        const int index = indexes[field++];
        if (index >= 0)
            dbvalue::readField(row, index, value);
    });
}

// The records of a statement's rows, read in place by column index; room
// for `expected` rows is made up front.
template <typename R>
QList<R> selectRecords(QSqlDatabase& db, const QString& statement, const QVariantList& arguments = {},
                       qsizetype expected = 0)
{
    QList<R> records;
    records.reserve(expected);
    QVarLengthArray<int, 32> indexes;
    sql::forEachRow(
        db, statement, arguments, [&indexes](const QSqlRecord& columns) { indexes = dbColumnIndexes<R>(columns); },
        [&indexes, &records](const sql::Row& row) { readRecordRow(row, indexes, records.emplace_back()); });
    return records;
}

// One page of records of `select` ("SELECT ... FROM ... WHERE ...", with
// its arguments) in the descending order of `orderColumns`, as the request
// asks, and the count of the whole order (`count`, with the same arguments)
// when asked.
template <typename R>
PagedAnswer<R> selectPage(QSqlDatabase& db, const QString& select, const QVariantList& arguments,
                          const QStringList& orderColumns, const PageRequest& request, bool withCount,
                          const QString& count)
{
    const PagedStatement page = pagedStatement(select, arguments, orderColumns, request);
    PagedAnswer<R> answer;
    answer.rows = selectRecords<R>(db, page.text, page.arguments, page.rows);
    if (page.reversed)
        std::reverse(answer.rows.begin(), answer.rows.end());
    if (withCount)
        answer.total = sql::firstInt(sql::select(db, count, arguments)).value_or(0);
    return answer;
}

// The records of sql::query's rows.
template <typename R>
QList<R> queryRecords(QSqlDatabase& db, const QString& table, const sql::QueryOptions& options = {})
{
    return selectRecords<R>(db, sql::queryStatement(table, options), options.whereArgs);
}

} // namespace cirrodesk
