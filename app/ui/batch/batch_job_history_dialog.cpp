/*
 * Shows the stored runs of one batch job in a table that can be narrowed by date, and lets the
 * user read a run's log, see its failure, delete runs or retry failed steps. Date changes,
 * deletions and retries lead back to loadHistory(), which hands the paged model a reader for the
 * current range and lets rebuild() choose the visible page. The work runs in coroutines that hold
 * the dialog by QPointer and test it again after waiting, since the dialog deletes itself when
 * closed.
 */
#include "ui/batch/batch_job_history_dialog.h"

#include "base/duration_text.h"

#include "base/detached_task.h"
#include "db/paged_table_model.h"
#include "base/dprint.h"
#include "batch/batch_retry.h"
#include "db/db_record.h"
#include "l10n/app_localizations.h"
#include "l10n/interface_dates.h"
#include "l10n/texts.h"
#include "ui/batch/batch_execution_monitor.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/components/elided_header.h"
#include "ui/components/form_rows.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

// The values are the column numbers from left to right. bhColumnCount must stay last, since
// columnCount() returns it.
enum BatchHistoryColumn { bhStart, bhElapsed, bhStatus, bhSteps, bhFailedStep, bhLog, bhDelete, bhColumnCount };

// The stored status of a row, for the chip.
constexpr int kBatchHistoryStatusRole = Qt::UserRole + 1;

namespace {

struct BatchHistoryChipLook {
    AppIcon icon;
    QColor background;
    QColor foreground;
};

// A status other than the three known words, or an empty one from a row without status, gets the
// neutral look with the help icon.
BatchHistoryChipLook batchHistoryChipLook(const QString& status)
{
    const AppColors colors = AppColors::current();
    if (status == QLatin1String("success"))
        return { AppIcon::checkCircle, colors.successBackground, colors.successForeground };
    if (status == QLatin1String("failed"))
        return { AppIcon::errorCircle, colors.dangerBackground, colors.dangerForeground };
    if (status == QLatin1String("cancelled"))
        return { AppIcon::cancelCircle, colors.warningBackground, colors.warningForeground };
    return { AppIcon::helpCircle, AppTheme::current().color(ColorRole::surfaceContainerHighest), colors.muted };
}

QLabel* batchHistoryIcon(AppIcon icon, const QColor& colour, int size)
{
    auto* label = new QLabel;
    setAppIconPixmap(label, icon, colour, size);
    return label;
}

} // namespace

// The status cell: a rounded chip with the status's icon and name.
class BatchHistoryStatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in two layers: the style draws an empty cell, which brings the selection background,
    // and the chip goes on top of it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // Has to follow initStyleOption(), which fills text and icon from the model; otherwise the
        // plain status text would be drawn beneath the chip.
        background.text.clear();
        background.icon = {};
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const BatchHistoryChipLook look = batchHistoryChipLook(index.data(kBatchHistoryStatusRole).toString());
        const QString text = index.data(Qt::DisplayRole).toString();
        QFont font = option.font;
        font.setWeight(QFont::Medium);
        const QFontMetrics metrics(font);
        const int iconSize = 14;
        // Icon, gap, text and padding: a 50 px text gives 14 + 6 + 50 + 20 = 90 px. A narrow cell
        // caps the chip at its own width less 8, and the text is then elided.
        const int width = std::min(option.rect.width() - 8, iconSize + 6 + metrics.horizontalAdvance(text) + 20);
        // With a font height of 17 px in a 32 px cell this is the smaller of 26 and 25, so 25.
        const int height = std::min(option.rect.height() - 6, metrics.height() + 8);
        const QRect chip(option.rect.center().x() - width / 2, option.rect.center().y() - height / 2 + 1, width, height);
        // The view uses the same painter for other cells, so pen, brush, font and render hint are
        // put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(look.background);
        painter->drawRoundedRect(chip, height / 2.0, height / 2.0);
        const QRectF iconRect(chip.left() + 10, chip.center().y() - iconSize / 2.0 + 0.5, iconSize, iconSize);
        paintAppIcon(*painter, look.icon, iconRect, look.foreground);
        painter->setFont(font);
        painter->setPen(look.foreground);
        // For a 90 px chip starting at 0 the icon ends at 24, the text starts at 30 and has 89 -
        // 24 - 14 = 51 px, enough for the 50 px text of the width example above.
        const QRect textRect(int(iconRect.right()) + 6, chip.top(), chip.right() - int(iconRect.right()) - 14, chip.height());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
};

