/*
 * Draws the icons of listing entries, from the desktop icon theme or as vector shapes.
 * listingEntryIcon asks the theme, and where it returns a null icon the functions that use it,
 * like paintFolderIcon with its own theme lookup, fall back to paintFileIcon. The shapes are laid
 * out as fractions of the side of a centred square, so they scale with the rectangle.
 * paintFileIcon and paintPadlock save and restore the painter, so their pen, brush and font
 * changes do not reach the caller.
 */
#include "ui/explorer/file_icons.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace cirrodesk {

namespace {

// A page with a folded corner; filled or outlined.
void fileIconPage(QPainter& painter, const QRectF& r, const QColor& colour, bool filled)
{
    // The fold is cut from the top right corner: a page 20 wide loses 6 along the top and 6 down
    // the right edge. The outline uses the pen already set on the painter; the colour argument
    // only counts for the filled form.
    const qreal fold = r.width() * 0.3;
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    if (filled)
        painter.fillPath(page, colour);
    else
        painter.drawPath(page);
}

} // namespace

void paintFileIcon(QPainter& painter, FileIconKind kind, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    // The largest square that fits, centred: a rectangle of 24 by 16 at the origin gives a side of
    // 16 and a box from x = 4 to x = 20.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal stroke = std::max<qreal>(1.0, side / 12);
    QPen pen(colour, stroke);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The page is narrower than the box: for a side of 100 it is 64 wide and 84 high.
    const QRectF page = box.adjusted(side * 0.18, side * 0.08, -side * 0.18, -side * 0.08);
    const qreal cx = box.center().x();
    switch (kind) {
    case FileIconKind::parentFolder:
    case FileIconKind::currentFolder: {
        const bool up = kind == FileIconKind::parentFolder;
        const qreal top = box.top() + side * 0.2;
        const qreal bottom = box.bottom() - side * 0.2;
        painter.drawLine(QPointF(cx, top), QPointF(cx, bottom));
        // Both kinds share the shaft and differ in the end that carries the head. For a side of
        // 100 in a box at the origin the shaft runs from y = 20 to y = 80; the parent's tip is at
        // 20 with wings ending at 45, the current folder's tip at 80 with wings ending at 55.
        const qreal tipY = up ? top : bottom;
        const qreal wingY = up ? top + side * 0.25 : bottom - side * 0.25;
        painter.drawLine(QPointF(cx, tipY), QPointF(cx - side * 0.25, wingY));
        painter.drawLine(QPointF(cx, tipY), QPointF(cx + side * 0.25, wingY));
        break;
    }
    case FileIconKind::folder: {
        // The tab rises 0.08 of the side above the body, so the whole shape spans 0.14 to 0.86 of
        // the height and sits in the middle of the box.
        const QRectF body = box.adjusted(side * 0.06, side * 0.22, -side * 0.06, -side * 0.14);
        QPainterPath folder;
        folder.moveTo(body.left(), body.top() - side * 0.08);
        folder.lineTo(body.left() + side * 0.32, body.top() - side * 0.08);
        folder.lineTo(body.left() + side * 0.42, body.top());
        folder.lineTo(body.right(), body.top());
        folder.lineTo(body.right(), body.bottom());
        folder.lineTo(body.left(), body.bottom());
        folder.closeSubpath();
        painter.fillPath(folder, colour);
        break;
    }
    case FileIconKind::archive: {
        const QRectF lid(box.left() + side * 0.1, box.top() + side * 0.15, side * 0.8, side * 0.2);
        painter.drawRect(lid);
        // The box hangs from the lid's lower edge and is 0.05 of the side narrower at each end, so
        // the lid overhangs it.
        painter.drawRect(QRectF(lid.left() + side * 0.05, lid.bottom(), side * 0.7, side * 0.5));
        painter.drawLine(QPointF(cx - side * 0.1, lid.bottom() + side * 0.15),
                         QPointF(cx + side * 0.1, lid.bottom() + side * 0.15));
        break;
    }
    case FileIconKind::application:
    case FileIconKind::genericFile: {
        const bool filled = kind == FileIconKind::genericFile;
        fileIconPage(painter, page, colour, filled);
        // The badge: a small round mark near the bottom.
        const QRectF badge(cx - side * 0.1, page.bottom() - side * 0.32, side * 0.2, side * 0.2);
        if (filled) {
            painter.setPen(QPen(Qt::transparent));
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.drawEllipse(badge);
        } else {
            painter.drawEllipse(badge);
        }
        break;
    }
    case FileIconKind::article:
    case FileIconKind::pdf:
    case FileIconKind::installer: {
        fileIconPage(painter, page, colour, false);
        if (kind == FileIconKind::pdf) {
            QFont font = painter.font();
            // The floor keeps the size valid, since setPixelSize does not accept zero or less. A
            // side of 40 gives 11 pixels, a side of 10 gives 4 instead of 2.
            font.setPixelSize(std::max(4, int(side * 0.28)));
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(page, Qt::AlignCenter, QStringLiteral("PDF"));
        } else if (kind == FileIconKind::installer) {
            // The square reaches 0.1 of the side above the page's middle and 0.18 below it, which
            // leaves room for the line standing on its top edge.
            const QRectF square(cx - side * 0.14, page.center().y() - side * 0.1, side * 0.28, side * 0.28);
            painter.drawRect(square);
            painter.drawLine(QPointF(cx, square.top() - side * 0.18), QPointF(cx, square.top()));
        } else {
            for (int i = 0; i < 3; ++i) {
                // The lines lie at 0.32, 0.48 and 0.64 of the side below the page's top. The first
                // is clear of the fold, which ends at about 0.19, and the last is clear of the
                // bottom edge at 0.84.
                const qreal y = page.top() + side * (0.32 + 0.16 * i);
                painter.drawLine(QPointF(page.left() + side * 0.12, y), QPointF(page.right() - side * 0.12, y));
            }
        }
        break;
    }
    case FileIconKind::image: {
        const QRectF frame = box.adjusted(side * 0.1, side * 0.15, -side * 0.1, -side * 0.15);
        painter.drawRoundedRect(frame, side * 0.08, side * 0.08);
        QPainterPath hills;
        // The outline runs from the lower left over two peaks, the left one higher, with a dip
        // between them, and closes along the bottom. It stays 0.08 of the side inside the frame,
        // so the frame's line remains visible.
        hills.moveTo(frame.left() + side * 0.08, frame.bottom() - side * 0.08);
        hills.lineTo(frame.left() + side * 0.3, frame.top() + side * 0.3);
        hills.lineTo(frame.left() + side * 0.5, frame.bottom() - side * 0.2);
        hills.lineTo(frame.left() + side * 0.62, frame.top() + side * 0.4);
        hills.lineTo(frame.right() - side * 0.08, frame.bottom() - side * 0.08);
        hills.closeSubpath();
        painter.fillPath(hills, colour);
        break;
    }
    case FileIconKind::audio: {
        // The note's head is filled through the brush, because drawEllipse takes its fill from
        // there, unlike fillPath, which is handed the colour. The stem starts at the head's right
        // edge.
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(box.left() + side * 0.2, box.bottom() - side * 0.35, side * 0.25, side * 0.2));
        painter.drawLine(QPointF(box.left() + side * 0.45, box.bottom() - side * 0.25),
                         QPointF(box.left() + side * 0.45, box.top() + side * 0.15));
        painter.drawLine(QPointF(box.left() + side * 0.45, box.top() + side * 0.15),
                         QPointF(box.right() - side * 0.2, box.top() + side * 0.3));
        break;
    }
    case FileIconKind::video: {
        fileIconPage(painter, page, colour, false);
        QPainterPath play;
        play.moveTo(cx - side * 0.1, page.center().y() - side * 0.14);
        play.lineTo(cx + side * 0.14, page.center().y() + side * 0.02);
        play.lineTo(cx - side * 0.1, page.center().y() + side * 0.18);
        play.closeSubpath();
        painter.fillPath(play, colour);
        break;
    }
    }
    painter.restore();
}

