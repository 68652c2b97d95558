/*
 * Shows the stored runs of one or more jobs, one tab for each job, with date filters and deletion.
 * JobHistoryDlg::show wraps the content in a dialog; the content keeps the chosen dates and hands
 * a DateRange to every tab through publish. Each JobHistoryTabContent has its own model and table,
 * loads its runs by job id, and turns clicks on cells into a deletion or a failure listing. This
 * work runs in detached coroutines that check a QPointer before using the widget after a wait,
 * since the dialog may be closed meanwhile. Jobs, tabs, stack pages and strip items share one
 * index.
 */
#include "ui/job_manager/job_history_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "job_manager/job_list_entries.h"
#include "jobs/job_run_hooks.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/custom_tab_item.h"
#include "ui/components/dialogs.h"
#include "ui/components/elided_header.h"
#include "ui/components/form_rows.h"
#include "ui/job_manager/job_list_glyphs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_table_theme.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr int kHistoryContentWidth = 1100;
constexpr int kHistoryContentHeight = 400;

// The status cell (muted "skipped", underlined "error") and the trash symbol.
class JobHistoryCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A cell that is neither selected, hovered nor current, with no icon,
    // check box or background of its own, has nothing for the style to draw
    // under its text, and asking the table's style sheet for it costs more
    // than the text. Most cells of a history are such cells.
    static bool isPlain(const QStyleOptionViewItem& option)
    {
        constexpr QStyle::State marked = QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus;
        constexpr QStyleOptionViewItem::ViewItemFeatures drawn
            = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
        return !(option.state & marked) && !(option.features & drawn) && option.backgroundBrush.style() == Qt::NoBrush;
    }

    // The delete column is painted apart and returns early. For all other cells initStyleOption
    // reads text, font and alignment from the model, the style draws background and state where
    // there are any, and the text is drawn last, on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppTheme& theme = AppTheme::current();
        const auto column = HistoryColumn(index.column());
        if (column == HistoryColumn::remove) {
            if (!isPlain(option)) {
                QStyleOptionViewItem background = option;
                background.text.clear();
                QStyledItemDelegate::paint(painter, background, index);
            }
            const QRect cell = option.rect;
            paintJobListGlyph(*painter, JobListGlyph::bin, QRectF(cell.center().x() - 9, cell.center().y() - 9, 18, 18),
                              theme.color(ColorRole::onSurface));
            return;
        }
        QStyleOptionViewItem styled = option;
        // Must come before the colour and font changes below: it fills the options from the model
        // and could overwrite them.
        initStyleOption(&styled, index);
        styled.palette.setColor(QPalette::Text, theme.color(ColorRole::onSurface));
        if (column == HistoryColumn::status) {
            const QString status = index.data(JobHistoryModel::statusRole).toString();
            if (status == QStringLiteral("skipped"))
                styled.palette.setColor(QPalette::Text, theme.color(ColorRole::onSurfaceVariant));
            if (status == QStringLiteral("error"))
                styled.font.setUnderline(true);
        }
        // The style paints the cell's background and state only: the text
        // follows once, elided with the cell's own margins. (The base paint
        // would read the cell's text back from the model; the text and its
        // alignment are the ones the options already read.)
        const QString text = styled.text;
        const Qt::Alignment alignment = styled.displayAlignment;
        styled.text.clear();
        // Tests the filled options, not the ones passed in: an icon, check box or background brush
        // from the model is known only after initStyleOption.
        if (!isPlain(styled)) {
            QStyle* style = option.widget ? option.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &styled, painter, option.widget);
        }
        // The view uses one painter for many cells, so font and pen must not leak into the next
        // one.
        painter->save();
        painter->setFont(styled.font);
        painter->setPen(styled.palette.color(QPalette::Text));
        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        painter->drawText(area, int(alignment),
                          QFontMetrics(styled.font).elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
    }
};

