/*
 * Builds the two context menus as ordered lists of action and label, and tells whether an entry is
 * a root of the tab. The builders depend on nothing but their arguments: they test the conditions
 * in menu order and append what applies, so moving a block moves its entry. Their conditions are
 * separate, so a change to one menu does not reach the other; for photos, the listing offers
 * upload and new folder while the tree does not.
 */
#include "explorer/explorer_menu.h"

#include "l10n/app_localizations.h"
#include "rc/rclone_path.h"

namespace cirrodesk {

namespace {

// Strips the slashes at both ends and keeps those inside: "/home/user/" gives "home/user". The
// second loop stops at start, so a path of slashes alone, such as "//", gives an empty text and
// not a negative length.
QString explorerMenuTrimmedPath(const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.mid(start, end - start);
}

// A fixed English text in every interface language.
const QString kOpenInFileManager = QStringLiteral("Open in file manager");

} // namespace

QList<ExplorerMenuEntry> explorerMenuEntries(const ExplorerMenuInput& in, const AppLocalizations& texts)
{
    const int n = in.selectedCount;
    // A selection is a target even when the empty area was clicked. The labels take their counted
    // form from two items on, so a clicked row with nothing selected (n is 0) reads as a single
    // item.
    const bool hasTarget = in.hasRow || n > 0;
    QList<ExplorerMenuEntry> entries;
    if (hasTarget && !in.local)
        entries.append({ MenuAction::download, texts.download() });
    if (!in.local)
        entries.append({ MenuAction::upload, texts.upload() });
    if (hasTarget && !in.photos)
        entries.append({ MenuAction::cut, n < 2 ? texts.cut() : texts.cutMultipleItems(n) });
    if (hasTarget)
        entries.append({ MenuAction::copy, n < 2 ? texts.copy() : texts.copyMultipleItems(n) });
    // The number in the label is that of the clipboard, not of the selection.
    if (!in.photos && in.clipboardCount > 0)
        entries.append({ MenuAction::paste, texts.pasteMultipleItems(in.clipboardCount) });
    if (hasTarget && !in.photos && !in.targetsIncludeRoot)
        entries.append({ MenuAction::delete_, n < 2 ? texts.delete_() : texts.deleteMultipleItems(n) });
    // A clicked row is enough, however many items are selected; from the empty area exactly one
    // has to be selected.
    if (!in.photos && (in.hasRow || n == 1))
        entries.append({ MenuAction::rename, texts.rename() });
    entries.append({ MenuAction::newFolder, texts.newFolder() });
    if (in.local && in.hasRow)
        entries.append({ MenuAction::openInExplorer, kOpenInFileManager });
    if (in.hasRow && in.rowIsDir)
        entries.append({ MenuAction::getSize, texts.getSize() });
    if (in.publicLinkFeature)
        entries.append({ MenuAction::publicLink, texts.getPublicLink() });
    entries.append({ MenuAction::reload, texts.reload() });
    return entries;
}

QList<ExplorerMenuEntry> explorerTreeMenuEntries(const ExplorerTreeMenuInput& in, const AppLocalizations& texts)
{
    QList<ExplorerMenuEntry> entries;
    entries.append({ MenuAction::sync, texts.sync() });
    if (in.firstRemoteType != QStringLiteral("alias"))
        entries.append({ MenuAction::mount, texts.mount() });
    if (!in.local)
        entries.append({ MenuAction::download, texts.download() });
    if (!in.photos && !in.local)
        entries.append({ MenuAction::upload, texts.upload() });
    // The top of a remote can be copied or pasted into, but not cut, deleted or renamed.
    if (!in.photos && !in.rootRow)
        entries.append({ MenuAction::cut, texts.cut() });
    entries.append({ MenuAction::copy, texts.copy() });
    if (!in.photos && in.clipboardCount > 0)
        entries.append({ MenuAction::paste, texts.pasteMultipleItems(in.clipboardCount) });
    if (!in.photos && !in.rootRow) {
        entries.append({ MenuAction::delete_, texts.delete_() });
        entries.append({ MenuAction::rename, texts.rename() });
    }
    if (!in.photos)
        entries.append({ MenuAction::newFolder, texts.newFolder() });
    if (in.local)
        entries.append({ MenuAction::openInExplorer, kOpenInFileManager });
    entries.append({ MenuAction::getSize, texts.getSize() });
    if (!in.rootRow && in.publicLinkFeature)
        entries.append({ MenuAction::publicLink, texts.getPublicLink() });
    // The tree's own item is fixed English; the listing's reads the catalogue.
    entries.append({ MenuAction::reload, QStringLiteral("Reload") });
    return entries;
}

// Compares whole paths, not prefixes: with a root at "/home/user/", the entry "home/user" is a
// root and "home/user/docs" is not. Both sides get the same treatment before they are compared.
bool isTabRootEntry(const FileItem& item, const QList<RemoteItem>& rootItems)
{
    const QString path = explorerMenuTrimmedPath(item.path);
    // Both an empty path and "/" end up here, and count as a root even when rootItems is empty.
    if (path.isEmpty())
        return true;
    for (const RemoteItem& root : rootItems) {
        if (deleteColonInString(root.remoteName) == deleteColonInString(item.remote)
            && explorerMenuTrimmedPath(root.path) == path)
            return true;
    }
    return false;
}

} // namespace cirrodesk
