/*
 * Filters and orders a listing passed by value, so the caller's own list stays as it was. Neither
 * step depends on the other having run.
 */
#include "folders/browse_file_list.h"

#include <algorithm>

namespace cirrodesk {

QList<FileItem> browseFilesWithExtension(QList<FileItem> items, const QString& extension)
{
    if (extension.isEmpty())
        return items;
    const QString wanted = extension.toLower();
    // A plain suffix test: ".TXT" keeps notes.txt, and a dot counts only when the caller passes
    // one.
    items.removeIf([&wanted](const FileItem& item) { return !item.isDir && !item.name.toLower().endsWith(wanted); });
    return items;
}

namespace {

// <0, 0 or >0 as a compares with b in the column, ascending.
int browseCompare(const FileItem& a, const FileItem& b, ColumnId column)
{
    switch (column) {
    case ColumnId::name:
        return QString::compare(a.name, b.name, Qt::CaseSensitive);
    case ColumnId::dateModified:
        return QString::compare(a.modTime, b.modTime, Qt::CaseSensitive);
    case ColumnId::size:
        // Compared rather than subtracted, so large sizes cannot overflow the int result.
        return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
    case ColumnId::type:
        return QString::compare(a.mimeType, b.mimeType, Qt::CaseSensitive);
    // Everything ties here, and the stable sort then leaves the incoming order.
    case ColumnId::icon:
        break;
    }
    return 0;
}

} // namespace

QList<FileItem> sortBrowseFiles(QList<FileItem> items, std::optional<SortColumn> column)
{
    if (!column) {
        std::stable_sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
        });
        return items;
    }
    const SortColumn sort = *column;
    std::stable_sort(items.begin(), items.end(), [sort](const FileItem& a, const FileItem& b) {
        if (sort.column == ColumnId::type && a.isDir != b.isDir)
            return a.isDir;
        const int order = browseCompare(a, b, sort.column);
        // Descending tests for > 0 instead of negating the ascending answer: equal items must
        // compare false both ways, as std::stable_sort requires.
        return sort.ascending ? order < 0 : order > 0;
    });
    return items;
}

} // namespace cirrodesk
