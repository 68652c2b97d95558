#include "ui/explorer/listing_columns.h"

#include "ui/theme/app_table_theme.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

namespace cirrodesk {

ListingColumns::ListingColumns(QTableView* table)
    : QObject(table)
    , _table(table)
    , _viewport(table->viewport())
{
    applyLook();
    QHeaderView* header = _table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _table->viewport()->installEventFilter(this);
    // New rows may need other widths (a longer type, a larger size).
    if (QAbstractItemModel* model = _table->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &ListingColumns::fit);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ListingColumns::fit);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ListingColumns::fit);
    }
    fit();
}

int ListingColumns::nameWidthFor(int viewportWidth, int otherColumnsWidth)
{
    return std::max(kNameWidth, viewportWidth - otherColumnsWidth);
}

void ListingColumns::applyLook()
{
    const AppTheme& theme = AppTheme::current();
    AppTableThemeOptions options;
    options.headerColor = theme.color(ColorRole::surfaceBright, ColorRole::surface);
    options.columnDividerThickness = 0;
    options.dividerThickness = 0;
    QColor thumb = theme.color(ColorRole::tertiary, ColorRole::secondary);
    thumb.setAlpha(150);
    options.scrollbarThumbColor = thumb;
    appTableThemeData(theme, options).applyTo(_table);
    _table->setShowGrid(false);
    QHeaderView* header = _table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::ButtonText, theme.color(ColorRole::onSurface));
    headerPalette.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
    header->setPalette(headerPalette);
    QPalette palette = _table->palette();
    palette.setColor(QPalette::Text, theme.color(ColorRole::onSurfaceVariant, ColorRole::onSurface));
    _table->setPalette(palette);
}

void ListingColumns::fit()
{
    // A hidden table has no rows in view: measuring it would walk the first
    // thousand rows of every column. It fits when it is shown.
    if (!_table->isVisible())
        return;
    QHeaderView* header = _table->horizontalHeader();
    const QAbstractItemView* view = _table;
    const QFontMetrics titleMetrics(header->font());
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
        // The title with the header's padding (the sort mark may cover its
        // end), or the widest row in view.
        const QString title
            = _table->model() ? _table->model()->headerData(column, Qt::Horizontal).toString() : QString();
        const int width
            = std::max(titleMetrics.horizontalAdvance(title) + kTitlePadding, view->sizeHintForColumn(column));
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
        others += width;
    }
    const int width = nameWidthFor(_table->viewport()->width(), others);
    if (header->sectionSize(0) != width)
        header->resizeSection(0, width);
}

bool ListingColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fit();
    return QObject::eventFilter(watched, event);
}

} // namespace cirrodesk
