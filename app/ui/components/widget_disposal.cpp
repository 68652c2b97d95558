/*
 * Retires single widgets and empties whole layouts, recursing into nested ones.
 */
#include "ui/components/widget_disposal.h"

#include <QLayout>
#include <QWidget>

namespace cirrodesk {

void dropWidgetLater(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void dropLayoutItemsLater(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        dropWidgetLater(item->widget());
        if (QLayout* inner = item->layout())
            dropLayoutItemsLater(inner);
        // takeAt gave up ownership of the item; for a nested layout the item is that layout
        // itself, so it is emptied first.
        delete item;
    }
}

} // namespace cirrodesk
