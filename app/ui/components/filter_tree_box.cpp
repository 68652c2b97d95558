/*
 * Builds a framed tree of filter nodes, paints its rows by hand and turns mouse releases on them
 * into signals. The constructor makes a controller over the given roots, then a view with a row
 * painter and a callback for accessibility data, and last an event filter on the view's viewport.
 * Rows hold no widgets: painter and event filter agree on where things are only through the shared
 * width constants. No node is changed here; a row shows what its node holds when it is painted.
 */
#include "ui/components/filter_tree_box.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/kx_tree_view.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

constexpr int kFilterTreeIndent = 22;
constexpr int kFilterTreeBoxWidth = 400;
constexpr int kFilterTreeBoxHeight = 208;
// Measured from the start of a row, the expander takes 0 to 19, the tick 20 to 41 and the icon 42
// to 61, with the title after them; a custom row gives its last 24 to the remove button. Painting
// and hit testing both use these widths, so change them here and not in one of the two.
constexpr int kFilterTreeExpanderWidth = 20;
constexpr int kFilterTreeTickWidth = 22;
constexpr int kFilterTreeIconWidth = 20;
constexpr int kFilterTreeRemoveWidth = 24;

// Handed to the controller as its way to a node's children; a null node counts as one without any.
QList<FilterTreeNodePtr> filterTreeChildrenOf(const FilterTreeNodePtr& node)
{
    return node ? node->children : QList<FilterTreeNodePtr>();
}

// The corners are fractions of rect, so the shape scales with it: in a 16-wide icon the stem runs
// from 0.42 to 0.58 of the width, about 2.6.
void paintFilterFunnel(QPainter* painter, const QRectF& rect, const QColor& colour)
{
    QPainterPath path;
    const qreal w = rect.width();
    const qreal h = rect.height();
    path.moveTo(rect.left() + w * 0.12, rect.top() + h * 0.2);
    path.lineTo(rect.right() - w * 0.12, rect.top() + h * 0.2);
    path.lineTo(rect.left() + w * 0.58, rect.top() + h * 0.52);
    path.lineTo(rect.left() + w * 0.58, rect.bottom() - h * 0.15);
    path.lineTo(rect.left() + w * 0.42, rect.bottom() - h * 0.25);
    path.lineTo(rect.left() + w * 0.42, rect.top() + h * 0.52);
    path.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, colour);
}

// Where a point of a row lands, in the row's own coordinates.
enum class FilterRowPart { expander, tick, title, remove };

// x counts from the row's indented start, so a point in the indent is negative and counts as the
// expander. In a row 300 wide, x 276 and up is the remove button of a custom row and plain title
// in the others. The icon counts as title too.
FilterRowPart filterRowPartAt(int x, int rowWidth, bool custom)
{
    if (x < kFilterTreeExpanderWidth)
        return FilterRowPart::expander;
    if (x < kFilterTreeExpanderWidth + kFilterTreeTickWidth)
        return FilterRowPart::tick;
    if (custom && x >= rowWidth - kFilterTreeRemoveWidth)
        return FilterRowPart::remove;
    return FilterRowPart::title;
}

// Taps and tooltips of the tree's rows.
class FilterTreeRowEvents : public QObject {
public:
    // The view is the parent, so the filter is deleted along with the view it points to.
    FilterTreeRowEvents(FilterTreeBox* box, FilterTreeView* view)
        : QObject(view)
        , _box(box)
        , _view(view)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QPoint pos = mouse->position().toPoint();
            const KxTreeEntry<FilterTreeNodePtr>* entry = _view->entryAt(pos);
            if (!entry)
                return false;
            // The node pointer is copied out of the entry, because the owner may change the tree
            // in answer to a signal and the entry need not outlast that.
            const FilterTreeNodePtr node = entry->node;
            // A row at depth 2 starts at 44, so a release at 70 gives x 26, the tick. The row
            // width passed below is shortened by the same indent, which keeps the remove button at
            // the viewport's right edge at every depth.
            const int x = pos.x() - entry->depth * kFilterTreeIndent;
            switch (filterRowPartAt(x, _view->viewport()->width() - entry->depth * kFilterTreeIndent, node->isCustom)) {
            case FilterRowPart::expander:
                if (!node->children.isEmpty())
                    emit _box->expanderTapped(node);
                break;
            case FilterRowPart::tick:
                emit _box->tickTapped(node);
                break;
            case FilterRowPart::remove:
                emit _box->removeTapped(node);
                break;
            case FilterRowPart::title:
                break;
            }
            // A left release on a row ends here even when no signal was sent, as on a title or a
            // childless expander; the view does not see it.
            return true;
        }
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (const KxTreeEntry<FilterTreeNodePtr>* entry = _view->entryAt(help->pos()))
                QToolTip::showText(help->globalPos(), filterTreeShownTitle(*entry->node, textsOf(_view)), _view->viewport());
            else
                QToolTip::hideText();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FilterTreeBox* _box;
    FilterTreeView* _view;
};

} // namespace