// The rows of the table, read a page at a time as the view shows them;
// cells are painted from the rows, no widget per row.
class BatchHistoryTableModel : public PagedTableModel<BatchJobHistory> {
public:
    explicit BatchHistoryTableModel(QObject* parent)
        : PagedTableModel<BatchJobHistory>(&BatchJobHistory::pageKeyOf, parent)
    {
    }

    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : bhColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const AppLocalizations& l = textsOf();
        switch (section) {
        case bhStart: return l.startTime();
        case bhElapsed: return l.timeSpent();
        case bhStatus: return l.status();
        case bhSteps: return l.stepsCompleted();
        case bhFailedStep: return l.failedStep();
        case bhLog: return l.log();
        case bhDelete: return l.delete_();
        default: return {};
        }
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A null row, be it for an invalid index or one the model has nothing for, leaves the cell
        // blank in every role.
        const BatchJobHistory* found = index.isValid() ? rowForView(index.row()) : nullptr;
        if (!found)
            return {};
        const BatchJobHistory& row = *found;
        const AppColors colors = AppColors::current();
        if (role == Qt::TextAlignmentRole)
            return index.column() == bhStart ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
        if (role == Qt::ToolTipRole) {
            if (index.column() == bhLog)
                return textsOf().viewLog();
            if (index.column() == bhDelete)
                return textsOf().delete_();
            return {};
        }
        if (role == Qt::ForegroundRole) {
            switch (index.column()) {
            // Red marks a step that can be clicked for its error; the dash shown when there is
            // none stays muted.
            case bhFailedStep:
                return row.failedStepId.valueOr(QString()).isEmpty() ? colors.muted : colors.danger;
            case bhLog: return AppTheme::current().textColor(ColorRole::primary);
            case bhDelete: return colors.danger;
            default: return {};
            }
        }
        // The delegate chooses the chip's look by the stored word, because the display text is
        // translated.
        if (role == kBatchHistoryStatusRole && index.column() == bhStatus)
            return row.status.valueOr(QString());
        if (role == Qt::DecorationRole) {
            if (index.column() == bhLog)
                return appIcon(AppIcon::page, AppTheme::current().color(ColorRole::primary), 18);
            if (index.column() == bhDelete)
                return appIcon(AppIcon::trash, colors.danger, 18);
            return {};
        }
        // Underlined like a link, since a click on the step id opens the error details.
        if (role == Qt::FontRole && index.column() == bhFailedStep && !row.failedStepId.valueOr(QString()).isEmpty()) {
            QFont font;
            font.setUnderline(true);
            return font;
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case bhStart: {
            if (!row.startTime.hasValue())
                return QStringLiteral("N/A");
            const auto time = dbvalue::parseTime(row.startTime);
            // A stored time that cannot be parsed is shown as it stands rather than hidden.
            return time ? time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : *row.startTime;
        }
        case bhElapsed:
            return row.elapsedTime.hasValue()
                ? BatchJobHistoryDlg::formatDuration(std::chrono::seconds(*row.elapsedTime))
                : QStringLiteral("0");
        case bhStatus: return BatchJobHistoryDlg::statusDisplayName(row.status.toOptional());
        // Missing counts are taken as 0, so a row without either reads "0 / 0".
        case bhSteps:
            return QString::number(row.stepsCompleted.valueOr(0)) + QStringLiteral(" / ")
                + QString::number(row.totalSteps.valueOr(0));
        case bhFailedStep: {
            const QString id = row.failedStepId.valueOr(QString());
            return id.isEmpty() ? QStringLiteral("-") : id;
        }
        // These two columns show only the icon from the decoration role.
        case bhLog:
        case bhDelete: return {};
        default: return {};
        }
    }
};

