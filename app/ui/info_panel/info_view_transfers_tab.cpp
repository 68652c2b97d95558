/*
 * Shows transfer jobs in a table, or a "no jobs" label when there are none, and carries out what
 * the user asks of a row. The delegate's callbacks lead to the tab's methods, and those that must
 * wait for an answer start a detached coroutine. Each coroutine works on its own copy of the row
 * or groups, because the model may refresh while a dialog or rclone is pending. The model's
 * rowsRefreshed signal leads back to rebuild, which picks the visible page and runs the one-second
 * ticker only while some row waits.
 */
#include "ui/info_panel/info_view_transfers_tab.h"

#include "base/detached_task.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "transfers/transfer_actions.h"
#include "transfers/job_transfer_notifier.h"
#include "ui/components/dialogs.h"
#include "ui/components/elided_header.h"
#include "ui/components/transient_notice.h"
#include "ui/info_panel/info_view_columns.h"
#include "ui/info_panel/transfer_error_sheet.h"
#include "ui/theme/app_theme.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>

namespace cirrodesk {

namespace {

// "Cancel" answers false, "Proceed" true.
QList<ButtonAction> transfersCancelOrProceed(const QObject* context)
{
    const AppLocalizations& t = textsOf(context);
    return { ButtonAction::closing(t.cancel(), false), ButtonAction::closing(t.proceed(), true) };
}

// Asks, marks the row as being cancelled, sends the request and reports the outcome. The tab is
// held weakly, as it can be closed during either wait.
QCoro::Task<void> transfersCancelFlow(QPointer<InfoViewTransfersTab> tab, TransferJob row)
{
    const QString title = textsOf(tab).warning();
    const QString message = textsOf(tab).cancellingJobMsg();
    const QList<ButtonAction> buttons = transfersCancelOrProceed(tab);
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, buttons);
    // A dialog closed without a choice gives no answer and counts as a refusal, the same as
    // Cancel.
    if (!tab || !answer || !answer->toBool())
        co_return;
    QPointer<JobTransferNotifier> model = tab->model();
    model->setCancelling(row.jobId, row.sessionId, true);
    const TransferCancelOutcome outcome = co_await TransferActions::cancel(row);
    // The mark is taken off before the tab is tested and whatever the outcome, so a row can't stay
    // marked after a failed request. The job and session numbers together name the row, as in the
    // call that set the mark.
    if (model)
        model->setCancelling(row.jobId, row.sessionId, false);
    if (!tab)
        co_return;
    switch (outcome) {
    case TransferCancelOutcome::earlierRun:
        showTransientNotice(tab, textsOf(tab).jobCancelEarlierRcloneRun(), 3000);
        break;
    case TransferCancelOutcome::failed:
        showTransientNotice(tab, textsOf(tab).jobCancelFailed(), 3000);
        break;
    // Both outcomes mean the job no longer runs, so a refresh takes the place of a notice.
    case TransferCancelOutcome::stopped:
    case TransferCancelOutcome::alreadyDone:
        tab->model()->refresh();
        break;
    }
}

// Runs the job again without asking first. Every outcome gives a notice and a refresh, provided
// the tab still exists when the retry returns.
QCoro::Task<void> transfersRetryFlow(QPointer<InfoViewTransfersTab> tab, TransferJob row)
{
    const TransferRetryOutcome outcome = co_await TransferActions::retry(QPointer<QObject>(tab.data()), row);
    if (!tab)
        co_return;
    QString notice;
    switch (outcome) {
    case TransferRetryOutcome::earlierRun:
        notice = textsOf(tab).jobRetryEarlierRcloneRun();
        break;
    case TransferRetryOutcome::started:
        notice = textsOf(tab).jobRetryStarted();
        break;
    case TransferRetryOutcome::failed:
        notice = textsOf(tab).jobRetryFailed();
        break;
    }
    showTransientNotice(tab, notice, 2000);
    tab->model()->refresh();
}

// The groups were collected before the question is asked, so a job that completes while the dialog
// is open is not cleared with them. The shared pointers keep the groups alive until then.
QCoro::Task<void> transfersClearFlow(QPointer<InfoViewTransfersTab> tab,
                                     QList<std::shared_ptr<JobGroupInfo>> groups)
{
    const QString title = textsOf(tab).clearCompletedJobs();
    const QString message = textsOf(tab).clearCompletedJobsConfirm();
    const QList<ButtonAction> buttons = transfersCancelOrProceed(tab);
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, buttons);
    // The tab is not tested here because nothing after the dialog uses it; the clearing goes ahead
    // even if the tab has closed.
    if (!answer || !answer->toBool())
        co_return;
    TransferActions::clearGroups(groups);
}

} // namespace

