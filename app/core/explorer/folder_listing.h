#pragma once

// Turning the items of one folder listing into the rows of the table: the
// system-file filter, the duplicate-name check, the counts, the order and the
// "." or ".." row. Plain functions on values, so a listing of any size can be
// prepared on a worker thread.

#include "rc/file_item.h"
#include "rc/listing_rows.h"

#include <QList>
#include <QString>

namespace cirrodesk {

// The columns of the application's file tables.
enum class ColumnId { icon, name, dateModified, size, type };

struct SortColumn {
    ColumnId column = ColumnId::name;
    bool ascending = true;
    bool operator==(const SortColumn&) const = default;
};


// The first item of every name (compared exactly) that occurs more than once,
// in listing order.
QList<FileItem> findDuplicateNames(const ListingRows& rows);

// Sorts in place. No column: folders first, then by name in character-code
// order. Otherwise only the first column counts (see the .cpp for each).
void sortListingItems(QList<FileItem>& items, const QList<SortColumn>& sortedColumns);

// The rows of a prepared listing in another order (the special row stays
// first), without listing again. The entries are shared with `rows`, not
// copied.
ListingRows resortListingRows(const ListingRows& rows, const QList<SortColumn>& sortedColumns);

// The first row from `from` on, wrapping round to the top, whose shown name
// starts with the prefix (case-insensitive, as an item view's type-ahead
// compares); -1 when none does.
qsizetype findListingRowByPrefix(const ListingRows& rows, QStringView prefix, qsizetype from);

// The row standing first: "." at the top of the tab's remote (the folder path
// is empty or not longer than the base path of the remote record), ".."
// below it; its path is the folder's parent.
FileItem listingSpecialRow(const FileItem& folder, const QString& remoteBasePath);

bool isListingSpecialRow(const FileItem& item);

// What one listing gives the table.
struct PreparedListing {
    ListingRows rows; // the special row first, then the sorted items
    QList<FileItem> duplicateNames;
    int numFiles = 0;
    int numFolders = 0;
    qint64 totalSize = 0;
};

// Freeing a hundred thousand entries takes long enough to be felt on the
// interface thread: a large list is let go on a worker instead.
void releaseListingOnWorker(QList<FileItem> items);
inline constexpr qsizetype kListingFreedOnAWorker = 5000;

// Filter, duplicate check, counts, order and special row, in that order.
PreparedListing prepareListing(const ListingRows& items, const FileItem& folder, const QString& remoteBasePath,
                               bool hideSystemFiles, const QList<SortColumn>& sortedColumns);

} // namespace cirrodesk
