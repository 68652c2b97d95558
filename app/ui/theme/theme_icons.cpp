/*
 * Finds icons in the desktop's icon theme from lists of candidate names, and recolours them where
 * a single colour is wanted. Lookups go through themeIcon, which first makes sure that the search
 * folders and the fallback theme are set up. Tinting takes the symbolic variant as a shape and
 * fills it; tintedThemeIcon returns to the ordinary icon when that yields no pixmap.
 */
#include "ui/theme/theme_icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>

#include <cmath>
#include <utility>

namespace cirrodesk {

void installIconThemeFallback()
{
    // The initialiser of the static runs on the first call only, so search paths or a theme name
    // set later are not overwritten.
    static const bool installed = [] {
        // Platform integrations without a desktop (offscreen, minimal) look
        // only in the resources: add the freedesktop folders.
        QStringList searchPaths = QIcon::themeSearchPaths();
        QStringList folders { QDir::homePath() + QStringLiteral("/.icons") };
        folders << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                             QStandardPaths::LocateDirectory);
        bool added = false;
        // New folders go to the end, so the paths already set are searched first. Those present or
        // missing on disk are skipped.
        for (const QString& folder : folders) {
            if (!searchPaths.contains(folder) && QDir(folder).exists()) {
                searchPaths << folder;
                added = true;
            }
        }
        if (added)
            QIcon::setThemeSearchPaths(searchPaths);
        if (QIcon::fallbackThemeName() != QLatin1String(kFallbackIconTheme))
            QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackIconTheme));
        // Without a desktop theme Qt looks in "hicolor" alone, which holds
        // application icons only.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QString::fromLatin1(kFallbackIconTheme));
        return true;
    }();
    (void)installed;
}

QIcon themeIcon(const QStringList& names)
{
    installIconThemeFallback();
    for (const QString& name : names) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QIcon();
}

QIcon themeIcon(const QString& name) { return themeIcon(QStringList { name }); }

// The pixmap is taken by value: painting detaches this copy and leaves the caller's pixmap as it
// was.
QPixmap tintedPixmap(QPixmap pixmap, const QColor& colour)
{
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn multiplies the colour by the alpha already in the pixmap: transparent pixels stay
    // transparent, and a half-covered edge pixel gets the colour at half strength, which keeps
    // edges smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    return pixmap;
}

QPixmap tintedThemePixmap(const QStringList& names, const QColor& colour, int size, qreal devicePixelRatio)
{
    QStringList symbolic;
    for (const QString& name : names)
        symbolic << name + QStringLiteral("-symbolic");
    // Only symbolic names are tried, so a null result tells tintedThemeIcon to use the ordinary
    // icon.
    const QIcon icon = themeIcon(symbolic);
    if (icon.isNull() || size <= 0)
        return QPixmap();
    // Rounded up to whole device pixels: size 16 at a ratio of 1.25 gives 20, and size 17 at 1.5
    // gives 26 rather than 25.5.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (pixmap.isNull())
        return pixmap;
    // QIcon does not enlarge a bitmap that is smaller than the size asked for, so the pixmap is
    // scaled here; a picture that is not square keeps its proportions.
    if (pixmap.width() != pixels || pixmap.height() != pixels)
        pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap = tintedPixmap(std::move(pixmap), colour);
    // The ratio turns device pixels back into logical ones: 20 pixels at 1.25 are drawn 16 wide.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon tintedThemeIcon(const QStringList& names, const QColor& colour, int size)
{
    // The application's ratio is the highest among its screens, so the icon has enough pixels for
    // the densest one.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QPixmap pixmap = tintedThemePixmap(names, colour, size, ratio);
    return pixmap.isNull() ? themeIcon(names) : QIcon(pixmap);
}

QIcon fileTypeIcon(const QString& fileName, bool isDir)
{
    if (isDir)
        return themeIcon({ QStringLiteral("folder"), QStringLiteral("inode-directory") });
    static const QMimeDatabase database;
    // Matching by extension never opens the file, so the name need not exist on this machine. An
    // unknown extension still gives a valid type, application/octet-stream. For "report.pdf" the
    // names tried begin with application-pdf, then the type's generic icon, then the fixed names
    // below.
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QStringList names;
    if (type.isValid())
        names << type.iconName() << type.genericIconName();
    names << QStringLiteral("application-x-generic") << QStringLiteral("text-x-generic")
          << QStringLiteral("unknown");
    return themeIcon(names);
}

} // namespace cirrodesk
