#pragma once

// Small pieces the compare dialog's files share.

#include <QIcon>
#include <QString>

#include <functional>

class QColor;
class QFrame;
class QPainter;
class QLabel;
class QWidget;

namespace cirrodesk {

inline constexpr int kCompareBarHeight = 40;

// A plain-text label, bold when asked.
QLabel* compareTextLabel(const QString& text, QWidget* parent, bool bold = false);
// A vertical divider with 8 pixels of space above and below.
QFrame* compareVerticalDivider(QWidget* parent);
// A square symbol of that many pixels: paint draws on a clear canvas with
// antialiasing, no pen and the colour as brush.
QIcon compareFilledIcon(int size, const QColor& colour, const std::function<void(QPainter&)>& paint);

} // namespace cirrodesk
