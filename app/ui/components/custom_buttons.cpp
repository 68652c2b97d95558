/*
 * Paints the themed buttons and a hoverable label row by hand, reading the current theme at paint
 * time, so a theme change needs just a repaint. The buttons share a base that keeps the label and
 * the hover state; enter and leave events go through hoverChanged, where a subclass can ignore,
 * report or animate the change. Clicks reach the stored callbacks through connections made in the
 * constructors. The size hints repeat the paddings and fonts used in painting, so the two have to
 * be changed together.
 */
#include "ui/components/custom_buttons.h"

#include "ui/theme/app_theme.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace cirrodesk {

namespace {

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Scales the alpha the colour already has, where withAlpha replaces it: a colour at 0.5 given an
// opacity of 0.5 ends at 0.25.
QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

} // namespace

// ---- ThemedButton --------------------------------------------------------

ThemedButton::ThemedButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Colours are not cached in the button, so a repaint is enough to take over a new theme.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void ThemedButton::setLabel(const QString& label)
{
    // Never QAbstractButton::setText: it would turn "&x" into a shortcut.
    _label = label;
    // The base class's own text stays empty, so a screen reader gets the label from here.
    setAccessibleName(label);
    // The size hints of the labelled buttons are measured from the label, so the layout has to ask
    // again.
    updateGeometry();
    update();
}

void ThemedButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hoverChanged(true);
}

void ThemedButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hoverChanged(false);
}

void ThemedButton::hoverChanged(bool hovered)
{
    setHovered(hovered);
}

void ThemedButton::setHovered(bool hovered)
{
    _hovered = hovered;
    update();
}

// ---- CustomFilledButton --------------------------------------------------

CustomFilledButton::CustomFilledButton(const QString& label, Action onPressed, bool enabled, QWidget* parent)
    : ThemedButton(parent)
    , _onPressed(std::move(onPressed))
{
    setLabel(label);
    setEnabled(enabled);
    // The callback is looked at when the click comes, and an empty one is simply skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
}

void CustomFilledButton::setButtonStyle(std::optional<ButtonStyle> style)
{
    _style = std::move(style);
    update();
}

// A style that was set is used whole, whether the button is enabled or not; the fading of the
// content to 0.3 belongs to the default style alone.
ButtonStyle CustomFilledButton::effectiveStyle() const
{
    if (_style)
        return *_style;
    const AppTheme& t = AppTheme::current();
    ButtonStyle s;
    s.fill = t.color(ColorRole::surfaceBright, ColorRole::surface);
    s.highlight = t.color(ColorRole::primary);
    const QColor onSurface = t.color(ColorRole::onSurface);
    s.content = isEnabled() ? onSurface : withOpacity(onSurface, 0.3);
    s.outline = withOpacity(onSurface, 0.5);
    s.radius = 5;
    return s;
}

QSize CustomFilledButton::sizeHint() const
{
    const QFontMetrics fm(AppTheme::current().font(TextStyle::titleSmall));
    // Leaves 24 pixels on either side of the text, with a floor of 64: an advance of 100 gives
    // 148, an advance of 10 gives 58 and is raised to 64.
    return {std::max(64, fm.horizontalAdvance(label()) + 48), 36};
}

void CustomFilledButton::paintEvent(QPaintEvent*)
{
    const ButtonStyle s = effectiveStyle();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path. The half-pixel inset puts the outline on whole pixels
    // and keeps it from being cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(s.outline, 1));
    p.setBrush(s.fill);
    p.drawRoundedRect(r, s.radius, s.radius);
    // Hover, press and focus lay a thin tint over the fill rather than replace it, so the style's
    // own fill still shows through.
    if (isEnabled() && (isHovered() || isDown() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(s.highlight, isDown() ? 0.2 : 0.1));
        p.drawRoundedRect(r, s.radius, s.radius);
    }
    p.setPen(s.content);
    p.setFont(AppTheme::current().font(TextStyle::titleSmall));
    // Text is cut only when a layout makes the button narrower than its hint; 8 pixels on either
    // side stay free.
    const QString text = p.fontMetrics().elidedText(label(), Qt::ElideRight, width() - 16);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
}

// ---- CustomContainerIconButton -------------------------------------------

