#pragma once

// The box a section of the step editor sits in: its rounded face, drawn once
// per size and painted from that picture, and the soft shadow under it.

#include <QColor>

class QFrame;
class QWidget;

namespace cirrodesk {

QColor sectionsBorderColour();
QColor sectionsSurfaceColour();
QColor sectionsFillColour();

// The face's border, inside which a box's rows are laid out.
inline constexpr int kBatchSectionBorder = 1;

// A new, empty section box in parent.
QFrame* newBatchSectionBox(QWidget* parent);
// The box, when widget is one; null otherwise.
QFrame* asBatchSectionBox(QWidget* widget);
// Paints the box's shadow behind it, in the box's parent; it follows the
// box's place, size, visibility and parent.
void addBatchSectionShadow(QWidget* box);

} // namespace cirrodesk
