/*
 * Shows a list of suggestions under a line edit while the line edit keeps the keyboard focus. Rows
 * enter through showRows, which creates the popup on first need, has it rebuild its row widgets
 * and shows it once it is placed. A press on a row and Enter in the field both end in onPick with
 * the row's index. Field and popup each hold the rows and the highlighted index, so changes go
 * through the field to keep the two in step. The list hides on Escape, after a focus loss, and
 * when the field goes out of sight.
 */
#include "ui/batch/batch_suggestion_list.h"

#include "ui/components/app_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr int kSuggestionRowHeight = 32;
// Measured from the field's top edge, not its bottom, so it has to exceed the field's height for
// the list to clear it.
constexpr int kSuggestionOffset = 42;

// Reacts to the press rather than the release, so the pick comes as early as possible after the
// field loses focus.
class SuggestionRowWidget : public QWidget {
public:
    SuggestionRowWidget(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , _onClick(std::move(onClick))
    {
        // Makes the widget paint its style sheet background, which is how the highlighted row gets
        // its tint.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        event->accept();
        // The callback may delete this row.
        const std::function<void()> click = _onClick;
        // Runs the local copy, which outlives the row; nothing after this call may touch a member.
        click();
    }

private:
    std::function<void()> _onClick;
};

} // namespace

// The field is the Qt parent, yet the window flags make the list a top-level window that its
// ancestors do not clip. It therefore has to be moved and hidden by hand, which follow() and
// eventFilter() do.
BatchSuggestionPopup::BatchSuggestionPopup(QWidget* field, int width, int maxHeight, bool chipStyle)
    : QFrame(field, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , _field(field)
    , _maxHeight(maxHeight)
    , _chipStyle(chipStyle)
{
    setObjectName(QStringLiteral("batchSuggestionList"));
    // Together with the window flags and the NoFocus policies, this leaves the focus in the field,
    // which handles the list's keys and would start its hide timer if it lost focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(width);
    const AppTheme& theme = AppTheme::current();
    setStyleSheet(QStringLiteral("QFrame#batchSuggestionList{background:%1;border:1px solid %2;border-radius:8px;}")
                      .arg(colourCss(theme.color(ColorRole::surfaceContainerLowest)),
                           colourCss(theme.color(ColorRole::outlineVariant))));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 4, 1, 4);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    _scroll->viewport()->setAutoFillBackground(false);
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("batchSuggestionBody"));
    _body->setAutoFillBackground(false);
    _body->setStyleSheet(QStringLiteral("QWidget#batchSuggestionBody{background:transparent;}"));
    _layout = new QVBoxLayout(_body);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _scroll->setWidget(_body);
    outer->addWidget(_scroll);
    // A widget gets a Move event only when it moves within its own parent, so the field alone
    // would miss a scrolled container or a dragged window. Watching the whole parent chain catches
    // both.
    for (QWidget* widget = field; widget; widget = widget->parentWidget())
        widget->installEventFilter(this);
}

QWidget* BatchSuggestionPopup::rowWidget(int index) const
{
    return index >= 0 && index < _rowWidgets.size() ? _rowWidgets[index] : nullptr;
}

// Replaces every row widget even if only the highlight changed, so pointers from rowWidget() are
// stale after this call.
void BatchSuggestionPopup::setRows(const QList<SuggestionRow>& rows, int highlighted)
{
    _rows = rows;
    _highlighted = highlighted;
    rebuild();
}