QString BatchJobHistoryDlg::formatDuration(std::chrono::seconds duration)
{
    // The namespace is spelled out because inside the class the member of the same name would be
    // found first.
    return cirrodesk::formatDuration(duration, DurationStyle::clock);
}

// A missing status gives an empty text, and an unknown one is shown as stored, matching the
// neutral chip it gets from batchHistoryChipLook().
QString BatchJobHistoryDlg::statusDisplayName(const std::optional<QString>& status)
{
    const AppLocalizations& l = textsOf();
    if (!status)
        return {};
    if (*status == QLatin1String("success"))
        return l.success();
    if (*status == QLatin1String("failed"))
        return l.failed();
    if (*status == QLatin1String("cancelled"))
        return l.cancelled();
    return *status;
}

// Presents the dialog first and loads its rows in a detached task, so the window does not wait for
// the database. The returned dialog deletes itself on closing; a caller that keeps the pointer
// should guard it.
BatchJobHistoryDlg* BatchJobHistoryDlg::show(QWidget* context, BatchJob job)
{
    auto* dialog = new BatchJobHistoryDlg(std::move(job), context ? context->window() : nullptr);
    DialogPresenter::present(dialog);
    runDetached(loadHistory(QPointer<BatchJobHistoryDlg>(dialog)), QStringLiteral("Batch history"));
    return dialog;
}

QCoro::Task<void> BatchJobHistoryDlg::showStored(QPointer<QWidget> context, qint64 batchJobId)
{
    std::optional<BatchJob> job = co_await BatchExecutionMonitor::readStored(batchJobId);
    // Nothing opens when the job could not be read or when the context went away during the
    // reading.
    if (job && context)
        show(context, std::move(*job));
}

