#include "ui/explorer/listing_columns.h"

#include "ui/components/elided_header.h"
#include "ui/theme/app_table_theme.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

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
    followTheme(this, [this] { applyLook(); });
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
    // Only the roles set here are the widgets' own; the rest follow the
    // application palette.
    QPalette headerPalette;
    headerPalette.setColor(QPalette::ButtonText, theme.color(ColorRole::onSurface));
    headerPalette.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
    header->setPalette(headerPalette);
    QPalette palette;
    palette.setColor(QPalette::Text, theme.color(ColorRole::onSurfaceVariant, ColorRole::onSurface));
    _table->setPalette(palette);
}

QList<int> ListingColumns::widthsFor(int viewportWidth, const QList<int>& naturalWidths)
{
    static constexpr int usual[] = { kDateWidth, kSizeWidth, kTypeWidth };
    QList<int> widths;
    int others = 0;
    for (qsizetype i = 0; i < naturalWidths.size(); ++i) {
        const int width = std::max(naturalWidths.at(i), i < qsizetype(std::size(usual)) ? usual[i] : 0);
        widths.append(width);
        others += width;
    }
    widths.prepend(nameWidthFor(viewportWidth, others));
    return widths;
}

void ListingColumns::fit()
{
    // A hidden table has no rows in view: measuring it would walk the first
    // thousand rows of every column. It fits when it is shown.
    if (!_table->isVisible())
        return;
    QHeaderView* header = _table->horizontalHeader();
    const auto* elided = qobject_cast<const ElidedHeader*>(header);
    const QFontMetrics titleMetrics(header->font());
    QList<int> natural;
    for (int column = 1; column < header->count(); ++column) {
        // The whole title with its margins and sort mark, or the widest row
        // in view.
        const QString title
            = _table->model() ? _table->model()->headerData(column, Qt::Horizontal).toString() : QString();
        const int titleWidth
            = elided ? elided->sizeForWholeTitle(column) : titleMetrics.horizontalAdvance(title) + kTitlePadding;
        natural.append(std::max(titleWidth, widestRowInView(column)));
    }
    const QList<int> widths = widthsFor(_table->viewport()->width(), natural);
    for (int column = 0; column < header->count() && column < widths.size(); ++column) {
        if (header->sectionSize(column) != widths.at(column))
            header->resizeSection(column, widths.at(column));
    }
}

int ListingColumns::widestRowInView(int column) const
{
    // Only the rows in view, not the first thousand rows Qt's own column
    // measure walks: each measure formats and lays out a cell, and a refit
    // follows every listing and every resize.
    const QAbstractItemModel* model = _table->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows <= 0)
        return 0;
    const int height = _table->viewport()->height();
    const int first = std::max(0, _table->rowAt(0));
    int last = _table->rowAt(std::max(0, height - 1));
    if (last < 0) {
        // Fewer rows than fill the view, or a view not laid out yet.
        const int rowHeight = std::max(1, _table->verticalHeader()->defaultSectionSize());
        last = std::min(rows - 1, first + height / rowHeight);
    }
    int widest = 0;
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, _table->sizeHintForIndex(model->index(row, column)).width());
    return widest;
}

bool ListingColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fit();
    return QObject::eventFilter(watched, event);
}

} // namespace cirrodesk