// Frame for both text dialogs of the history: title, body and an OK button. The dialog is returned
// so that the caller can give it its own object name.
CustomDialog* jobHistoryTextDialog(QWidget* context, const QString& title, QWidget* body)
{
    const AppLocalizations& t = textsOf(context);
    auto* ok = new CustomFilledButton(t.ok(), {});
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    return showClosableDialog(CustomDialog::titleLabel(title), body, ok, parent);
}

// Opens the whole message in a read-only editor, for text too long for its table row. The file
// name is the title; a failure line without one gets the general message caption instead.
void jobHistoryShowFullText(QWidget* context, const QString& fileName, const QString& message)
{
    auto* text = new QPlainTextEdit(message);
    text->setObjectName(QStringLiteral("errorFullText"));
    text->setAccessibleName(fileName);
    text->setReadOnly(true);
    text->setFixedWidth(600);
    text->setMinimumHeight(200);
    auto* dialog = jobHistoryTextDialog(context, fileName.isEmpty() ? textsOf(context).message() : fileName, text);
    dialog->setObjectName(QStringLiteral("errorFullTextDialog"));
}

} // namespace

// Splits the stored failure text into lines of file name and message and lists them in a table;
// when the split yields none, a short notice is the body instead.
CustomDialog* showJobHistoryErrorDetails(QWidget* context, const QString& failureDetails)
{
    const AppLocalizations& t = textsOf(context);
    const QList<HistoryFailureLine> lines = historyFailureLines(failureDetails);
    QWidget* body = nullptr;
    if (lines.isEmpty()) {
        body = CustomDialog::contentLabel(t.noDetailsAvailable());
        body->setObjectName(QStringLiteral("noDetails"));
    } else {
        auto* table = new QTableWidget(int(lines.size()), 2);
        table->setAccessibleName(textsOf(table).listFailedFiles());
        table->setObjectName(QStringLiteral("failureTable"));
        table->setHorizontalHeaderLabels({ t.fileName(), t.message() });
        table->verticalHeader()->hide();
        table->setColumnWidth(0, 300);
        table->setColumnWidth(1, 700);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setFixedSize(1000, 400);
        for (int row = 0; row < lines.size(); ++row) {
            const HistoryFailureLine line = lines[row];
            table->setItem(row, 0, new QTableWidgetItem(line.fileName));
            auto* cell = new QWidget;
            auto* layout = new QHBoxLayout(cell);
            layout->setContentsMargins(4, 0, 4, 0);
            auto* message = new QToolButton;
            message->setObjectName(QStringLiteral("failureMessage"));
            message->setAutoRaise(true);
            message->setText(line.message);
            message->setToolButtonStyle(Qt::ToolButtonTextOnly);
            message->setCursor(Qt::PointingHandCursor);
            // Passing the button as context places the full text over this dialog, because the
            // button's window is the dialog the table sits in. The line is captured by value, as
            // the handler outlives the loop.
            QObject::connect(message, &QToolButton::clicked, message, [message, line] {
                jobHistoryShowFullText(message, line.fileName, line.message);
            });
            auto* copy = new QToolButton;
            copy->setObjectName(QStringLiteral("failureCopy"));
            copy->setAutoRaise(true);
            copy->setIcon(jobListGlyphIcon(JobListGlyph::copy, AppTheme::current().color(ColorRole::onSurface), 18));
            copy->setToolTip(t.copy());
            copy->setAccessibleName(t.copy());
            QObject::connect(copy, &QToolButton::clicked, copy,
                             [text = line.message] { QGuiApplication::clipboard()->setText(text); });
            layout->addWidget(message, 1, Qt::AlignLeft);
            layout->addWidget(copy);
            // The cell's widgets are out of assistive technology's reach:
            // the cell itself reads the message out.
            auto* read = new QTableWidgetItem;
            read->setData(Qt::AccessibleTextRole, line.message);
            table->setItem(row, 1, read);
            table->setCellWidget(row, 1, cell);
        }
        body = table;
    }
    auto* dialog = jobHistoryTextDialog(context, t.errorDetails(), body);
    dialog->setObjectName(QStringLiteral("errorDetailsDialog"));
    return dialog;
}