// Builds all pages and buttons once; later changes only switch between them. It starts no load,
// which is left to show(). The last call, rebuild(), needs the stack, the model, the error label
// and the retry button to exist.
BatchJobHistoryDlg::BatchJobHistoryDlg(BatchJob job, QWidget* parent)
    : QDialog(parent)
    , _job(std::move(job))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("batchJobHistoryDlg"));
    const AppLocalizations& l = textsOf(this);
    setWindowTitle(l.historyOfBatchJob(_job.title.valueOr(QString())));
    auto* root = new QVBoxLayout(this);

    const AppTheme& theme = AppTheme::current();
    const AppColors colors = AppColors::current();
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(batchHistoryIcon(AppIcon::history, theme.color(ColorRole::primary), 22));
    auto* title = new QLabel(l.historyOfBatchJob(_job.title.valueOr(QString())));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 2);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    auto* closeCross = new QToolButton;
    closeCross->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 18));
    closeCross->setToolTip(l.close());
    closeCross->setAccessibleName(l.close());
    closeCross->setAutoRaise(true);
    connect(closeCross, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(closeCross);
    root->addLayout(titleRow);

    // The order in which pages are added is what rebuild() relies on: 0 loading, 1 empty, 2 table,
    // 3 load error. The fixed size keeps the dialog from jumping when the page changes.
    _body = new QStackedWidget;
    _body->setFixedSize(900, 400);
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new BusyIndicator(36), 0, Qt::AlignCenter);
    _body->addWidget(loading);
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(batchHistoryIcon(AppIcon::history, colors.muted, 64), 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(l.noExecutionHistoryYet());
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyHint = new QLabel(l.runBatchJobToSeeHistory());
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setStyleSheet(QStringLiteral("color: ") + colors.muted.name());
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    _body->addWidget(empty);
    _table = new QTableView;
    _table->setAccessibleName(textsOf(_table).history());
    ElidedHeader::install(_table);
    _model = new BatchHistoryTableModel(_table);
    _table->setModel(_model);
    _table->setShowGrid(false);
    // The view does not take ownership of a delegate, so the table is made its parent to have it
    // deleted along with it.
    _table->setItemDelegateForColumn(bhStatus, new BatchHistoryStatusDelegate(_table));
    // A light selection keeps the row's icons and colours readable.
    QColor selection = theme.color(ColorRole::primary);
    // 40 of 255 is about 16 percent opacity.
    selection.setAlpha(40);
    _table->setStyleSheet(QStringLiteral("QTableView { selection-background-color: rgba(%1,%2,%3,%4); selection-color: %5; }")
                              .arg(selection.red())
                              .arg(selection.green())
                              .arg(selection.blue())
                              .arg(selection.alpha())
                              .arg(theme.color(ColorRole::onSurface).name()));
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setDefaultSectionSize(32);
    _table->viewport()->setCursor(Qt::PointingHandCursor);
    QHeaderView* header = _table->horizontalHeader();
    // The mode for single columns can only be set once the model has given the header its
    // sections, so setModel() comes earlier. All columns start as fixed and three of them then
    // share the rest: with the steps column at 60 the fixed ones take 100 + 60 + 60 + 70 = 290 of
    // the 900 px, leaving each of the three about 200.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(bhStart, QHeaderView::Stretch);
    header->setSectionResizeMode(bhStatus, QHeaderView::Stretch);
    header->setSectionResizeMode(bhFailedStep, QHeaderView::Stretch);
    header->resizeSection(bhElapsed, 100);
    // The heading is never cut: the column grows to it.
    header->resizeSection(bhSteps, std::max(60, header->sectionSizeHint(bhSteps)));
    header->resizeSection(bhLog, 60);
    header->resizeSection(bhDelete, 70);
    // The column decides what a click does. Log and delete act without selecting the row, while
    // the failed step opens its details and selects the row as well. A row the model cannot give
    // is ignored.
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const std::optional<BatchJobHistory> read = index.isValid() ? _model->rowAt(index.row()) : std::nullopt;
        if (!read)
            return;
        // The tasks started below run on after this handler returns and the model may be reloaded
        // meanwhile, so they get a copy of the row and a guarded pointer to the dialog.
        const BatchJobHistory row = *read;
        QPointer<BatchJobHistoryDlg> self(this);
        switch (index.column()) {
        case bhLog: runDetached(showExecutionLog(self, row), QStringLiteral("Batch run log")); break;
        // A row without an id passes -1, which deleteRow() turns away.
        case bhDelete: runDetached(deleteRow(self, row.id.valueOr(-1)), QStringLiteral("Batch run delete")); break;
        case bhFailedStep:
            if (!row.failedStepId.valueOr(QString()).isEmpty())
                runDetached(showErrorDetails(self, row), QStringLiteral("Batch run error"));
            selectRow(index.row());
            break;
        default: selectRow(index.row()); break;
        }
    });
    _body->addWidget(_table);
    // A load that failed says so, instead of an empty history.
    auto* failure = new QWidget;
    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->addStretch(1);
    failureLayout->addWidget(batchHistoryIcon(AppIcon::errorCircle, colors.danger, 48), 0, Qt::AlignHCenter);
    _loadError = new QLabel;
    _loadError->setObjectName(QStringLiteral("batchHistoryLoadError"));
    _loadError->setAlignment(Qt::AlignCenter);
    _loadError->setWordWrap(true);
    _loadError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _loadError->setStyleSheet(QStringLiteral("color: ") + colors.danger.name());
    failureLayout->addWidget(_loadError);
    failureLayout->addStretch(1);
    _body->addWidget(failure);
    root->addWidget(_body, 1);

    auto* actions = new QHBoxLayout;
    _fromField = new DatePickerField(l.selectDate(), [this](const QDate& day) { setStartDate(day); });
    _fromField->setFixedWidth(150);
    _fromField->field()->setToolTip(l.from());
    _fromField->setName(l.from());
    _toField = new DatePickerField(l.selectDate(), [this](const QDate& day) { setEndDate(day); });
    _toField->setFixedWidth(150);
    _toField->field()->setToolTip(l.to());
    _toField->setName(l.to());
    actions->addWidget(new QLabel(l.from()));
    actions->addWidget(_fromField);
    actions->addWidget(new QLabel(l.to()));
    actions->addWidget(_toField);
    // The button is the context of its own connection, so the handler ends with it. It is returned
    // because the retry button has to be kept for rebuild().
    const auto button = [actions](const QString& text, auto slot) {
        auto* b = new QPushButton(noMnemonic(text));
        QObject::connect(b, &QPushButton::clicked, b, slot);
        actions->addWidget(b);
        return b;
    };
    button(l.today(), [this] { showToday(); });
    button(l.lastWeek(), [this] { showLastDays(7); });
    button(l.lastMonth(), [this] { showLastDays(30); });
    actions->addStretch(1);
    _retry = button(l.batchRetryFailedSteps(), [this] {
        // The run is passed by value, since a reload may clear _selected while the retry waits for
        // the user's answer.
        if (_selected)
            runDetached(retryFailedFromHistory(QPointer<BatchJobHistoryDlg>(this), *_selected),
                        QStringLiteral("Batch retry"));
    });
    _retry->hide();
    button(l.deleteAll(), [this] {
        runDetached(confirmDeleteAll(QPointer<BatchJobHistoryDlg>(this)), QStringLiteral("Batch history delete"));
    });
    button(l.close(), [this] { reject(); });
    root->addLayout(actions);
    rebuild();
}

