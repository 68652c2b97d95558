#pragma once

// Keeps every window and dialog of the application within the available
// area of its screen (the screen less panels and docks): a window that
// would open larger, or that grows larger, is made as large as the area
// allows and moved into it. One event filter on the application object does
// it for every top-level widget, whatever built it.

#include <QRect>
#include <QSize>

class QWidget;

namespace cirrodesk {

// Installs the filter once, owned by the application object.
void installWindowFit();

// The available area of the screen the widget is on, or of the primary
// screen; empty when there is no screen.
QRect availableAreaFor(const QWidget* widget);

// Shrinks a top-level widget to its screen's available area and, when
// place is true (as it opens), moves it into that area.
void fitWindowIntoScreen(QWidget* window, bool place = true);

} // namespace cirrodesk