// Builds model, table and click handling but loads nothing: the runs arrive with the first reload.
// The model reads the type from _job because job has already been moved from.
JobHistoryTabContent::JobHistoryTabContent(Job job, QWidget* parent)
    : QWidget(parent)
    , _job(std::move(job))
    , _model(new JobHistoryModel(_job.type.toOptional(), this))
    , _table(new QTableView)
{
    _table->setObjectName(QStringLiteral("historyTable"));
    _table->setAccessibleName(textsOf(this).history());
    ElidedHeader::install(_table);
    _table->setModel(_model);
    _table->setItemDelegate(new JobHistoryCellDelegate(_table));
    _table->verticalHeader()->hide();
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setShowGrid(false);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Widths by weight: the start time three parts, the others one, the
    // delete column 80 pixels.
    const int unit = (kHistoryContentWidth - 80 - 16) / 10;
    // The unit is (1100 - 80 - 16) / 10, cut to 100 whole pixels, which makes the start time 300
    // wide, the delete column 80 and each other column 100.
    for (int column = 0; column < int(HistoryColumn::count_); ++column) {
        const auto id = HistoryColumn(column);
        _table->setColumnWidth(column, id == HistoryColumn::remove ? 80 : id == HistoryColumn::startTime ? 3 * unit : unit);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_table);
    // Rows are selected whole, but the column of the clicked cell decides what happens. A click on
    // the delete column starts the deletion at once, with no question; a status cell reacts only
    // when it holds an error.
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const auto column = HistoryColumn(index.column());
        if (column == HistoryColumn::remove) {
            runDetached(deleteRow(index.row()), QStringLiteral("Deleting a run"));
            return;
        }
        if (column == HistoryColumn::status && index.data(JobHistoryModel::statusRole).toString() == QStringLiteral("error"))
            runDetached(showErrorDetails(index.row()), QStringLiteral("Showing a run's failure details"), this);
    });
}

bool JobHistoryTabContent::event(QEvent* event)
{
    // The table takes its theme (a style sheet) when the tab is first
    // polished, inside the window it is shown in: set while the tab is still
    // being put together, every move into a parent would style the table's
    // parts anew.
    if (event->type() == QEvent::Polish && !_themed) {
        // Set before the styling, so that a later Polish event does not apply the theme again.
        _themed = true;
        AppTableThemeOptions tableOptions;
        tableOptions.columnDividerThickness = 0;
        tableOptions.dividerThickness = 0;
        appTableThemeData(AppTheme::current(), tableOptions).applyTo(_table);
    }
    return QWidget::event(event);
}

namespace {

// A free function that holds the tab weakly: closing the dialog may destroy the tab while the load
// is waiting. The pointer is therefore checked again after the wait, and loaded is emitted only
// for a tab that still exists.
QCoro::Task<void> jobHistoryLoad(QPointer<JobHistoryTabContent> tab, qint64 jobId, DateRange range)
{
    if (!tab)
        co_return;
    co_await tab->model()->load(jobId, std::move(range));
    if (!tab)
        co_return;
    emit tab->loaded();
}

// Removes first and reads afterwards, so that the new listing reflects the removal. The removal
// does not depend on the tab; if that is gone, only the reading is skipped.
QCoro::Task<void> jobHistoryDeleteAndLoad(QPointer<JobHistoryTabContent> tab, qint64 runId, qint64 jobId,
                                          DateRange range)
{
    co_await History::remove(runId);
    co_await jobHistoryLoad(tab, jobId, range);
}

} // namespace

// Remembers the range at once, for the reload that follows a deletion, and passes on the task of
// the free coroutine, so that no coroutine frame here keeps a bare this. A job without an id is
// looked up as -1.
QCoro::Task<void> JobHistoryTabContent::reload(DateRange range)
{
    _range = range;
    return jobHistoryLoad(QPointer<JobHistoryTabContent>(this), _job.id.valueOr(-1), range);
}