void BatchJobHistoryDlg::rebuild()
{
    // The order of the tests matters. Loading hides everything else, and a failure is tested
    // before emptiness because a failed load also empties the model and would otherwise look like
    // a job that has never run.
    _body->setCurrentIndex(_loading ? 0 : _loadFailure ? 3 : _model->isEmpty() ? 1 : 2);
    _loadError->setText(_loadFailure.value_or(QString()));
    // Retry is offered only for a selected run whose stored status is "failed".
    _retry->setVisible(_selected && _selected->status.valueOr(QString()) == QLatin1String("failed"));
}

int BatchJobHistoryDlg::rowCount() const
{
    return _model->rowCount();
}

std::optional<BatchJobHistory> BatchJobHistoryDlg::rowAt(int row) const
{
    return _model->rowAt(row);
}

void BatchJobHistoryDlg::selectRow(int index)
{
    // When the model has no row to give here, the former selection stays as it is.
    const std::optional<BatchJobHistory> row = _model->rowAt(index);
    if (!row)
        return;
    // _selected keeps a copy of the row, not its number, so that loadHistory() can find the run
    // again after rows have moved. It is set before rebuild(), which reads it for the retry
    // button.
    _selected = row;
    _table->selectRow(index);
    rebuild();
}

// Changes only the lower bound and reloads. The upper bound stays as it was, set or open, so a
// range may be limited on one side.
void BatchJobHistoryDlg::setStartDate(const QDate& day)
{
    _fromField->field()->setText(interfaceDateText(day, textsOf(this)));
    _start = QDateTime(day, QTime(0, 0));
    runDetached(loadHistory(QPointer<BatchJobHistoryDlg>(this)), QStringLiteral("Batch history"));
}

void BatchJobHistoryDlg::setEndDate(const QDate& day)
{
    _toField->field()->setText(interfaceDateText(day, textsOf(this)));
    // The last second of the day, so that runs of the chosen day itself fall within the range.
    _end = QDateTime(day, QTime(23, 59, 59));
    runDetached(loadHistory(QPointer<BatchJobHistoryDlg>(this)), QStringLiteral("Batch history"));
}

void BatchJobHistoryDlg::showToday()
{
    // Going back zero days makes today both the first and the last day.
    showLastDays(0);
}

void BatchJobHistoryDlg::showLastDays(int days)
{
    const QDate today = QDate::currentDate();
    // Today comes on top of the days counted back: 7 on the 15th gives the 8th to the 15th, eight
    // calendar days.
    const QDate from = today.addDays(-days);
    _fromField->field()->setText(interfaceDateText(from, textsOf(this)));
    _toField->field()->setText(interfaceDateText(today, textsOf(this)));
    // Whole days: the first from its start, today up to its last second.
    _start = QDateTime(from, QTime(0, 0));
    _end = QDateTime(today, QTime(23, 59, 59));
    runDetached(loadHistory(QPointer<BatchJobHistoryDlg>(this)), QStringLiteral("Batch history"));
}