InfoViewTransfersTab::InfoViewTransfersTab(OpenRemotes openRemotes, CoreTransferredNotifier* source, QWidget* parent)
    : QWidget(parent)
    , _openRemotes(std::move(openRemotes))
{
    setObjectName(QStringLiteral("infoViewTransfersTab"));
    _model = new JobTransferNotifier(source, this);
    _stack = new QStackedLayout(this);
    _noJobs = new QLabel(textsOf(this).noJobs(), this);
    _noJobs->setObjectName(QStringLiteral("noJobs"));
    _noJobs->setAlignment(Qt::AlignCenter);
    _table = new QTableView(this);
    _table->setAccessibleName(textsOf(_table).batchTransfers());
    _table->setObjectName(QStringLiteral("transfersTable"));
    ElidedHeader::install(_table);
    _table->setModel(_model);
    TransfersTableDelegate::Actions actions;
    actions.toggleExpand = [this](const TransferJob& row) { toggleExpand(row); };
    actions.cancel = [this](const TransferJob& row) { showTransferCancellationDialog(row); };
    actions.retry = [this](const TransferJob& row) { retryJob(row); };
    actions.showError = [this](const TransferJob& row) { showErrorDetails(row); };
    // A view does not take ownership of its delegate, so the tab is made its parent.
    _delegate = new TransfersTableDelegate(_model, std::move(actions), this);
    _table->setItemDelegate(_delegate);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setShowGrid(false);
    _table->setSortingEnabled(false);
    // Without tracking, the viewport gets mouse moves only while a button is held, and the
    // delegate could not follow the pointer.
    _table->setMouseTracking(true);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->horizontalHeader()->setStretchLastSection(false);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _stack->addWidget(_noJobs);
    _stack->addWidget(_table);
    connect(_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The row is checked against the model's present list before rowAt is called, since the
        // index comes from the view.
        if (index.isValid() && index.row() < _model->rows().size())
            onJobRowDoubleTap(_model->rowAt(index.row()));
    });
    connect(_model, &JobTransferNotifier::rowsRefreshed, this, &InfoViewTransfersTab::rebuild);
    _retryTicker = new QTimer(this);
    _retryTicker->setInterval(1000);
    // The tick refreshes only the status cells, which is lighter than rebuilding the rows each
    // second.
    connect(_retryTicker, &QTimer::timeout, _model, &JobTransferNotifier::refreshStatusCells);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        applyColumnWidths();
        _table->viewport()->update();
    });
    // A new language brings new headers and fitted time columns.
    connect(&SettingsController::instance(), &SettingsController::changed, this, [this] {
        // The signal is emitted on the model's behalf to make the header read its titles again.
        // The last section is inclusive, hence the minus one.
        emit _model->headerDataChanged(Qt::Horizontal, 0, JobTransferNotifier::columnCount_ - 1);
        applyColumnWidths();
        rebuild();
    });
    applyColumnWidths();
    rebuild();
}

bool InfoViewTransfersTab::showsNoJobs() const { return _stack->currentWidget() == _noJobs; }

