#pragma once

// Reading a long, ordered table a page at a time. Rows are shown newest
// first, in the descending order of a few columns that an index holds (the
// order key); a page is found by the key of a row next to it, or counted
// from either end of the order when no neighbour has been read, so any page
// can be read again in the time of one index seek.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace cirrodesk {

// The order key of one row: its values of the order's columns.
using PageKey = QVariantList;

// Where the rows of one page start.
struct PageRequest {
    enum class From {
        start, // `offset` rows after the first row of the order
        end, // the `rows` rows that end `offset` rows before the last one
        afterKey, // the rows right after the row with `key`
        atKey, // the row with `key` and the rows after it
        beforeKey, // the rows right before the row with `key`
    };
    PageRequest() = default;
    PageRequest(From from, PageKey key, qint64 offset, int rows)
        : from(from)
        , key(std::move(key))
        , offset(offset)
        , rows(rows)
    {
    }

    From from = From::start;
    PageKey key;
    // From an end: as above. From a key: that many rows next to it are
    // passed over first, so a page further on is found from a key already
    // read.
    qint64 offset = 0;
    int rows = 0;

    bool operator==(const PageRequest&) const = default;
};

// One statement of a page read: the rows come in the order shown unless
// `reversed`, in which case the reader turns them around.
struct PagedStatement {
    QString text;
    QVariantList arguments;
    bool reversed = false;
    int rows = 0; // at most this many
};

// The statement that reads one page of `select` ("SELECT ... FROM ... WHERE
// ...", with its arguments), shown in the descending order of
// `orderColumns`.
PagedStatement pagedStatement(const QString& select, const QVariantList& arguments, const QStringList& orderColumns,
                              const PageRequest& request);

// The rows of one page, and the number of rows in the whole order when it
// was asked for.
template <class Row>
struct PagedAnswer {
    QList<Row> rows;
    std::optional<qint64> total;
};

} // namespace cirrodesk
