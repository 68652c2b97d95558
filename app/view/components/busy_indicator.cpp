/*
 * Draws a turning arc for work in progress and shows short-lived notices at the bottom of a
 * window. The indicator's timer advances the angle and requests a repaint, which draws the arc
 * from it. A notice is a child label that deletes itself.
 */
#include "view/components/busy_indicator.h"

#include "model/app_theme.h"

#include <QLabel>
#include <QPainter>

namespace cirrodesk {

BusyIndicator::BusyIndicator(int size, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    _timer.setInterval(40);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms make a full turn in 30 ticks, about 1.2 seconds.
        _angle = (_angle + 12) % 360;
        update();
    });
    _timer.start();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(2.0, width() / 9.0);
    p.setPen(QPen(AppTheme::current().color(ColorRole::primary), w, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // Qt counts sixteenths of a degree anticlockwise, so the negated start turns the arc
    // clockwise.
    p.drawArc(r, -_angle * 16, 270 * 16);
}

void showTransientNotice(QWidget* window, const QString& text, int milliseconds)
{
    if (!window)
        return;
    window = window->window();
    const AppTheme& t = AppTheme::current();
    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("transientNotice"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(t.font(TextStyle::bodyMedium));
    label->setContentsMargins(16, 10, 16, 10);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, t.color(ColorRole::inverseSurface, ColorRole::onSurface));
    pal.setColor(QPalette::WindowText, t.color(ColorRole::onInverseSurface, ColorRole::surface));
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->adjustSize();
    // In a 400-pixel window a 500-pixel label is cut to 368, leaving 16 at each side.
    const int w = std::min(label->width(), window->width() - 32);
    label->setGeometry((window->width() - w) / 2, window->height() - label->height() - 16, w, label->height());
    label->show();
    label->raise();
    // With the label as context, the call is dropped if the window destroys the label first.
    QTimer::singleShot(milliseconds, label, &QObject::deleteLater);
}

} // namespace cirrodesk
