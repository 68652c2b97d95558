#pragma once

#include "explorer/explorer_menu.h"

#include <QIcon>

namespace cirrodesk {

// The theme icon of an entry of the explorer's context menus (the listing's
// and the folder tree's); none for an entry without one.
QIcon explorerMenuIcon(MenuAction action);

} // namespace cirrodesk
