/*
 * Paints three kinds of clickable tab by hand and reports clicks through callbacks handed over at
 * construction. Each class wires the clicked signal of its ThemedButton base to its stored
 * callback, then works out colours from the current theme on each paint, so no colour is cached.
 * For the closable and underlined tabs a negative width means hidden: the constructor fixes the
 * size at 0 by 0 and leaves before connecting, and the hint and paint methods repeat that test.
 * Geometry helpers such as closeButtonRect() and showsLabel() are shared by painting and event
 * handling, so what is drawn and what reacts stay in step.
 */
#include "ui/components/custom_tab_item.h"

#include "ui/theme/app_theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace cirrodesk {

namespace {

// A rectangle with the given corners rounded.
QPainterPath roundedPath(const QRectF& r, qreal topLeft, qreal topRight, qreal bottomRight, qreal bottomLeft)
{
    // Walks clockwise from the end of the top-left curve. Each curve uses the true corner as its
    // control point, so a radius of 0 collapses the curve onto that corner and leaves it square.
    QPainterPath path;
    path.moveTo(r.left() + topLeft, r.top());
    path.lineTo(r.right() - topRight, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + topRight);
    path.lineTo(r.right(), r.bottom() - bottomRight);
    path.quadTo(r.right(), r.bottom(), r.right() - bottomRight, r.bottom());
    path.lineTo(r.left() + bottomLeft, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bottomLeft);
    path.lineTo(r.left(), r.top() + topLeft);
    path.quadTo(r.left(), r.top(), r.left() + topLeft, r.top());
    path.closeSubpath();
    return path;
}

} // namespace

// ---- CustomMenuItem ------------------------------------------------------

CustomMenuItem::CustomMenuItem(const QString& label, bool selected, Action onTap, int width, QWidget* parent)
    : ThemedButton(parent)
    , _selected(selected)
    , _onTap(std::move(onTap))
{
    setLabel(label);
    // A negative width is clamped to 0 here, as this class has no separate hidden state.
    setFixedWidth(std::max(0, width));
    setMinimumHeight(36);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap)
            _onTap();
    });
}

int CustomMenuItem::widthForLabel(const QString& label)
{
    // Measured in bold, the weight paintEvent() uses for the selected item, so selecting an item
    // does not call for a new width. A label 60 pixels wide gives 110, of which paintEvent() keeps
    // 5 clear on the left.
    return QFontMetrics(AppTheme::current().font(14, QFont::Bold)).horizontalAdvance(label) + 50;
}

void CustomMenuItem::setSelected(bool selected)
{
    _selected = selected;
    // The owner rebuilt the item: the highlight waits for the pointer to
    // leave and enter again.
    setHovered(false);
}

QColor CustomMenuItem::labelColour() const
{
    const AppTheme& t = AppTheme::current();
    return _selected ? t.color(ColorRole::onSurface) : t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
}

QColor CustomMenuItem::fillColour() const
{
    const AppTheme& t = AppTheme::current();
    if (!isHovered())
        return Qt::transparent;
    return t.isDark() ? t.color(ColorRole::surfaceContainerHigh) : t.color(ColorRole::surfaceContainer);
}

void CustomMenuItem::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.fillRect(rect(), fillColour());
    // Painted after the fill so that the 2-pixel bar lies on top of it, along the bottom edge.
    if (_selected)
        p.fillRect(QRect(0, height() - 2, width(), 2),
                   t.isDark() ? t.color(ColorRole::primary) : t.color(ColorRole::onSurface));
    p.setPen(labelColour());
    p.setFont(t.font(14, _selected ? QFont::Bold : QFont::Medium));
    // The text is centred in what remains after the left inset, so it sits slightly right of the
    // item's middle. The same width limits the elision, which makes a long label end in an
    // ellipsis instead of being cut off on both sides.
    const QRect textRect = rect().adjusted(5, 0, 0, 0);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(label(), Qt::ElideRight, textRect.width()));
}

// ---- CustomTabItem -------------------------------------------------------

CustomTabItem::CustomTabItem(Options options, QWidget* parent)
    : ThemedButton(parent)
    , _o(std::move(options))
{
    setLabel(_o.label);
    // Returning before the connect means a hidden tab does not run onTap even if click() is called
    // on it. A width of 0 is not hidden in this sense and takes the normal path.
    if (_o.width < 0) {
        setFixedSize(0, 0);
        return;
    }
    setFixedWidth(_o.width);
    setFixedHeight(32);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_o.onTap)
            _o.onTap();
    });
}

TabShape CustomTabItem::shapeFor(int index, int selectedIndex)
{
    TabShape s;
    // With tab 2 selected, tab 3 curves at its bottom left and tab 1 at its bottom right.
    // Separators appear on tab 1 and from tab 4 on: tab 0 has no left neighbour, and the edges on
    // both sides of the selected tab are already marked by the change of fill.
    s.roundBottomLeft = index == selectedIndex + 1;
    s.roundBottomRight = selectedIndex == index + 1;
    s.separator = index != 0 && index != selectedIndex && index != selectedIndex + 1;
    return s;
}

