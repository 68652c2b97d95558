/*
 * Draws a selection band in two passes, the fill and then the outline.
 */
#include "ui/components/drag_selection_painter.h"

#include "ui/theme/app_theme.h"

#include <QPainter>

namespace cirrodesk {

void DragSelectionPainter::paint(QPainter& painter, const QRect& band)
{
    const QColor primary = AppTheme::current().color(ColorRole::primary);
    QColor fill = primary;
    fill.setAlpha(50);
    painter.fillRect(band, fill);
    painter.setPen(QPen(primary, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-wide pen paints width + 1 pixels, so a band 10 wide needs a rectangle 9 wide.
    painter.drawRect(band.adjusted(0, 0, -1, -1));
}

} // namespace cirrodesk
