/*
 * Adds Return and Enter to the keys that click a button, and gives subclasses a focus ring to
 * paint.
 */
#include "ui/components/card_button.h"

#include <QColor>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace cirrodesk {

CardButton::CardButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void CardButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    // Space stays with the base class, which presses on key down and clicks on release.
    QAbstractButton::keyPressEvent(event);
}

void CardButton::paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) const
{
    if (!hasFocus())
        return;
    painter.save();
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on this path, so the ring covers 1 to 3 pixels inside rect.
    painter.drawRoundedRect(rect.adjusted(2, 2, -2, -2), radius, radius);
    painter.restore();
}

} // namespace cirrodesk
