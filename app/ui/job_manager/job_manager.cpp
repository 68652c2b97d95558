/*
 * Builds the window that lists a connection's jobs, with a busy page, the list and a row of
 * buttons below, and keeps it up to date. A full read fills the model and then turns the stack
 * from the busy page to the list; when a transfer group finishes, a quieter read replaces the job
 * rows in place. Selection, statistics and transfer signals meet in updateActionBar, which
 * restyles the buttons. Reads and actions are coroutines that can outlast the window, so they hold
 * it by QPointer and test it again after each wait before touching it.
 */
#include "ui/job_manager/job_manager.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "job_manager/job_list_model.h"
#include "job_manager/job_manager_operations.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_hooks.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/job_manager/job_import_export_menu.h"
#include "ui/job_manager/job_list_glyphs.h"
#include "ui/job_manager/job_list_view.h"
#include "ui/job_manager/job_manager_hooks.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"
#include "ui/components/window_fit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRect>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

// The outlined look of the bar's buttons; dimmed without a selection.
ButtonStyle jobManagerOutlineStyle(bool enabled, std::optional<QColor> accent = std::nullopt)
{
    const AppTheme& theme = AppTheme::current();
    ButtonStyle style;
    style.fill = Qt::transparent;
    QColor highlight = theme.color(ColorRole::primary);
    highlight.setAlphaF(0.08);
    style.highlight = highlight;
    // An accent replaces both the text and the outline colour; without one each takes its own
    // theme role.
    QColor content = accent.value_or(theme.color(ColorRole::onSurface));
    QColor outline = accent.value_or(theme.color(ColorRole::outline));
    if (!enabled) {
        content.setAlphaF(0.35);
        // The alpha of the content is lowered before this line, so an accented outline copies the
        // dimmed colour: a disabled delete button has both text and outline at 35 percent. Without
        // an accent the outline changes to the variant role and keeps that role's own opacity.
        outline = accent ? content : theme.color(ColorRole::outlineVariant);
    }
    style.content = content;
    style.outline = outline;
    style.radius = 5;
    return style;
}

// The filled look of the run button. Without a selection it swaps the primary fill for a neutral
// surface and dims the text to 35 percent, while the highlight stays the same in both states.
ButtonStyle jobManagerAccentStyle(bool enabled)
{
    const AppTheme& theme = AppTheme::current();
    ButtonStyle style;
    if (enabled) {
        style.fill = theme.color(ColorRole::primary);
        style.content = theme.color(ColorRole::onPrimary);
    } else {
        style.fill = theme.color(ColorRole::surfaceContainerHighest);
        QColor content = theme.color(ColorRole::onSurface);
        content.setAlphaF(0.35);
        style.content = content;
    }
    QColor highlight = theme.color(ColorRole::onPrimary);
    highlight.setAlphaF(0.08);
    style.highlight = highlight;
    style.outline = Qt::transparent;
    style.radius = 5;
    return style;
}

// Logs an event with an empty parameter object.
void jobManagerUsage(const char* name)
{
    JobRunHooks::logUsageEvent(QString::fromLatin1(name), nlohmann::ordered_json::object());
}

} // namespace

