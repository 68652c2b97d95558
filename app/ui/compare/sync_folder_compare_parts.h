#pragma once

// Small pieces the compare dialog's files share.

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace cirrodesk {

inline constexpr int kCompareBarHeight = 40;

// A plain-text label, bold when asked.
QLabel* compareTextLabel(const QString& text, QWidget* parent, bool bold = false);
// A vertical divider with 8 pixels of space above and below.
QFrame* compareVerticalDivider(QWidget* parent);

} // namespace cirrodesk
