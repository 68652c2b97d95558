/*
 * Builds the SQL for one page of a sorted list, counted from either end or continued from the key
 * of a known row. pagedStatement() extends the caller's select with a key condition, sort order,
 * limit and offset, and notes in reversed whether rows arrive in ascending order.
 */
#include "db/paged_query.h"

namespace cirrodesk {

namespace {

// All columns share one direction, because the row comparison in keyCondition() has only one as
// well.
QString orderClause(const QStringList& columns, bool descending)
{
    QStringList parts;
    for (const QString& column : columns)
        parts.append(column + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

// "(a, b) < (?, ?)": SQLite compares row values column by column and reads
// the answer straight from an index over the same columns.
QString keyCondition(const QStringList& columns, const QString& comparison)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    // Begins with AND, so the select must already end in a WHERE clause.
    return QStringLiteral(" AND (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") ") + comparison
        + QStringLiteral(" (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

PagedStatement pagedStatement(const QString& select, const QVariantList& arguments, const QStringList& orderColumns,
                              const PageRequest& request)
{
    PagedStatement statement { select, arguments, false, qMax(0, request.rows) };
    // Clamped because SQLite reads a negative LIMIT as no limit.
    const QString limit = QStringLiteral(" LIMIT %1").arg(qMax(0, request.rows));
    const auto withKey = [&](const QString& comparison, bool descending) {
        statement.text += keyCondition(orderColumns, comparison) + orderClause(orderColumns, descending) + limit;
        if (request.offset > 0)
            statement.text += QStringLiteral(" OFFSET %1").arg(request.offset);
        // Appended last, matching the position of the key marks; the key needs one value per order
        // column.
        statement.arguments += request.key;
        statement.reversed = !descending;
    };
    switch (request.from) {
    case PageRequest::From::start:
        statement.text += orderClause(orderColumns, true) + limit + QStringLiteral(" OFFSET %1").arg(request.offset);
        break;
    case PageRequest::From::end:
        statement.text += orderClause(orderColumns, false) + limit + QStringLiteral(" OFFSET %1").arg(request.offset);
        statement.reversed = true;
        break;
    case PageRequest::From::afterKey:
        withKey(QStringLiteral("<"), true);
        break;
    case PageRequest::From::atKey:
        withKey(QStringLiteral("<="), true);
        break;
    case PageRequest::From::beforeKey:
        // Ascending order picks the rows nearest the key: before 6 in 9 to 1, three rows give 7,
        // 8, 9.
        withKey(QStringLiteral(">"), false);
        break;
    }
    return statement;
}

} // namespace cirrodesk
