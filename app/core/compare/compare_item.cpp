/*
 * Builds comparison rows and the texts and paths that go with them. A listed FileItem is reduced
 * to a CompactFileItem, one or two of these form a CompareItem, and typeOf() classifies the pair
 * once, at construction. Later changes to left or right do not update the type by themselves.
 */
#include "compare/compare_item.h"

#include "rc/file_item.h"

#include <QStringList>

#include <atomic>

namespace cirrodesk {

namespace {

// Starts at 1, so no constructed row gets 0 until the counter wraps. Relaxed order is enough
// because only uniqueness matters, not ordering against other memory.
std::atomic<quint64> g_nextCompareRowId { 1 };

QStringList comparePathSegments(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString folderListingLocation(const QString& remote, const QString& path)
{
    return path.isEmpty() ? remote + QLatin1Char(':') : remote + QLatin1Char(':') + path;
}

// Shared by what() and toString(), so both read alike; a missing reason is printed as null, as in
// "FolderListingException(gdrive:docs, null)".
QString folderListingText(const QString& remote, const QString& path, const std::optional<QString>& reason)
{
    return QStringLiteral("FolderListingException(") + folderListingLocation(remote, path) + QStringLiteral(", ")
        + reason.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

} // namespace

CompactFileItem CompactFileItem::fromFileItem(const FileItem& item, const QString& parentPath)
{
    CompactFileItem out;
    out.ID = item.id.isEmpty() ? item.path : item.id;
    out.Name = item.name;
    out.IsDir = item.isDir;
    out.Size = item.size;
    out.ModTime = item.modTime;
    out.Path = item.path;
    out.ParentPath = parentPath;
    if (const auto hashes = item.hashes(); hashes && !hashes->isEmpty())
        out.Hash = hashes->first();
    return out;
}

// The type is computed from the members, as the parameters have been moved from by then. This
// relies on left and right being declared before type in the struct.
CompareItem::CompareItem(std::optional<CompactFileItem> leftEntry, std::optional<CompactFileItem> rightEntry,
                         bool folderRow)
    : id(g_nextCompareRowId.fetch_add(1, std::memory_order_relaxed))
    , left(std::move(leftEntry))
    , right(std::move(rightEntry))
    , isDir(folderRow)
    , type(typeOf(left, right, folderRow))
{
}

FileComparisonType CompareItem::typeOf(const std::optional<CompactFileItem>& left,
                                       const std::optional<CompactFileItem>& right, bool isDir)
{
    if (isDir)
        return FileComparisonType::none;
    if (left && !right && !left->IsDir)
        return FileComparisonType::copyToRight;
    if (!left && right && !right->IsDir)
        return FileComparisonType::copyToLeft;
    // A file paired with a folder matches none of these branches and ends as none.
    if (left && right && !left->IsDir && !right->IsDir) {
        const bool same = left->Name == right->Name && left->Size == right->Size && left->Hash == right->Hash;
        return same ? FileComparisonType::equal : FileComparisonType::notEqual;
    }
    return FileComparisonType::none;
}

bool keepCompareBatch(const CompareItem& row)
{
    return row.isDir ? row.hasError : true;
}

// The base class is initialised first, so the message is built before the arguments are moved into
// the members.
FolderListingException::FolderListingException(QString remoteName, QString folderPath,
                                               std::optional<QString> why)
    : std::runtime_error(folderListingText(remoteName, folderPath, why).toStdString())
    , remote(std::move(remoteName))
    , path(std::move(folderPath))
    , reason(std::move(why))
{
}

QString FolderListingException::location() const
{
    return folderListingLocation(remote, path);
}

QString FolderListingException::toString() const
{
    return folderListingText(remote, path, reason);
}

QString compareRelativePath(const QString& path, const QString& base)
{
    const QStringList parts = comparePathSegments(path);
    const QStringList baseParts = comparePathSegments(base);
    // "/photos/2020/x" against "photos" gives "2020/x"; a path equal to its base gives an empty
    // string, and an empty base cuts nothing.
    if (baseParts.size() <= parts.size() && parts.mid(0, baseParts.size()) == baseParts)
        return parts.mid(baseParts.size()).join(QLatin1Char('/'));
    return parts.join(QLatin1Char('/'));
}

} // namespace cirrodesk
