/*
 * Builds and paints the application's dialog frame, a rounded panel for use inside dialogs, and an
 * overlay whose content the user drags about a window. The frame is laid out once in its
 * constructor, while the paint methods read the theme at each repaint, so a theme change needs no
 * new layout. In the overlay, construction, window resizes and drags all end in relayout(), which
 * alone moves the content and keeps its stored offset within bounds. The overlay learns of resizes
 * and pointer events through event filters on the window and on the content.
 */
#include "ui/components/custom_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/mnemonic_text.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Mixes channel by channel into an opaque colour; the alpha of both inputs is ignored and only
// opacity counts. Black at 0.4 over a channel of 200 gives 0 * 0.4 + 200 * 0.6 = 120.
QColor blendOver(QColor top, qreal opacity, const QColor& under)
{
    const auto mix = [opacity](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

} // namespace

// ---- CustomDialog --------------------------------------------------------

CustomDialog::CustomDialog(QWidget* title, QWidget* content, const QList<QWidget*>& actions,
                           std::optional<int> verticalPadding, std::optional<QColor> backgroundColor,
                           QWidget* parent)
    : QDialog(parent)
    , _title(title)
    , _content(content)
    , _actions(actions)
    , _background(backgroundColor)
{
    const AppTheme& t = AppTheme::current();
    setFont(t.font(TextStyle::bodyMedium));
    applyThemeStyle(this);
    // After the style sheet, which renews itself first on a theme change:
    // styling again puts back the palette of the first styling.
    followTheme(this, [this] {
        const AppTheme& theme = AppTheme::current();
        QPalette pal = palette();
        // A background given by the caller outlasts theme changes; only the fallback follows the
        // theme.
        pal.setColor(QPalette::Window, _background.value_or(theme.color(ColorRole::surface)));
        pal.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
        pal.setColor(QPalette::Text, theme.color(ColorRole::onSurface));
        setPalette(pal);
    });

    const int vpad = verticalPadding.value_or(25);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 18);
    outer->setSpacing(0);
    if (_title) {
        outer->addWidget(_title);
        // The window is titled by the heading it shows: the title label, or the first label with a text in a
        // title row (after an icon).
        QList<const QLabel*> labels = _title->findChildren<const QLabel*>();
        // findChildren() returns descendants only, so a title that is itself a label has to be
        // added, and goes first to win over any label inside it.
        if (const auto* own = qobject_cast<const QLabel*>(_title))
            labels.prepend(own);
        for (const QLabel* heading : labels) {
            if (!heading->text().trimmed().isEmpty()) {
                setWindowTitle(heading->text());
                break;
            }
        }
    }
    auto* body = new QVBoxLayout();
    // The outer layout already insets by 24, so 4 more puts the content 28 pixels from the
    // dialog's sides.
    body->setContentsMargins(28 - 24, vpad, 28 - 24, vpad);
    if (_content)
        body->addWidget(_content);
    // The stretch gives spare height to the body, so the title and the actions stay at the edges
    // when the dialog grows.
    outer->addLayout(body, 1);
    if (!_actions.isEmpty()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addStretch(1);
        for (QWidget* a : _actions)
            row->addWidget(a);
        outer->addLayout(row);
    }
}

QColor CustomDialog::borderColor(const AppTheme& theme)
{
    const QColor primary = theme.color(ColorRole::primary);
    if (theme.isDark())
        return primary;
    return blendOver(Qt::black, 0.4, primary);
}

QColor CustomDialog::borderColor()
{
    return borderColor(AppTheme::current());
}

QLabel* CustomDialog::titleLabel(const QString& text, QWidget* parent)
{
    const AppTheme& t = AppTheme::current();
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(t.font(25));
    setThemePalette(label, { { QPalette::WindowText, ColorRole::onSecondary } });
    return label;
}

QLabel* CustomDialog::contentLabel(const QString& text, bool selectable, QWidget* parent)
{
    const AppTheme& t = AppTheme::current();
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(t.font(TextStyle::bodyMedium));
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setThemePalette(label, { { QPalette::WindowText, ColorRole::onSurface } });
    return label;
}

void CustomDialog::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fills the corners that the rounded panel leaves uncovered.
    p.fillRect(rect(), t.color(ColorRole::background));
    p.setPen(QPen(borderColor(t), 1));
    p.setBrush(_background.value_or(t.color(ColorRole::surface)));
    // A 1-pixel pen is centred on its path, so the half-pixel inset puts the straight edges on
    // whole pixels and keeps them inside the widget. At a width of 100 the path runs from 0.5 to
    // 99.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void CustomDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject the dialog on Escape, so the key is consumed here even when there is no
    // Cancel button to press. All other keys, and Escape in a dismissible dialog, take the default
    // path.
    if (event->key() == Qt::Key_Escape && !_dismissible) {
        event->accept();
        if (QAbstractButton* cancel = cancelButton())
            cancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returns the first match among all descendants, so a button within the content counts as well as
// one in the action row. The caption is looked up at each call, in the language then in use.
QAbstractButton* CustomDialog::cancelButton() const
{
    const QString cancel = textsOf(this).cancel();
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        // The window() test leaves out buttons of other windows that are children of this dialog.
        if (button->window() != this || !button->isVisibleTo(this) || !button->isEnabled())
            continue;
        const auto* themed = qobject_cast<const ThemedButton*>(button);
        // A ThemedButton is compared by its plain label; other buttons hold text subject to
        // mnemonics, so they are compared with the caption as noMnemonic() gives it.
        if (themed ? themed->label() == cancel : button->text() == noMnemonic(cancel))
            return button;
    }
    return nullptr;
}