void BatchSuggestionPopup::rebuild()
{
    // Later: a click on a row may be what rebuilds the list.
    for (QWidget* row : _rowWidgets) {
        // The old rows live on until the event loop deletes them; leaving the layout and hiding
        // now keeps them from taking space beside the new ones.
        _layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    _rowWidgets.clear();
    const AppTheme& theme = AppTheme::current();
    const QColor primary = theme.color(ColorRole::primary);
    const QColor primaryText = theme.textColor(ColorRole::primary);
    const QColor text = theme.color(ColorRole::onSurface);
    const QColor muted = AppColors::of(theme).muted;
    QColor tint = primary;
    tint.setAlphaF(0.12);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    for (int i = 0; i < _rows.size(); ++i) {
        const SuggestionRow& data = _rows[i];
        const bool highlighted = i == _highlighted;
        // The captured index stays right because rows are not moved or reused, just built anew on
        // each change.
        auto* row = new SuggestionRowWidget([this, i] { emit rowClicked(i); }, _body);
        row->setObjectName(QStringLiteral("batchSuggestionRow"));
        row->setFixedHeight(kSuggestionRowHeight);
        // The object name in the selector keeps the tint on the row itself, so the labels inside
        // do not paint it a second time.
        row->setStyleSheet(highlighted ? QStringLiteral("QWidget#batchSuggestionRow{background:%1;}").arg(colourCss(tint))
                                       : QString());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 2, 10, 2);
        line->setSpacing(8);
        // Has an effect in the icon style only; the chip style looks at the highlight alone.
        const bool strong = highlighted || data.emphasised;
        if (_chipStyle) {
            auto* chip = new QLabel(data.chip, row);
            chip->setTextFormat(Qt::PlainText);
            QFont font = mono;
            if (highlighted)
                font.setBold(true);
            chip->setFont(font);
            chip->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:4px;padding:1px 6px;")
                                    .arg(colourCss(theme.color(ColorRole::surfaceContainerHigh)),
                                         colourCss(highlighted ? primaryText : text)));
            line->addWidget(chip);
            auto* description = new QLabel(row);
            description->setTextFormat(Qt::PlainText);
            description->setFont(theme.font(11));
            description->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(muted)));
            description->setMinimumWidth(0);
            // With the width ignored, a long description cannot widen the row past the list, where
            // horizontal scrolling is off.
            description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // The popup's width is fixed in the constructor, so it can be used before the list is
            // shown. With a width of 320 and a chip of 84 the description gets 200 pixels; when
            // the chip leaves less than 20, it is still cut to 20.
            const int room = width() - 36 - chip->sizeHint().width();
            description->setText(description->fontMetrics().elidedText(data.description, Qt::ElideRight,
                                                                        std::max(20, room)));
            description->setToolTip(data.description);
            line->addWidget(description, 1);
        } else {
            auto* icon = new QLabel(row);
            icon->setPixmap(appIcon(AppIcon::cloud, strong ? primary : muted, 16).pixmap(16, 16));
            line->addWidget(icon);
            auto* name = new QLabel(data.chip, row);
            name->setTextFormat(Qt::PlainText);
            name->setFont(theme.font(13, strong ? QFont::DemiBold : QFont::Normal));
            name->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(strong ? primaryText : text)));
            line->addWidget(name, 1);
        }
        _layout->addWidget(row);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        row->show();
        _rowWidgets.append(row);
    }
    // Rows, the 4 + 4 margins and the border.
    const int content = int(_rows.size()) * kSuggestionRowHeight + 12;
    setFixedHeight(std::min(_maxHeight, content));
    if (_highlighted >= 0 && _highlighted < _rowWidgets.size()) {
        // The body has to be sized for the new rows first, as scrolling to a row relies on its
        // position in the body.
        _body->adjustSize();
        _scroll->ensureWidgetVisible(_rowWidgets[_highlighted], 0, 0);
    }
}

// Places the list under the field and returns true, or hides it and returns false. It does not
// show the list; that is left to the caller.
bool BatchSuggestionPopup::follow()
{
    // Not while the field is hidden or scrolled out of sight.
    if (!_field || !_field->isVisible() || !_field->window()->isVisible() || _field->visibleRegion().isEmpty()) {
        hide();
        return false;
    }
    move(_field->mapToGlobal(QPoint(0, kSuggestionOffset)));
    return true;
}

bool BatchSuggestionPopup::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // A hidden list is left alone, so one that follow() hid does not come back when the field
        // scrolls into view again.
        if (isVisible())
            follow();
        break;
    case QEvent::Hide:
        // Hiding a container between the field and its window also sends Hide to the field, so
        // these two cases are enough.
        if (watched == _field || (_field && watched == _field->window()))
            hide();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// ---- field --------------------------------------------------------------------------------

BatchSuggestionLineEdit::BatchSuggestionLineEdit(int popupWidth, int popupMaxHeight, bool chipStyle, QWidget* parent)
    : QLineEdit(parent)
    , _popupWidth(popupWidth)
    , _popupMaxHeight(popupMaxHeight)
    , _chipStyle(chipStyle)
{
    // A focus that returns before the timeout stops the timer in focusInEvent; the hasFocus()
    // check covers the moment it fires.
    _focusLoss.setSingleShot(true);
    connect(&_focusLoss, &QTimer::timeout, this, [this] {
        if (!hasFocus())
            hidePopup();
    });
}