QColor CustomTabItem::fillColour() const
{
    const AppTheme& t = AppTheme::current();
    if (t.isDark())
        return _o.selected ? t.color(ColorRole::surfaceContainerHighest) : t.color(ColorRole::surfaceContainer);
    return _o.selected ? t.color(ColorRole::primary) : t.color(ColorRole::secondary);
}

QColor CustomTabItem::captionColour() const
{
    const AppTheme& t = AppTheme::current();
    if (t.isDark())
        return _o.selected ? t.color(ColorRole::onSurface) : t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
    return _o.selected ? t.color(ColorRole::onPrimary) : t.color(ColorRole::onSecondary);
}

QRect CustomTabItem::closeButtonRect() const
{
    if (!_o.closable || _o.width < 0)
        return {};
    // A 12-pixel square, 10 pixels from the right edge and centred vertically. In a tab of 160 by
    // 32 it starts at x 138, y 10.
    return QRect(width() - 10 - 12, (height() - 12) / 2, 12, 12);
}

void CustomTabItem::setIconAngle(qreal degrees)
{
    // qFuzzyCompare compares relative to the size of its arguments and is of no use near 0, which
    // is the upright angle, so both sides are shifted by 1. An unchanged angle skips the repaint.
    if (qFuzzyCompare(degrees + 1, _iconAngle + 1))
        return;
    _iconAngle = degrees;
    update();
}

QSize CustomTabItem::sizeHint() const
{
    if (_o.width < 0)
        return {0, 0};
    return {_o.width, 32};
}

void CustomTabItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A left release on the close button must not reach the base class, which would emit clicked
    // and run onTap as well. Since the base handler is skipped, the pressed state has to be
    // cleared here. For a tab that is not closable the rectangle is empty and contains no point,
    // so the release is handled as an ordinary click.
    if (event->button() == Qt::LeftButton && closeButtonRect().contains(event->position().toPoint())) {
        setDown(false);
        event->accept();
        if (_o.onClose)
            _o.onClose();
        return;
    }
    ThemedButton::mouseReleaseEvent(event);
}

void CustomTabItem::paintEvent(QPaintEvent*)
{
    if (_o.width < 0)
        return;
    const AppTheme& t = AppTheme::current();
    const TabShape s = shape();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QColor selectedFill =
        t.isDark() ? t.color(ColorRole::surfaceContainerHighest) : t.color(ColorRole::primary);
    // 1. The backing box in the selected fill, so the neighbours' curved
    //    corners show the selected tab behind them.
    p.setPen(Qt::NoPen);
    p.setBrush(selectedFill);
    p.drawPath(roundedPath(r, 8, 8, 0, 0));
    // 2. The face.
    p.setBrush(fillColour());
    // Where a bottom corner is curved by 11 pixels, the face leaves a gap through which the
    // backing box shows. With both radii 0 the face covers the backing completely.
    p.drawPath(roundedPath(r, 8, 8, s.roundBottomRight ? 11 : 0, s.roundBottomLeft ? 11 : 0));
    // QRectF::bottom() is top plus height, unlike QRect::bottom(), which is one less. At height 32
    // the strip therefore covers 30 to 32.
    if (t.isDark() && _o.selected)
        p.fillRect(QRectF(0, r.bottom() - 2, r.width(), 2), t.color(ColorRole::primary));
    // Content.
    const QColor caption = captionColour();
    int x = 10;
    if (!_o.icon.isNull()) {
        const QRect iconRect(x, (height() - 16) / 2, 16, 16);
        if (_iconAngle == 0) {
            _o.icon.paint(&p, iconRect);
        } else {
            p.save();
            // Moves the origin to the icon's centre, turns, and moves back, so the icon spins in
            // place. The centre is taken from a QRectF because QRect::center() rounds to whole
            // pixels and would make the icon wobble. The save and restore keep the rotation away
            // from the caption.
            p.translate(QRectF(iconRect).center());
            p.rotate(_iconAngle);
            p.translate(-QRectF(iconRect).center());
            _o.icon.paint(&p, iconRect);
            p.restore();
        }
        x += 16 + 3;
    }
    const QRect close = closeButtonRect();
    // The caption ends 4 pixels before the close button, or 10 before the edge without one. At
    // width 160 with an icon and a close button it runs from 29 to 134, which leaves 105 pixels.
    const int right = close.isNull() ? width() - 10 : close.left() - 4;
    p.setPen(caption);
    p.setFont(t.font(12));
    const QRect textRect(x, 0, std::max(0, right - x), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(label(), Qt::ElideRight, textRect.width()));
    if (!close.isNull())
        paintAppIcon(p, AppIcon::close, close, caption);
    // 3. The separator.
    if (s.separator) {
        // Drawn last, over both boxes, and without antialiasing so that the single-pixel line
        // keeps hard edges.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(0, 0, 1, height()), t.color(ColorRole::outlineVariant, ColorRole::onBackground));
    }
}