CustomContainerIconButton::CustomContainerIconButton(AppIcon icon, const QString& label, bool iconFirst, Action onTap,
                                                     std::function<void(bool)> onHover, bool disabled, QWidget* parent)
    : ThemedButton(parent)
    , _icon(icon)
    , _iconFirst(iconFirst)
    , _onTap(std::move(onTap))
    , _onHover(std::move(onHover))
    , _disabled(disabled)
{
    setLabel(label);
    // The disabled look does not touch the widget's enabled state, so the click still arrives and
    // is dropped here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_disabled)
            handleTap();
    });
}

void CustomContainerIconButton::setDisabledLook(bool disabled)
{
    _disabled = disabled;
    update();
}

void CustomContainerIconButton::handleTap()
{
    if (!_onTap)
        return;
    _onTap();
    // Puts the button back to its resting state although the pointer may still be over it; the
    // next enter event sets the hover again. The action must leave the button alive, since this
    // runs after it.
    setHovered(false);
}

void CustomContainerIconButton::hoverChanged(bool hovered)
{
    // Without an action the button neither lights up nor reports the hover.
    if (!_onTap)
        return;
    if (_onHover)
        _onHover(hovered);
    setHovered(hovered);
}

// Has to test the same states in the same order as contentColour(), so that fill and content come
// as a matching pair. The disabled look wins over hover and highlight.
QColor CustomContainerIconButton::fillColour() const
{
    const AppTheme& t = AppTheme::current();
    if (_disabled)
        return withAlpha(t.color(ColorRole::surface), 100);
    if (isHovered() || _highlighted)
        return t.color(ColorRole::primary);
    return t.color(ColorRole::surfaceBright, ColorRole::surface);
}

QColor CustomContainerIconButton::contentColour() const
{
    const AppTheme& t = AppTheme::current();
    if (_disabled)
        return withAlpha(t.color(ColorRole::onSurface), 100);
    if (isHovered() || _highlighted)
        return t.color(ColorRole::onPrimary);
    return t.color(ColorRole::onSurface);
}

void CustomContainerIconButton::setHighlighted(bool highlighted)
{
    if (_highlighted == highlighted)
        return;
    _highlighted = highlighted;
    update();
}

QSize CustomContainerIconButton::sizeHint() const
{
    // 12 pixels on either side and a 20-pixel symbol. A label with an advance of 40 adds 5 + 40,
    // which makes 89 in all.
    int w = 24 + 20;
    if (!label().isEmpty()) {
        const QFontMetrics fm(AppTheme::current().font(13, QFont::Bold));
        w += 5 + fm.horizontalAdvance(label());
    }
    return {w, 32};
}

void CustomContainerIconButton::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withAlpha(t.color(ColorRole::onSurface), 100), 1));
    p.setBrush(fillColour());
    p.drawRoundedRect(r, 11, 11);

    const QColor content = contentColour();
    const QFont font = t.font(13, QFont::Bold);
    const QFontMetrics fm(font);
    const int textWidth = label().isEmpty() ? 0 : fm.horizontalAdvance(label());
    // The symbol and label are centred as one row: at the hinted width of 89 the row takes 65, so
    // x is 12.
    const int rowWidth = 20 + (textWidth > 0 ? 5 + textWidth : 0);
    int x = (width() - rowWidth) / 2;
    const int y = (height() - 20) / 2;
    QRect iconRect, textRect;
    // With no label the order has no meaning and the symbol alone is centred.
    if (_iconFirst || textWidth == 0) {
        iconRect = QRect(x, y, 20, 20);
        textRect = QRect(x + 25, 0, textWidth, height());
    } else {
        textRect = QRect(x, 0, textWidth, height());
        iconRect = QRect(x + textWidth + 5, y, 20, 20);
    }
    paintAppIcon(p, _icon, iconRect, content);
    if (textWidth > 0) {
        p.setPen(content);
        p.setFont(font);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label());
    }
}

// The empty label leaves the symbol by itself, with a size hint of 44 x 32.
CustomIconButton::CustomIconButton(AppIcon icon, Action onTap, std::function<void(bool)> onHover, bool disabled,
                                   QWidget* parent)
    : CustomContainerIconButton(icon, QString(), true, std::move(onTap), std::move(onHover), disabled, parent)
{
}

