#pragma once

class QPainter;
class QRect;

namespace cirrodesk {

// The rubber band of a drag selection over a list: filled with the theme's
// primary colour at alpha 50 and outlined in that colour, 1 wide, inside the
// rectangle.
struct DragSelectionPainter {
    static void paint(QPainter& painter, const QRect& band);
};

} // namespace cirrodesk
