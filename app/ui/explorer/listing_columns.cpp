#include "ui/explorer/listing_columns.h"

#include "ui/theme/app_table_theme.h"
#include "ui/theme/app_theme.h"

#include <QEvent>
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
    header->resizeSection(1, kDateWidth);
    header->resizeSection(2, kSizeWidth);
    header->resizeSection(3, kTypeWidth);
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _table->viewport()->installEventFilter(this);
    fit();
}

int ListingColumns::nameWidthFor(int viewportWidth)
{
    return std::max(kNameWidth, viewportWidth - kDateWidth - kSizeWidth - kTypeWidth);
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
    const int width = nameWidthFor(_table->viewport()->width());
    if (_table->horizontalHeader()->sectionSize(0) != width)
        _table->horizontalHeader()->resizeSection(0, width);
}

bool ListingColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fit();
    return QObject::eventFilter(watched, event);
}

} // namespace cirrodesk
