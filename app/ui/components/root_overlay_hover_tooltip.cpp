/*
 * Wraps a child widget and shows a message bubble above it after a hover delay. Entering starts a
 * timer, which creates the bubble as a child of the top-level window; leaving or destruction
 * deletes it. While the bubble exists, this widget filters the events of each container between
 * itself and the window, so that a move or resize of one places the bubble again. The _hovered
 * flag and the _bubble pointer link the timer to the enter and leave events.
 */
#include "ui/components/root_overlay_hover_tooltip.h"

#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The bubble itself: a rounded box with the message as plain text.
class TooltipBubble : public QLabel {
public:
    TooltipBubble(const QString& message, QWidget* parent)
        : QLabel(parent)
    {
        const AppTheme& t = AppTheme::current();
        setTextFormat(Qt::PlainText);
        setText(message);
        setFont(t.font(TextStyle::bodySmall));
        setContentsMargins(8, 4, 8, 4);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, t.color(ColorRole::onInverseSurface, ColorRole::surface));
        setPalette(pal);
        // Without this the bubble could take the pointer from the child and cause a leave event
        // that removes it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("rootOverlayTooltipBubble"));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel opens its own, since a widget can
            // have only one active painter at a time. The box is drawn first so that the text lies
            // on top.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::current().color(ColorRole::inverseSurface, ColorRole::onSurface));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

RootOverlayHoverTooltip::RootOverlayHoverTooltip(QWidget* child, const QString& message,
                                                 std::chrono::milliseconds delay, QWidget* parent)
    : QWidget(parent)
    , _child(child)
    , _message(message)
    , _delay(delay)
{
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (_child)
        layout->addWidget(_child);
}

// The bubble is a child of the window, not of this widget, so Qt would not delete it along with
// this one.
RootOverlayHoverTooltip::~RootOverlayHoverTooltip()
{
    removeBubble();
}

void RootOverlayHoverTooltip::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _hovered = true;
    // Each entry starts a wait of its own; the first to end while the pointer
    // is still inside shows the bubble, the others find it shown. The timer
    // belongs to this control, so it dies with it.
    QTimer::singleShot(_delay, this, [this] {
        if (_hovered && !_bubble)
            showBubble();
    });
}

void RootOverlayHoverTooltip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Timers still pending then find the flag false and show nothing.
    _hovered = false;
    removeBubble();
}

void RootOverlayHoverTooltip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only hidden here; leaving or destruction deletes it, and placeBubble may show it again.
    if (_bubble)
        _bubble->hide();
}

void RootOverlayHoverTooltip::showBubble()
{
    QWidget* root = window();
    // A widget without a parent is its own window.
    if (!root || root == this)
        return; // no overlay to draw in
    auto* bubble = new TooltipBubble(_message, root);
    _bubble = bubble;
    bubble->adjustSize();
    // Follow the child when any container between it and the window moves.
    for (QWidget* w = parentWidget(); w && w != root; w = w->parentWidget())
        w->installEventFilter(this);
    placeBubble();
    bubble->raise();
}

void RootOverlayHoverTooltip::removeBubble()
{
    if (!_bubble)
        return;
    // Read before the bubble is deleted: it marks where the walk up the parents ends, as in
    // showBubble.
    QWidget* root = _bubble->parentWidget();
    for (QWidget* w = parentWidget(); w && w != root; w = w->parentWidget())
        w->removeEventFilter(this);
    delete _bubble.data();
    _bubble = nullptr;
}

void RootOverlayHoverTooltip::placeBubble()
{
    if (!_bubble)
        return;
    QWidget* root = _bubble->parentWidget();
    if (!isVisible()) {
        _bubble->hide();
        return;
    }
    // With the top centre at (150, 60) and a bubble of 80 by 24, the bubble goes to x = 150 - 40 =
    // 110 and y = 60 - 8 - 24 = 28, which leaves a gap of 8 pixels.
    const QPoint topCentre = mapTo(root, QPoint(width() / 2, 0));
    const QSize size = _bubble->sizeHint();
    _bubble->setGeometry(topCentre.x() - size.width() / 2, topCentre.y() - 8 - size.height(), size.width(),
                         size.height());
    _bubble->show();
}

// Covers moves within the direct parent; those of the containers further up arrive through
// eventFilter.
void RootOverlayHoverTooltip::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeBubble();
}

bool RootOverlayHoverTooltip::eventFilter(QObject* watched, QEvent* event)
{
    if (_bubble && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeBubble();
    // The watched events are only observed and still reach their widgets.
    return QWidget::eventFilter(watched, event);
}

} // namespace cirrodesk
