/*
 * Decides how explorer rows are shown and which folders take a drop. Icon and label both start
 * from one extension table, keyed by the text fileExtensionOf() cuts from the name; without a
 * match the icon falls back to the generic kind and the label to the MIME database. A drop runs
 * through a chain of refusals, first on the target and, within one remote, then on each dragged
 * item's path.
 */
#include "explorer/explorer_common.h"

#include "explorer/folder_listing.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QHash>
#include <QMimeDatabase>

namespace cirrodesk {

namespace {

struct ExplorerKnownFileType {
    FileIconKind icon;
    // Kept as a member pointer and called on textsOf() at each lookup, so the table, built once,
    // holds no translated text.
    QString (AppLocalizations::*label)() const;
};

const QHash<QString, ExplorerKnownFileType>& explorerKnownFileTypes()
{
    static const QHash<QString, ExplorerKnownFileType> table = [] {
        QHash<QString, ExplorerKnownFileType> t;
        const auto add = [&t](std::initializer_list<const char*> extensions, FileIconKind icon,
                              QString (AppLocalizations::*label)() const) {
            for (const char* extension : extensions)
                t.insert(QString::fromLatin1(extension), { icon, label });
        };
        add({ "zip", "rar", "7z", "dmg" }, FileIconKind::archive, &AppLocalizations::fileTypeArchive);
        add({ "exe" }, FileIconKind::application, &AppLocalizations::fileTypeApplication);
        add({ "txt" }, FileIconKind::article, &AppLocalizations::fileTypeTextDocument);
        add({ "pdf" }, FileIconKind::pdf, &AppLocalizations::fileTypePdfDocument);
        add({ "doc", "docx" }, FileIconKind::article, &AppLocalizations::fileTypeWordDocument);
        add({ "xls", "xlsx" }, FileIconKind::article, &AppLocalizations::fileTypeExcelDocument);
        add({ "ppt" }, FileIconKind::article, &AppLocalizations::fileTypePowerPointDocument);
        add({ "jpg", "jpeg", "png", "gif" }, FileIconKind::image, &AppLocalizations::fileTypeImage);
        add({ "mp3", "wav", "flac" }, FileIconKind::audio, &AppLocalizations::fileTypeAudio);
        add({ "mp4", "avi", "mkv" }, FileIconKind::video, &AppLocalizations::fileTypeVideo);
        add({ "msi", "pkg" }, FileIconKind::installer, &AppLocalizations::fileTypeInstaller);
        return t;
    }();
    return table;
}

// The parent of a path inside a remote; "/" and "." count as the root.
QString explorerDropParentPath(const QString& path)
{
    return getParentPath(path);
}

// Whether path is base itself or lies below it, by whole segments; everything
// lies below the root (empty base).
bool explorerDropIsAtOrUnder(const QString& path, const QString& base)
{
    if (base.isEmpty() || path == base)
        return true;
    // startsWith() and the inequality above make path longer than base, so at() stays in range.
    // "a/bc" is not below "a/b": the character at index 3 is "c", not "/".
    return path.startsWith(base) && path.at(base.size()) == QLatin1Char('/');
}

} // namespace

QString fileExtensionOf(const QString& name)
{
    // "a.tar.gz" gives "gz" and "name." gives an empty string; a file named just "zip" gives "zip"
    // and so counts as an archive.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot + 1) : name;
}

FileIconKind displayIconKind(const FileItem& item)
{
    // The two dot names are tested before isDir, or they would get the plain folder icon.
    if (item.name == QStringLiteral(".."))
        return FileIconKind::parentFolder;
    if (item.name == QStringLiteral("."))
        return FileIconKind::currentFolder;
    if (item.isDir)
        return FileIconKind::folder;
    const auto known = explorerKnownFileTypes().constFind(fileExtensionOf(item.name));
    return known != explorerKnownFileTypes().constEnd() ? known->icon : FileIconKind::genericFile;
}

std::optional<QString> displayFileType(const QString& extension, const QString& mimeType)
{
    const auto known = explorerKnownFileTypes().constFind(extension);
    if (known != explorerKnownFileTypes().constEnd())
        return (textsOf().*(known->label))();
    if (mimeType.isEmpty())
        return std::nullopt;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType.toLower());
    if (!type.isValid() || type.preferredSuffix().isEmpty())
        return std::nullopt;
    return type.preferredSuffix();
}

QString listingTypeText(const FileItem& item)
{
    // Both tests must hold for an empty cell: a ".." folder that isListingSpecialRow() rejects
    // still gets the folder text.
    if (item.isDir)
        return item.name == QStringLiteral("..") && isListingSpecialRow(item) ? QString() : textsOf().folder();
    return displayFileType(fileExtensionOf(item.name), item.mimeType).value_or(QString());
}

bool checkDropAcceptance(const QList<FileItem>& dragged, const FileItem& target, const QString& targetRemoteType)
{
    if (!target.isDir)
        return false;
    if (target.name == QStringLiteral("..") || target.name == QStringLiteral("."))
        return false;
    if (targetRemoteType == QStringLiteral("skyalbum"))
        return false;
    if (dragged.isEmpty())
        return false;
    // Paths are comparable only within one remote, so a drop from another remote skips the checks
    // below.
    if (dragged.first().remote != target.remote)
        return true;
    const QString targetParent = explorerDropParentPath(target.path);
    // One refused item refuses the whole drag. For item "a/x", target "a/b" passes since both
    // parents are "a"; "a" is refused as the folder already holding it, and "a/b/c" and "a/x/y" as
    // deeper than a sibling.
    for (const FileItem& item : dragged) {
        if (item.path == target.path)
            return false;
        const QString itemParent = explorerDropParentPath(item.path);
        if (itemParent == target.path)
            return false;
        // Only folders beside the item take it: nothing deeper below its own
        // folder, which keeps a folder out of its own sub-folders.
        if (targetParent != itemParent && explorerDropIsAtOrUnder(target.path, itemParent))
            return false;
    }
    return true;
}

bool checkDropAcceptance(const QList<FileItem>& dragged, const FileItem& target)
{
    // A remote without a known type passes an empty string, so the type refusal does not apply to
    // it.
    return checkDropAcceptance(dragged, target, FetchRemoteList::instance().getRemoteType(target.remote).value_or(QString()));
}

bool dragMoves(const QString& draggedRemote, const QString& targetRemote, bool controlHeld)
{
    // Control flips the default: within one remote, true != false moves and true != true copies.
    return (draggedRemote == targetRemote) != controlHeld;
}

QString dragTargetLabel(const FileItem& target)
{
    // A display name that is set but empty still wins over name, and the remote is then shown.
    const QString name = target.displayName.value_or(target.name);
    return name.isEmpty() ? target.remote : name;
}

} // namespace cirrodesk