// Sets the row height and every column width from the current fonts and header titles. It must run
// again whenever the theme or language changes, as both figures are computed once and then stay
// fixed.
void InfoViewTransfersTab::applyColumnWidths()
{
    // The rows are as tall as their lines need in the interface language.
    _table->verticalHeader()->setDefaultSectionSize(TransfersTableDelegate::rowHeight(_table->font()));
    // Titles are measured in a bold copy of the header's font; the header itself is left
    // unchanged.
    QFont bold = _table->horizontalHeader()->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int column = 0; column < JobTransferNotifier::columnCount_; ++column)
        _table->setColumnWidth(column, transferColumnWidth(column, metrics,
                                                           _model->headerData(column, Qt::Horizontal).toString()));
}

// Runs after each model refresh and on a settings change. The label is set again each time so that
// it follows the language even while the table hides it.
void InfoViewTransfersTab::rebuild()
{
    _noJobs->setText(textsOf(this).noJobs());
    _stack->setCurrentWidget(_model->hasAnyRows() ? static_cast<QWidget*>(_table) : _noJobs);
    updateRetryTicker();
}

void InfoViewTransfersTab::updateRetryTicker()
{
    // An active timer is left alone because start() would begin its interval anew: with refreshes
    // less than a second apart, it would never fire.
    const bool waits = _model->anyRowWaits();
    if (waits && !_retryTicker->isActive())
        _retryTicker->start();
    else if (!waits && _retryTicker->isActive())
        _retryTicker->stop();
}

void InfoViewTransfersTab::showTransferCancellationDialog(const TransferJob& row)
{
    runDetached(transfersCancelFlow(QPointer<InfoViewTransfersTab>(this), row),
                QStringLiteral("Cancelling a transfer"));
}

void InfoViewTransfersTab::retryJob(const TransferJob& row)
{
    runDetached(transfersRetryFlow(QPointer<InfoViewTransfersTab>(this), row), QStringLiteral("Retrying a transfer"));
}

// Flips the expanded state where the row's group lives. CoreStatsNotifier is told in both cases; a
// row with a listGroup is then flipped directly, any other through CoreTransferredNotifier.
void InfoViewTransfersTab::toggleExpand(const TransferJob& row)
{
    CoreStatsNotifier::instance().toggleExpand(row.jobId);
    if (row.listGroup) {
        // Only this row's own group: a group of another daemon run under the
        // same number keeps its state.
        row.listGroup->isExpanded = !row.listGroup->isExpanded;
        // Setting the field sends no signal, so the model must be asked to rebuild its rows.
        _model->refresh();
        return;
    }
    CoreTransferredNotifier::instance().toggleExpand(row.jobId);
}

void InfoViewTransfersTab::showErrorDetails(const TransferJob& row)
{
    const TransferJobStatusInfo info = row.statusInfo();
    const AppLocalizations& t = textsOf(this);
    TransferErrorSheet::open(window(), info.displayLabel(t), info.displayExplain(t), row.srcPathText());
}

void InfoViewTransfersTab::onJobRowDoubleTap(const TransferJob& row)
{
    // A file row inside an expanded job does not open anything; only the job's own row does.
    if (row.isChild)
        return;
    const auto group = row.jobGroupInfo();
    // Nothing happens if the row has no group or the tab was made without a callback.
    if (group && _openRemotes)
        _openRemotes(group->srcRemote, group->dstRemote);
}

void InfoViewTransfersTab::clearCompleted()
{
    // With no completed group the method ends here, so the user is not asked to confirm clearing
    // nothing.
    const QList<std::shared_ptr<JobGroupInfo>> groups = TransferActions::completedGroups(_model->rows());
    if (groups.isEmpty())
        return;
    runDetached(transfersClearFlow(QPointer<InfoViewTransfersTab>(this), groups),
                QStringLiteral("Clearing the transfers"));
}

} // namespace cirrodesk
