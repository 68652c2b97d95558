/*
 * Places items in rows from left to right and wraps them like words in a paragraph. One routine,
 * doLayout, both measures for heightForWidth and places for setGeometry, so the height told to Qt
 * matches the rows placed at the same width. Empty items, such as hidden widgets, take neither
 * room nor spacing.
 */
#include "ui/components/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace cirrodesk {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , _horizontalSpacing(horizontalSpacing)
    , _verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items. takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

int FlowLayout::count() const { return int(_items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// A height of 0 will do, as wrapping depends on the width alone.
int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), true); }

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All items on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing counts from the second shown item on: widths 30, 40 and 50 with spacing 8 give
        // 136.
        width += hint.width() + (shown++ > 0 ? _horizontalSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is x + width - 1, hence the + 1: in a width of 100 with spacing 8, two
        // items of 46 share a row (54 + 46 = 100). The first item of a row stays there even when
        // it is too wide, so no row is left empty.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + _verticalSpacing;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _horizontalSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // y is the top of the last row and already includes the top margin, so only that row's height
    // and the bottom margin are added.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace cirrodesk
