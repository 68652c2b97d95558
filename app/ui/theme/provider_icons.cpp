/*
 * Draws a storage provider's icon at a requested size, finding it by file name in a tab-separated
 * list from the application's resources. A brand entry is an SVG glyph painted in its brand
 * colour, adjusted to be readable on the theme's surface; any other entry names a kind of storage,
 * drawn with an icon from the icon theme. The list is read once, on first use, and shared by later
 * calls. A null image means that no icon could be drawn, so callers need to test for it.
 */
#include "ui/theme/provider_icons.h"

#include "base/dprint.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_icons.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Outside the namespace, as Qt's resource initialiser must be.
static void initialiseProviderIconResources()
{
    // Registers the resources explicitly: when they are linked in from a static library, the
    // linker may drop their automatic registration, and the paths below would not open.
    Q_INIT_RESOURCE(providers);
}

namespace cirrodesk {

namespace {

const QString kProviderIconFolder = QStringLiteral(":/cirrodesk/providers/");

// Leaves a margin of about a twelfth on each side, rounded to whole pixels: size 24 gives margin 2
// and a square of 20, size 16 gives margin 1 and a square of 14.
QRect providerIconInnerRect(int size)
{
    const int margin = int(std::lround(size / 12.0));
    return QRect(margin, margin, size - 2 * margin, size - 2 * margin);
}

QImage providerIconCanvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage renderProviderBrand(const ProviderIconEntry& entry, int size, const AppTheme& theme)
{
    QSvgRenderer renderer(kProviderIconFolder + entry.name);
    if (!renderer.isValid())
        return QImage();
    QImage image = providerIconCanvas(size);
    QRectF target = providerIconInnerRect(size);
    const QSizeF natural = renderer.defaultSize();
    // Fits the glyph into the square without distortion and centres it. At size 24 a 100 by 50
    // glyph becomes 20 by 10 at (2, 7). An SVG without a usable size fills the whole square.
    if (!natural.isEmpty()) {
        const QSizeF fitted = natural.scaled(target.size(), Qt::KeepAspectRatio);
        target = QRectF(target.center().x() - fitted.width() / 2, target.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    // The glyphs are one-colour shapes: paint the brand colour through them.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Source-in keeps the alpha already drawn and replaces the colour, so filling the whole image
    // tints the glyph and leaves its surroundings transparent.
    painter.fillRect(image.rect(), readableBrandColour(entry.colour, theme));
    painter.end();
    return image;
}

QImage renderProviderKind(const ProviderIconEntry& entry, int size)
{
    const QIcon icon = themeIcon(providerKindIconNames(entry.name));
    if (icon.isNull())
        return QImage();
    const QRect inner = providerIconInnerRect(size);
    const QPixmap pixmap = icon.pixmap(inner.size());
    if (pixmap.isNull())
        return QImage();
    QImage image = providerIconCanvas(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An icon may deliver a smaller pixmap than asked for, so it is scaled to the square: 16 by 16
    // grows to 20 by 20 in an image of size 24.
    const QSize fitted = pixmap.size().scaled(inner.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(inner.left() + (inner.width() - fitted.width()) / 2,
                             inner.top() + (inner.height() - fitted.height()) / 2, fitted.width(), fitted.height()),
                       pixmap);
    painter.end();
    return image;
}

} // namespace

// The result of the first call is kept even when the list cannot be opened: the table then stays
// empty for the run, and every icon lookup gives a null image.
const QHash<QString, ProviderIconEntry>& providerIconEntries()
{
    static const QHash<QString, ProviderIconEntry> entries = [] {
        initialiseProviderIconResources();
        QHash<QString, ProviderIconEntry> read;
        QFile file(kProviderIconFolder + QStringLiteral("provider_icons.tsv"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            appLogError(QStringLiteral("The remote icon list %1 is missing").arg(file.fileName()));
            return read;
        }
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Trimming has also removed trailing tabs, so a line with an empty fourth field
            // arrives with three and is skipped. Kind lines need some text there too, although it
            // is not read.
            if (fields.size() < 4) {
                appLogWarning(QStringLiteral("Remote icon list: a line without its four fields: %1").arg(line));
                continue;
            }
            ProviderIconEntry entry;
            entry.key = fields[0];
            entry.brand = fields[1] == QLatin1String("brand");
            // For a brand the third field is the SVG's base name, for a kind it is a key of
            // providerKindIconNames.
            entry.name = entry.brand ? fields[2] + QStringLiteral(".svg") : fields[2];
            if (entry.brand)
                entry.colour = QColor(fields[3]);
            // A key that occurs twice keeps its last line.
            read.insert(entry.key, entry);
        }
        return read;
    }();
    return entries;
}

QStringList providerKindIconNames(const QString& kind)
{
    static const QHash<QString, QStringList> names {
        { QStringLiteral("server"), { QStringLiteral("network-server") } },
        { QStringLiteral("network-folder"), { QStringLiteral("folder-remote"), QStringLiteral("folder-network") } },
        { QStringLiteral("drive"), { QStringLiteral("drive-harddisk") } },
        // A layer kept in front of another remote: not the local disk's picture.
        { QStringLiteral("cache"), { QStringLiteral("drive-multidisk"), QStringLiteral("emblem-synchronizing") } },
        { QStringLiteral("lock"),
          { QStringLiteral("changes-prevent"), QStringLiteral("security-high"), QStringLiteral("dialog-password") } },
        { QStringLiteral("merge"), { QStringLiteral("vcs-merge"), QStringLiteral("network-workgroup") } },
        { QStringLiteral("link"),
          { QStringLiteral("inode-symlink"), QStringLiteral("emblem-symbolic-link"), QStringLiteral("insert-link") } },
        { QStringLiteral("memory"),
          { QStringLiteral("media-memory"), QStringLiteral("media-flash"), QStringLiteral("media-removable") } },
        { QStringLiteral("archive"), { QStringLiteral("package-x-generic"), QStringLiteral("application-x-archive") } },
        { QStringLiteral("web"), { QStringLiteral("applications-internet"), QStringLiteral("emblem-web") } },
    };
    // An unknown kind gives an empty list.
    return names.value(kind);
}

QColor readableBrandColour(const QColor& brand, const AppTheme& theme)
{
    // A brand mark is a symbol, not a text: 3:1 is enough for it.
    return readableOn(brand, theme.color(ColorRole::surface), 3.0);
}

// Only the file name of the path counts, extension included, and it must match a key exactly:
// "icons/a.png" looks up "a.png".
QImage renderProviderIcon(const QString& iconPath, int size, const AppTheme& theme)
{
    if (size <= 0)
        return QImage();
    const auto& entries = providerIconEntries();
    const auto it = entries.constFind(QFileInfo(iconPath).fileName());
    if (it == entries.cend())
        return QImage();
    return it->brand ? renderProviderBrand(*it, size, theme) : renderProviderKind(*it, size);
}

// Reads the current theme at the time of the call. An image the caller keeps does not follow a
// later theme change and must be rendered again.
QImage renderProviderIcon(const QString& iconPath, int size)
{
    return renderProviderIcon(iconPath, size, AppTheme::current());
}

} // namespace cirrodesk
