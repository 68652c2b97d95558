/*
 * Draws the application's symbols and its logo in colours chosen by the caller. Symbols are
 * stroked or filled from coordinates in a unit square, so one description serves all sizes; their
 * pixmaps go through Qt's global pixmap cache. The logo comes from an SVG resource that is read
 * once, recoloured by replacing its fill attributes, and held in a single renderer that is rebuilt
 * when the colours change. The pixmap, window icon and widget forms of the logo share that
 * renderer, so they belong on the interface thread.
 */
#include "ui/components/app_icons.h"

#include "base/dprint.h"
#include "ui/theme/app_theme.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

// Outside the namespace, as Qt's resource initialiser must be: the resource is
// compiled into a static library, whose object a linker keeps only when named.
static void initialiseUiResources()
{
    Q_INIT_RESOURCE(ui_resources);
}

namespace cirrodesk {

namespace {

const QString kAppLogoPath = QStringLiteral(":/cirrodesk/logo.svg");
// The fills the resource is drawn with; painting replaces them.
constexpr char kAppLogoTileFill[] = R"(fill="#1C77C9")";
// Both fills are matched byte for byte, so the resource has to spell them exactly like this; a
// fill written in another way would keep the colour it was drawn with.
constexpr char kAppLogoCloudFill[] = R"(fill="#FFFFFF")";

// The #RRGGBB form carries no alpha, so the opacity is written as an attribute of its own.
// Qt::transparent becomes fill="#000000" with fill-opacity="0".
QByteArray svgFill(const QColor& colour)
{
    return QStringLiteral(R"(fill="%1" fill-opacity="%2")")
        .arg(colour.name(QColor::HexRgb))
        .arg(colour.alphaF())
        .toUtf8();
}

const QByteArray& appLogoSource()
{
    // The initialiser runs on the first call, and its result stays for the life of the process. A
    // failed read is therefore logged once and leaves an empty source, which makes the renderers
    // built from it invalid; it is not tried again.
    static const QByteArray source = [] {
        initialiseUiResources();
        QFile file(kAppLogoPath);
        if (!file.open(QIODevice::ReadOnly)) {
            appLogError(QStringLiteral("The logo resource %1 is missing").arg(kAppLogoPath));
            return QByteArray();
        }
        return file.readAll();
    }();
    return source;
}

// The logo in the two colours; the last one made is kept, as every place but
// the tray asks for the same colours. Interface thread only.
QSvgRenderer& appLogoRenderer(const QColor& tile, const QColor& cloud)
{
    struct Cached {
        QColor tile;
        QColor cloud;
        std::unique_ptr<QSvgRenderer> renderer;
    };
    static Cached cached;
    if (!cached.renderer || cached.tile != tile || cached.cloud != cloud) {
        // A copy, because replace changes the array in place and the shared source must keep its
        // original fills for the next pair of colours.
        QByteArray source = appLogoSource();
        source.replace(kAppLogoTileFill, svgFill(tile)).replace(kAppLogoCloudFill, svgFill(cloud));
        cached.renderer = std::make_unique<QSvgRenderer>(source);
        cached.tile = tile;
        cached.cloud = cloud;
    }
    // The reference is good until a call with other colours, which destroys this renderer and puts
    // a new one in its place. Use it at once and do not store it.
    return *cached.renderer;
}

// The largest square that fits, around the same centre: a rectangle of 40 by 20 at the origin
// gives a square of side 20 at x 10, y 0.
QRectF centredSquare(const QRectF& rect)
{
    const qreal side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

QPixmap transparentPixmap(int size, qreal devicePixelRatio)
{
    // Rounded up so that the pixels cover the whole logical size: 15 at a ratio of 1.25 is 18.75,
    // which becomes 19.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // With the ratio set, painters on this pixmap work in logical units from 0 to size, whatever
    // the number of pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, and the painting that follows does not cover all of it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

// Paints the symbol in the largest centred square of r. The cases may change pen and brush freely,
// because the painter's state is saved before the switch and restored after it. The switch has no
// default, so a new enumerator draws nothing until it gets a case.
void paintAppIcon(QPainter& p, AppIcon icon, const QRectF& r, const QColor& colour)
{
    // Leaves before the save, so that save and restore stay paired.
    if (icon == AppIcon::none || r.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(r.width(), r.height());
    const QRectF b(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    // The line grows with the icon but does not get thinner than 1.2: a side of 22 gives 2, while
    // a side of 11 would give 1 and is raised to 1.2.
    const qreal w = std::max<qreal>(1.2, s / 11);
    // The round cap also shapes drawPoint, which leaves a round dot as wide as the line. Several
    // symbols use that for their dots.
    QPen pen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Maps unit coordinates to the square: (0, 0) is its top left corner, (1, 1) its bottom right,
    // with y growing downwards.
    const auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    // The cloud outline, moved down by dy of the icon's size (up when negative).
    const auto cloud = [&](qreal dy) {
        QPainterPath c;
        c.moveTo(at(0.26, 0.76 + dy));
        // In a path, arc angles are whole degrees, counter-clockwise from three o'clock, so the
        // negative sweeps run clockwise. The left bump goes from its bottom over the left side to
        // its top, the middle one over the crown, and the right one from its top down to its
        // bottom. arcTo joins the pieces with straight lines, and closing the path draws the base.
        c.arcTo(QRectF(at(0.06, 0.42 + dy), at(0.4, 0.76 + dy)), 270, -180);
        c.arcTo(QRectF(at(0.24, 0.22 + dy), at(0.7, 0.68 + dy)), 160, -130);
        c.arcTo(QRectF(at(0.58, 0.4 + dy), at(0.94, 0.76 + dy)), 90, -180);
        c.closeSubpath();
        return c;
    };
    switch (icon) {
    case AppIcon::none:
        break;
    case AppIcon::warning: {
        QPainterPath tri;
        tri.moveTo(at(0.5, 0.1));
        tri.lineTo(at(0.95, 0.88));
        tri.lineTo(at(0.05, 0.88));
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        p.drawPoint(at(0.5, 0.74));
        break;
    }
    case AppIcon::close:
        p.drawLine(at(0.22, 0.22), at(0.78, 0.78));
        p.drawLine(at(0.78, 0.22), at(0.22, 0.78));
        break;
    case AppIcon::eye:
    case AppIcon::eyeOff: {
        QPainterPath eye;
        // A quadratic curve reaches only halfway to its control point: the upper lid peaks at
        // 0.275, not 0.05, and the lower one at 0.725. The pupil, from 0.38 to 0.62, fits between
        // them.
        eye.moveTo(at(0.06, 0.5));
        eye.quadTo(at(0.5, 0.05), at(0.94, 0.5));
        eye.quadTo(at(0.5, 0.95), at(0.06, 0.5));
        p.drawPath(eye);
        p.drawEllipse(QRectF(at(0.38, 0.38), at(0.62, 0.62)));
        if (icon == AppIcon::eyeOff)
            p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
        break;
    }
    case AppIcon::folder: {
        QPainterPath f;
        f.moveTo(at(0.06, 0.22));
        f.lineTo(at(0.4, 0.22));
        f.lineTo(at(0.48, 0.32));
        f.lineTo(at(0.94, 0.32));
        f.lineTo(at(0.94, 0.84));
        f.lineTo(at(0.06, 0.84));
        f.closeSubpath();
        // Filled without an outline, since a pen would widen the shape by half a line on each
        // side.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(f);
        break;
    }
    case AppIcon::calendar:
        p.drawRoundedRect(QRectF(at(0.12, 0.2), at(0.88, 0.88)), s * 0.06, s * 0.06);
        p.drawLine(at(0.12, 0.38), at(0.88, 0.38));
        p.drawLine(at(0.32, 0.1), at(0.32, 0.26));
        p.drawLine(at(0.68, 0.1), at(0.68, 0.26));
        break;
    case AppIcon::clock:
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        p.drawLine(at(0.5, 0.5), at(0.5, 0.26));
        p.drawLine(at(0.5, 0.5), at(0.68, 0.6));
        break;
    case AppIcon::openInNew:
        p.drawPolyline(QPolygonF({at(0.45, 0.15), at(0.15, 0.15), at(0.15, 0.85), at(0.85, 0.85), at(0.85, 0.55)}));
        p.drawLine(at(0.5, 0.5), at(0.88, 0.12));
        p.drawPolyline(QPolygonF({at(0.6, 0.12), at(0.88, 0.12), at(0.88, 0.4)}));
        break;
    case AppIcon::autoFix:
        // A diagonal stick with two plus signs near its upper end, the larger centred on (0.72,
        // 0.2) and the smaller on (0.88, 0.49).
        p.drawLine(at(0.12, 0.88), at(0.62, 0.38));
        p.drawLine(at(0.72, 0.1), at(0.72, 0.3));
        p.drawLine(at(0.62, 0.2), at(0.82, 0.2));
        p.drawLine(at(0.88, 0.42), at(0.88, 0.56));
        p.drawLine(at(0.81, 0.49), at(0.95, 0.49));
        break;
    case AppIcon::info:
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        p.drawLine(at(0.5, 0.45), at(0.5, 0.7));
        p.drawPoint(at(0.5, 0.3));
        break;
    case AppIcon::add:
        p.drawLine(at(0.5, 0.18), at(0.5, 0.82));
        p.drawLine(at(0.18, 0.5), at(0.82, 0.5));
        break;
    case AppIcon::restart: {
        // An open circle from the top, running counter-clockwise, with the
        // arrow head at its start.
        p.drawArc(QRectF(at(0.16, 0.16), at(0.84, 0.84)), 90 * 16, 290 * 16);
        // The middle point is the tip, at the top of the circle where the arc begins.
        p.drawPolyline(QPolygonF({at(0.3, 0.08), at(0.5, 0.16), at(0.34, 0.32)}));
        break;
    }
    case AppIcon::trash:
        p.drawLine(at(0.15, 0.25), at(0.85, 0.25));
        p.drawLine(at(0.4, 0.25), at(0.4, 0.12));
        p.drawLine(at(0.4, 0.12), at(0.6, 0.12));
        p.drawLine(at(0.6, 0.12), at(0.6, 0.25));
        p.drawLine(at(0.25, 0.25), at(0.3, 0.88));
        p.drawLine(at(0.3, 0.88), at(0.7, 0.88));
        p.drawLine(at(0.7, 0.88), at(0.75, 0.25));
        p.drawLine(at(0.43, 0.4), at(0.43, 0.75));
        p.drawLine(at(0.57, 0.4), at(0.57, 0.75));
        break;
    case AppIcon::fullscreen:
        // Each corner sends out two arms towards the middle: from 0.15 they reach 0.4, from 0.85
        // they reach 0.6. The first entry names std::pair because the list's element type is
        // deduced from it; the bare braces after it depend on that.
        for (const auto& corner : { std::pair { 0.15, 0.15 }, { 0.85, 0.15 }, { 0.15, 0.85 }, { 0.85, 0.85 } }) {
            const double dx = corner.first < 0.5 ? 0.25 : -0.25;
            const double dy = corner.second < 0.5 ? 0.25 : -0.25;
            p.drawLine(at(corner.first, corner.second), at(corner.first + dx, corner.second));
            p.drawLine(at(corner.first, corner.second), at(corner.first, corner.second + dy));
        }
        break;
    case AppIcon::fullscreenExit:
        // The same corners turned inside out: they sit near the middle and their arms point
        // outwards, from 0.4 to 0.15 and from 0.6 to 0.85.
        for (const auto& corner : { std::pair { 0.4, 0.4 }, { 0.6, 0.4 }, { 0.4, 0.6 }, { 0.6, 0.6 } }) {
            const double dx = corner.first < 0.5 ? -0.25 : 0.25;
            const double dy = corner.second < 0.5 ? -0.25 : 0.25;
            p.drawLine(at(corner.first, corner.second), at(corner.first + dx, corner.second));
            p.drawLine(at(corner.first, corner.second), at(corner.first, corner.second + dy));
        }
        break;
    case AppIcon::addCircle:
    case AppIcon::removeCircle:
    case AppIcon::cancelCircle:
    case AppIcon::errorCircle:
        // The four symbols share the ring and differ in what is inside. The plus is the minus with
        // a vertical stroke added.
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        if (icon == AppIcon::cancelCircle) {
            p.drawLine(at(0.35, 0.35), at(0.65, 0.65));
            p.drawLine(at(0.65, 0.35), at(0.35, 0.65));
        } else if (icon == AppIcon::errorCircle) {
            p.drawLine(at(0.5, 0.3), at(0.5, 0.55));
            p.drawPoint(at(0.5, 0.7));
        } else {
            p.drawLine(at(0.3, 0.5), at(0.7, 0.5));
            if (icon == AppIcon::addCircle)
                p.drawLine(at(0.5, 0.3), at(0.5, 0.7));
        }
        break;
    case AppIcon::transfer:
        p.drawLine(at(0.15, 0.35), at(0.85, 0.35));
        p.drawLine(at(0.85, 0.35), at(0.65, 0.18));
        p.drawLine(at(0.85, 0.65), at(0.15, 0.65));
        p.drawLine(at(0.15, 0.65), at(0.35, 0.82));
        break;
    case AppIcon::terminal:
        p.drawRoundedRect(QRectF(at(0.1, 0.18), at(0.9, 0.82)), r.width() * 0.08, r.width() * 0.08);
        p.drawLine(at(0.25, 0.38), at(0.4, 0.5));
        p.drawLine(at(0.4, 0.5), at(0.25, 0.62));
        p.drawLine(at(0.48, 0.64), at(0.7, 0.64));
        break;
    case AppIcon::logList:
        for (const double y : { 0.25, 0.5, 0.75 }) {
            p.drawPoint(at(0.18, y));
            p.drawLine(at(0.32, y), at(0.85, y));
        }
        break;
    case AppIcon::features: {
        QPolygonF star;
        // Ten points, 36 degrees apart, alternate between the outer radius 0.4 and the inner 0.17.
        // The start at minus 90 degrees points up because y grows downwards, so the first point is
        // (0.5, 0.13). The centre is at 0.53 because the top tip reaches further than the lower
        // ones, which end near 0.85; this keeps the star about in the middle.
        for (int i = 0; i < 10; ++i) {
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const double radius = i % 2 == 0 ? 0.4 : 0.17;
            star << at(0.5 + radius * std::cos(angle), 0.53 + radius * std::sin(angle));
        }
        p.drawPolygon(star);
        break;
    }
    case AppIcon::sync:
        // drawArc counts in sixteenths of a degree, unlike the path arcs. The two arcs cover 30 to
        // 180 and 210 to 360 degrees, leaving gaps of 30 degrees, and each arrow head sits where
        // its arc begins.
        p.drawArc(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 30 * 16, 150 * 16);
        p.drawArc(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({ at(0.62, 0.2), at(0.8, 0.32), at(0.86, 0.12) }));
        p.drawPolyline(QPolygonF({ at(0.38, 0.8), at(0.2, 0.68), at(0.14, 0.88) }));
        break;
    case AppIcon::copySheets:
        p.drawRoundedRect(QRectF(at(0.3, 0.28), at(0.86, 0.92)), s * 0.05, s * 0.05);
        // Just the left and top edges of the rear sheet, as the front one would hide the rest.
        // Nothing is filled, so a full outline would show through.
        p.drawPolyline(QPolygonF({ at(0.16, 0.74), at(0.16, 0.1), at(0.66, 0.1) }));
        break;
    case AppIcon::briefcase:
        p.drawRoundedRect(QRectF(at(0.1, 0.3), at(0.9, 0.85)), s * 0.06, s * 0.06);
        p.drawPolyline(QPolygonF({ at(0.36, 0.3), at(0.36, 0.16), at(0.64, 0.16), at(0.64, 0.3) }));
        p.drawLine(at(0.1, 0.52), at(0.9, 0.52));
        break;
    case AppIcon::window:
        p.drawRoundedRect(QRectF(at(0.1, 0.16), at(0.9, 0.84)), s * 0.06, s * 0.06);
        p.drawLine(at(0.1, 0.34), at(0.9, 0.34));
        p.drawPoint(at(0.2, 0.25));
        p.drawPoint(at(0.3, 0.25));
        break;
    case AppIcon::cloud:
        p.drawPath(cloud(0));
        break;
    case AppIcon::smartphone:
        p.drawRoundedRect(QRectF(at(0.28, 0.08), at(0.72, 0.92)), s * 0.08, s * 0.08);
        p.drawLine(at(0.44, 0.8), at(0.56, 0.8));
        break;
    case AppIcon::driveAdd:
        p.drawRoundedRect(QRectF(at(0.08, 0.44), at(0.72, 0.84)), s * 0.06, s * 0.06);
        p.drawPoint(at(0.58, 0.64));
        p.drawLine(at(0.8, 0.1), at(0.8, 0.38));
        p.drawLine(at(0.66, 0.24), at(0.94, 0.24));
        break;
    case AppIcon::hub:
        p.drawEllipse(QRectF(at(0.4, 0.4), at(0.6, 0.6)));
        for (const auto& node : { std::pair { 0.16, 0.16 }, { 0.84, 0.16 }, { 0.16, 0.84 }, { 0.84, 0.84 } }) {
            p.drawEllipse(QRectF(at(node.first - 0.08, node.second - 0.08), at(node.first + 0.08, node.second + 0.08)));
            // The offsets point from the node towards the centre. For the node at 0.16 the spoke
            // runs from 0.24 to 0.404 on both axes, which starts just outside the node's circle
            // and stops just short of the central one.
            const double dx = node.first < 0.5 ? 0.08 : -0.08;
            const double dy = node.second < 0.5 ? 0.08 : -0.08;
            p.drawLine(at(node.first + dx, node.second + dy), at(0.5 - dx * 1.2, 0.5 - dy * 1.2));
        }
        break;
    case AppIcon::gear:
        p.drawEllipse(QRectF(at(0.36, 0.36), at(0.64, 0.64)));
        p.drawEllipse(QRectF(at(0.2, 0.2), at(0.8, 0.8)));
        // Eight teeth, 45 degrees apart, start on the outer ring, whose radius is 0.3, and reach
        // out to 0.42.
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4;
            p.drawLine(at(0.5 + 0.3 * std::cos(angle), 0.5 + 0.3 * std::sin(angle)),
                       at(0.5 + 0.42 * std::cos(angle), 0.5 + 0.42 * std::sin(angle)));
        }
        break;
    case AppIcon::splitSquare:
        p.drawRoundedRect(QRectF(at(0.12, 0.12), at(0.88, 0.88)), s * 0.06, s * 0.06);
        p.drawLine(at(0.4, 0.12), at(0.4, 0.88));
        break;
    case AppIcon::onePane:
        p.drawRoundedRect(QRectF(at(0.12, 0.16), at(0.88, 0.84)), s * 0.06, s * 0.06);
        break;
    case AppIcon::twoPanes:
        p.drawRoundedRect(QRectF(at(0.06, 0.16), at(0.46, 0.84)), s * 0.06, s * 0.06);
        p.drawRoundedRect(QRectF(at(0.54, 0.16), at(0.94, 0.84)), s * 0.06, s * 0.06);
        break;
    case AppIcon::browserUpdate:
        p.drawRoundedRect(QRectF(at(0.08, 0.12), at(0.92, 0.88)), s * 0.06, s * 0.06);
        p.drawLine(at(0.08, 0.3), at(0.92, 0.3));
        // The arc runs from 60 to 330 degrees, leaving a quarter open on the right, with the arrow
        // head at its start.
        p.drawArc(QRectF(at(0.34, 0.42), at(0.66, 0.76)), 60 * 16, 270 * 16);
        p.drawPolyline(QPolygonF({ at(0.56, 0.38), at(0.6, 0.46), at(0.68, 0.42) }));
        break;
    case AppIcon::speechBubble: {
        // This path hides the outer b within the case. The at helper still uses the square, as it
        // captured that one.
        QPainterPath b;
        b.addRoundedRect(QRectF(at(0.1, 0.14), at(0.9, 0.7)), s * 0.1, s * 0.1);
        p.drawPath(b);
        // The tail is left open at the top; its two ends lie on the bubble's lower edge at 0.7.
        p.drawPolyline(QPolygonF({ at(0.3, 0.7), at(0.26, 0.9), at(0.48, 0.7) }));
        break;
    }
    case AppIcon::book:
        // The right page mirrors the left one about x = 0.5 (0.3 and 0.7, 0.08 and 0.92), so a
        // change to one needs the same change in the other.
        p.drawPolyline(QPolygonF({ at(0.5, 0.24), at(0.3, 0.16), at(0.08, 0.18), at(0.08, 0.8), at(0.3, 0.78), at(0.5, 0.86) }));
        p.drawPolyline(QPolygonF({ at(0.5, 0.24), at(0.7, 0.16), at(0.92, 0.18), at(0.92, 0.8), at(0.7, 0.78), at(0.5, 0.86) }));
        p.drawLine(at(0.5, 0.24), at(0.5, 0.86));
        break;
    case AppIcon::chevronUp:
        p.drawPolyline(QPolygonF({ at(0.22, 0.64), at(0.5, 0.36), at(0.78, 0.64) }));
        break;
    case AppIcon::pushPin:
        // Turned a quarter turn: the needle points left.
        p.drawLine(at(0.1, 0.5), at(0.42, 0.5));
        p.drawLine(at(0.42, 0.22), at(0.42, 0.78));
        p.drawRoundedRect(QRectF(at(0.42, 0.34), at(0.78, 0.66)), s * 0.04, s * 0.04);
        p.drawLine(at(0.78, 0.26), at(0.78, 0.74));
        break;
    case AppIcon::page:
        p.drawPolyline(QPolygonF({ at(0.58, 0.08), at(0.2, 0.08), at(0.2, 0.92), at(0.8, 0.92), at(0.8, 0.3), at(0.58, 0.08) }));
        p.drawPolyline(QPolygonF({ at(0.58, 0.08), at(0.58, 0.3), at(0.8, 0.3) }));
        break;
    case AppIcon::batch:
        // The top sheet is a full rhombus. Of the two below, just the front edges are drawn, each
        // 0.18 lower than the one before: 0.52, 0.7 and 0.88 at the middle.
        p.drawPolygon(QPolygonF({ at(0.5, 0.12), at(0.9, 0.32), at(0.5, 0.52), at(0.1, 0.32) }));
        p.drawPolyline(QPolygonF({ at(0.1, 0.5), at(0.5, 0.7), at(0.9, 0.5) }));
        p.drawPolyline(QPolygonF({ at(0.1, 0.68), at(0.5, 0.88), at(0.9, 0.68) }));
        break;
    case AppIcon::arrowDropDown: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({ at(0.28, 0.4), at(0.72, 0.4), at(0.5, 0.64) }));
        break;
    }
    case AppIcon::search:
        // The lens has its centre at 0.39 and a radius of 0.25, so its edge crosses the diagonal
        // near 0.57, where the handle takes over.
        p.drawEllipse(QRectF(at(0.14, 0.14), at(0.64, 0.64)));
        p.drawLine(at(0.58, 0.58), at(0.86, 0.86));
        break;
    case AppIcon::checkCircle: {
        QPainterPath disc;
        disc.addEllipse(QRectF(at(0.06, 0.06), at(0.94, 0.94)));
        QPainterPath tick;
        tick.moveTo(at(0.28, 0.52));
        tick.lineTo(at(0.44, 0.67));
        tick.lineTo(at(0.73, 0.36));
        // The stroker turns the tick's line into an area, which is then cut out of the disc. The
        // background shows through the tick, so no second colour is needed.
        QPainterPathStroker stroker;
        stroker.setWidth(w * 1.4);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(disc.subtracted(stroker.createStroke(tick)));
        break;
    }
    case AppIcon::circleOutline:
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
        break;
    case AppIcon::playCircle:
        p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        // The brush is set after the ring has been drawn, so the ring stays hollow and the
        // triangle is filled.
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({ at(0.42, 0.33), at(0.68, 0.5), at(0.42, 0.67) }));
        break;
    case AppIcon::play:
        // The pen stays on as well, and its round joins soften the corners of the filled triangle.
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({ at(0.3, 0.18), at(0.82, 0.5), at(0.3, 0.82) }));
        break;
    case AppIcon::skipNext:
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({ at(0.2, 0.22), at(0.62, 0.5), at(0.2, 0.78) }));
        p.drawLine(at(0.76, 0.22), at(0.76, 0.78));
        break;
    case AppIcon::hourglass:
        p.drawLine(at(0.22, 0.1), at(0.78, 0.1));
        p.drawLine(at(0.22, 0.9), at(0.78, 0.9));
        // The two triangles meet at the centre point, which forms the neck.
        p.drawPolygon(QPolygonF({ at(0.28, 0.1), at(0.72, 0.1), at(0.5, 0.5) }));
        p.drawPolygon(QPolygonF({ at(0.5, 0.5), at(0.72, 0.9), at(0.28, 0.9) }));
        break;
    case AppIcon::flask:
        p.drawPolyline(QPolygonF({ at(0.4, 0.1), at(0.4, 0.4), at(0.14, 0.84), at(0.2, 0.9), at(0.8, 0.9),
                                   at(0.86, 0.84), at(0.6, 0.4), at(0.6, 0.1) }));
        p.drawLine(at(0.32, 0.1), at(0.68, 0.1));
        p.drawLine(at(0.27, 0.64), at(0.73, 0.64));
        break;
    case AppIcon::save:
        p.drawPolygon(QPolygonF({ at(0.12, 0.12), at(0.72, 0.12), at(0.88, 0.28), at(0.88, 0.88), at(0.12, 0.88) }));
        p.drawRect(QRectF(at(0.3, 0.12), at(0.64, 0.34)));
        p.drawEllipse(QRectF(at(0.38, 0.52), at(0.62, 0.76)));
        break;
    case AppIcon::dataUsage: {
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
        QPainterPath share;
        share.moveTo(at(0.5, 0.5));
        // A sweep of 120 degrees clockwise from the top, a third of the disc. The path starts at
        // the centre, so arcTo adds the first straight edge and closing the path adds the second.
        share.arcTo(QRectF(at(0.12, 0.12), at(0.88, 0.88)), 90, -120);
        share.closeSubpath();
        p.setBrush(colour);
        p.drawPath(share);
        break;
    }
    case AppIcon::folderDelete:
        p.drawPolygon(QPolygonF({ at(0.06, 0.22), at(0.4, 0.22), at(0.48, 0.32), at(0.94, 0.32), at(0.94, 0.84),
                                  at(0.06, 0.84) }));
        p.drawLine(at(0.4, 0.46), at(0.6, 0.7));
        p.drawLine(at(0.6, 0.46), at(0.4, 0.7));
        break;
    case AppIcon::checklist:
        for (const double y : { 0.3, 0.7 }) {
            // The tick is placed relative to the row's y, so it moves with its line when the rows
            // are changed.
            p.drawPolyline(QPolygonF({ at(0.1, y), at(0.18, y + 0.08), at(0.32, y - 0.08) }));
            p.drawLine(at(0.44, y), at(0.9, y));
        }
        break;
    case AppIcon::history:
        // Runs clockwise from 200 degrees through 310, which leaves 50 degrees open at the lower
        // left. The arrow head's middle point lies where the arc starts.
        p.drawArc(QRectF(at(0.14, 0.14), at(0.86, 0.86)), 200 * 16, -310 * 16);
        p.drawPolyline(QPolygonF({ at(0.04, 0.46), at(0.16, 0.6), at(0.3, 0.48) }));
        p.drawPolyline(QPolygonF({ at(0.5, 0.3), at(0.5, 0.52), at(0.66, 0.62) }));
        break;
    case AppIcon::helpCircle:
        p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        // The hook of the question mark: it starts on the left, passes over the top and ends just
        // below the right side, close to the short stem under it.
        p.drawArc(QRectF(at(0.36, 0.24), at(0.64, 0.5)), 160 * 16, -230 * 16);
        p.drawLine(at(0.5, 0.5), at(0.5, 0.58));
        p.drawPoint(at(0.5, 0.73));
        break;
    case AppIcon::link:
        // Two rounded links, crossed by the bar that joins them.
        p.save();
        // From here to the restore the origin is the icon's centre, so lengths are multiplied by s
        // directly and at must not be used. The links cover -0.46 to 0.04 and -0.04 to 0.46 along
        // the turned axis, overlapping by 0.08. The inner save keeps the turn from affecting
        // anything drawn later.
        p.translate(at(0.5, 0.5));
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-0.46 * s, -0.16 * s, 0.5 * s, 0.32 * s), 0.16 * s, 0.16 * s);
        p.drawRoundedRect(QRectF(-0.04 * s, -0.16 * s, 0.5 * s, 0.32 * s), 0.16 * s, 0.16 * s);
        p.restore();
        break;
    case AppIcon::send: {
        QPainterPath plane;
        plane.moveTo(at(0.08, 0.14));
        plane.lineTo(at(0.92, 0.5));
        plane.lineTo(at(0.08, 0.86));
        plane.lineTo(at(0.2, 0.5));
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(at(0.2, 0.5), at(0.56, 0.5));
        break;
    }
    case AppIcon::photoLibrary: {
        p.drawRoundedRect(QRectF(at(0.1, 0.18), at(0.9, 0.82)), s * 0.08, s * 0.08);
        p.drawPolyline(QPolygonF({ at(0.18, 0.72), at(0.42, 0.46), at(0.58, 0.62), at(0.68, 0.52), at(0.82, 0.68) }));
        p.drawEllipse(QRectF(at(0.62, 0.28), at(0.74, 0.4)));
        break;
    }
    case AppIcon::people: {
        p.drawEllipse(QRectF(at(0.2, 0.18), at(0.44, 0.42)));
        // The box reaches below the square, but half a turn draws just its upper half, which ends
        // at 0.78. The second figure's arc stops at 150 degrees, short of a full half, where it
        // comes up to the first figure.
        p.drawArc(QRectF(at(0.08, 0.5), at(0.56, 1.06)), 0, 180 * 16);
        p.drawEllipse(QRectF(at(0.58, 0.24), at(0.78, 0.44)));
        p.drawArc(QRectF(at(0.5, 0.54), at(0.92, 1.02)), 0, 150 * 16);
        break;
    }
    case AppIcon::cloudDownload:
        // Raised by 0.04, which puts the cloud's base at 0.72 and leaves room for the arrow down
        // to 0.92.
        p.drawPath(cloud(-0.04));
        p.drawLine(at(0.5, 0.44), at(0.5, 0.92));
        p.drawPolyline(QPolygonF({ at(0.38, 0.8), at(0.5, 0.92), at(0.62, 0.8) }));
        break;
    }
    p.restore();
}

