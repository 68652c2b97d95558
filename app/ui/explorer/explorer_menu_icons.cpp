/*
 * Turns the entries of an explorer context menu into a ready QMenu. newExplorerContextMenu adds
 * one QAction per entry, passes it to decorateExplorerMenuAction for its icon and key, and
 * connects it to the caller's callback. The icon and the key come from two switches over
 * MenuAction, and an action that neither switch lists gets an empty icon and no key.
 */
#include "ui/explorer/explorer_menu_icons.h"

#include "ui/theme/theme_icons.h"

#include <QAction>
#include <QMenu>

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
    case MenuAction::rename:
        // Rename passes two icon names and so returns at once; the shared return below takes a
        // single name.
        return themeIcon({ QStringLiteral("document-edit"), QStringLiteral("accessories-text-editor") });
    case MenuAction::newFolder: name = "folder-new"; break;
    case MenuAction::openInExplorer: name = "window-new"; break;
    case MenuAction::getSize: name = "zoom-fit-best"; break;
    case MenuAction::publicLink: name = "insert-link"; break;
    case MenuAction::reload: name = "view-refresh"; break;
    default: break;
    }
    return name ? themeIcon(QString::fromLatin1(name)) : QIcon();
}

QKeySequence explorerMenuShortcut(MenuAction action)
{
    switch (action) {
    // Standard keys take the platform's own binding, such as Ctrl+C or Cmd+C for copy.
    case MenuAction::cut: return QKeySequence(QKeySequence::Cut);
    case MenuAction::copy: return QKeySequence(QKeySequence::Copy);
    case MenuAction::paste: return QKeySequence(QKeySequence::Paste);
    default: return QKeySequence();
    }
}

void decorateExplorerMenuAction(QAction* action, MenuAction kind)
{
    action->setIcon(explorerMenuIcon(kind));
    action->setIconVisibleInMenu(true);
    if (const QKeySequence keys = explorerMenuShortcut(kind); !keys.isEmpty()) {
        // Bound to the open menu only: the listing and the tree handle the
        // same keys themselves.
        action->setShortcut(keys);
        action->setShortcutVisibleInContextMenu(true);
    }
}

QMenu* newExplorerContextMenu(QWidget* parent, const QString& objectName, const QList<ExplorerMenuEntry>& entries,
                              QObject* receiver, std::function<void(MenuAction)> perform)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(objectName);
    // The menu frees itself on closing, so a caller must not use the pointer after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ExplorerMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.label);
        decorateExplorerMenuAction(action, entry.action);
        action->setData(int(entry.action));
        // Each lambda holds its own copy of the action, since it runs after the loop has ended and
        // the list may be gone.
        const MenuAction chosen = entry.action;
        QObject::connect(action, &QAction::triggered, receiver, [perform, chosen] { perform(chosen); });
    }
    return menu;
}

} // namespace cirrodesk