// ---- CustomIconTextButton ------------------------------------------------

CustomIconTextButton::CustomIconTextButton(AppIcon icon, const QString& label, Action onPressed, QWidget* parent)
    : ThemedButton(parent)
    , _icon(icon)
    , _onPressed(std::move(onPressed))
    , _animation(new QVariantAnimation(this))
{
    setLabel(label);
    _animation->setDuration(200);
    // The fade runs from 0, the symbol alone, to 1, the label alone; paintEvent mixes the two by
    // it.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _fade = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    setFixedHeight(35);
}

void CustomIconTextButton::hoverChanged(bool hovered)
{
    setHovered(hovered);
    _animation->stop();
    // Starting from the present fade avoids a jump when the pointer turns back midway: left at
    // 0.4, the button runs from 0.4 down to 0.
    _animation->setStartValue(_fade);
    _animation->setEndValue(hovered ? 1.0 : 0.0);
    _animation->start();
}

QSize CustomIconTextButton::sizeHint() const
{
    const QFontMetrics fm(AppTheme::current().font(12));
    return {std::max(35, fm.horizontalAdvance(label()) + 14), 35};
}

void CustomIconTextButton::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Symbol and label cross-fade: at a fade of 0.25 the symbol has an opacity of 0.75 and the
    // label box 0.25. At either end the invisible one is not drawn.
    if (_fade < 1) {
        p.setOpacity(1 - _fade);
        const QRect iconRect((width() - 22) / 2, (height() - 22) / 2, 22, 22);
        paintAppIcon(p, _icon, iconRect, t.color(ColorRole::onSurface));
    }
    if (_fade > 0) {
        p.setOpacity(_fade);
        const QFont font = t.font(12);
        const QFontMetrics fm(font);
        // The box takes the width that sizeHint() asks for, but no more than the button has; the
        // text is then elided to fit inside it.
        const int w = std::min(width(), fm.horizontalAdvance(label()) + 14);
        const int h = fm.height() + 4;
        const QRectF box((width() - w) / 2.0 + 0.5, (height() - h) / 2.0 + 0.5, w - 1, h - 1);
        p.setPen(QPen(t.color(ColorRole::onSurface), 1));
        p.setBrush(t.color(ColorRole::surfaceContainerHigh, ColorRole::surface));
        p.drawRoundedRect(box, 4, 4);
        p.setPen(t.color(ColorRole::onSurface));
        p.setFont(font);
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, fm.elidedText(label(), Qt::ElideRight, w - 12));
    }
}

// ---- CustomMainMenuButton ------------------------------------------------

