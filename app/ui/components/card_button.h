#pragma once

#include <QAbstractButton>

class QColor;
class QPainter;
class QRectF;

namespace cirrodesk {

// A control drawn as a card (a tile, a row with an icon and two lines): it
// takes the keyboard focus with Tab, runs its action (clicked) on a click,
// Space, Return or Enter, and reads as a push button on the accessibility
// bus. Subclasses paint the card and call paintFocusRing.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A ring inside rect while the card has the keyboard focus.
    void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) const;
};

} // namespace cirrodesk