// Reads the runs of the current date range and brings the selection and the visible page up to
// date. It runs after each change of range and after deletions and retries, whether they succeeded
// or not. A job without an id has no stored runs to ask for, so it returns before touching the
// page and without emitting loaded().
QCoro::Task<void> BatchJobHistoryDlg::loadHistory(QPointer<BatchJobHistoryDlg> dialog)
{
    if (!dialog || !dialog->_job.id.hasValue())
        co_return;
    dialog->_loading = true;
    dialog->rebuild();
    const qint64 id = *dialog->_job.id;
    std::optional<QDateTime> start = dialog->_start ? std::optional<QDateTime>(QDateTime(dialog->_start->date(), QTime(0, 0)))
                                                    : std::nullopt;
    std::optional<QDateTime> end = dialog->_end
        ? std::optional<QDateTime>(QDateTime(dialog->_end->date(), QTime(23, 59, 59)))
        : std::nullopt;
    std::optional<QString> failure;
    std::optional<int> selectedAt;
    try {
        // Id and range are captured by value: the model may call the reader for further pages
        // later, and those must belong to the range of this load even if the dialog's dates have
        // changed.
        BatchHistoryTableModel::Reader reader = [id, start, end](PageRequest request, bool withCount) {
            return BatchJobHistory::pageOfRuns(id, start, end, std::move(request), withCount);
        };
        QCoro::Task<void> loading = dialog->_model->load(std::move(reader));
        co_await std::move(loading);
        // The selection stays with its row while that row is still listed.
        if (dialog && dialog->_selected)
            co_await dialog->_model->untilCounted();
        // The dialog is tested again because the wait before may have outlasted it. The position
        // is looked up within the same range, as deletions or new runs may have moved the row; no
        // position means the run is not listed.
        if (dialog && dialog->_selected)
            selectedAt = co_await BatchJobHistory::positionOfRun(id, start, end, *dialog->_selected);
    } catch (const std::exception& error) {
        // The error is kept as text, so the check for a closed dialog below serves both outcomes.
        failure = QString::fromUtf8(error.what());
    }
    if (!dialog)
        co_return;
    if (failure) {
        appLogError(QStringLiteral("Batch history could not be read: ") + *failure);
        // Rows of an earlier range must not remain behind the error message.
        dialog->_model->setRows({});
    }
    dialog->_loadFailure = failure ? std::optional<QString>(textsOf(dialog.data()).batchHistoryLoadFailed(*failure))
                                   : std::nullopt;
    dialog->_loading = false;
    // Only the highlight needs restoring, as _selected still holds the run. After a failure, or
    // when the run has left the range, there is no position and the selection is dropped, which
    // also hides the retry button.
    if (selectedAt)
        dialog->_table->selectRow(*selectedAt);
    else
        dialog->_selected.reset();
    // Comes after the loading flag, the failure and the selection are settled, because rebuild()
    // reads all three. loaded() follows a failed load too, so a listener cannot take it for
    // success.
    dialog->rebuild();
    emit dialog->loaded();
}

QCoro::Task<void> BatchJobHistoryDlg::deleteRow(QPointer<BatchJobHistoryDlg> dialog, qint64 id)
{
    // A negative id stands for a row that had none, and there is nothing to delete.
    if (!dialog || id < 0)
        co_return;
    std::optional<QString> failure;
    try {
        co_await BatchJobHistory::remove(id);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure && dialog)
        dialog->deleteFailed(*failure);
    // Reloads after a failure as well, so the table shows what is really stored. The call does
    // nothing when the dialog has closed.
    co_await loadHistory(dialog);
}

void BatchJobHistoryDlg::deleteFailed(const QString& error)
{
    appLogError(QStringLiteral("Batch run history could not be deleted: ") + error);
    showTransientNotice(this, textsOf(this).batchHistoryDeleteFailed(error), 6000);
}

