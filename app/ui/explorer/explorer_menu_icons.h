#pragma once

#include "explorer/explorer_menu.h"

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace cirrodesk {

// The theme icon of an entry of the explorer's context menus (the listing's
// and the folder tree's); none for an entry without one.
QIcon explorerMenuIcon(MenuAction action);
// The key that does the same in the listing and the folder tree (cut, copy,
// paste); empty for the others.
QKeySequence explorerMenuShortcut(MenuAction action);
// Gives a context-menu entry its icon and shows its key beside the label.
void decorateExplorerMenuAction(QAction* action, MenuAction kind);
// A context menu of the entries, deleted when it closes; each entry, with
// its icon and key, calls perform with its action while the receiver lives.
QMenu* newExplorerContextMenu(QWidget* parent, const QString& objectName, const QList<ExplorerMenuEntry>& entries,
                              QObject* receiver, std::function<void(MenuAction)> perform);

} // namespace cirrodesk
