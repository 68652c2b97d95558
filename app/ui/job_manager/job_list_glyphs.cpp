/*
 * Paints the job manager's symbols in a given colour, either straight into a caller's painter or
 * into an icon. A glyph is first looked up in the icon theme and tinted; when that yields nothing,
 * it is stroked by hand on a 24 x 24 grid scaled to the target rectangle. The icon function runs
 * the same painting on a transparent pixmap of double resolution, so both ways give the same
 * symbol.
 */
#include "ui/job_manager/job_list_glyphs.h"

#include "ui/components/app_icons.h"
#include "ui/theme/theme_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

// A point of the 24 x 24 design grid inside rect.
QPointF jobGlyphAt(const QRectF& rect, qreal x, qreal y)
{
    // In a rectangle that starts at 10 and is 48 wide, grid x 12 lands on 10 + 48 * 12 / 24 = 34.
    // The axes scale separately, so a rectangle that is not square stretches the drawing.
    return { rect.left() + rect.width() * x / 24.0, rect.top() + rect.height() * y / 24.0 };
}

// The icon theme's names for a glyph, tried in order; the glyph is drawn by
// hand only when the theme has none of them.
QStringList jobGlyphThemeNames(JobListGlyph glyph)
{
    switch (glyph) {
    case JobListGlyph::chevronRight: return { QStringLiteral("pan-end") };
    case JobListGlyph::chevronDown: return { QStringLiteral("pan-down") };
    case JobListGlyph::arrowDown: return { QStringLiteral("go-down") };
    case JobListGlyph::bin: return { QStringLiteral("user-trash"), QStringLiteral("edit-delete") };
    case JobListGlyph::rename: return { QStringLiteral("document-edit") };
    case JobListGlyph::newFolder: return { QStringLiteral("folder-new") };
    case JobListGlyph::history: return { QStringLiteral("document-open-recent") };
    case JobListGlyph::repeatEvent: return { QStringLiteral("media-playlist-repeat") };
    case JobListGlyph::clock: return { QStringLiteral("alarm"), QStringLiteral("appointment-soon") };
    case JobListGlyph::copy: return { QStringLiteral("edit-copy") };
    case JobListGlyph::gear: return { QStringLiteral("emblem-system"), QStringLiteral("preferences-system") };
    case JobListGlyph::upload: return { QStringLiteral("document-send"), QStringLiteral("go-up") };
    case JobListGlyph::download: return { QStringLiteral("document-save"), QStringLiteral("go-down") };
    // arrowRight, arrowsOpposed and batch end up here and are therefore drawn by hand in any
    // theme. A new glyph without a case does the same.
    default: return {};
    }
}

} // namespace

