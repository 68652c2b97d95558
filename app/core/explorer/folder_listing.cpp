#include "explorer/folder_listing.h"
#include "jobs/job_filter_rules.h"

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

void sortListingItems(QList<FileItem>& items, const QList<SortColumn>& sortedColumns)
{
    if (sortedColumns.isEmpty()) {
        std::stable_sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            return folderListingNameLess(a, b);
        });
        return;
    }
    const SortColumn first = sortedColumns.first();
    const bool asc = first.ascending;
    switch (first.column) {
    case ColumnId::name:
        std::stable_sort(items.begin(), items.end(), [asc](const FileItem& a, const FileItem& b) {
            return asc ? folderListingNameLess(a, b) : folderListingNameLess(b, a);
        });
        return;
    case ColumnId::dateModified:
        std::stable_sort(items.begin(), items.end(), [asc](const FileItem& a, const FileItem& b) {
            const int c = QString::compare(a.modTime, b.modTime, Qt::CaseSensitive);
            return asc ? c < 0 : c > 0;
        });
        return;
    case ColumnId::size:
        std::stable_sort(items.begin(), items.end(), [asc](const FileItem& a, const FileItem& b) {
            return asc ? a.size < b.size : a.size > b.size;
        });
        return;
    case ColumnId::type:
        // Folders stay first in both directions.
        std::stable_sort(items.begin(), items.end(), [asc](const FileItem& a, const FileItem& b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            const int c = QString::compare(a.mimeType, b.mimeType, Qt::CaseSensitive);
            return asc ? c < 0 : c > 0;
        });
        return;
    case ColumnId::icon:
        return;
    }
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
    sortListingItems(items, sortedColumns);
    out.rows.reserve(items.size() + 1);
    out.rows.append(listingSpecialRow(folder, remoteBasePath));
    out.rows.append(std::move(items));
    return out;
}

} // namespace cirrodesk
