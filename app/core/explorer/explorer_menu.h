#pragma once

// The entries of the explorer's context menus: which actions a menu offers
// and how they are labelled. The views perform the chosen action.

#include "rc/file_item.h"

#include <QList>
#include <QString>

#include "remotes/remote_item.h"

namespace cirrodesk {

class AppLocalizations;

// The actions of the explorer's context menus. `delete` is a keyword, hence
// the underscore.
enum class MenuAction {
    cut,
    copy,
    paste,
    download,
    delete_,
    upload,
    rename,
    newFolder,
    reload,
    info,
    openInExplorer,
    publicLink,
    getSize,
    sync,
    mount,
};

// The actions of a saved mount's row menu, in menu order.
enum class MountMenuAction { openFolder, copyPath, edit, duplicate, delete_ };

// What decides the entries of a listing's menu.
struct ExplorerMenuInput {
    bool hasRow = false;      // a row was right-clicked (not the empty area)
    bool rowIsDir = false;
    int selectedCount = 0;
    bool local = false;       // the folder is on the local file system
    bool photos = false;      // the folder is in the photo library
    int clipboardCount = 0;
    bool publicLinkFeature = false; // the tab's first root item offers public links
    // What a delete would act on includes a root of the tab (the home folder,
    // a volume, a remote's root): no Delete is offered then.
    bool targetsIncludeRoot = false;
};

struct ExplorerMenuEntry {
    MenuAction action;
    QString label;
    bool operator==(const ExplorerMenuEntry&) const = default;
};

// The entries in menu order.
QList<ExplorerMenuEntry> explorerMenuEntries(const ExplorerMenuInput& input, const AppLocalizations& texts);

// What decides the entries of the folder tree's menu, which always acts on
// the right-clicked folder alone.
struct ExplorerTreeMenuInput {
    QString firstRemoteType;  // the rclone type of the tab's first remote
    bool photos = false;      // the tab shows the photo library
    bool local = false;       // the tab shows the local file system
    bool rootRow = false;     // the folder is a remote's top (empty path)
    int clipboardCount = 0;
    bool publicLinkFeature = false;
};

// The folder tree's entries in menu order: sync and mount first, then the
// listing's actions for one folder; its reload reads "Reload".
QList<ExplorerMenuEntry> explorerTreeMenuEntries(const ExplorerTreeMenuInput& input, const AppLocalizations& texts);

// Whether the entry is one of the tab's roots: a remote's top (empty path) or
// the folder of one of the tab's root items (the home folder, a volume).
bool isTabRootEntry(const FileItem& item, const QList<RemoteItem>& rootItems);

} // namespace cirrodesk