// ---- CustomContainerInDlg ------------------------------------------------

CustomContainerInDlg::CustomContainerInDlg(QWidget* child, std::optional<Decoration> decoration, QMargins insets,
                                           QWidget* parent)
    : QWidget(parent)
    , _decoration(std::move(decoration))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(insets);
    if (child)
        layout->addWidget(child);
    // Colours not fixed by a given decoration are read while painting, so a repaint is enough to
    // follow the theme.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

CustomContainerInDlg::Decoration CustomContainerInDlg::cardDecoration()
{
    const AppTheme& t = AppTheme::current();
    return {t.color(ColorRole::surface), t.color(ColorRole::outlineVariant, ColorRole::onBackground), 10};
}

CustomContainerInDlg::Decoration CustomContainerInDlg::effectiveDecoration() const
{
    if (_decoration)
        return *_decoration;
    return {AppTheme::current().color(ColorRole::surfaceBright, ColorRole::surface), std::nullopt, 10};
}

void CustomContainerInDlg::paintEvent(QPaintEvent*)
{
    const Decoration d = effectiveDecoration();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A painter starts with a solid black pen, so a panel without a border must switch it off.
    p.setPen(d.border ? QPen(*d.border, 1) : QPen(Qt::NoPen));
    p.setBrush(d.fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), d.radius, d.radius);
}

// ---- DraggableDialog -----------------------------------------------------

DraggableDialog::DraggableDialog(QWidget* content, QSize contentSize, QWidget* window)
    : QWidget(window)
    , _frame(content)
    , _contentSize(contentSize)
{
    _frame->setParent(this);
    _frame->resize(contentSize);
    _frame->installEventFilter(this);
    if (window) {
        window->installEventFilter(this);
        // Must come before relayout(), which takes the window size from this overlay's own size.
        setGeometry(window->rect());
    }
    relayout();
}

QSize DraggableDialog::outerSize(QSize contentSize, QSize windowSize)
{
    // Capping at the window size less 32 leaves 16 pixels on each side. Content of 600 x 400 in a
    // 1000 x 700 window gives 740 x 620, which centredOffset() places at (130, 40).
    return {std::min(contentSize.width() + 140, windowSize.width() - 32),
            std::min(contentSize.height() + 220, windowSize.height() - 32)};
}

QPoint DraggableDialog::centredOffset(QSize outer, QSize windowSize)
{
    return {(windowSize.width() - outer.width()) / 2, (windowSize.height() - outer.height()) / 2};
}

QPoint DraggableDialog::clampOffset(QPoint offset, QSize outer, QSize windowSize)
{
    // The lower bound of 16 keeps the range valid, as std::clamp is undefined when its maximum is
    // below its minimum. With an outer width of 740 in a window of 1000, x runs from 16 to 244; an
    // outer size at its cap leaves only 16, so that axis cannot be dragged.
    const int maxX = std::max(16, windowSize.width() - outer.width() - 16);
    const int maxY = std::max(16, windowSize.height() - outer.height() - 16);
    return {std::clamp(offset.x(), 16, maxX), std::clamp(offset.y(), 16, maxY)};
}

int DraggableDialog::maxContentWidth(int windowWidth)
{
    // 172 is the 140 that outerSize() adds plus the 32 it keeps free: a window of 1000 gives 828,
    // and 828 + 140 = 968 just meets the cap. Windows narrower than 492 still get 320. The height
    // works alike, with 220 + 32.
    return std::max(320, windowWidth - 172);
}

int DraggableDialog::maxContentHeight(int windowHeight)
{
    return std::max(200, windowHeight - 252);
}

void DraggableDialog::relayout()
{
    const QSize windowSize = size();
    const QSize outer = outerSize(_contentSize, windowSize);
    // Only the constructor's call finds no offset and centres; later calls keep the current place
    // and move it no further than the bounds demand.
    if (!_offset)
        _offset = centredOffset(outer, windowSize);
    _offset = clampOffset(*_offset, outer, windowSize);
    _frame->move(*_offset);
}

void DraggableDialog::dragBy(QPoint delta)
{
    _offset = offset() + delta;
    relayout();
}

bool DraggableDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The filter sees the window's resize with its new size already set, so the overlay can
        // cover it again before the offset is clamped to it.
        setGeometry(parentWidget()->rect());
        relayout();
    } else if (watched == _frame) {
        // Presses that no inner control took arrive here and start a drag.
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Global positions are needed because the content moves under the pointer, which would
            // shift positions local to it during the drag.
            if (e->button() == Qt::LeftButton)
                _dragFrom = e->globalPosition().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (_dragFrom) {
                const QPoint now = e->globalPosition().toPoint();
                dragBy(now - *_dragFrom);
                // Advances even when clamping held the content back, so it moves again as soon as
                // the pointer turns round, without first covering the excess distance.
                _dragFrom = now;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            _dragFrom.reset();
            break;
        default:
            break;
        }
    }
    // The base returns false, so watched events are observed but still reach their widget.
    return QWidget::eventFilter(watched, event);
}

void DraggableDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Black at 90 of 255, about 35 %, dims the window; the content is a child and is painted on
    // top of it.
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}

} // namespace cirrodesk