void paintJobListGlyph(QPainter& painter, JobListGlyph glyph, const QRectF& rect, const QColor& colour)
{
    const QStringList themeNames = jobGlyphThemeNames(glyph);
    if (!themeNames.isEmpty()) {
        // Theme icons are kept square and centred: a 24 x 14 rectangle gets a 14 x 14 icon.
        const qreal side = std::min(rect.width(), rect.height());
        // The pixmap is requested for the device's pixel density, so that it stays sharp on a
        // scaled screen. A painter without a device counts as density 1.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // A null pixmap means that the theme had none of the names, and control falls through to
        // the strokes below.
        if (const QPixmap pixmap = tintedThemePixmap(themeNames, colour, int(std::lround(side)), ratio); !pixmap.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The source rectangle is the whole pixmap in its own pixels, so its size need not
            // match the target's.
            painter.drawPixmap(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), pixmap,
                               QRectF(pixmap.rect()));
            painter.restore();
            return;
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The line is a twelfth of the width but at least 1.2: a width of 24 gives 2, and a width of
    // 14 would give 1.17 and is raised to 1.2.
    QPen pen(colour, std::max<qreal>(1.2, rect.width() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto p = [&rect](qreal x, qreal y) { return jobGlyphAt(rect, x, y); };
    auto line = [&painter, &p](qreal x1, qreal y1, qreal x2, qreal y2) { painter.drawLine(p(x1, y1), p(x2, y2)); };
    // There is no default case: a glyph added to the enum without a case here, and without a theme
    // icon, paints nothing.
    switch (glyph) {
    case JobListGlyph::chevronRight:
        line(9, 6, 15, 12);
        line(15, 12, 9, 18);
        break;
    case JobListGlyph::chevronDown:
        line(6, 9, 12, 15);
        line(12, 15, 18, 9);
        break;
    case JobListGlyph::arrowRight:
        line(4, 12, 20, 12);
        line(14, 6, 20, 12);
        line(14, 18, 20, 12);
        break;
    case JobListGlyph::arrowsOpposed:
        line(4, 8, 20, 8);
        line(16, 4, 20, 8);
        line(4, 16, 20, 16);
        line(4, 16, 8, 20);
        break;
    case JobListGlyph::arrowDown:
        line(12, 4, 12, 20);
        line(6, 14, 12, 20);
        line(18, 14, 12, 20);
        break;
    case JobListGlyph::bin:
        line(4, 6, 20, 6);
        line(9, 6, 10, 3);
        line(10, 3, 14, 3);
        line(14, 3, 15, 6);
        painter.drawPolyline(QPolygonF { p(6, 6), p(7, 21), p(17, 21), p(18, 6) });
        line(10, 10, 10, 17);
        line(14, 10, 14, 17);
        break;
    case JobListGlyph::rename:
        painter.drawPolygon(QPolygonF { p(4, 20), p(5, 15), p(16, 4), p(20, 8), p(9, 19) });
        line(14, 6, 18, 10);
        break;
    case JobListGlyph::newFolder:
        painter.drawPolygon(QPolygonF { p(3, 6), p(9, 6), p(11, 8), p(21, 8), p(21, 19), p(3, 19) });
        line(12, 10.5, 12, 16.5);
        line(9, 13.5, 15, 13.5);
        break;
    case JobListGlyph::history: {
        QPainterPath arc;
        // Angles run counterclockwise from three o'clock. The arc starts at 150 degrees and sweeps
        // 300 clockwise to 210, which leaves a gap of 60 degrees on the left. Without arcMoveTo,
        // arcTo would first draw a line from the path's origin.
        arc.arcMoveTo(QRectF(p(4, 4), p(20, 20)), 150);
        arc.arcTo(QRectF(p(4, 4), p(20, 20)), 150, -300);
        painter.drawPath(arc);
        // Two strokes form the arrow head near the arc's start; the two after them are the clock
        // hands.
        line(3, 7, 5, 11);
        line(5, 11, 9, 9);
        line(12, 8, 12, 12);
        line(12, 12, 15, 14);
        break;
    }
    case JobListGlyph::repeatEvent:
        paintAppIcon(painter, AppIcon::calendar, rect, colour);
        break;
    case JobListGlyph::clock:
        paintAppIcon(painter, AppIcon::clock, rect, colour);
        break;
    case JobListGlyph::batch:
        painter.drawRoundedRect(QRectF(p(4, 4), p(20, 9)), 1, 1);
        painter.drawRoundedRect(QRectF(p(4, 11), p(20, 16)), 1, 1);
        line(4, 20, 20, 20);
        break;
    case JobListGlyph::copy:
        painter.drawRoundedRect(QRectF(p(8, 8), p(20, 20)), 2, 2);
        // Only the part of the rear sheet that shows behind the front one is drawn, because the
        // front one has no fill to cover it.
        painter.drawPolyline(QPolygonF { p(16, 5), p(16, 4), p(4, 4), p(4, 16), p(5, 16) });
        break;
    case JobListGlyph::gear: {
        // Eight teeth around a ring.
        const QPointF centre = p(12, 12);
        // Lengths come from the width alone, so the ring stays round even in a rectangle that is
        // not square.
        const qreal unit = rect.width() / 24.0;
        // The teeth stand 45 degrees apart and run from the ring's radius of 6.5 units out to 9.5.
        // At a width of 48 a unit is 2, so they reach from 13 to 19.
        for (int tooth = 0; tooth < 8; ++tooth) {
            const qreal angle = tooth * M_PI / 4.0;
            const QPointF direction(std::cos(angle), std::sin(angle));
            painter.drawLine(centre + direction * 6.5 * unit, centre + direction * 9.5 * unit);
        }
        painter.drawEllipse(centre, 6.5 * unit, 6.5 * unit);
        painter.drawEllipse(centre, 2.5 * unit, 2.5 * unit);
        break;
    }
    case JobListGlyph::upload:
        line(12, 16, 12, 4);
        painter.drawPolyline(QPolygonF { p(7, 9), p(12, 4), p(17, 9) });
        painter.drawPolyline(QPolygonF { p(4, 16), p(4, 20), p(20, 20), p(20, 16) });
        break;
    case JobListGlyph::download:
        line(12, 4, 12, 16);
        painter.drawPolyline(QPolygonF { p(7, 11), p(12, 16), p(17, 11) });
        painter.drawPolyline(QPolygonF { p(4, 16), p(4, 20), p(20, 20), p(20, 16) });
        break;
    }
    painter.restore();
}

QIcon jobListGlyphIcon(JobListGlyph glyph, const QColor& colour, int size)
{
    // Size 20 gives 40 x 40 pixels. With the ratio set before the painter opens, the painter works
    // in logical units and the rectangle below stays 20 x 20.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it has to be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintJobListGlyph(painter, glyph, QRectF(0, 0, size, size), colour);
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace cirrodesk