// The row number is turned into a run id before anything waits, because a reload can move the
// rows. Where no run or no id is found, the caller gets a task that does nothing. The remembered
// range keeps the date filter in force after the deletion.
QCoro::Task<void> JobHistoryTabContent::deleteRow(int row)
{
    const std::optional<History> run = _model->rowAt(row);
    if (!run || !run->id.hasValue())
        return []() -> QCoro::Task<void> { co_return; }();
    JobRunHooks::logUsageEvent(QStringLiteral("click_delete_job_history"), nlohmann::ordered_json::object());
    return jobHistoryDeleteAndLoad(QPointer<JobHistoryTabContent>(this), *run->id, _job.id.valueOr(-1), _range);
}

// Reads the run again by its id and shows the failure details of that record. After the wait only
// self is used, since this may have been destroyed; a lookup without a result opens nothing.
QCoro::Task<void> JobHistoryTabContent::showErrorDetails(int row)
{
    const std::optional<History> shown = _model->rowAt(row);
    if (!shown || !shown->id.hasValue())
        co_return;
    const QPointer<JobHistoryTabContent> self(this);
    const std::optional<History> run = co_await History::getHistory(*shown->id);
    if (self && run)
        showJobHistoryErrorDetails(self, run->failureDetails.valueOr(QString()));
}

// Jobs of type 3 are named by their source, the others, including a job with no type, by their
// destination.
QString JobHistoryDlg::tabLabelOf(const Job& job)
{
    if (job.type.valueOr(0) == 3)
        return jobListEndpointText(job.srcRemote.toOptional().value_or(QString()), job.srcPath.toOptional());
    return jobListEndpointText(job.dstRemote.toOptional().value_or(QString()), job.dstPath.toOptional());
}

