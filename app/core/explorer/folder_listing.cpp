#include "explorer/folder_listing.h"
#include "rc/job_filter_rules.h"

#include "rc/rclone_path.h"

#include <QHash>
#include <QThreadPool>
#include <QSet>

#include <algorithm>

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
    QHash<QString, int> counts;
    counts.reserve(items.size());
    for (const FileItem& item : items)
        ++counts[item.name];
    QList<FileItem> duplicates;
    QSet<QString> kept;
    for (const FileItem& item : items) {
        if (counts.value(item.name) >= 2 && !kept.contains(item.name)) {
            kept.insert(item.name);
            duplicates.append(item);
        }
    }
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

// Sorts a list of entries or of pointers to entries (stable).
template <typename Element>
void folderListingSort(QList<Element>& items, const QList<SortColumn>& sortedColumns)
{
    const auto by = [](auto less) {
        return [less](const Element& a, const Element& b) { return less(folderListingEntry(a), folderListingEntry(b)); };
    };
    if (sortedColumns.isEmpty()) {
        std::stable_sort(items.begin(), items.end(), by([](const FileItem& a, const FileItem& b) {
                             if (a.isDir != b.isDir)
                                 return a.isDir;
                             return folderListingNameLess(a, b);
                         }));
        return;
    }
    const SortColumn first = sortedColumns.first();
    const bool asc = first.ascending;
    switch (first.column) {
    case ColumnId::name:
        std::stable_sort(items.begin(), items.end(), by([asc](const FileItem& a, const FileItem& b) {
                             return asc ? folderListingNameLess(a, b) : folderListingNameLess(b, a);
                         }));
        return;
    case ColumnId::dateModified:
        std::stable_sort(items.begin(), items.end(), by([asc](const FileItem& a, const FileItem& b) {
                             const int c = QString::compare(a.modTime, b.modTime, Qt::CaseSensitive);
                             return asc ? c < 0 : c > 0;
                         }));
        return;
    case ColumnId::size:
        std::stable_sort(items.begin(), items.end(), by([asc](const FileItem& a, const FileItem& b) {
                             return asc ? a.size < b.size : a.size > b.size;
                         }));
        return;
    case ColumnId::type:
        // Folders stay first in both directions.
        std::stable_sort(items.begin(), items.end(), by([asc](const FileItem& a, const FileItem& b) {
                             if (a.isDir != b.isDir)
                                 return a.isDir;
                             const int c = QString::compare(a.mimeType, b.mimeType, Qt::CaseSensitive);
                             return asc ? c < 0 : c > 0;
                         }));
        return;
    case ColumnId::icon:
        return;
    }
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
