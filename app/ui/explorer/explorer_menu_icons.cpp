#include "ui/explorer/explorer_menu_icons.h"

namespace cirrodesk {

QIcon explorerMenuIcon(MenuAction action)
{
    const char* name = nullptr;
    switch (action) {
    case MenuAction::sync: name = "view-refresh"; break;
    case MenuAction::mount: name = "drive-harddisk"; break;
    case MenuAction::download: name = "go-down"; break;
    case MenuAction::upload: name = "go-up"; break;
    case MenuAction::cut: name = "edit-cut"; break;
    case MenuAction::copy: name = "edit-copy"; break;
    case MenuAction::paste: name = "edit-paste"; break;
    case MenuAction::delete_: name = "edit-delete"; break;
    case MenuAction::rename: name = "document-edit"; break;
    case MenuAction::newFolder: name = "folder-new"; break;
    case MenuAction::openInExplorer: name = "window-new"; break;
    case MenuAction::getSize: name = "zoom-fit-best"; break;
    case MenuAction::publicLink: name = "insert-link"; break;
    case MenuAction::reload: name = "view-refresh"; break;
    default: break;
    }
    return name ? QIcon::fromTheme(QString::fromLatin1(name)) : QIcon();
}

} // namespace cirrodesk