FilterTreeBox::FilterTreeBox(const QList<FilterTreeNodePtr>& roots, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("filterTreeBox"));
    setFixedSize(kFilterTreeBoxWidth, kFilterTreeBoxHeight);
    // The selector names this object so that the border does not spread to the tree view inside,
    // which is a frame as well.
    setStyleSheet(QStringLiteral("QFrame#filterTreeBox { border: 1px solid %1; border-radius: 4px; }")
                      .arg(AppTheme::current().color(ColorRole::outlineVariant).name()));

    // Nodes are keyed by address, so two with the same title stay apart, while a copy put in a
    // node's place counts as a different key.
    _controller = new FilterTreeController(&filterTreeChildrenOf, roots,
                                           [](const FilterTreeNodePtr& node) -> std::optional<const FilterTreeNode*> {
                                               return node.get();
                                           },
                                           this);
    // Captures nothing and looks up theme, texts and style for each row, so a repaint picks up a
    // changed theme. It draws from the left edge of option.rect and adds no indent of its own.
    const KxTreeRowPainter<FilterTreeNodePtr> painter = [](QPainter* p, const QStyleOptionViewItem& option,
                                                           const KxTreeEntry<FilterTreeNodePtr>& entry) {
        const AppTheme& theme = AppTheme::current();
        const FilterTreeNodePtr& node = entry.node;
        QRect rect = option.rect;
        const QColor text = theme.color(ColorRole::onSurface);
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, theme.color(ColorRole::surfaceContainerHigh));

        const QRect expander(rect.left(), rect.top(), kFilterTreeExpanderWidth, rect.height());
        if (!node->children.isEmpty()) {
            QStyleOption arrow;
            arrow.rect = expander.adjusted(4, 6, -4, -6);
            arrow.palette = option.palette;
            arrow.palette.setColor(QPalette::ButtonText, text);
            arrow.palette.setColor(QPalette::WindowText, text);
            const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
            style->drawPrimitive(entry.isExpanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                                 &arrow, p, option.widget);
        }
        QStyleOptionButton tick;
        // QRect::right() is left + width - 1, so the 16-wide box starts 22 into the row, 2 inside
        // its column; in a row 24 high it sits 4 down.
        tick.rect = QRect(expander.right() + 3, rect.top() + (rect.height() - 16) / 2, 16, 16);
        // Indeterminate is asked first and wins over isChecked, in the same order as in the
        // accessibility data below.
        tick.state = QStyle::State_Enabled
            | (node->isIndeterminate ? QStyle::State_NoChange
                                     : (node->isChecked ? QStyle::State_On : QStyle::State_Off));
        tick.palette = option.palette;
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &tick, p, option.widget);

        const int iconLeft = rect.left() + kFilterTreeExpanderWidth + kFilterTreeTickWidth;
        paintFilterFunnel(p, QRectF(iconLeft + 2, rect.top() + 4, 16, 16), theme.color(ColorRole::primary));

        int titleRight = rect.right() - 4;
        if (node->isCustom) {
            // In a row 300 wide the symbol covers 278 to 295, within the 276 to 299 that
            // filterRowPartAt takes for the remove button.
            const QRect remove(rect.right() - kFilterTreeRemoveWidth + 3, rect.top() + 3, 18, 18);
            paintAppIcon(*p, AppIcon::removeCircle, remove, theme.color(ColorRole::error));
            titleRight = remove.left() - 4;
        }
        const QRect titleRect(iconLeft + kFilterTreeIconWidth + 4, rect.top(), titleRight - iconLeft - kFilterTreeIconWidth - 4,
                              rect.height());
        p->setPen(text);
        p->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(filterTreeShownTitle(*node, textsOf(option.widget)), Qt::ElideRight,
                                                  titleRect.width()));
    };
    _view = new FilterTreeView(_controller, painter, kFilterTreeIndent, this);
    _view->setObjectName(QStringLiteral("filterTree"));
    _view->setAccessibleName(textsOf(this).listFilterRules());
    // Hand-painted rows tell assistive tools nothing by themselves, so title and tick state are
    // given here; other roles get an invalid value.
    _view->setRowData([view = _view](const KxTreeEntry<FilterTreeNodePtr>& entry, int role) -> QVariant {
        const FilterTreeNode& node = *entry.node;
        if (role == Qt::AccessibleTextRole)
            return filterTreeShownTitle(node, textsOf(view));
        if (role == Qt::CheckStateRole)
            return node.isIndeterminate ? Qt::PartiallyChecked : (node.isChecked ? Qt::Checked : Qt::Unchecked);
        return {};
    });
    _view->setMouseTracking(true);
    // A scroll area receives mouse and tooltip events on its viewport, so the filter goes there
    // and not on the view.
    _view->viewport()->installEventFilter(new FilterTreeRowEvents(this, _view));
    auto* layout = new QVBoxLayout(this);
    // Leaves the 1-wide border uncovered by the view.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(_view);
}

} // namespace cirrodesk
