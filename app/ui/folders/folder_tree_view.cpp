/*
 * Shows the folder tree as hand-painted rows and turns clicks on them into actions. The inner view
 * supplies the rows and calls back to paint each one, while an event filter on its viewport sorts
 * left clicks by position: the leading area lists or toggles a folder, the icon and name report a
 * tap. Listing state and cached children are read from the browse tree at paint and click time, so
 * its change signal only has to trigger a repaint. The selected path is set from outside; a tap
 * does not change it here.
 */
#include "ui/folders/folder_tree_view.h"

#include "base/detached_task.h"
#include "ui/explorer/file_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// A chevron pointing right (collapsed) or down (expanded).
void folderTreeArrow(QPainter* painter, const QRectF& box, bool expanded, const QColor& colour)
{
    const QPointF c = box.center();
    const qreal h = 3.5;
    QPainterPath path;
    if (expanded) {
        path.moveTo(c.x() - h, c.y() - h / 2);
        path.lineTo(c.x(), c.y() + h / 2);
        path.lineTo(c.x() + h, c.y() - h / 2);
    } else {
        path.moveTo(c.x() - h / 2, c.y() - h);
        path.lineTo(c.x() + h / 2, c.y());
        path.lineTo(c.x() - h / 2, c.y() + h);
    }
    painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

// A small open ring: the folder's listing runs.
void folderTreeProgress(QPainter* painter, const QRectF& box, const QColor& colour)
{
    const QRectF ring(box.center().x() - 5, box.center().y() - 5, 10, 10);
    painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise: from the
    // top through 270 degrees to the left, leaving the upper left quarter open.
    painter->drawArc(ring, 90 * 16, -270 * 16);
}

} // namespace

FolderTreeView::FolderTreeView(FolderBrowseTree* tree, int indentation, int nameWidth, QWidget* parent)
    : QWidget(parent)
    , _tree(tree)
    , _indentation(indentation)
    , _nameWidth(nameWidth)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new View(
        tree->controller(),
        [this](QPainter* painter, const QStyleOptionViewItem& option, const KxTreeEntry<FolderNode>& entry) {
            paintRow(painter, option, entry);
        },
        indentation, this);
    _view->setObjectName(QStringLiteral("folderTree"));
    // The rows are painted by hand, so the name is handed over separately as the text for screen
    // readers.
    _view->setRowData([](const KxTreeEntry<FolderNode>& entry, int role) -> QVariant {
        if (role == Qt::AccessibleTextRole && entry.node)
            return entry.node->name;
        return {};
    });
    _view->setMouseTracking(true);
    // Mouse and tooltip events of an item view arrive at its viewport, so the filter has to sit
    // there and not on the view.
    _view->viewport()->installEventFilter(this);
    layout->addWidget(_view);
    // Listing marks change without the rows changing.
    connect(tree, &FolderBrowseTree::changed, _view->viewport(), [viewport = _view->viewport()] { viewport->update(); });
}

// Only moves the highlight: nothing is scrolled, expanded or emitted. No path means that no row is
// highlighted.
void FolderTreeView::setSelectedPath(std::optional<QString> path)
{
    _selectedPath = std::move(path);
    _view->viewport()->update();
}

// Searches the view's current rows from the top and gives -1 when the node is not among them, so
// callers must check before using the index.
int FolderTreeView::rowOf(const FolderNode& node) const
{
    const QList<KxTreeEntry<FolderNode>>& entries = _view->rows()->entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).node == node)
            return i;
    }
    return -1;
}

// What a press does depends on what is known of the folder: with no cached children it starts a
// listing, with an empty list it does nothing, otherwise it expands or collapses. A press during a
// running listing is ignored, so it does not start a second one. paintRow draws the matching sign
// for each of these states.
void FolderTreeView::pressLeading(const FolderNode& node)
{
    if (!_tree || !node || _tree->isListing(node->path))
        return;
    const std::optional<QList<FolderNode>> children = _tree->cachedChildren(node->path);
    if (!children) {
        runDetached(FolderBrowseTree::loadChildren(_tree, node), QStringLiteral("Listing a folder"));
        return;
    }
    if (children->isEmpty())
        return;
    _tree->controller()->toggleExpansion(node);
}

void FolderTreeView::pressName(const FolderNode& node)
{
    if (node)
        emit folderTapped(node);
}

bool FolderTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _view->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint point = mouse->position().toPoint();
        const KxTreeEntry<FolderNode>* entry = _view->entryAt(point);
        if (!entry)
            return false;
        // The node is copied out because handling the press can change the rows that entry points
        // into.
        const FolderNode node = entry->node;
        // Measures from the row's own left edge: with an indentation of 20, a click at 50 on a row
        // of depth 2 gives 10. The 24 below is the icon's share and must match the text offset in
        // paintRow, or clicks and drawing drift apart. A click to the right of the name area does
        // nothing but is still consumed.
        const int x = point.x() - entry->depth * _indentation;
        if (x < kLeadingWidth)
            pressLeading(node);
        else if (x < kLeadingWidth + 24 + _nameWidth)
            pressName(node);
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The full name is shown here because the painted one may be cut short.
        if (const KxTreeEntry<FolderNode>* entry = _view->entryAt(help->pos()); entry && entry->node)
            QToolTip::showText(help->globalPos(), entry->node->name, _view);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FolderTreeView::paintRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const KxTreeEntry<FolderNode>& entry) const
{
    const FolderNode& node = entry.node;
    if (!node || !_tree)
        return;
    const AppTheme& theme = AppTheme::current();
    const QColor text = theme.color(ColorRole::onSurface);
    const QColor muted = theme.color(ColorRole::onSurfaceVariant);
    const QRect r = option.rect;
    painter->setRenderHint(QPainter::Antialiasing);

    const QRectF leading(r.left(), r.top(), kLeadingWidth, r.height());
    if (_tree->isListing(node->path)) {
        folderTreeProgress(painter, leading, muted);
    } else if (const std::optional<QList<FolderNode>> children = _tree->cachedChildren(node->path); !children) {
        folderTreeArrow(painter, leading, false, muted);
    } else if (!children->isEmpty()) {
        folderTreeArrow(painter, leading, entry.isExpanded, muted);
    }

    const bool selected = _selectedPath && *_selectedPath == node->path;
    const QRectF icon(r.left() + kLeadingWidth + 2, r.top() + (r.height() - 16) / 2.0, 16, 16);
    paintFolderIcon(*painter, icon, AppColors::current().folder);
    const int textLeft = r.left() + kLeadingWidth + 24;
    const QFontMetrics metrics(option.font);
    const QString name = metrics.elidedText(node->name, Qt::ElideRight, _nameWidth);
    // The width follows the drawn name up to _nameWidth, plus 8 for the highlight's right margin,
    // which is taken off again when the text is drawn. A name 60 wide gives a rectangle of 68 and,
    // with 4 more on the left, a highlight of 72.
    const QRect textRect(textLeft, r.top(), std::min(_nameWidth, metrics.horizontalAdvance(name)) + 8, r.height());
    if (selected) {
        QColor fill = theme.color(ColorRole::primary);
        fill.setAlphaF(0.15);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(textRect.adjusted(-4, 2, 0, -2), 4, 4);
    }
    painter->setPen(selected ? theme.textColor(ColorRole::primary) : text);
    painter->setFont(option.font);
    painter->drawText(textRect.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
}

} // namespace cirrodesk
