/*
 * Cuts a section's title while the style option for drawing it is filled in, so the base class
 * paints text that already fits. shownTitle runs the same step outside painting, isTitleCut
 * compares its result with the model's text, and the tooltip handler acts on that comparison.
 * sizeForWholeTitle has to go round the cutting, so it calls the base class's option filler
 * directly.
 */
#include "ui/components/elided_header.h"

#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolTip>

namespace cirrodesk {

ElidedHeader::ElidedHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    setTextElideMode(Qt::ElideRight);
}

ElidedHeader* ElidedHeader::install(QTableView* table)
{
    auto* header = new ElidedHeader(Qt::Horizontal, table);
    // The table's own header is clickable and highlights its sections.
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    table->setHorizontalHeader(header);
    return header;
}

// Overwrites option.rect with the section's place in the viewport before asking the style, so a
// caller that still needs its option must pass a copy, as initStyleOptionForIndex does.
QRect ElidedHeader::labelRect(QStyleOptionHeader& option, int logicalIndex) const
{
    const int position = sectionViewportPosition(logicalIndex);
    const int size = sectionSize(logicalIndex);
    option.rect = orientation() == Qt::Horizontal ? QRect(position, 0, size, height()) : QRect(0, position, width(), size);
    return style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
}

void ElidedHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (option->text.isEmpty())
        return;
    QStyleOptionHeader measured = *option;
    const int available = labelRect(measured, logicalIndex).width();
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(0, available));
}

QString ElidedHeader::shownTitle(int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    return option.text;
}

int ElidedHeader::sizeForWholeTitle(int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    QHeaderView::initStyleOptionForIndex(&option, logicalIndex);
    if (option.text.isEmpty())
        return 0;
    // The margins around the label, measured in a section far wider than
    // any title, as if it were the sorted one.
    constexpr int wide = 10000;
    option.sortIndicator = QStyleOptionHeader::SortDown;
    option.rect = orientation() == Qt::Horizontal ? QRect(0, 0, wide, height()) : QRect(0, 0, width(), wide);
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    // If the style leaves a label 9980 wide in the 10000, the margins are 20, and a title 75 wide
    // needs 75 + 20 + 1 = 96.
    const int margins = orientation() == Qt::Horizontal ? wide - label.width() : 0;
    return option.fontMetrics.horizontalAdvance(option.text) + margins + 1;
}

bool ElidedHeader::isTitleCut(int logicalIndex) const
{
    if (!model())
        return false;
    return shownTitle(logicalIndex) != model()->headerData(logicalIndex, orientation()).toString();
}

bool ElidedHeader::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && model()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int section = logicalIndexAt(help->pos());
        // Past the last section the index is -1; that case and a title with its own tooltip go on
        // to the base class.
        if (section >= 0 && !model()->headerData(section, orientation(), Qt::ToolTipRole).isValid()) {
            // The tip of a cut title may still be up when the pointer reaches a title that fits,
            // hence the explicit hide.
            if (isTitleCut(section))
                QToolTip::showText(help->globalPos(), model()->headerData(section, orientation()).toString(), this);
            else
                QToolTip::hideText();
            return true;
        }
    }
    return QHeaderView::viewportEvent(event);
}

} // namespace cirrodesk