// The key holds all that affects the drawing: symbol, colour with alpha, and size. Anything new
// that changes the look has to join it, or an older picture would be returned.
QIcon appIcon(AppIcon icon, const QColor& colour, int size)
{
    // Views ask for the same few symbols again and again (a list of
    // operations for every step shown): each is drawn once.
    const QString key = QStringLiteral("cirrodesk-app-icon-%1-%2-%3")
                            .arg(int(icon))
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(size);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return QIcon(pixmap);
    // Drawn at twice the size with a ratio of 2, so that it stays sharp on dense screens: size 16
    // gives 32 by 32 pixels, still painted in coordinates from 0 to 16.
    pixmap = QPixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is shared with the cache and the icon; a
        // pixmap should not be copied while it is being painted on.
        QPainter p(&pixmap);
        paintAppIcon(p, icon, QRectF(0, 0, size, size), colour);
    }
    // The cache may drop entries at any time, so the icon is made from the local pixmap and a lost
    // entry just means drawing again.
    QPixmapCache::insert(key, pixmap);
    return QIcon(pixmap);
}

// The label must not be null. Its size is fixed to the icon's, so a layout cannot stretch it.
void setAppIconPixmap(QLabel* label, AppIcon icon, const QColor& colour, int size)
{
    label->setPixmap(appIcon(icon, colour, size).pixmap(size, size));
    label->setFixedSize(size, size);
}