CustomMainMenuButton::CustomMainMenuButton(AppIcon icon, const QString& label, Action onPressed, bool rotateIcon,
                                           Colours colours, QWidget* parent)
    : ThemedButton(parent)
    , _icon(icon)
    , _onPressed(std::move(onPressed))
    , _rotateIcon(rotateIcon)
    , _colours(std::move(colours))
{
    setLabel(label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
}

// Colours given by the owner come first. Otherwise a dark theme uses its container colours, and a
// light one a tint of the text colour, at alpha 80 when active and 20 at rest.
QColor CustomMainMenuButton::backgroundColour() const
{
    const AppTheme& t = AppTheme::current();
    if (isHovered() || isDown() || hasFocus()) {
        if (_colours.hoverBackground)
            return *_colours.hoverBackground;
        return t.isDark() ? t.color(ColorRole::surfaceContainerHigh, ColorRole::surface)
                          : withAlpha(t.color(ColorRole::onSurface), 80);
    }
    if (_colours.background)
        return *_colours.background;
    return t.isDark() ? t.color(ColorRole::surfaceContainer, ColorRole::surface)
                      : withAlpha(t.color(ColorRole::onSurface), 20);
}

QColor CustomMainMenuButton::foregroundColour() const
{
    const AppTheme& t = AppTheme::current();
    if (isHovered()) {
        if (_colours.hoverForeground)
            return *_colours.hoverForeground;
        return t.isDark() ? t.color(ColorRole::onSurface) : t.color(ColorRole::onPrimary);
    }
    if (_colours.foreground)
        return *_colours.foreground;
    return t.isDark() ? t.color(ColorRole::onSurface) : t.color(ColorRole::onSecondary);
}

QColor CustomMainMenuButton::borderColour() const
{
    if (_colours.border)
        return *_colours.border;
    // The resting background made fully transparent: no visible outline.
    QColor c = _colours.background.value_or(withAlpha(AppTheme::current().color(ColorRole::onSurface), 20));
    c.setAlpha(0);
    return c;
}

// All caption measuring uses this font. paintEvent asks the theme for the same size itself, so the
// two must stay equal or the text will not fit its measured room.
QFont CustomMainMenuButton::labelFont() const
{
    return AppTheme::current().font(14);
}

int CustomMainMenuButton::labelAdvance() const
{
    return QFontMetrics(labelFont()).horizontalAdvance(label());
}

// The narrowest caption that sizeHint() asks for: three characters and an ellipsis with a pixel to
// spare, or the whole caption if that is shorter.
int CustomMainMenuButton::labelFloor() const
{
    const QFontMetrics fm(labelFont());
    const QString start = label().left(3);
    return std::min(labelAdvance(), fm.horizontalAdvance(start + QChar(0x2026)) + 1);
}

// The width is the caption's advance plus 52. Of the height, 20 pixels are the free strips above
// and below that paintEvent leaves around the face.
QSize CustomMainMenuButton::labelledSizeHint() const
{
    const QFontMetrics fm(labelFont());
    // Two pixels more than the caption needs on either side: the face is
    // drawn inside a half-pixel outline.
    return {10 + 20 + 8 + fm.horizontalAdvance(label()) + 10 + 4, fm.height() + 4 + 20 + 20};
}

QSize CustomMainMenuButton::compactSizeHint() const
{
    // Keeps the labelled height, so switching to compact changes the width alone.
    return {10 + 20 + 10, labelledSizeHint().height()};
}

QSize CustomMainMenuButton::sizeHint() const
{
    if (_compact)
        return compactSizeHint();
    const QSize whole = labelledSizeHint();
    // A negative label width means no limit. With an advance of 100 the whole button is 152 wide;
    // a label width of 60 gives 112, and one of 20 with a floor of 35 gives 87.
    if (_labelWidth < 0 || _labelWidth >= labelAdvance())
        return whole;
    return { whole.width() - labelAdvance() + std::max(_labelWidth, labelFloor()), whole.height() };
}

QSize CustomMainMenuButton::minimumSizeHint() const
{
    // Lets a layout squeeze the button down to its symbol even when it is not compact; the caption
    // is then cut or left out by what really fits.
    return compactSizeHint();
}

void CustomMainMenuButton::setCompact(bool compact)
{
    if (compact == _compact)
        return;
    _compact = compact;
    updateGeometry();
    // Needs the new mode to be stored already. It is called here as well as on a resize, because
    // the caption can vanish or return without the size changing.
    updateCompactToolTip();
    update();
}

void CustomMainMenuButton::setLabelWidth(int width)
{
    if (width == _labelWidth)
        return;
    _labelWidth = width;
    updateGeometry();
    updateCompactToolTip();
    update();
}

// Goes by the real width, not the hint: 112 leaves 112 - 52 = 60. The result can be negative, as
// at 40, where it is -12.
int CustomMainMenuButton::labelRoom() const
{
    // What the frame leaves the caption beside the symbol (and any arrow).
    return width() - (labelledSizeHint().width() - labelAdvance());
}

bool CustomMainMenuButton::showsLabel() const
{
    if (_compact || label().isEmpty())
        return false;
    const QFontMetrics fm(labelFont());
    // Drawing is less strict than the hint: one character with an ellipsis is enough, where
    // labelFloor() asks for three. Below that only the symbol is drawn.
    return labelRoom() >= std::min(labelAdvance(), fm.horizontalAdvance(label().left(1) + QChar(0x2026)) + 1);
}

bool CustomMainMenuButton::showsWholeLabel() const
{
    return showsLabel() && labelRoom() >= labelAdvance();
}

QString CustomMainMenuButton::shownLabel() const
{
    if (!showsLabel())
        return QString();
    if (labelRoom() >= labelAdvance())
        return label();
    // showsLabel() has made sure that there is room for at least one character before the
    // ellipsis.
    return QFontMetrics(labelFont()).elidedText(label(), Qt::ElideRight, labelRoom());
}

void CustomMainMenuButton::resizeEvent(QResizeEvent* event)
{
    ThemedButton::resizeEvent(event);
    // The room for the caption follows the width, so each resize can cut it or make it whole
    // again.
    updateCompactToolTip();
}

void CustomMainMenuButton::updateCompactToolTip()
{
    // A tooltip set by the owner stays; the caption only fills in for the
    // caption that is cut or not drawn.
    const bool whole = showsWholeLabel();
    // The flag remembers that the tooltip came from the caption, so it may be rewritten while the
    // caption is cut and cleared once it fits.
    if (!whole && (toolTip().isEmpty() || _toolTipFromLabel)) {
        setToolTip(label());
        _toolTipFromLabel = true;
    } else if (whole && _toolTipFromLabel) {
        setToolTip(QString());
        _toolTipFromLabel = false;
    }
}

void CustomMainMenuButton::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 10 pixels of free space above and below the button itself.
    const QRectF r = QRectF(rect()).adjusted(0.5, 10.5, -0.5, -10.5);
    p.setPen(QPen(borderColour(), 1));
    p.setBrush(backgroundColour());
    p.drawRoundedRect(r, 8, 8);
    paintFace(p, r, foregroundColour(), t.font(14));
}

