/*
 * Shows the API call log as a table, or a label in its place when there are no entries. Entries
 * pass from the log's model through a sorting proxy to the table view, and a delegate draws the
 * event type as a coloured badge. Changes in the source model's rows lead to rebuild(), which
 * chooses between label and table.
 */
#include "ui/info_panel/info_view_log_tab.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_call_log_store.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStackedLayout>
#include <QTableView>

namespace cirrodesk {

// The level's text selects the colours, with case significant: exactly ERROR gives the danger set,
// a WARN prefix covers both WARN and WARNING, and any other text keeps the info set.
void APICallLogBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const QString level = index.data().toString();
    const AppColors colors = AppColors::current();
    QColor background = colors.infoBackground;
    QColor border = colors.infoBorder;
    QColor text = colors.infoForeground;
    if (level == QLatin1String("ERROR")) {
        background = colors.dangerBackground;
        border = colors.dangerBorder;
        text = colors.dangerForeground;
    } else if (level.startsWith(QLatin1String("WARN"))) {
        background = colors.warningBackground;
        border = colors.warningBorder;
        text = colors.warningForeground;
    }
    // The view paints other cells with the same painter, so the pen, brush, font and render hint
    // set here must be undone by restore().
    painter->save();
    QFont font = option.font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // Measured in the font the text is drawn with, plus 7 pixels on each side. A 40 pixel wide
    // text gives a 54 pixel badge; centred at 100 it runs from 73 to 127.
    const int w = metrics.horizontalAdvance(level) + 14;
    const int h = metrics.height() + 4;
    const QRectF badge(option.rect.center().x() - w / 2.0, option.rect.center().y() - h / 2.0, w, h);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(border, 1));
    painter->setBrush(background);
    painter->drawRoundedRect(badge, 6, 6);
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(badge, Qt::AlignCenter, level);
    painter->restore();
}

InfoViewLogTab::InfoViewLogTab(APICallLogNotifier* log, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("infoViewLogTab"));
    _model = new APICallLogModel(log, this);
    // The table's row numbers are the proxy's, so they must be mapped before use on _model. Until
    // sort() is called the proxy keeps the source order.
    _sorted = new QSortFilterProxyModel(this);
    _sorted->setSourceModel(_model);
    // Sorting compares the values of this role instead of the displayed text.
    _sorted->setSortRole(APICallLogModel::SortRole);
    _stack = new QStackedLayout(this);
    _noLogs = new QLabel(textsOf(this).noLogs(), this);
    _noLogs->setObjectName(QStringLiteral("noLogs"));
    _noLogs->setAlignment(Qt::AlignCenter);
    _table = new QTableView(this);
    _table->setAccessibleName(textsOf(_table).log());
    _table->setObjectName(QStringLiteral("logTable"));
    _table->setModel(_sorted);
    // The view does not take ownership of a column delegate, so the table is made its parent.
    _table->setItemDelegateForColumn(APICallLogModel::eventTypeColumn, new APICallLogBadgeDelegate(_table));
    _table->setShowGrid(false);
    _table->verticalHeader()->hide();
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setWordWrap(false);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = _table->horizontalHeader();
    header->setSortIndicatorShown(false);
    // sectionClicked is emitted only for clickable sections. The view's own sorting is not
    // enabled, because it would sort by whichever column is clicked.
    header->setSectionsClickable(true);
    header->setStretchLastSection(true);
    _table->setColumnWidth(APICallLogModel::timeColumn, 220);
    _table->setColumnWidth(APICallLogModel::jobTypeColumn, 120);
    _table->setColumnWidth(APICallLogModel::messageColumn, 350);
    // Only the time column sorts; without a click the newest entry is first.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int section) {
        if (section != APICallLogModel::timeColumn)
            return;
        // The first click on the time column finds the indicator hidden and sorts ascending.
        const Qt::SortOrder order = header->isSortIndicatorShown() && header->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(section, order);
        // The indicator is only a drawing here; this call does the sorting. The proxy's dynamic
        // sorting is left on, so entries logged later are placed in the chosen order.
        _sorted->sort(section, order);
    });
    _stack->addWidget(_noLogs);
    _stack->addWidget(_table);
    connect(_model, &QAbstractItemModel::rowsInserted, this, &InfoViewLogTab::rebuild);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &InfoViewLogTab::rebuild);
    connect(_model, &QAbstractItemModel::modelReset, this, &InfoViewLogTab::rebuild);
    // Entries already in the log cause no signal, so the first choice of page is made here.
    rebuild();
}

bool InfoViewLogTab::showsNoLogs() const { return _stack->currentWidget() == _noLogs; }

void InfoViewLogTab::rebuild()
{
    // Fetched again on each call, so the label takes the language current at that time.
    _noLogs->setText(textsOf(this).noLogs());
    // The cast gives both branches a common type, as a QTableView pointer and a QLabel pointer do
    // not convert to each other.
    _stack->setCurrentWidget(_model->rowCount() > 0 ? static_cast<QWidget*>(_table) : _noLogs);
}

} // namespace cirrodesk