bool appLogoAvailable()
{
    // The colours do not matter for the answer, but the call shares the single cached renderer:
    // asking with this pair replaces one made for other colours, and the next painting builds it
    // again.
    return appLogoRenderer(Qt::black, Qt::white).isValid();
}

void paintAppLogo(QPainter& painter, const QRectF& rect, const QColor& tile, const QColor& cloud)
{
    QSvgRenderer& renderer = appLogoRenderer(tile, cloud);
    // With no readable resource nothing is painted, and the caller gets no error.
    if (!renderer.isValid() || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The square keeps the logo's shape: in a wide or tall rectangle it is centred rather than
    // stretched.
    renderer.render(&painter, centredSquare(rect));
    painter.restore();
}

QIcon appWindowIcon(const AppTheme& theme)
{
    QIcon icon;
    // Each size is rendered from the vector source, so small icons are not scaled down from a
    // large picture. The colours are taken now; after a theme change the icon has to be made
    // again.
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(appLogoPixmap(size, theme.color(ColorRole::primary), theme.color(ColorRole::onPrimary)));
    return icon;
}

QPixmap appLogoPixmap(int size, const QColor& tile, const QColor& cloud, qreal devicePixelRatio)
{
    QPixmap pixmap = transparentPixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    paintAppLogo(painter, QRectF(0, 0, size, size), tile, cloud);
    return pixmap;
}

// Renders just the element with the id "cloud", without the tile. When the resource is unusable or
// has no such element, the result is a fully transparent pixmap of the requested size, not a null
// one.
QPixmap appLogoCloudPixmap(int size, const QColor& colour, qreal devicePixelRatio)
{
    QPixmap pixmap = transparentPixmap(size, devicePixelRatio);
    QSvgRenderer& renderer = appLogoRenderer(Qt::transparent, colour);
    const QRectF cloud = renderer.boundsOnElement(QStringLiteral("cloud"));
    if (!renderer.isValid() || cloud.isEmpty())
        return pixmap;
    // The cloud's own proportions, as wide as most of the square.
    const qreal width = size * 0.875;
    // Rendering an element fills the target rectangle, so the height must follow the element's
    // proportions. With size 16 the width is 14; bounds of 40 by 20 would give a height of 7,
    // placed at x 1 and y 4.5.
    const qreal height = width * cloud.height() / cloud.width();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QStringLiteral("cloud"), QRectF((size - width) / 2, (size - height) / 2, width, height));
    return pixmap;
}

AppLogoView::AppLogoView(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    // Repaints on a theme change. update has several overloads, and qOverload picks the one
    // without arguments; naming this as the receiver ends the connection when the view is
    // destroyed.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void AppLogoView::paintEvent(QPaintEvent*)
{
    // The theme is read at each painting and not stored, so the update asked for by the notifier
    // is enough to show the new colours.
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    paintAppLogo(painter, QRectF(rect()), theme.color(ColorRole::primary), theme.color(ColorRole::onPrimary));
}

} // namespace cirrodesk
