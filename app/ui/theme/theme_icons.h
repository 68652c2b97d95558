#pragma once

// Icons from the desktop's freedesktop icon theme. The application falls back
// to Adwaita (installed with its dependencies), so that a desktop without an
// icon theme still shows every icon.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace cirrodesk {

// The theme the application falls back to when the desktop's theme lacks an
// icon or there is no desktop theme.
inline constexpr char kFallbackIconTheme[] = "Adwaita";

// Makes kFallbackIconTheme the fallback theme; a second call does nothing.
void installIconThemeFallback();

// The first of the names that the icon theme has; a null icon when it has none.
QIcon themeIcon(const QStringList& names);
QIcon themeIcon(const QString& name);

// The pixmap's shape in one colour: every pixel it covers takes colour, as
// much as it covers it.
QPixmap tintedPixmap(QPixmap pixmap, const QColor& colour);

// The one-colour ("<name>-symbolic") variant of the first name the theme has,
// drawn in colour at size x size logical pixels: for symbols that take the
// text colour. A null pixmap when the theme has none of them.
QPixmap tintedThemePixmap(const QStringList& names, const QColor& colour, int size, qreal devicePixelRatio = 1.0);
// The one-colour variant of the first name the theme has, drawn in colour, as
// an icon; the theme's own icon when it has no such variant. For a symbol
// that stands alone on a bar: the desktop's icon colours can fade into it.
QIcon tintedThemeIcon(const QStringList& names, const QColor& colour, int size = 16);

// The icon of a listing entry by its name alone (the extension decides, as the
// listing knows no contents): a folder, the MIME type's own icon, its generic
// icon, else a generic file. Never null while the fallback theme is installed.
QIcon fileTypeIcon(const QString& fileName, bool isDir);

} // namespace cirrodesk
