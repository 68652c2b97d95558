/*
 * Decides whether a delete or a rename may go ahead and answers with the reason for a refusal, or
 * none. The delete and plain-name checks work on text alone; the check of a rename's target asks
 * the storage and is therefore a coroutine. An unclear answer from the storage refuses the rename,
 * so that an item already under the new name is not missed.
 */
#include "file_ops/file_operation_checks.h"

#include "rc/api_listings.h"
#include "rc/listing_status.h"
#include "rc/rclone_path.h"

namespace cirrodesk {

std::optional<QString> deleteTargetRefusal(const QString& remote, const QString& path)
{
    if (remote.trimmed().isEmpty())
        return QStringLiteral("the delete names no remote");
    const auto [fs, inside] = getFsPath(remote, path);
    if (namesFsRoot(fs, inside))
        return QStringLiteral("the delete names the root of \"") + fs + QStringLiteral("\", which would empty all of it");
    return std::nullopt;
}

std::optional<QString> renameNameRefusal(const QString& newName)
{
    if (newName.isEmpty())
        return QStringLiteral("the new name is empty");
    if (newName == QStringLiteral(".") || newName == QStringLiteral(".."))
        return QStringLiteral("the new name \"") + newName + QStringLiteral("\" names a folder, not an item");
    for (const QChar c : newName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the new name holds a path separator");
        // U+0000 to U+001F, U+007F and U+0080 to U+009F are refused: a line feed (0x0A) is, while
        // a space (0x20) and a no-break space (0xA0) pass.
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return QStringLiteral("the new name holds a control character");
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> renameTargetRefusal(QString remote, QString oldPath, QString newPath)
{
    co_return co_await renameTargetRefusal(remote, std::move(oldPath), remote, std::move(newPath));
}

QCoro::Task<std::optional<QString>> renameTargetRefusal(QString oldRemote, QString oldPath, QString newRemote,
                                                        QString newPath)
{
    const QString remote = newRemote;
    const auto [fs, inside] = getFsPath(remote, newPath);
    if (namesFsRoot(fs, inside))
        co_return QStringLiteral("the new path names the root of \"") + fs + QLatin1Char('"');
    const QString label = makeFsString(remote, newPath).first;
    const QString oldName = oldPath.mid(oldPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString newName = newPath.mid(newPath.lastIndexOf(QLatin1Char('/')) + 1);
    // True for "docs/Readme.txt" to "docs/README.txt". An unchanged name is left out on purpose:
    // it goes to the stat below, which finds the item itself and refuses the rename as already
    // taken.
    const bool caseOnly = oldRemote == newRemote && getParentPath(oldPath) == getParentPath(newPath) && oldName != newName
        && oldName.compare(newName, Qt::CaseInsensitive) == 0;
    if (caseOnly) {
        // Storage that ignores letter case answers a stat of the new name with
        // the item itself: only the folder's listing tells the two apart.
        auto folder = std::make_shared<FileItem>();
        folder->remote = remote;
        folder->path = getParentPath(newPath);
        folder->isDir = true;
        ListingOptions options;
        options.status = std::make_shared<ListingStatus>();
        const QList<FileItem> entries = co_await API::fetchChildFileItems(folder, false, options);
        // A listing that did not complete may lack the name, so it counts as no answer and not as
        // a free name.
        if (options.status->failed || options.status->blocked || options.status->cancelled)
            co_return QStringLiteral("could not check whether \"") + label + QStringLiteral("\" exists");
        for (const FileItem& entry : entries)
            if (entry.name == newName)
                co_return QLatin1Char('"') + label + QStringLiteral("\" already exists");
        co_return std::nullopt;
    }
    const std::optional<bool> exists = co_await API::pathExists(fs, inside);
    // No value means the stat gave no answer, which is kept apart from false, the name being free.
    if (!exists)
        co_return QStringLiteral("could not check whether \"") + label + QStringLiteral("\" exists");
    if (*exists)
        co_return QLatin1Char('"') + label + QStringLiteral("\" already exists");
    co_return std::nullopt;
}

} // namespace cirrodesk
