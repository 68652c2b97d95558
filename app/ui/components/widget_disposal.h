#pragma once

// Taking widgets out of a view that rebuilds itself.
//
// A view often rebuilds its items from a click on one of them (a card that
// applies its template, a chip that picks a filter, a delete button on a
// row). The clicked item is still inside its own event handler then, so it is
// taken out of the view at once (hidden, without a parent, so no search of
// the view finds it) and deleted once control is back in the event loop.

class QLayout;
class QWidget;

namespace cirrodesk {

void dropWidgetLater(QWidget* widget);

// Every item of the layout: its widgets, and those of the layouts inside it,
// are dropped as above; the layout is left empty.
void dropLayoutItemsLater(QLayout* layout);

} // namespace cirrodesk