// Returns null for an empty list, so the first job can be read for the title below. The dialog
// deletes itself on closing, and the returned pointer is then no longer valid.
CustomDialog* JobHistoryDlg::show(QWidget* context, QList<Job> jobs, int initialTab)
{
    if (jobs.isEmpty())
        return nullptr;
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    const AppLocalizations& t = textsOf(parent);
    auto* body = new JobHistoryDlg(jobs, initialTab);
    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(CustomDialog::titleLabel(t.historyOfJobName(jobs.first().title.valueOr(QString()))), 1);
    auto* close = new CustomIconButton(AppIcon::close, {}, {});
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    titleLayout->addWidget(close);
    auto* dialog = new CustomDialog(titleRow, body, {}, std::nullopt, std::nullopt, parent);
    dialog->setObjectName(QStringLiteral("jobHistoryDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    // Attached only here because the button is made before the dialog it closes.
    close->setOnTap([dialog] { dialog->reject(); });
    DialogPresenter::present(dialog);
    return dialog;
}

// The first tab is forced into range: with three jobs 7 becomes 2 and -1 becomes 0. The inner
// std::max keeps the upper bound at 0 for an empty list, since std::clamp requires that it not lie
// below the lower one.
JobHistoryDlg::JobHistoryDlg(QList<Job> jobs, int initialTab, QWidget* parent)
    : QWidget(parent)
    , _jobs(std::move(jobs))
    , _selected(std::clamp(initialTab, 0, std::max(0, int(_jobs.size()) - 1)))
    , _strip(new QWidget)
    , _stack(new QStackedWidget)
{
    setObjectName(QStringLiteral("jobHistoryContent"));
    const AppLocalizations& t = textsOf(this);
    _strip->setFixedHeight(32);
    new QHBoxLayout(_strip);
    _strip->layout()->setContentsMargins(0, 0, 0, 0);
    _strip->layout()->setSpacing(0);
    // Contents are added in job order, which lets one index address the job, its tab and its page
    // in the stack.
    for (const Job& job : std::as_const(_jobs)) {
        auto* tab = new JobHistoryTabContent(job);
        _tabs.append(tab);
        _stack->addWidget(tab);
    }
    rebuildTabStrip();
    _stack->setCurrentIndex(_selected);

    auto* card = new QWidget;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    cardLayout->addWidget(_strip);
    cardLayout->addWidget(_stack, 1);
    auto* container = new CustomContainerInDlg(card, CustomContainerInDlg::cardDecoration(), QMargins(1, 1, 1, 1));
    container->setFixedSize(kHistoryContentWidth, kHistoryContentHeight);

    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _from = new DatePickerField(t.selectDate(), [this](const QDate& day) { pickFrom(day); });
    _to = new DatePickerField(t.selectDate(), [this](const QDate& day) { pickTo(day); });
    _from->setFixedWidth(150);
    _to->setFixedWidth(150);
    _from->setName(t.from());
    _to->setName(t.to());
    row->addWidget(new QLabel(t.from()));
    row->addWidget(_from);
    row->addWidget(new QLabel(t.to()));
    row->addWidget(_to);
    const struct {
        QString label;
        HistoryQuickRange range;
        const char* name;
    } quick[] = {
        { t.today(), HistoryQuickRange::today, "historyToday" },
        { t.yesterday(), HistoryQuickRange::yesterday, "historyYesterday" },
        { t.lastWeek(), HistoryQuickRange::lastWeek, "historyLastWeek" },
        { t.lastMonth(), HistoryQuickRange::lastMonth, "historyLastMonth" },
    };
    for (const auto& entry : quick) {
        // The range is copied into the handler, as the table of entries ends with the constructor.
        auto* button = new CustomFilledButton(entry.label, [this, range = entry.range] { applyQuickRange(range); });
        button->setObjectName(QString::fromLatin1(entry.name));
        row->addWidget(button);
    }
    row->addStretch(1);
    auto* deleteAll = new CustomFilledButton(t.deleteAll(), [this] { deleteAllOfSelected(); });
    deleteAll->setObjectName(QStringLiteral("historyDeleteAll"));
    ButtonStyle danger;
    danger.fill = Qt::transparent;
    danger.content = AppColors::current().danger;
    danger.outline = AppColors::current().danger;
    QColor highlight = AppTheme::current().color(ColorRole::primary);
    highlight.setAlphaF(0.08);
    danger.highlight = highlight;
    deleteAll->setButtonStyle(danger);
    row->addWidget(deleteAll);
    // The button closes whatever dialog surrounds the content, and does nothing if the window is
    // no QDialog.
    auto* close = new CustomFilledButton(t.close(), [this] {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->reject();
    });
    row->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(container);
    layout->addWidget(actions);

    // Every tab loads all its runs at once: there is no filter at first.
    for (JobHistoryTabContent* tab : std::as_const(_tabs))
        runDetached(tab->reload({}), QStringLiteral("Reading a job's history"));
}

// Makes the strip anew from _jobs and _selected. The old items go through deleteLater because a
// tap on one of them leads here by way of selectTab, and the item must outlive its own handler.
void JobHistoryDlg::rebuildTabStrip()
{
    for (CustomTabItem* item : std::as_const(_tabItems))
        item->deleteLater();
    _tabItems.clear();
    auto* layout = static_cast<QHBoxLayout*>(_strip->layout());
    // takeAt hands over the layout item, which must be deleted here; the widgets were dealt with
    // above, and the trailing stretch goes as well.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    for (int index = 0; index < _jobs.size(); ++index) {
        const Job& job = _jobs[index];
        // The icon follows the rule of tabLabelOf, so label and icon belong to the same remote.
        const bool deleteJob = job.type.valueOr(0) == 3;
        const QString remote = (deleteJob ? job.srcRemote : job.dstRemote).valueOr(QString());
        CustomTabItem::Options options;
        options.label = tabLabelOf(job);
        options.index = index;
        options.selectedIndex = _selected;
        options.selected = index == _selected;
        options.width = 150;
        options.onTap = [this, index] { selectTab(index); };
        if (const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remote)) {
            const QImage image = item->getIconImage(23);
            if (!image.isNull())
                options.icon = QIcon(QPixmap::fromImage(image));
        }
        auto* tab = new CustomTabItem(options);
        tab->setToolTip(options.label);
        _tabItems.append(tab);
        layout->addWidget(tab);
    }
    layout->addStretch(1);
}