QCoro::Task<void> BatchJobHistoryDlg::confirmDeleteAll(QPointer<BatchJobHistoryDlg> dialog)
{
    if (!dialog)
        co_return;
    const AppLocalizations& l = textsOf(dialog.data());
    const QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), std::nullopt),
                                        ButtonAction::closing(l.delete_(), QVariant(true)) };
    // Cancel closes the question without a value and Delete with one, so having an answer at all
    // means yes.
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.confirmDelete(), l.deleteAllBatchJobHistory(), actions);
    // The dialog may have closed while the question was open.
    if (!dialog || !answer || !dialog->_job.id.hasValue())
        co_return;
    std::optional<QString> failure;
    try {
        // Gets the job's id alone: the runs outside the date range shown are deleted too.
        co_await BatchJobHistory::deleteAll(*dialog->_job.id);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure && dialog)
        dialog->deleteFailed(*failure);
    co_await loadHistory(dialog);
}

QCoro::Task<void> BatchJobHistoryDlg::showExecutionLog(QPointer<BatchJobHistoryDlg> dialog, BatchJobHistory row)
{
    if (!dialog)
        co_return;
    // The table holds no logs: the one asked for is read now.
    std::optional<QString> log;
    // A log that cannot be read is noted in the application log, and the window then opens with
    // the same text as for a run without one.
    try {
        log = co_await BatchJobHistory::logOf(row.id.valueOr(-1));
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Batch run log could not be read: ") + QString::fromUtf8(error.what()));
    }
    if (!dialog)
        co_return;
    const AppLocalizations& l = textsOf(dialog.data());
    auto* box = new QDialog(dialog);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("batchRunLogDialog"));
    box->setWindowTitle(l.executionLog());
    auto* layout = new QVBoxLayout(box);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(batchHistoryIcon(AppIcon::terminal, AppTheme::current().color(ColorRole::primary), 20));
    auto* logTitle = new QLabel(l.executionLog());
    QFont logTitleFont = logTitle->font();
    logTitleFont.setBold(true);
    logTitle->setFont(logTitleFont);
    titleRow->addWidget(logTitle, 1);
    auto* copy = new QToolButton;
    copy->setAutoRaise(true);
    copy->setIcon(appIcon(AppIcon::copySheets, AppTheme::current().color(ColorRole::primary), 18));
    copy->setToolTip(l.copy());
    copy->setAccessibleName(l.copy());
    titleRow->addWidget(copy);
    layout->addLayout(titleRow);
    auto* text = new QPlainTextEdit(log.value_or(l.noLogAvailable()));
    text->setAccessibleName(l.executionLog());
    text->setReadOnly(true);
    // The style hint lets Qt pick another fixed-width font where no family of this name is
    // installed.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(12);
    text->setFont(mono);
    text->setFixedSize(700, 400);
    layout->addWidget(text);
    auto* close = new QPushButton(noMnemonic(l.close()));
    QObject::connect(close, &QPushButton::clicked, box, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Copying uses the stored log and not the text in the view, so the message shown for a missing
    // log does not reach the clipboard.
    const QString stored = log.value_or(QString());
    QObject::connect(copy, &QToolButton::clicked, box, [box, stored] {
        QApplication::clipboard()->setText(stored);
        showTransientNotice(box, textsOf(box).copiedToClipboard(), 2000);
    });
    // Nothing is touched after this wait: the window deletes itself on closing, and the history
    // dialog may be gone as well.
    co_await presentAndWait(box);
}

QCoro::Task<void> BatchJobHistoryDlg::showErrorDetails(QPointer<BatchJobHistoryDlg> dialog, BatchJobHistory row)
{
    if (!dialog)
        co_return;
    const AppLocalizations& l = textsOf(dialog.data());
    const QString message = l.failedStep() + QStringLiteral(": ") + row.failedStepId.valueOr(QStringLiteral("N/A"))
        + QStringLiteral("\n\n") + l.message() + QStringLiteral(":\n")
        + row.errorMessage.valueOr(l.noDetailsAvailable());
    // Only the retry button carries a value. OK closes without one, so the test below needs no
    // look at the value itself.
    const QList<ButtonAction> actions { ButtonAction::closing(l.batchRetryFailedSteps(), QVariant(true)),
                                        ButtonAction::closing(l.ok(), std::nullopt) };
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.errorDetails(), message, actions);
    // The error dialog has closed before the retry asks.
    if (dialog && answer)
        co_await retryFailedFromHistory(dialog, row);
}