void paintPadlock(QPainter& painter, const QRectF& rect, bool open, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const QRectF body(box.left() + side * 0.15, box.top() + side * 0.45, side * 0.7, side * 0.5);
    painter.setPen(QPen(colour, std::max<qreal>(1.0, side / 9)));
    painter.setBrush(Qt::NoBrush);
    const QRectF shackle(box.left() + side * 0.28, box.top() + side * 0.08, side * 0.44, side * 0.6);
    QPainterPath arc;
    arc.moveTo(shackle.left(), body.top());
    arc.lineTo(shackle.left(), shackle.top() + shackle.width() / 2);
    // Angles count anticlockwise from the right, so this starts at the left end and sweeps
    // clockwise over the top to the right. The square is as high as the shackle is wide, which
    // makes a half circle that begins where the left leg ended.
    arc.arcTo(QRectF(shackle.left(), shackle.top(), shackle.width(), shackle.width()), 180, -180);
    // For a side of 100 the closed right leg reaches the body at y = 45, while the open one stops
    // at 38.8. The open shackle is then moved 18 right and 4 up, so that its right leg hangs free
    // beside the body.
    arc.lineTo(shackle.right(), open ? shackle.top() + shackle.width() * 0.7 : body.top());
    painter.drawPath(open ? arc.translated(side * 0.18, -side * 0.04) : arc);
    painter.fillRect(body, colour);
    painter.restore();
}

