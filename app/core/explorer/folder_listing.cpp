#include "explorer/folder_listing.h"
#include "rc/job_filter_rules.h"

#include "rc/rclone_path.h"

#include <QThreadPool>

#include <algorithm>
#include <numeric>

namespace cirrodesk {

namespace {

// Plain character-code order, as the daemon's names come.
bool folderListingNameLess(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseSensitive) < 0;
}

} // namespace

QList<FileItem> findDuplicateNames(const ListingRows& rows)
{
    // Equal names stand together in name order (kept in listing order among
    // themselves); the daemon's names mostly come in that order already.
    QList<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const auto byName = [&rows](qsizetype a, qsizetype b) { return folderListingNameLess(rows.name(a), rows.name(b)); };
    if (!std::is_sorted(order.begin(), order.end(), byName))
        std::stable_sort(order.begin(), order.end(), byName);
    QList<qsizetype> firsts;
    for (qsizetype i = 1; i < order.size(); ++i) {
        if (rows.name(order.at(i)) == rows.name(order.at(i - 1))
            && (i < 2 || rows.name(order.at(i - 1)) != rows.name(order.at(i - 2))))
            firsts.append(order.at(i - 1));
    }
    std::sort(firsts.begin(), firsts.end());
    QList<FileItem> duplicates;
    duplicates.reserve(firsts.size());
    for (qsizetype index : firsts)
        duplicates.append(rows.at(index));
    return duplicates;
}

namespace {

// What one entry is ordered by, read out once: comparing two entries then
// touches only these small records instead of entries spread over memory,
// which decides the time of sorting a million of them.
struct FolderListingKey {
    bool isDir = false;
    qint64 size = 0;
    QStringView text;
    qsizetype index = 0;
};

// Puts the keys in the order of the columns (stable); false when they
// already stood in it (or the column orders nothing), which one pass tells.
bool sortFolderListingKeys(std::vector<FolderListingKey>& keys, const QList<SortColumn>& sortedColumns)
{
    const ColumnId column = sortedColumns.isEmpty() ? ColumnId::name : sortedColumns.first().column;
    if (column == ColumnId::icon)
        return false;
    const bool foldersFirst = sortedColumns.isEmpty() || column == ColumnId::type;
    const bool asc = sortedColumns.isEmpty() || sortedColumns.first().ascending;
    const auto less = [column, foldersFirst, asc](const FolderListingKey& a, const FolderListingKey& b) {
        // Folders stay first in both directions.
        if (foldersFirst && a.isDir != b.isDir)
            return a.isDir;
        if (column == ColumnId::size)
            return asc ? a.size < b.size : a.size > b.size;
        const int c = a.text.compare(b.text, Qt::CaseSensitive);
        return asc ? c < 0 : c > 0;
    };
    if (std::is_sorted(keys.begin(), keys.end(), less))
        return false;
    std::stable_sort(keys.begin(), keys.end(), less);
    return true;
}

ColumnId folderListingSortColumn(const QList<SortColumn>& sortedColumns)
{
    return sortedColumns.isEmpty() ? ColumnId::name : sortedColumns.first().column;
}

// The positions in the store of the rows from `first` on, in the order of
// the columns.
QList<quint32> sortedStoreOrder(const ListingRows& rows, qsizetype first, const QList<SortColumn>& sortedColumns)
{
    const ColumnId column = folderListingSortColumn(sortedColumns);
    std::vector<FolderListingKey> keys;
    keys.reserve(std::size_t(rows.size() - first));
    for (qsizetype row = first; row < rows.size(); ++row) {
        const QStringView text = column == ColumnId::dateModified ? rows.modTime(row)
            : column == ColumnId::type                             ? rows.mimeType(row)
                                                                   : rows.name(row);
        keys.push_back({ rows.isDir(row), rows.fileSize(row), text, qsizetype(rows.storeIndexOf(row)) });
    }
    sortFolderListingKeys(keys, sortedColumns);
    QList<quint32> order;
    order.reserve(qsizetype(keys.size()));
    for (const FolderListingKey& key : keys)
        order.append(quint32(key.index));
    return order;
}

} // namespace

ListingRows resortListingRows(const ListingRows& rows, const QList<SortColumn>& sortedColumns)
{
    const qsizetype first = rows.hasLeadingRow() ? 1 : 0;
    ListingRows sorted = rows.inStoreOrder(sortedStoreOrder(rows, first, sortedColumns));
    return first ? sorted.withLeadingRow(rows.at(0)) : sorted;
}