// Deletes the list while the line edit is still whole, instead of leaving it to the parent's child
// cleanup. Without a list this does nothing.
BatchSuggestionLineEdit::~BatchSuggestionLineEdit()
{
    delete _popup.data();
}

// Each new set of rows starts with no highlight, and an empty set hides the list. The popup is
// created once and then reused.
void BatchSuggestionLineEdit::showRows(const QList<SuggestionRow>& rows)
{
    _rows = rows;
    _highlighted = -1;
    if (rows.isEmpty()) {
        hidePopup();
        return;
    }
    if (!_popup) {
        _popup = new BatchSuggestionPopup(this, _popupWidth, _popupMaxHeight, _chipStyle);
        connect(_popup.data(), &BatchSuggestionPopup::rowClicked, this, [this](int index) {
            if (onPick && index >= 0 && index < _rows.size())
                onPick(index);
        });
    }
    // Rows go in before the list is placed and shown, so it appears with its final height.
    _popup->setRows(rows, _highlighted);
    if (_popup->follow())
        _popup->show();
}

void BatchSuggestionLineEdit::hidePopup()
{
    _highlighted = -1;
    if (_popup)
        _popup->hide();
}

// Rebuilds the popup's rows, which also scrolls the highlighted one into view.
void BatchSuggestionLineEdit::setHighlighted(int row)
{
    _highlighted = row;
    if (_popup)
        _popup->setRows(_rows, row);
}

// Returns true when the list used the key; on false the caller handles it as ordinary input.
bool BatchSuggestionLineEdit::handleListKey(QKeyEvent* event)
{
    const int n = int(_rows.size());
    if (!isPopupShown() || n == 0)
        return false;
    switch (event->key()) {
    case Qt::Key_Down:
        // With three rows the highlight goes from -1 to 0, 1, 2 and back to 0.
        setHighlighted((_highlighted + 1) % n);
        return true;
    case Qt::Key_Up:
        // Both -1 and 0 wrap to the last row, so Up from a fresh list of three selects row 2.
        setHighlighted(_highlighted > 0 ? _highlighted - 1 : n - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a highlight Enter belongs to the line edit, so typed text can be confirmed while
        // the list is open.
        if (_highlighted < 0 || _highlighted >= n)
            return false;
        // The list is not closed here; that is up to the callback.
        if (onPick)
            onPick(_highlighted);
        return true;
    case Qt::Key_Escape:
        hidePopup();
        return true;
    default:
        return false;
    }
}

bool BatchSuggestionLineEdit::event(QEvent* event)
{
    // Keeps shortcuts (a dialog's Escape) from taking the keys the list uses.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter counts as a list key only with a highlighted row, matching what handleListKey
        // accepts.
        const bool listKey = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
            || ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && _highlighted >= 0);
        // Escape in a step field is the field's own, list or no list: the
        // window around it never takes it as a close.
        if (key->key() == Qt::Key_Escape || (listKey && isPopupShown() && !_rows.isEmpty())) {
            // Accepting the override makes Qt deliver the key as a normal key press, which then
            // reaches keyPressEvent.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void BatchSuggestionLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (handleListKey(event)) {
        event->accept();
        return;
    }
    // Reached when no list is open. Accepting the event keeps Escape from passing on to the parent
    // widgets.
    if (event->key() == Qt::Key_Escape) {
        hidePopup();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void BatchSuggestionLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Cancels a hide still pending from a short focus loss.
    _focusLoss.stop();
    if (onFocusIn)
        onFocusIn();
}

void BatchSuggestionLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The pause lets a click on a row arrive first.
    _focusLoss.start(focusLossDelay);
}

// Hiding a widget does not hide child windows along with it, so the list is hidden explicitly.
void BatchSuggestionLineEdit::hideEvent(QHideEvent* event)
{
    QLineEdit::hideEvent(event);
    if (_popup)
        _popup->hide();
}

QLabel* batchSuggestionErrorLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color:%1;")
                             .arg(AppTheme::current().color(ColorRole::error).name(QColor::HexArgb)));
    // The line is there before the first message: a message that appears
    // while typing never pushes the fields below it down under the pointer.
    label->setMinimumHeight(QFontMetrics(font).height());
    QSizePolicy policy = label->sizePolicy();
    // A layout normally gives a hidden widget no space; this keeps the line reserved while the
    // label is hidden, as it is from the start.
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->hide();
    return label;
}

} // namespace cirrodesk
