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

// The entry's icon from the desktop icon theme: a folder, the parent-folder
// arrow, or its file type's icon by name. Null only without any icon theme.
QIcon listingEntryIcon(const FileItem& item);
// Paints the entry's theme icon in rect; without a theme, the painted one in
// the colour of displayIconColour.
void paintListingEntryIcon(QPainter& painter, const FileItem& item, const QRectF& rect, const AppTheme& theme);
// A folder's icon, painted as paintListingEntryIcon does.
void paintFolderIcon(QPainter& painter, const QRectF& rect, const QColor& fallbackColour);

// The colour of an entry's icon: the folder colour for folders other than "."
// and "..", else the theme's on-surface-variant colour.
QColor displayIconColour(const FileItem& item, const AppTheme& theme);
// The entry's icon: listingEntryIcon, or the painted one without a theme.
QIcon displayIcon(const FileItem& item, int size = 16);

} // namespace cirrodesk
