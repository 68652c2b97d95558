#include "explorer/folder_listing.h"
#include "rc/job_filter_rules.h"

#include "rc/rclone_path.h"

#include <QThreadPool>

#include <algorithm>
#include <numeric>

namespace cirrodesk {

namespace {

// Plain character-code order, as the daemon's names come.
bool folderListingNameLess(const FileItem& a, const FileItem& b)
{
    return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}

} // namespace

QList<FileItem> findDuplicateNames(const QList<FileItem>& items)
{
    // Equal names stand together in name order (kept in listing order among
    // themselves); the daemon's names mostly come in that order already.
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const auto byName = [&items](qsizetype a, qsizetype b) { return folderListingNameLess(items.at(a), items.at(b)); };
    if (!std::is_sorted(order.begin(), order.end(), byName))
        std::stable_sort(order.begin(), order.end(), byName);
    QList<qsizetype> firsts;
    for (qsizetype i = 1; i < order.size(); ++i) {
        if (items.at(order.at(i)).name == items.at(order.at(i - 1)).name
            && (i < 2 || items.at(order.at(i - 1)).name != items.at(order.at(i - 2)).name))
            firsts.append(order.at(i - 1));
    }
    std::sort(firsts.begin(), firsts.end());
    QList<FileItem> duplicates;
    duplicates.reserve(firsts.size());
    for (qsizetype index : firsts)
        duplicates.append(items.at(index));
    return duplicates;
}

namespace {

const FileItem& folderListingEntry(const FileItem& item)
{
    return item;
}

const FileItem& folderListingEntry(const FileItem* item)
{
    return *item;
}

const FileItem& folderListingEntry(FileItem* item)
{
    return *item;
}

// What one entry is ordered by, read out once: comparing two entries then
// touches only these small records instead of entries spread over memory,
// which decides the time of sorting a million of them.
struct FolderListingKey {
    bool isDir = false;
    qint64 size = 0;
    QStringView text;
    qsizetype index = 0;
};

// Sorts a list of entries or of pointers to entries (stable); a list
// already in order is left as it is after one pass.
template <typename Element>
void folderListingSort(QList<Element>& items, const QList<SortColumn>& sortedColumns)
{
    const ColumnId column = sortedColumns.isEmpty() ? ColumnId::name : sortedColumns.first().column;
    if (column == ColumnId::icon)
        return;
    const bool foldersFirst = sortedColumns.isEmpty() || column == ColumnId::type;
    const bool asc = sortedColumns.isEmpty() || sortedColumns.first().ascending;
    std::vector<FolderListingKey> keys;
    keys.reserve(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileItem& entry = folderListingEntry(std::as_const(items).at(i));
        const QString& text = column == ColumnId::dateModified ? entry.modTime
            : column == ColumnId::type                         ? entry.mimeType
                                                               : entry.name;
        keys.push_back({ entry.isDir, entry.size, text, i });
    }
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
        return;
    std::stable_sort(keys.begin(), keys.end(), less);
    QList<Element> sorted;
    sorted.reserve(items.size());
    for (const FolderListingKey& key : keys)
        sorted.append(std::move(items[key.index]));
    items = std::move(sorted);
}

void sortListingPointers(QList<FileItem*>& items, const QList<SortColumn>& sortedColumns)
{
    folderListingSort(items, sortedColumns);
}

} // namespace

QList<FileItem> resortListingRows(const QList<FileItem>& rows, const QList<SortColumn>& sortedColumns)
{
    const qsizetype first = !rows.isEmpty() && isListingSpecialRow(rows.first()) ? 1 : 0;
    QList<const FileItem*> order;
    order.reserve(rows.size() - first);
    for (qsizetype i = first; i < rows.size(); ++i)
        order.append(&rows.at(i));
    folderListingSort(order, sortedColumns);
    QList<FileItem> sorted;
    sorted.reserve(rows.size());
    if (first)
        sorted.append(rows.first());
    for (const FileItem* item : order)
        sorted.append(*item);
    return sorted;
}

void sortListingItems(QList<FileItem>& items, const QList<SortColumn>& sortedColumns)
{
    folderListingSort(items, sortedColumns);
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

void releaseListingOnWorker(QList<FileItem> items)
{
    if (items.size() <= kListingFreedOnAWorker || !items.isDetached())
        return;
    QThreadPool::globalInstance()->start([items = std::move(items)]() mutable { items.clear(); });
}

PreparedListing prepareListing(QList<FileItem> items, const FileItem& folder, const QString& remoteBasePath,
                               bool hideSystemFiles, const QList<SortColumn>& sortedColumns)
{
    PreparedListing out;
    items = explorerVisibleItems(items, hideSystemFiles);
    out.duplicateNames = findDuplicateNames(items);
    for (const FileItem& item : items) {
        if (item.isDir) {
            ++out.numFolders;
        } else {
            ++out.numFiles;
            if (item.size > 0)
                out.totalSize += item.size;
        }
    }
    out.rows.reserve(items.size() + 1);
    out.rows.append(listingSpecialRow(folder, remoteBasePath));
    // The order is found on positions and the entries moved once into place.
    QList<FileItem*> pointers;
    pointers.reserve(items.size());
    for (FileItem& item : items)
        pointers.append(&item);
    sortListingPointers(pointers, sortedColumns);
    for (FileItem* item : pointers)
        out.rows.append(std::move(*item));
    return out;
}

} // namespace cirrodesk