void CustomMainMenuButton::paintFace(QPainter& p, const QRectF& r, const QColor& fg, const QFont& font)
{
    const QFontMetrics fm(font);
    const QString text = shownLabel();
    const bool withLabel = !text.isEmpty();
    const int rowWidth = withLabel ? 20 + 8 + fm.horizontalAdvance(text) : 20;
    // Centres symbol and caption as one row. In a button 112 wide, r is 111 wide and starts at
    // 0.5; a 60-pixel text makes a row of 88, so x is 12.
    const qreal x = r.left() + (r.width() - rowWidth) / 2;
    const QRectF iconRect(x, r.center().y() - 10, 20, 20);
    if (_rotateIcon) {
        p.save();
        // Moving the origin to the symbol's centre makes it turn in place, which is why it is
        // drawn from -10 to 10. The restore keeps the caption upright.
        p.translate(iconRect.center());
        p.rotate(90);
        paintAppIcon(p, _icon, QRectF(-10, -10, 20, 20), fg);
        p.restore();
    } else {
        paintAppIcon(p, _icon, iconRect, fg);
    }
    if (!withLabel)
        return;
    p.setPen(fg);
    p.setFont(font);
    // Not clipped to the advance: a glyph's ink may reach past it.
    p.drawText(QRectF(x + 28, r.top(), fm.horizontalAdvance(text) + 1, r.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, text);
}

// ---- HoverableItemContent ------------------------------------------------

HoverableItemContent::HoverableItemContent(const QIcon& icon, const QString& label, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _label(label)
{
    setAttribute(Qt::WA_Hover);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

QColor HoverableItemContent::labelColour() const
{
    const QColor c = AppTheme::current().color(ColorRole::onSurface);
    // At rest the label is the same colour, only more transparent.
    return _hovered ? c : withAlpha(c, 150);
}

QSize HoverableItemContent::sizeHint() const
{
    // Measured in the hover weight whatever the state, so the hint does not change as the pointer
    // comes and goes.
    const QFontMetrics fm(AppTheme::current().font(14, QFont::Medium));
    return {12 + 25 + 8 + fm.horizontalAdvance(_label) + 12, std::max(25, fm.height()) + 24};
}

void HoverableItemContent::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _hovered = true;
    update();
}

void HoverableItemContent::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _hovered = false;
    update();
}

void HoverableItemContent::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The 12-pixel margin, the 25-pixel icon and the gap of 8 are the same numbers that sizeHint()
    // adds up.
    const QRect inner = rect().adjusted(12, 12, -12, -12);
    _icon.paint(&p, QRect(inner.left(), inner.top(), 25, inner.height()));
    p.setPen(labelColour());
    p.setFont(AppTheme::current().font(14, _hovered ? QFont::Medium : QFont::Normal));
    const QRect textRect = inner.adjusted(25 + 8, 0, 0, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(_label, Qt::ElideRight, textRect.width()));
}

} // namespace cirrodesk