// Builds the question asked before a retry: a line for each step that will run, in the job's order
// and not in that of the retry list, and a warning when the steps are no longer those of the
// recorded run.
QString BatchJobHistoryDlg::retryConfirmationText(const BatchJob& job, const BatchJobHistory& row,
                                                  const QStringList& retry, const QStringList& base)
{
    const AppLocalizations& l = textsOf();
    const QList<BatchStep> steps = job.steps();
    QString text = l.batchRetryStepsWillRun();
    for (const BatchStep& step : steps) {
        if (!retry.contains(step.id))
            continue;
        QString name = step.parameters.value(QStringLiteral("_name")).trimmed();
        // A step without a name of its own shows its type's name in both places, before and inside
        // the brackets.
        if (name.isEmpty())
            name = batchStepTypeDisplayName(step.type);
        text += QStringLiteral("\n•  ") + step.id + QStringLiteral(" · ") + name + QStringLiteral(" (")
            + batchStepTypeDisplayName(step.type) + u')';
        // Base holds the steps that are retried for their own sake. With retry a and b and base b
        // alone, both are listed and only a gets the note that it runs again for its output.
        if (!base.contains(step.id))
            text += u' ' + l.batchRetryStepRerunForOutput();
    }
    // The run's record of its steps tells whether "completed" still means
    // the same steps.
    const std::optional<QString> fingerprint = row.stepsFingerprint.toOptional();
    // A run stored without a fingerprint cannot be compared, so it gets the warning just like one
    // whose steps differ.
    if (!fingerprint || *fingerprint != batchStepsFingerprint(steps))
        text += QStringLiteral("\n\n") + l.batchRetryStepsChanged();
    return text;
}

// Works out which steps of a stored run to repeat, asks the user, shows the new run in the monitor
// and then reloads the history. Reached from the retry button and from the error details.
QCoro::Task<void> BatchJobHistoryDlg::retryFailedFromHistory(QPointer<BatchJobHistoryDlg> dialog, BatchJobHistory row)
{
    if (!dialog)
        co_return;
    // Rows from the table come without their log, but both lookups below are given it, so it is
    // read and put into the row first. If that fails, the retry goes on with what the row itself
    // tells.
    if (!row.executionLog.hasValue() && row.id.hasValue()) {
        std::optional<QString> log;
        try {
            log = co_await BatchJobHistory::logOf(*row.id);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("Batch run log could not be read: ") + QString::fromUtf8(error.what()));
        }
        if (!dialog)
            co_return;
        if (log)
            row.executionLog = *log;
    }
    // A copy, so that job and steps stay valid through the waits below even if the dialog is
    // deleted.
    const BatchJob job = dialog->_job;
    const QList<BatchStep> steps = job.steps();
    const QStringList retry = resolveRetryStepIdsFromHistory(row, steps);
    // With no step to repeat it ends here, without a question.
    if (retry.isEmpty())
        co_return;
    const QStringList base = resolveRetryBaseStepIdsFromHistory(row.executionLog.valueOr(QString()),
                                                                row.failedStepId.toOptional(), steps,
                                                                row.stepsFingerprint.toOptional());
    const AppLocalizations& l = textsOf(dialog.data());
    const QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), std::nullopt),
                                        ButtonAction::closing(l.batchRetryFailedSteps(), QVariant(true)) };
    const QString text = retryConfirmationText(job, row, retry, base);
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.batchRetryFailedSteps(), text, actions);
    if (!dialog || !answer)
        co_return;
    // Limits the new run to the steps named in the question; the steps it leaves out are not run
    // again.
    std::optional<QSet<QString>> only = QSet<QString>(retry.cbegin(), retry.cend());
    co_await BatchExecutionMonitor::show(QPointer<QWidget>(dialog.data()), job, std::move(only));
    // The reload does not depend on how the run ended, since a failed or cancelled one may have
    // added a row too.
    if (dialog)
        co_await loadHistory(dialog);
}

} // namespace cirrodesk