// ---- UnderlineTabItem ----------------------------------------------------

UnderlineTabItem::UnderlineTabItem(Options options, QWidget* parent)
    : ThemedButton(parent)
    , _o(std::move(options))
{
    setLabel(_o.label);
    // The width has three cases: absent leaves the size to the layout and sizeHint(), negative
    // hides the tab, and anything else is fixed.
    if (_o.width && *_o.width < 0) {
        setFixedSize(0, 0);
        return;
    }
    if (_o.width)
        setFixedWidth(*_o.width);
    if (_o.height)
        setFixedHeight(*_o.height);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_o.onTap)
            _o.onTap();
    });
}

QColor UnderlineTabItem::fillColour() const
{
    const AppTheme& t = AppTheme::current();
    if (_o.selected)
        return t.color(ColorRole::surfaceContainerHighest);
    return t.isDark() ? t.color(ColorRole::surfaceContainerHigh) : t.color(ColorRole::surfaceContainerLow);
}

QColor UnderlineTabItem::underlineColour() const
{
    return _o.selected ? AppTheme::current().color(ColorRole::primary) : QColor(Qt::transparent);
}

QColor UnderlineTabItem::captionColour() const
{
    const AppTheme& t = AppTheme::current();
    return _o.selected ? t.color(ColorRole::onSurface) : t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
}

QSize UnderlineTabItem::sizeHint() const
{
    if (_o.width && *_o.width < 0)
        return {0, 0};
    // A tab of fixed width gets the tighter padding. paintEvent() and showsLabel() use the same
    // rule, and the three must change together.
    const int pad = _o.width ? 10 : 16;
    QFont font = AppTheme::current().font(TextStyle::titleSmall);
    const QFontMetrics fm(font);
    int w = 2 * pad;
    if (!_o.image.isNull())
        w += 20;
    if (!_o.image.isNull() && _o.showLabel)
        w += 6;
    if (_o.showLabel)
        w += fm.horizontalAdvance(label()) + 2;
    // For a caption 50 pixels wide with an image and no fixed width this gives 32 + 20 + 6 + 52 =
    // 110. A given width or height replaces the computed one independently of the other.
    return {_o.width.value_or(w), _o.height.value_or(fm.height() + 16)};
}

QFont UnderlineTabItem::captionFont() const
{
    QFont font = AppTheme::current().font(TextStyle::titleSmall);
    // With boldSelected the weight is set in both states; otherwise the theme's own weight stays.
    if (_o.boldSelected)
        font.setWeight(_o.selected ? QFont::DemiBold : QFont::Normal);
    return font;
}

bool UnderlineTabItem::showsLabel() const
{
    if (!_o.showLabel)
        return false;
    // Without an image there is nothing else to show, so the caption stays and paintEvent()
    // shortens it if needed.
    if (_o.image.isNull())
        return true;
    const int pad = _o.width ? 10 : 16;
    const QFontMetrics fm(captionFont());
    // For a caption 50 pixels wide and padding 16 the left side is 94, so a width of 110 just fits
    // and 109 drops the caption.
    return pad + 20 + 6 + fm.horizontalAdvance(label()) + 2 <= width() - pad;
}

void UnderlineTabItem::resizeEvent(QResizeEvent* event)
{
    ThemedButton::resizeEvent(event);
    // Whether the caption fits depends on the current width, so the tooltip is worked out again on
    // each resize. An empty string removes it once the caption is visible.
    setToolTip(_o.showLabel && !showsLabel() ? label() : QString());
}

void UnderlineTabItem::paintEvent(QPaintEvent*)
{
    if (_o.width && *_o.width < 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColour());
    p.drawPath(roundedPath(QRectF(rect()), 8, 8, 0, 0));
    p.fillRect(QRect(0, height() - 2, width(), 2), underlineColour());

    const int pad = _o.width ? 10 : 16;
    const QFont font = captionFont();
    const QFontMetrics fm(font);
    const bool hasImage = !_o.image.isNull();
    const bool withLabel = showsLabel();
    const int textWidth = withLabel ? fm.horizontalAdvance(label()) + 2 : 0;
    const int rowWidth = (hasImage ? 20 : 0) + (hasImage && withLabel ? 6 : 0) + textWidth;
    // An icon on its own is centred: at width 60 it starts at 20. With a caption the row starts at
    // the padding instead.
    int x = withLabel ? pad : (width() - rowWidth) / 2;
    if (hasImage) {
        _o.image.paint(&p, QRect(x, (height() - 20) / 2, 20, 20));
        x += 20 + (withLabel ? 6 : 0);
    }
    if (withLabel) {
        p.setPen(captionColour());
        p.setFont(font);
        // The text area stops 2 pixels above the bottom to stay clear of the underline.
        const QRect textRect(x, 0, std::max(0, width() - pad - x), height() - 2);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fm.elidedText(label(), Qt::ElideRight, textRect.width()));
    }
}

} // namespace cirrodesk
