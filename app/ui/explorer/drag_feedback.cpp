/*
 * Draws the small box shown beside a drag and keeps it in step with two shared sources: the drop
 * target notifier and the Control key flag. Each change arrives as a signal, replaces the widget's
 * own copy of that state and asks for a repaint; nothing is polled. The action, the icon and the
 * width are worked out anew from that state whenever they are needed. The layout sums in sizeHint
 * and the steps in paintEvent describe the same row, so they have to change together.
 */
#include "ui/explorer/drag_feedback.h"

#include "explorer/drag_target.h"
#include "explorer/explorer_common.h"
#include "explorer/modifier_keys.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/explorer/file_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/explorer_mark_colours.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace cirrodesk {

namespace {

constexpr int kDragFeedbackIcon = 20;
constexpr int kDragFeedbackPadding = 8;
constexpr int kDragFeedbackGap = 10;

// Keeps 3 px clear at both ends of r. For an icon box from x 8 to 28 the shaft runs from 11 to 25,
// and the head goes back to 20, 5 px above and below the middle.
void dragFeedbackArrow(QPainter& painter, const QRectF& r, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal y = r.center().y();
    painter.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    painter.drawLine(QPointF(r.right() - 3, y), QPointF(r.right() - 8, y - 5));
    painter.drawLine(QPointF(r.right() - 3, y), QPointF(r.right() - 8, y + 5));
    painter.restore();
}

} // namespace

DragFeedback::DragFeedback(FileItem draggedItem, std::optional<FileItem> firstTarget, bool controlHeld, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
    , _dragged(std::move(draggedItem))
    , _dragTarget(std::move(firstTarget))
    , _controlHeld(controlHeld)
{
    setObjectName(QStringLiteral("dragFeedback"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events pass through the box, so it cannot become the thing under the pointer that it
    // floats near.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(AppTheme::current().font(16));
    // A new target changes the texts and so the width: adjustSize takes the new sizeHint before
    // the repaint. An empty value turns the box to its refused state.
    connect(&DragTargetNotifier::instance(), &ObservableNotifier::changed, this, [this] {
        _dragTarget = DragTargetNotifier::instance().value();
        updateGeometry();
        adjustSize();
        update();
    });
    // The one source of the Control state: the window's modifier flags.
    connect(&ModifierKeys::ctrlKeyDownProvider(), &ObservableNotifier::changed, this,
            [this] { setControlHeld(ModifierKeys::ctrlKeyDownProvider().value()); });
}

DragFeedback::~DragFeedback() = default;

bool DragFeedback::moves() const
{
    // ExplorerFileActions::runDrop settles a drag with the same dragMoves, so the box promises
    // what the drop does as long as both keep to it.
    return _dragTarget && dragMoves(_dragged.remote, _dragTarget->remote, _controlHeld);
}

QString DragFeedback::actionText() const
{
    const AppLocalizations& texts = textsOf(this);
    if (!_dragTarget)
        return texts.cannotDropHere();
    return moves() ? texts.moveTo() : texts.copyTo();
}

QString DragFeedback::targetText() const
{
    return _dragTarget ? dragTargetLabel(*_dragTarget) : QString();
}

void DragFeedback::setControlHeld(bool held)
{
    if (held == _controlHeld)
        return;
    _controlHeld = held;
    update();
}

QSize DragFeedback::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With a target the fixed parts add up to 86 px (8+8 padding, two icons of 20, three gaps of
    // 10) plus both texts; without one to 56 px plus the action.
    int width = kDragFeedbackPadding * 2 + kDragFeedbackIcon + kDragFeedbackGap + metrics.horizontalAdvance(actionText());
    if (_dragTarget)
        width += kDragFeedbackGap + kDragFeedbackIcon + kDragFeedbackGap + metrics.horizontalAdvance(targetText());
    else
        width += kDragFeedbackGap;
    return QSize(width, std::max(kDragFeedbackIcon, metrics.height()) + kDragFeedbackPadding * 2);
}

void DragFeedback::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::current().isDark();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ExplorerMarkColours::dragFeedbackBox(dark));
    painter.drawRoundedRect(rect(), 10, 10);
    const QColor text = ExplorerMarkColours::dragFeedbackText(dark);
    const QFontMetrics metrics(font());
    int x = kDragFeedbackPadding;
    const int iconTop = (height() - kDragFeedbackIcon) / 2;
    const QRectF iconRect(x, iconTop, kDragFeedbackIcon, kDragFeedbackIcon);
    if (!_dragTarget)
        paintAppIcon(painter, AppIcon::warning, iconRect, ExplorerMarkColours::dragFeedbackRefused());
    else if (moves())
        dragFeedbackArrow(painter, iconRect, text);
    else
        paintAppIcon(painter, AppIcon::add, iconRect, text);
    x += kDragFeedbackIcon + kDragFeedbackGap;
    painter.setPen(text);
    const QString action = actionText();
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(action) + 1, height()), Qt::AlignVCenter, action);
    if (!_dragTarget)
        return;
    // With an action text 60 px wide, the folder icon starts at 38+60+10 = 108 and the target's
    // name at 138, which leaves the name its own width plus the right padding.
    x += metrics.horizontalAdvance(action) + kDragFeedbackGap;
    paintFolderIcon(painter, QRectF(x, iconTop, kDragFeedbackIcon, kDragFeedbackIcon),
                    ExplorerMarkColours::dragFeedbackFolder());
    x += kDragFeedbackIcon + kDragFeedbackGap;
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter, targetText());
}

} // namespace cirrodesk
