#pragma once

// The icons of listing entries, painted so that they take any colour and stay
// sharp at every size.

#include "explorer/explorer_common.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace cirrodesk {

struct AppTheme;

void paintFileIcon(QPainter& painter, FileIconKind kind, const QRectF& rect, const QColor& colour);
// A padlock, open or closed.
void paintPadlock(QPainter& painter, const QRectF& rect, bool open, const QColor& colour);

// The colour of an entry's icon: the folder colour for folders other than "."
// and "..", else the theme's on-surface-variant colour.
QColor displayIconColour(const FileItem& item, const AppTheme& theme);
// The entry's coloured icon.
QIcon displayIcon(const FileItem& item, int size = 16);

} // namespace cirrodesk
