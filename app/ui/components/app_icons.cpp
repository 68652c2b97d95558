#include "ui/components/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace cirrodesk {

void paintAppIcon(QPainter& p, AppIcon icon, const QRectF& r, const QColor& colour)
{
    if (icon == AppIcon::none || r.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(r.width(), r.height());
    const QRectF b(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    const qreal w = std::max<qreal>(1.2, s / 11);
    QPen pen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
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
    }
    p.restore();
}

QIcon appIcon(AppIcon icon, const QColor& colour, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        paintAppIcon(p, icon, QRectF(0, 0, size, size), colour);
    }
    return QIcon(pixmap);
}

} // namespace cirrodesk