CustomDialog* JobManager::show(QWidget* context, std::optional<qint64> jobId)
{
    jobManagerUsage("open_job_manager");
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    // The body is created without a parent and handed to the dialog below. Its constructor already
    // starts the read, so the jobs may be loading before the dialog is presented.
    auto* body = new JobManager(jobId);

    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(CustomDialog::titleLabel(textsOf(parent).jobs()), 1);
    titleLayout->addWidget(new JobImportExportMenu([body] { body->exportData(); }, [body] { body->importData(); }));
    auto* close = new CustomIconButton(AppIcon::close, {}, {});
    close->setToolTip(textsOf(close).close());
    close->setObjectName(QStringLiteral("jobManagerClose"));
    close->setToolTip(textsOf(parent).close());
    close->setAccessibleName(textsOf(parent).close());
    titleLayout->addWidget(close);

    auto* dialog = new CustomDialog(titleRow, body, {}, std::nullopt, std::nullopt, parent);
    dialog->setObjectName(QStringLiteral("jobManager"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    // The tap handler is set only here because it needs the dialog, which in turn needs the
    // finished title row that holds this button.
    close->setOnTap([dialog] { dialog->reject(); });
    // The dialog is a window of its own: its room is the screen's free area,
    // not the window it was opened from.
    const QRect area = availableAreaFor(parent);
    // An empty area means no screen room is known; the fallback is then 1140 + 172 by 400 + 252,
    // which is 1312 by 652 pixels.
    const QSize room = area.isEmpty() ? QSize(kContentWidth + 172, kContentHeight + 252) : area.size();
    // This replaces the full size set in the constructor. The content limits are upper bounds: a
    // large screen still gives 1140 by 400, a smaller one gives whatever the dialog allows for its
    // room. It has to happen before the dialog is presented, so that it opens at its final size.
    body->_stack->setFixedSize(std::min(DraggableDialog::maxContentWidth(room.width()), kContentWidth),
                               std::min(DraggableDialog::maxContentHeight(room.height()), kContentHeight));
    DialogPresenter::present(dialog);
    return dialog;
}

// Order matters here: the model and list exist before the bar is built, the signals are connected
// before the first read is started, and the count of finished groups is taken before later changes
// are compared with it.
JobManager::JobManager(std::optional<qint64> jobId, QWidget* parent)
    : QWidget(parent)
    , _initialJobId(jobId)
    , _model(new JobListModel(this))
    , _calendarFocusedDay(QDate::currentDate())
{
    setObjectName(QStringLiteral("jobManagerContent"));
    // The connection name is read once and kept, so choosing another connection elsewhere does not
    // change which jobs this window acts on. Without a connection the name stays empty as an
    // optional.
    if (const ConnectionPtr connection = ConnectionController::instance().selectedConnection())
        _connectionName = connection->displayName();
    _model->setConnectionName(_connectionName);

    _list = new JobListView(_model);
    _list->setAccessibleName(textsOf(_list).jobs());
    _stack = new QStackedWidget;
    auto* busyPage = new QWidget;
    auto* busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addWidget(new BusyIndicator(36), 0, Qt::AlignCenter);
    // The busy page is added first and the list card second, which makes them index 0 and index 1.
    // refreshJobs and jobManagerReadJobsTask switch pages by these numbers, so the order must not
    // change.
    _stack->addWidget(busyPage);
    auto* card = new CustomContainerInDlg(_list, CustomContainerInDlg::cardDecoration(), QMargins(1, 1, 1, 1));
    _stack->addWidget(card);
    _stack->setFixedSize(kContentWidth, kContentHeight);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("jobManagerActions"));
    buildActionBar(bar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(_stack);
    layout->addWidget(bar);

    connect(_list, &JobListView::rowClicked, this, [this](int row) { _model->clickRow(row); });
    connect(_list, &JobListView::rowDoubleClicked, this, [this](int row) {
        if (const auto batch = _model->batchAt(row)) {
            // The editor calls back after a save, by which time this window may be gone; the
            // guarded pointer turns the callback into nothing in that case.
            QPointer<JobManager> self(this);
            JobManagerHooks::showBatchEditor(this, batch->id, [self] {
                if (self)
                    self->refreshJobs();
            });
        }
    });
    // Expansion is addressed by job id, while the other list signals carry a row number.
    connect(_list, &JobListView::expandClicked, this, [this](qint64 id) { _model->toggleExpansion(id); });
    connect(_list, &JobListView::scheduleClicked, this, &JobManager::showScheduleOfRow);
    connect(_list, &JobListView::historyClicked, this, &JobManager::showHistoryOfRow);
    connect(_model, &JobListModel::selectionChanged, this, &JobManager::updateActionBar);
    // Statistics change while jobs run, and the run button's label depends on that, so each change
    // restyles the bar without reading the database.
    connect(&CoreStatsNotifier::instance().state(), &ObservableNotifier::changed, this,
            &JobManager::updateActionBar);
    connect(&CoreTransferredNotifier::instance().notifier(), &ObservableNotifier::changed, this,
            &JobManager::onTransfersChanged);

    // The runs that had ended when the window opened; a re-read follows only
    // when another one ends, not on every progress update.
    _finishedGroupCount = 0;
    for (const auto& group : CoreTransferredNotifier::instance().groups()) {
        if (group && group->finished)
            ++_finishedGroupCount;
    }

    // The wanted job is passed to the model before the rows from the read below are put into it.
    if (jobId)
        _model->selectJobId(*jobId);
    updateActionBar();
    runDetached(readJobs(), QStringLiteral("Reading the jobs"));
}

JobManager::~JobManager() = default;

std::optional<Job> JobManager::selectedJob() const
{
    // The model may have a selected row that the bar must not act on, such as a child job or a job
    // of another connection. Filtering here gives the button states and the actions the same
    // answer.
    const std::optional<Job> job = _model->selectedJob();
    if (!job || !jobListIsParentOfConnection(*job, _connectionName))
        return std::nullopt;
    return job;
}

std::optional<JobManagerBatchRow> JobManager::selectedBatchJob() const
{
    const std::optional<JobManagerBatchRow> batch = _model->selectedBatch();
    // A batch job belongs to the window only when its stored connection name equals the one taken
    // at opening.
    if (!batch || batch->connectionName != _connectionName)
        return std::nullopt;
    return batch;
}

QList<qint64> JobManager::runningRcloneJobIdsOfSelection() const
{
    const std::optional<Job> job = selectedJob();
    if (!job)
        return {};
    // The model's full job list is passed along because the children of the selected job have to
    // be found in it.
    return jobManagerRunningRcloneJobIds(*job, _model->allJobs());
}

void JobManager::refreshJobs()
{
    // The loading flag and the busy page are set together and undone together, when the read
    // succeeds.
    _loading = true;
    _stack->setCurrentIndex(0);
    runDetached(readJobs(), QStringLiteral("Reading the jobs"));
}

namespace {

// A free coroutine that gets guarded pointers to everything it touches, since the window and its
// children can be destroyed during either read. Both lists are read before the model is changed,
// so a failure in the second read leaves the old rows whole.
QCoro::Task<void> jobManagerReadJobsTask(QPointer<JobManager> self, QPointer<JobListModel> model,
                                         QPointer<QStackedWidget> stack, std::function<void()> done)
{
    QList<Job> jobs;
    QList<JobManagerBatchRow> batches;
    try {
        jobs = co_await Job::getAll();
        batches = co_await JobManagerHooks::readBatchJobs();
    } catch (const std::exception& error) {
        // The progress indicator stays: the list cannot be shown.
        appLogError(QStringLiteral("Job manager: reading the jobs failed: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self || !model || !stack)
        co_return;
    // The rows go in before the page is switched, so the list never appears with the previous
    // content. The callback comes last and reports the read as done.
    model->setRows(std::move(jobs), std::move(batches));
    stack->setCurrentIndex(1);
    done();
}

} // namespace

// A plain function that returns the coroutine's task, so no member code runs on a destroyed window
// after a wait. It does not show the busy page itself: callers that use it directly, such as
// duplicating, keep the old list visible until the new rows arrive.
QCoro::Task<void> JobManager::readJobs()
{
    QPointer<JobManager> self(this);
    return jobManagerReadJobsTask(self, _model, _stack, [self] {
        if (!self)
            return;
        self->_loading = false;
        self->updateActionBar();
        emit self->jobsRead();
    });
}

// Compares the number of finished groups with the last one seen. With two finished at opening,
// progress updates still count two and return early; when a third ends, 3 differs from 2 and a
// read starts.
void JobManager::onTransfersChanged()
{
    int finished = 0;
    for (const auto& group : CoreTransferredNotifier::instance().groups()) {
        if (group && group->finished)
            ++finished;
    }
    if (finished == _finishedGroupCount)
        return;
    // The new count is stored before the check for a running read, so the same ending is not
    // noticed twice. If two runs end during one read, both only set the flag, and one more pass
    // covers them.
    _finishedGroupCount = finished;
    if (_rereadRunning) {
        _rereadAgain = true;
        return;
    }
    runDetached(rereadJobsAction(QPointer<JobManager>(this)), QStringLiteral("Reading the jobs after a run"));
}

// Reads the jobs again without the busy page and without reading the batch jobs. The flag keeps at
// most one such loop running for the window. The first lines use the window unchecked because the
// caller passes a live one and nothing has been awaited yet.
QCoro::Task<void> JobManager::rereadJobsAction(QPointer<JobManager> self)
{
    self->_rereadRunning = true;
    do {
        // Cleared before the read and not after it: a run that ends while the read is waiting sets
        // it again, and the loop condition then asks for another pass.
        self->_rereadAgain = false;
        ++self->_rereads;
        QList<Job> jobs;
        try {
            jobs = co_await Job::getAll();
        } catch (const std::exception& error) {
            // The previous rows stay.
            appLogWarning(QStringLiteral("Job manager: reading the jobs after a run failed: ")
                          + QString::fromUtf8(error.what()));
            if (self)
                self->_rereadRunning = false;
            co_return;
        }
        if (!self)
            co_return;
        // No wait lies between the window check above and the end of the loop body, so the pointer
        // is still valid here and in the loop condition.
        self->_model->replaceJobs(std::move(jobs));
    } while (self->_rereadAgain);
    self->_rereadRunning = false;
    self->updateActionBar();
}

void JobManager::buildActionBar(QWidget* bar)
{
    const AppLocalizations& t = textsOf(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Created with an empty handler because the real one needs the button itself, to place the
    // menu under its lower left corner.
    auto* add = new CustomFilledButton(t.addJob() + QStringLiteral("  \u25BE"), {});
    add->setObjectName(QStringLiteral("jobManagerAdd"));
    add->setButtonStyle(jobManagerOutlineStyle(true));
    add->setOnPressed([this, add] {
        const AppLocalizations& l = textsOf(this);
        // The menu is built anew on every press, so its texts and icon colour follow the current
        // language and theme. Dismissing it gives a null action, which matches neither entry, and
        // nothing happens.
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("jobManagerAddMenu"));
        const QColor colour = AppTheme::current().color(ColorRole::onSurface);
        QAction* single = menu.addAction(jobListGlyphIcon(JobListGlyph::arrowRight, colour), noMnemonic(l.addJob()));
        QAction* batch = menu.addAction(jobListGlyphIcon(JobListGlyph::batch, colour), noMnemonic(l.addBatchJob()));
        QAction* chosen = menu.exec(add->mapToGlobal(QPoint(0, add->height())));
        if (chosen == single)
            addJob();
        else if (chosen == batch)
            addBatchJob();
    });
    _add = add;

    _edit = new CustomFilledButton(t.editJob(), [this] { editSelected(); });
    _edit->setObjectName(QStringLiteral("jobManagerEdit"));
    _duplicate = new CustomFilledButton(t.duplicate(), [this] { duplicateSelected(); });
    _duplicate->setObjectName(QStringLiteral("jobManagerDuplicate"));
    _delete = new CustomFilledButton(t.delete_(), [this] { deleteSelected(); });
    _delete->setObjectName(QStringLiteral("jobManagerDelete"));
    auto* separator = new QFrame;
    separator->setFixedSize(1, 20);
    separator->setFrameShape(QFrame::VLine);
    _dryRun = new CustomFilledButton(t.dryRun(), [this] { dryRunSelected(); });
    _dryRun->setObjectName(QStringLiteral("jobManagerDryRun"));
    _run = new CustomFilledButton(t.run(), [this] { runSelected(); });
    _run->setObjectName(QStringLiteral("jobManagerRun"));

    layout->addStretch(1);
    // The list fixes the order on screen, and the stretches before and after it keep the group
    // centred.
    for (QWidget* widget : QList<QWidget*> { _add, _edit, _duplicate, _delete, separator, _dryRun, _run })
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

void JobManager::updateActionBar()
{
    // The run button is the last one buildActionBar creates, so once it exists all the others do
    // too.
    if (!_run)
        return;
    const std::optional<Job> job = selectedJob();
    const std::optional<JobManagerBatchRow> batch = selectedBatchJob();
    const bool any = job || batch;
    // Only the look changes for these buttons; they are not disabled. A press without a selection
    // still reaches the handler, which returns when it finds neither a job nor a batch job.
    _edit->setButtonStyle(jobManagerOutlineStyle(any));
    _duplicate->setButtonStyle(jobManagerOutlineStyle(any));
    _delete->setButtonStyle(jobManagerOutlineStyle(any, AppColors::current().danger));
    // Batch jobs always qualify, single jobs only with a type from 3 to 9. A missing type counts
    // as 0 and so does not qualify. dryRunSelected repeats the same range, so the two must be
    // changed together.
    const bool dryRunApplies = batch || (job && job->type.valueOr(0) >= 3 && job->type.valueOr(0) <= 9);
    _dryRun->setEnabled(dryRunApplies);
    _dryRun->setButtonStyle(jobManagerOutlineStyle(dryRunApplies));
    _run->setButtonStyle(jobManagerAccentStyle(any));
    // Two signs of a run are joined: rclone jobs now running for the job or its children, and a
    // tracked run of the job. A selected batch job leaves this false, so its button keeps the
    // plain label.
    const bool running = job && (!runningRcloneJobIdsOfSelection().isEmpty() || jobManagerHasTrackedRun(*job, {}));
    const AppLocalizations& t = textsOf(this);
    _run->setLabel(running ? t.running() : t.run());
}

void JobManager::closeWindow()
{
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->reject();
}

// The entry point for the bar's actions: it counts the task as in flight and starts it without
// waiting, with a name for the detached task.
void JobManager::trackAction(QCoro::Task<void> task, const QString& name)
{
    runDetached(batchAction(std::move(task), QPointer<JobManager>(this)), name);
}

QCoro::Task<void> JobManager::batchAction(QCoro::Task<void> work, QPointer<JobManager> self)
{
    if (self)
        ++self->_actionsInFlight;
    // The count is lowered in a destructor so that it also drops when the awaited work throws. The
    // guard holds its own pointer, so if the window is destroyed meanwhile the count is left
    // alone.
    struct Done {
        QPointer<JobManager> window;
        ~Done()
        {
            if (window)
                --window->_actionsInFlight;
        }
    } done { self };
    co_await std::move(work);
}

} // namespace cirrodesk