void sortListingItems(QList<FileItem>& items, const QList<SortColumn>& sortedColumns)
{
    const ColumnId column = folderListingSortColumn(sortedColumns);
    std::vector<FolderListingKey> keys;
    keys.reserve(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileItem& entry = std::as_const(items).at(i);
        const QString& text = column == ColumnId::dateModified ? entry.modTime
            : column == ColumnId::type                         ? entry.mimeType
                                                               : entry.name;
        keys.push_back({ entry.isDir, entry.size, text, i });
    }
    if (!sortFolderListingKeys(keys, sortedColumns))
        return;
    QList<FileItem> sorted;
    sorted.reserve(items.size());
    for (const FolderListingKey& key : keys)
        sorted.append(std::move(items[key.index]));
    items = std::move(sorted);
}

qsizetype findListingRowByPrefix(const ListingRows& rows, QStringView prefix, qsizetype from)
{
    const qsizetype count = rows.size();
    if (count == 0 || prefix.isEmpty())
        return -1;
    from = std::clamp<qsizetype>(from, 0, count - 1);
    for (qsizetype step = 0; step < count; ++step) {
        const qsizetype row = (from + step) % count;
        if (rows.shownName(row).startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

FileItem listingSpecialRow(const FileItem& folder, const QString& remoteBasePath)
{
    FileItem row;
    row.isDir = true;
    const bool below = !folder.path.isEmpty() && folder.path.size() > remoteBasePath.size();
    row.name = below ? QStringLiteral("..") : QStringLiteral(".");
    row.path = getParentPath(folder.path);
    row.size = -1;
    row.remote = folder.remote;
    return row;
}

bool isListingSpecialRow(const FileItem& item)
{
    return item.isDir && item.id.isEmpty() && (item.name == QStringLiteral(".") || item.name == QStringLiteral(".."));
}

namespace {

// What one pass over the rows in their listed order tells of it.
struct ListingOrderSeen {
    bool namesInOrder = true; // never a name after a greater one
    bool foldersFirst = true; // never a folder after a file
    // While the names are in order: the first row of every run of equal
    // names, in listing order.
    QList<qsizetype> duplicateRuns;

    void next(QStringView name, bool isDir, qsizetype row)
    {
        if (row > 0 && namesInOrder) {
            const int c = _previous.compare(name, Qt::CaseSensitive);
            if (c > 0) {
                namesInOrder = false;
                duplicateRuns.clear();
            } else if (c == 0 && !_inRun) {
                duplicateRuns.append(row - 1);
            }
            _inRun = c == 0;
        }
        foldersFirst = foldersFirst && !(isDir && _seenFile);
        _seenFile = _seenFile || !isDir;
        _previous = name;
    }

    // Whether the rows already stand in the order of the columns, as a
    // stable sort by them would leave them.
    bool inOrderFor(const QList<SortColumn>& sortedColumns) const
    {
        if (sortedColumns.isEmpty())
            return namesInOrder && foldersFirst;
        const SortColumn& column = sortedColumns.first();
        return column.column == ColumnId::icon || (column.column == ColumnId::name && column.ascending && namesInOrder);
    }

private:
    QStringView _previous;
    bool _inRun = false;
    bool _seenFile = false;
};

} // namespace

void releaseListingOnWorker(QList<FileItem> items)
{
    if (items.size() <= kListingFreedOnAWorker || !items.isDetached())
        return;
    QThreadPool::globalInstance()->start([items = std::move(items)]() mutable { items.clear(); });
}

PreparedListing prepareListing(const ListingRows& items, const FileItem& folder, const QString& remoteBasePath,
                               bool hideSystemFiles, const QList<SortColumn>& sortedColumns)
{
    PreparedListing out;
    const qsizetype first = items.hasLeadingRow() ? 1 : 0;
    QList<quint32> visible;
    visible.reserve(items.size() - first);
    // The daemon mostly gives the names in character-code order already. The
    // pass that filters and counts also tells whether they come so, and
    // then equal names stand side by side: a large folder is then neither
    // searched for duplicates nor sorted once more.
    ListingOrderSeen seen;
    for (qsizetype row = first; row < items.size(); ++row) {
        const bool isDir = items.isDir(row);
        const QStringView name = items.name(row);
        if (hideSystemFiles && isSystemEntryName(name, isDir))
            continue;
        seen.next(name, isDir, visible.size());
        visible.append(items.storeIndexOf(row));
        if (isDir) {
            ++out.numFolders;
        } else {
            ++out.numFiles;
            if (items.fileSize(row) > 0)
                out.totalSize += items.fileSize(row);
        }
    }
    const ListingRows shown = items.inStoreOrder(std::move(visible));
    if (seen.namesInOrder) {
        out.duplicateNames.reserve(seen.duplicateRuns.size());
        for (const qsizetype row : std::as_const(seen.duplicateRuns))
            out.duplicateNames.append(shown.at(row));
    } else {
        out.duplicateNames = findDuplicateNames(shown);
    }
    const ListingRows ordered = seen.inOrderFor(sortedColumns) ? shown : resortListingRows(shown, sortedColumns);
    out.rows = ordered.withLeadingRow(listingSpecialRow(folder, remoteBasePath));
    return out;
}

} // namespace cirrodesk
