#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace cirrodesk {

// The symbols the shared controls draw. They are painted, so they take any
// colour of the theme and stay sharp at every size.
enum class AppIcon {
    none,
    warning,    // rounded triangle with an exclamation mark
    close,
    eye,
    eyeOff,
    folder,
    calendar,
    clock,
    openInNew,
    autoFix,    // magic wand
    info,
    add,
};

// Paints the symbol filling rect in colour.
void paintAppIcon(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& colour);
// The symbol as an icon of the given pixel size.
QIcon appIcon(AppIcon icon, const QColor& colour, int size = 20);

} // namespace cirrodesk