// Switches the page and rebuilds the strip; an index out of range changes nothing. No load is
// needed, because publish sends each range to the hidden tabs too.
void JobHistoryDlg::selectTab(int index)
{
    if (index < 0 || index >= _tabs.size())
        return;
    _selected = index;
    _stack->setCurrentIndex(index);
    rebuildTabStrip();
}

void JobHistoryDlg::publish(DateRange range)
{
    _range = range;
    for (JobHistoryTabContent* tab : std::as_const(_tabs))
        runDetached(tab->reload(range), QStringLiteral("Reading a job's history"));
}

void JobHistoryDlg::updateTabs()
{
    // Published only when both ends are set.
    if (!_fromDate || !_toDate)
        return;
    publish(historyWholeDayRange(*_fromDate, *_toDate));
}

// Keeps the day, shows it as month/day/year without leading zeros (3 April 2024 reads 4/3/2024)
// and filters. The first of the two picks changes only the field, as updateTabs waits for the
// other end.
void JobHistoryDlg::pickFrom(const QDate& day)
{
    _fromDate = day;
    _from->field()->setText(day.toString(QStringLiteral("M/d/yyyy")));
    updateTabs();
}

void JobHistoryDlg::pickTo(const QDate& day)
{
    _toDate = day;
    _to->field()->setText(day.toString(QStringLiteral("M/d/yyyy")));
    updateTabs();
}

// Sets both ends before the single updateTabs call. Going through pickFrom and pickTo could
// publish twice, first with a mix of new and old dates.
void JobHistoryDlg::applyQuickRange(HistoryQuickRange range, const QDate& today)
{
    const HistoryDays days = historyQuickRangeDays(range, today);
    _fromDate = days.from;
    _toDate = days.to;
    _from->field()->setText(days.from.toString(QStringLiteral("M/d/yyyy")));
    _to->field()->setText(days.to.toString(QStringLiteral("M/d/yyyy")));
    updateTabs();
}

// Reads the selection now and passes the job by value, so switching tabs during the question
// cannot change what is deleted. The check also covers an empty job list, where _selected is 0.
// The usage event counts the click, not the confirmed deletion.
void JobHistoryDlg::deleteAllOfSelected()
{
    if (_selected < 0 || _selected >= _jobs.size())
        return;
    JobRunHooks::logUsageEvent(QStringLiteral("click_delete_all_history"), nlohmann::ordered_json::object());
    runDetached(deleteAllAction(QPointer<JobHistoryDlg>(this), _jobs[_selected]),
                QStringLiteral("Deleting a job's history"));
}

// Asks first and deletes only on a choice that carries true; Cancel carries no value, and a
// question that ends without a choice deletes nothing either.
QCoro::Task<void> JobHistoryDlg::deleteAllAction(QPointer<JobHistoryDlg> self, Job job)
{
    const AppLocalizations& t = textsOf(self);
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(t.cancel(), std::nullopt));
    actions.append(ButtonAction::closing(t.delete_(), QVariant(true)));
    const std::optional<QVariant> choice
        = co_await showChoiceDialog(t.confirmDelete(), t.deleteAllHistory(tabLabelOf(job)), actions);
    if (!choice || !choice->toBool())
        co_return;
    // Takes the job's id alone, so runs outside the chosen dates are meant too. It runs even if
    // the history dialog has been closed since the question; only the reload needs self.
    co_await History::deleteAll(job.id.valueOr(-1));
    if (self)
        self->publish({});
}

} // namespace cirrodesk