QColor displayIconColour(const FileItem& item, const AppTheme& theme)
{
    const FileIconKind kind = displayIconKind(item);
    if (kind == FileIconKind::folder)
        return AppColors::of(theme).folder;
    return theme.color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
}

QIcon listingEntryIcon(const FileItem& item)
{
    switch (displayIconKind(item)) {
    case FileIconKind::parentFolder:
        return themeIcon({ QStringLiteral("go-up"), QStringLiteral("go-previous") });
    // The "current folder" kind takes the folder icon here, whereas paintFileIcon draws it as a
    // downward arrow.
    case FileIconKind::currentFolder:
    case FileIconKind::folder:
        return fileTypeIcon(item.name, true);
    default:
        return fileTypeIcon(item.name, false);
    }
}

void paintListingEntryIcon(QPainter& painter, const FileItem& item, const QRectF& rect, const AppTheme& theme)
{
    const QIcon icon = listingEntryIcon(item);
    if (icon.isNull())
        paintFileIcon(painter, displayIconKind(item), rect, displayIconColour(item, theme));
    else
        icon.paint(&painter, rect.toRect());
}

void paintFolderIcon(QPainter& painter, const QRectF& rect, const QColor& fallbackColour)
{
    const QIcon icon = fileTypeIcon(QString(), true);
    // With no entry to derive a colour from, the caller supplies the one for the painted form.
    if (icon.isNull())
        paintFileIcon(painter, FileIconKind::folder, rect, fallbackColour);
    else
        icon.paint(&painter, rect.toRect());
}

QIcon displayIcon(const FileItem& item, int size)
{
    // A theme icon is returned as it is; size only matters for the painted pixmap below.
    if (QIcon icon = listingEntryIcon(item); !icon.isNull())
        return icon;
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it is cleared before the shape goes on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The colour comes from the theme current at this call and is fixed in the pixmap, so an icon
    // kept across a theme change shows the old colour.
    paintFileIcon(painter, displayIconKind(item), QRectF(0, 0, size, size),
                  displayIconColour(item, AppTheme::current()));
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace cirrodesk
