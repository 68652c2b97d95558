/*
 * Draws a row of round step marks joined by lines, using the theme's colours at each repaint. The
 * owner passes the step through setCurrent(), which stores it within range and asks for a repaint;
 * paintEvent() then derives every colour and symbol from that one number. The row has a fixed size
 * given by sizeHint(), and painting centres it in whatever width the widget gets. The symbols are
 * drawn by small helpers that scale with the box they receive and set their own pen and brush.
 */
#include "ui/photos/icloud_wizard_step_marks.h"

#include "ui/components/app_icons.h"
#include "ui/theme/app_theme.h"

#include <QPainter>

#include <algorithm>
#include <QPainterPath>

namespace cirrodesk {

namespace {

constexpr int kStepMarkDiameter = 32;
constexpr int kStepLineLength = 36;
constexpr int kStepLineGap = 6;

// A head and shoulders.
void paintStepPerson(QPainter& painter, const QRectF& box, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal w = box.width();
    // Sizes are shares of the box width. In the 16 pixel box that paintEvent() passes, the head
    // has a radius of 3.2 and its centre lies 4.8 below the top.
    painter.drawEllipse(QPointF(box.center().x(), box.top() + w * 0.3), w * 0.2, w * 0.2);
    QPainterPath body;
    body.moveTo(box.left() + w * 0.12, box.bottom());
    body.cubicTo(box.left() + w * 0.12, box.top() + w * 0.5, box.right() - w * 0.12, box.top() + w * 0.5,
                 box.right() - w * 0.12, box.bottom());
    body.closeSubpath();
    painter.drawPath(body);
}

// A shield outline.
void paintStepShield(QPainter& painter, const QRectF& box, const QColor& colour)
{
    QPainterPath shield;
    const qreal w = box.width();
    // The outline runs from the top centre down the right side to the tip and back up the left
    // side with mirrored control points; a change to one half needs the same change in the other.
    shield.moveTo(box.center().x(), box.top());
    shield.lineTo(box.right() - w * 0.08, box.top() + w * 0.18);
    shield.cubicTo(box.right() - w * 0.08, box.top() + w * 0.65, box.center().x() + w * 0.2, box.bottom() - w * 0.1,
                   box.center().x(), box.bottom());
    shield.cubicTo(box.center().x() - w * 0.2, box.bottom() - w * 0.1, box.left() + w * 0.08, box.top() + w * 0.65,
                   box.left() + w * 0.08, box.top() + w * 0.18);
    shield.closeSubpath();
    painter.setPen(QPen(colour, 1.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shield);
}

void paintStepCheck(QPainter& painter, const QRectF& box, const QColor& colour)
{
    QPainterPath check;
    check.moveTo(box.left() + box.width() * 0.15, box.center().y());
    check.lineTo(box.left() + box.width() * 0.42, box.bottom() - box.height() * 0.2);
    check.lineTo(box.right() - box.width() * 0.1, box.top() + box.height() * 0.22);
    painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
}

} // namespace

ICloudWizardStepMarks::ICloudWizardStepMarks(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("icloudWizardStepMarks"));
    // The height stays at the hint while the width may grow.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ICloudWizardStepMarks::setCurrent(int step)
{
    // Steps outside the range are pulled to the first or last mark, so -1 becomes 0 and 7 becomes
    // 3.
    _current = std::clamp(step, 0, kSteps - 1);
    update();
}

QSize ICloudWizardStepMarks::sizeHint() const
{
    // Four marks and three joints: 4 * 32 + 3 * (36 + 2 * 6) = 272 wide, and 32 + 8 = 40 high.
    return { kSteps * kStepMarkDiameter + (kSteps - 1) * (kStepLineLength + 2 * kStepLineGap), kStepMarkDiameter + 8 };
}

void ICloudWizardStepMarks::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    const QColor active = theme.color(ColorRole::primary);
    const QColor onActive = theme.color(ColorRole::onPrimary);
    const QColor idle = theme.color(ColorRole::outlineVariant);
    const QColor onIdle = theme.color(ColorRole::onSurfaceVariant);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int total = sizeHint().width();
    // At a width of 450 the row starts at (450 - 272) / 2 = 89.
    qreal x = (width() - total) / 2.0;
    const qreal top = (height() - kStepMarkDiameter) / 2.0;
    for (int i = 0; i < kSteps; ++i) {
        const bool highlighted = i <= _current;
        const QRectF mark(x, top, kStepMarkDiameter, kStepMarkDiameter);
        // The pen is reset on each round because the symbol and the line of the round before leave
        // theirs set.
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlighted ? active : idle);
        painter.drawEllipse(mark);
        const QColor symbol = highlighted ? onActive : onIdle;
        const QRectF inner = mark.adjusted(8, 8, -8, -8);
        // This test must come first, so that a finished step shows the check in place of its own
        // symbol.
        if (i < _current) {
            paintStepCheck(painter, inner, symbol);
        } else if (i == 0) {
            paintStepPerson(painter, inner, symbol);
        } else if (i == 1) {
            paintStepShield(painter, inner, symbol);
        } else {
            paintAppIcon(painter, i == 2 ? AppIcon::gear : AppIcon::sync, inner, symbol);
        }
        x += kStepMarkDiameter;
        if (i + 1 < kSteps) {
            // A line takes the active colour once the step on its left is finished. With _current
            // at 1, the first line is active and the other two are idle.
            painter.setPen(QPen(i < _current ? active : idle, 2));
            const qreal y = top + kStepMarkDiameter / 2.0;
            painter.drawLine(QPointF(x + kStepLineGap, y), QPointF(x + kStepLineGap + kStepLineLength, y));
            x += kStepLineLength + 2 * kStepLineGap;
        }
    }
}

} // namespace cirrodesk
