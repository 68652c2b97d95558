/*
 * Draws a three-quarter arc that a 40 ms timer turns by 12 degrees a tick, one turn in 30 ticks or
 * 1.2 seconds; showing the widget starts the timer and hiding it stops it.
 */
#include "ui/components/busy_indicator.h"

#include "ui/theme/app_theme.h"

#include <QPainter>

namespace cirrodesk {

BusyIndicator::BusyIndicator(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    _timer.setInterval(40);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(2.0, width() / 9.0);
    p.setPen(QPen(AppTheme::current().color(ColorRole::primary), w, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // QPainter takes angles in sixteenths of a degree, counter-clockwise, so the negated angle
    // turns the arc clockwise.
    p.drawArc(r, -_angle * 16, 270 * 16);
}

} // namespace cirrodesk
