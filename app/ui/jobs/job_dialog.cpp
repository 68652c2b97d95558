/*
 * Drives the job dialog: it lays out five step pages and the buttons, and carries a job from the
 * form to saving, running or dry-running it. The pages and the dialog share one JobEditorState;
 * after a change of step or busy state, refresh() redraws the step marks, the current page and the
 * buttons from it. Loading, saving and running are coroutines that may outlive the dialog, so they
 * hold it through a QPointer and test it after a wait before touching it again. Saving goes
 * through a name check and then saveJob(), while running goes through startJobsShowingFailure() to
 * startJobs(). While _busy is set, Save, Run, Dry run and Save to jobs are disabled.
 */
#include "ui/jobs/job_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "connections/connection_controller.h"
#include "daemon/rclone_settings.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/backend_catalogues.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/jobs/job_advanced_page.h"
#include "ui/jobs/job_dialog_hooks.h"
#include "ui/jobs/job_schedule_page.h"
#include "ui/jobs/job_setup_pages.h"
#include "ui/jobs/step_indicator.h"
#include "ui/shell/explorer_panel_slot.h"
#include "ui/shell/main_page.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Wide enough for the scheduling page beside the step titles.
constexpr int kJobDialogWidth = 1000;
constexpr int kJobDialogHeight = 610;
// The page stack is fixed at this height, so a step that needs more scrolls inside its own scroll
// area instead of stretching the dialog.
constexpr int kJobDialogPageHeight = 568;

// The default branch gives the scheduling title, so a new step needs its own case here or it will
// be labelled as scheduling.
QString jobDialogStepTitle(const AppLocalizations& l, int step)
{
    switch (step) {
    case kJobSetupStep:
        return QStringLiteral("Job Setup"); // the same in every language
    case kStorageStep:
        return l.configureStorage();
    case kAdvancedStep:
        return l.advancedSettings();
    case kFiltersStep:
        return l.filteringSettings();
    default:
        return l.scheduling();
    }
}

// The colours are read from the theme at the moment of the call and baked into the style sheet;
// the button does not follow a later theme change unless this is called again.
void jobDialogAccentStyle(QPushButton* button)
{
    const AppTheme& theme = AppTheme::current();
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 5px;"
                                         " padding: 6px 16px; }"
                                         "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(theme.color(ColorRole::primary).name(), theme.color(ColorRole::onPrimary).name(),
                                   theme.color(ColorRole::surfaceContainerHigh).name(),
                                   theme.color(ColorRole::onSurfaceVariant).name()));
}

void jobDialogOutlineStyle(QPushButton* button)
{
    const AppTheme& theme = AppTheme::current();
    // An enabled outline button is outlined in the accent, so that it does
    // not read as a disabled one (those are all grey).
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                         " border-radius: 5px; padding: 6px 16px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { color: %3; border-color: %3; }")
                              .arg(theme.textColor(ColorRole::primary).name(),
                                   theme.color(ColorRole::surfaceContainerHigh).name(),
                                   theme.color(ColorRole::outlineVariant).name()));
}

// Gives the remote and path shown in the panel, or a pair of empty strings when there is no panel
// at that index.
std::pair<QString, QString> jobDialogPanelFolder(int index)
{
    if (ExplorerPanelViewState* panel = MainPage::explorerPanel(index))
        return panel->currentRemoteAndPath();
    return {};
}

// A new job is filled in from the explorer's two panels; pressed through
// with Next it must not become a sync, which deletes at the destination what
// the source lacks. It opens as a copy, and a sync is the user's choice.
JobDialogType openingType(JobDialogMode mode, JobDialogType type)
{
    // Only the pair add and sync is changed: add with sync opens as copy, while edit with sync and
    // one-time with sync stay sync, so a stored or explicitly requested sync keeps its kind.
    return mode == JobDialogMode::add && type == JobDialogType::sync ? JobDialogType::copy : type;
}

} // namespace

// The dialog deletes itself once closed, so a caller that keeps the returned pointer past that
// point needs a QPointer. Without a context the main page becomes the parent.
JobDialog* JobDialog::show(QWidget* context, JobDialogMode mode, JobDialogType type, JobDialogOptions options)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new JobDialog(mode, type, std::move(options), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

// The state gets the type after openingType(), while the title below looks at the type as passed
// in. The two cannot disagree, because the title depends on the type only in one-time mode, which
// openingType() leaves alone.
JobDialog::JobDialog(JobDialogMode mode, JobDialogType type, JobDialogOptions options, QWidget* parent)
    : QDialog(parent)
    , _state(mode, openingType(mode, type))
    , _options(std::move(options))
{
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setObjectName(QStringLiteral("jobDialog"));
    applyThemeStyle(this);
    resize(kJobDialogWidth, kJobDialogHeight);
    // Read as the daemon's start reads it: a value of another type gives the default.
    _state.globalFlags = loadRcloneSettings(Preferences::instance()).globalFlags;
    // The connection's name is taken once, at opening. saveJob() stores the job with this name
    // even if another connection is selected while the dialog is open.
    if (const ConnectionPtr selected = ConnectionController::instance().selectedConnection())
        _connectionName = selected->displayName();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* titleRow = new QHBoxLayout();
    QString title = mode == JobDialogMode::add ? l.addJob() : mode == JobDialogMode::edit ? l.editJob()
                                                            : type == JobDialogType::copy ? l.copy()
                                                                                          : l.sync();
    setWindowTitle(title);
    titleRow->addWidget(CustomDialog::titleLabel(title, this), 1);
    auto* note = new QLabel(QStringLiteral("* ") + l.changeConfirmedFields(), this);
    note->setTextFormat(Qt::PlainText);
    _changeNote = note;
    titleRow->addWidget(note);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("jobDialogClose"));
    close->setToolTip(l.close());
    close->setAccessibleName(l.close());
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIcon::close, AppTheme::current().color(ColorRole::onSurface), 20));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    auto* body = new QHBoxLayout();
    auto* marks = new QWidget(this);
    _marksLayout = new QVBoxLayout(marks);
    _marksLayout->setSpacing(20);
    _marksLayout->setContentsMargins(0, 12, 0, 0);
    body->addWidget(marks);
    _pages = new QStackedWidget(this);
    _pages->setFixedHeight(kJobDialogPageHeight);
    body->addWidget(_pages, 1);
    layout->addLayout(body, 1);
    // This has to follow the creation of _pages, which parents the scroll areas, and precede the
    // option catalogue connection and the first refresh(), which both use the pages.
    buildSteps();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _cancel = new QPushButton(noMnemonic(l.cancel()), this);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(_cancel);
    // This button exists in one-time mode only, so the pointer must be tested wherever it is used,
    // as refresh() does.
    if (mode == JobDialogMode::oneTime) {
        _saveToJobs = new QPushButton(noMnemonic(l.saveToJobs()), this);
        _saveToJobs->setObjectName(QStringLiteral("saveToJobs"));
        jobDialogOutlineStyle(_saveToJobs);
        connect(_saveToJobs, &QPushButton::clicked, this, [this] {
            JobRunHooks::logUsageEvent(QStringLiteral("click_save_to_job"), nlohmann::ordered_json::object());
            showSaveToJobDialog();
        });
        buttons->addWidget(_saveToJobs);
    }
    _dryRun = new QPushButton(noMnemonic(l.dryRun()), this);
    jobDialogOutlineStyle(_dryRun);
    connect(_dryRun, &QPushButton::clicked, this,
            [this] { runDetached(dryRunClicked(QPointer<JobDialog>(this)), QStringLiteral("job dialog dry run")); });
    buttons->addWidget(_dryRun);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    buttons->addWidget(divider);
    _previous = new QPushButton(noMnemonic(l.previous()), this);
    jobDialogOutlineStyle(_previous);
    connect(_previous, &QPushButton::clicked, this, [this] {
        _state.goPrevious();
        scrollPagesToTop();
        refresh();
    });
    buttons->addWidget(_previous);
    _next = new QPushButton(noMnemonic(l.next()), this);
    jobDialogAccentStyle(_next);
    connect(_next, &QPushButton::clicked, this, [this] {
        _state.goNext();
        scrollPagesToTop();
        refresh();
    });
    buttons->addWidget(_next);
    _save = new QPushButton(noMnemonic(l.save()), this);
    jobDialogAccentStyle(_save);
    connect(_save, &QPushButton::clicked, this, [this] {
        // saveClicked() returns the saved id, which nobody needs here, so a small coroutine drops
        // it. The dialog is passed as a parameter and not captured: parameters are kept in the
        // coroutine frame, while captures would die with the temporary lambda at the end of this
        // statement.
        runDetached([](QPointer<JobDialog> dialog) -> QCoro::Task<> { co_await saveClicked(dialog); }(this),
                    QStringLiteral("job dialog save"));
    });
    buttons->addWidget(_save);
    _run = new QPushButton(noMnemonic(l.run()), this);
    jobDialogAccentStyle(_run);
    connect(_run, &QPushButton::clicked, this,
            [this] { runDetached(runClicked(QPointer<JobDialog>(this)), QStringLiteral("job dialog run")); });
    buttons->addWidget(_run);
    layout->addLayout(buttons);

    // The option catalogue feeds the custom-flags warning; it arrives later.
    connect(&RcloneOptions::instance(), &RcloneOptions::changed, this, [this] { _advanced->refresh(); });
    // The catalogue is requested only with a connection selected. The page is usable without it,
    // and the signal connected above refreshes the advanced step when it changes.
    if (ConnectionController::instance().selectedConnection())
        runDetached(RcloneOptions::instance().init(), QStringLiteral("job dialog option catalogue"));

    if (mode == JobDialogMode::edit) {
        // Save stays disabled until loadJob() has finished, because until then the form does not
        // hold the whole stored job. If the options carry no job, a blank one is handed over and
        // loadJob() rejects it for its lack of an id.
        _loaded = false;
        runDetached(loadJob(QPointer<JobDialog>(this), _options.job.value_or(Job {})), QStringLiteral("job dialog load"));
    } else {
        // The default name is exact to the second, so two dialogs opened within the same second
        // propose the same one. That is caught by the name check before saving.
        _state.name = QStringLiteral("Job_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        // The folders go into the state first, since the pages refreshed next take what they show
        // from it.
        initializeFromExplorer(_options.panelIndex);
        _setup->refresh();
        _storage->refresh();
        _advanced->loadFields();
    }
    refresh();
}

JobDialog::~JobDialog() = default;

void JobDialog::buildSteps()
{
    _setup = new JobSetupPage(
        _state,
        [this] {
            refresh();
        },
        this);
    _storage = new JobStoragePage(_state, this);
    _advanced = new JobAdvancedPage(_state, this);
    // The hook may be unset or may return null; both cases lead to the placeholder, so the filters
    // step always has a page and the indexes of the pages after it do not shift.
    _filters = JobDialogHooks::buildFiltersPage ? JobDialogHooks::buildFiltersPage(_state, this) : nullptr;
    if (!_filters) {
        // The filters step comes with the filter editor; until then its page
        // only names the step.
        auto* placeholder = new QLabel(jobDialogStepTitle(textsOf(this), kFiltersStep), this);
        placeholder->setObjectName(QStringLiteral("filtersPlaceholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        _filters = placeholder;
    }
    _schedule = new JobSchedulePage(_state, this);
    // The order of this list must match the step constants: showStep(), currentPage() and
    // scrollPagesToTop() use the step number directly as an index into the stack and the scroll
    // areas.
    for (QWidget* page : QList<QWidget*> { _setup, _storage, _advanced, _filters, _schedule }) {
        auto* scroll = new QScrollArea(_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        _scrollAreas.append(scroll);
        _pages->addWidget(scroll);
    }
}

QWidget* JobDialog::currentPage() const
{
    // value() yields null for an index out of range, so the caller gets null instead of a failed
    // list access.
    return _scrollAreas.value(_state.currentStep()) ? _scrollAreas.value(_state.currentStep())->widget() : nullptr;
}

void JobDialog::initializeFromExplorer(int panelIndex)
{
    // With two or more panels shown, panel 0 is paired with 1 and any other index with 0. With a
    // single panel the same folder is handed over for both sides.
    const int other = MainPage::shownPanelCount() >= 2 ? (panelIndex == 0 ? 1 : 0) : panelIndex;
    _state.applyExplorerFolders(jobDialogPanelFolder(panelIndex), jobDialogPanelFolder(other));
}

// Safe to call repeatedly, as it rebuilds the marks and sets every button from the state. Code
// that changes the step, _busy, _loaded or _loadFailed must call it afterwards, or the buttons
// keep showing the old condition.
void JobDialog::refresh()
{
    const AppLocalizations& l = textsOf(this);
    const QList<int> shown = _state.shownSteps();
    // A mark may be the sender of the click that got here: it goes later.
    for (StepIndicator* mark : std::as_const(_marks)) {
        mark->hide();
        mark->deleteLater();
    }
    _marks.clear();
    // This empties the layout, including the stretch added by the previous refresh. Deleting a
    // layout item does not delete its widget; the marks were already scheduled for deletion above.
    while (QLayoutItem* item = _marksLayout->takeAt(0))
        delete item;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const int step = shown[i];
        // The number on a mark is its position among the shown steps, while the click handler
        // keeps the real step. If the second of five steps is hidden, the third is marked 2 but
        // still leads to the page at its own index.
        auto* mark = new StepIndicator(int(i) + 1, jobDialogStepTitle(l, step), _marksLayout->parentWidget());
        mark->setState(step == _state.currentStep(), _state.isCompleted(step));
        connect(mark, &StepIndicator::clicked, this, [this, step] {
            _state.goToStep(step);
            scrollPagesToTop();
            refresh();
        });
        _marksLayout->addWidget(mark);
        _marks.append(mark);
    }
    _marksLayout->addStretch();

    showStep(_state.currentStep());
    _changeNote->setVisible(_state.type() != JobDialogType::move);
    const bool oneTime = _state.mode() == JobDialogMode::oneTime;
    const bool last = !_state.hasNext();
    _dryRun->setEnabled(_state.dryRunEnabled() && !_busy);
    _previous->setEnabled(_state.canGoPrevious());
    _next->setVisible(!last);
    // On the last shown step Next gives way to a single final button: Run in one-time mode, Save
    // otherwise. On earlier steps both are hidden.
    _save->setVisible(last && !oneTime);
    // A failed load keeps Save off for good, since the form would then hold defaults in place of
    // the stored values. saveClicked() tests the same flags again.
    _save->setEnabled(_loaded && !_loadFailed && !_busy);
    _run->setVisible(last && oneTime);
    _run->setEnabled(!_busy);
    if (_saveToJobs)
        _saveToJobs->setEnabled(!_busy);
}

// The page is refreshed before it is raised, so that it shows what other steps changed in the
// state. The filters and schedule pages get no refresh here; loadJob() fills the schedule page for
// an edited job.
void JobDialog::showStep(int step)
{
    if (step == kStorageStep)
        _storage->refresh();
    else if (step == kAdvancedStep)
        _advanced->refresh();
    else if (step == kJobSetupStep)
        _setup->refresh();
    _pages->setCurrentIndex(step);
}

void JobDialog::scrollPagesToTop()
{
    // The loop stops at the filters step, so the schedule page keeps its scroll position.
    for (int step = kJobSetupStep; step <= kFiltersStep; ++step)
        _scrollAreas[step]->verticalScrollBar()->setValue(0);
}

void JobDialog::showError(const QString& message)
{
    const AppLocalizations& l = textsOf(this);
    showAlertDialog(l.ok(), message, this, l.error());
}

// Reports the problem itself, so a caller just stops when this returns false. The same holds for
// checkBackupSettings().
bool JobDialog::checkRemotes()
{
    if (!_state.remoteMissing())
        return true;
    showError(textsOf(this).jobRemotesMissing());
    return false;
}

bool JobDialog::checkBackupSettings()
{
    // Any problem other than an overlap with the destination is shown with the hint about a
    // destination at the root.
    const std::optional<BackupSettingsProblem> problem = _state.backupSettingsProblem();
    if (!problem)
        return true;
    const AppLocalizations& l = textsOf(this);
    showAlertDialog(l.ok(),
                    *problem == BackupSettingsProblem::overlapsDestination ? l.backupPathOverlapsError()
                                                                           : l.backupPathRootDestinationHint(),
                    this, QString());
    return false;
}

// --- loading ---------------------------------------------------------------------

QCoro::Task<> JobDialog::loadJob(QPointer<JobDialog> dialog, Job job)
{
    bool ok = false;
    QString failure;
    try {
        // Throwing leads into the same failure path as a read error, so Save is disabled and the
        // user is told.
        if (!job.id.hasValue())
            throw std::invalid_argument("no job to edit");
        dialog->_state.applySavedJob(job);
        // The result waits in a local until the dialog is known to exist still. If this throws,
        // the saved job is already applied but its destinations are not, and such a half-filled
        // state must not be saved.
        QList<JobDestination> destinations = co_await loadJobDestinations(job);
        if (!dialog)
            co_return;
        dialog->_state.destinations = destinations;
        ok = true;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The check inside the try block is skipped when the wait ends in an exception, so the dialog
    // has to be tested again here.
    if (!dialog)
        co_return;
    dialog->_loaded = ok;
    dialog->_loadFailed = !ok;
    if (ok) {
        dialog->_setup->refresh();
        dialog->_storage->refresh();
        dialog->_advanced->loadFields();
        dialog->_schedule->load();
        // The schedule page is checked and previewed only for a job with scheduling on, and only
        // after load() has put the stored values into it.
        if (dialog->_state.form.enableScheduling) {
            dialog->_schedule->validateFields(false);
            dialog->_schedule->previewSchedule();
        }
    } else {
        // Saving now would write the defaults over the stored job.
        appLogError(QStringLiteral("Job dialog: the job \"%1\" could not be read: %2")
                        .arg(job.title.valueOr(QString()), failure));
        dialog->showError(textsOf(dialog).jobLoadFailed());
    }
    dialog->refresh();
    // Emitted last, so a listener finds the pages and buttons already up to date, after a success
    // and after a failure alike.
    emit dialog->loadFinished(ok);
}

// --- save --------------------------------------------------------------------------

QCoro::Task<std::optional<qint64>> JobDialog::saveClicked(QPointer<JobDialog> dialog)
{
    // The disabled button is not enough of a guard, because this can be called without a click. A
    // nullopt result means that nothing was saved and the dialog stays open.
    if (!dialog || dialog->_busy || !dialog->_loaded || dialog->_loadFailed)
        co_return std::nullopt;
    if (dialog->_state.form.enableScheduling && !dialog->_schedule->validateFields(true))
        co_return std::nullopt;
    const QString name = dialog->_state.name.trimmed();
    const std::optional<qint64> editedId
        = dialog->_state.mode() == JobDialogMode::edit && dialog->_options.job ? dialog->_options.job->id.toOptional()
                                                                               : std::nullopt;
    // Events are still handled during the wait below, so without this flag a second click could
    // start a second save.
    dialog->_busy = true;
    dialog->refresh();
    bool unique = false;
    QString failure;
    try {
        unique = co_await Job::isJobNameUnique(name, editedId);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("Job dialog: the name check failed: %1").arg(failure));
    }
    if (!dialog)
        co_return std::nullopt;
    // Cleared before saveJob(), which sets the flag again for its own wait. If saveJob() turns the
    // job down early, the buttons are therefore usable again.
    dialog->_busy = false;
    dialog->refresh();
    if (!failure.isEmpty()) {
        dialog->showError(textsOf(dialog).jobNameCheckFailed(failure));
        co_return std::nullopt;
    }
    if (!unique) {
        dialog->showError(textsOf(dialog).jobNameAlreadyExists());
        co_return std::nullopt;
    }
    co_return co_await saveJob(dialog);
}

QCoro::Task<std::optional<qint64>> JobDialog::saveJob(QPointer<JobDialog> dialog)
{
    if (!dialog)
        co_return std::nullopt;
    const AppLocalizations& l = textsOf(dialog);
    // Names are trimmed first, so one made of blanks alone is rejected here. Both ways of saving
    // pass through this check.
    if (dialog->_state.name.trimmed().isEmpty()) {
        dialog->showError(l.jobNameCannotBeEmpty());
        co_return std::nullopt;
    }
    if (!dialog->checkBackupSettings() || !dialog->checkRemotes())
        co_return std::nullopt;
    const std::optional<qint64> editedId
        = dialog->_state.mode() == JobDialogMode::edit && dialog->_options.job ? dialog->_options.job->id.toOptional()
                                                                               : std::nullopt;
    const QString saveTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The request, the mode text and the refresh callback are all taken out of the dialog before
    // the wait, so the work after a successful save does not need the dialog to exist.
    JobSaveRequest request = dialog->_state.saveRequest(editedId, saveTime, dialog->_connectionName);
    const bool hasChildren = !request.children.isEmpty();
    const QString modeText = toString(dialog->_state.mode());
    const std::function<void()> refreshJobs = dialog->_options.refreshJobs;
    dialog->_busy = true;
    dialog->refresh();
    std::optional<qint64> id;
    QString failure;
    try {
        id = co_await saveJobWithChildren(std::move(request));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("Job dialog: the job could not be saved: %1").arg(failure));
    }
    // This comes before the test of the dialog on purpose: once the job is stored, the tasks must
    // be rescheduled and the job list refreshed even if the user closed the dialog meanwhile.
    if (id) {
        runDetached(JobRunHooks::rescheduleTasks(), QStringLiteral("reschedule after a job save"));
        if (refreshJobs)
            refreshJobs();
        JobRunHooks::logUsageEvent(QStringLiteral("on_sync_job_dlg_save_job"),
                                   { { "job_type", modeText.toStdString() }, { "1_to_n", hasChildren } });
    }
    if (!dialog)
        co_return id;
    dialog->_busy = false;
    // After a failure the dialog stays open with its entries, so the user can try again.
    if (!id) {
        dialog->refresh();
        dialog->showError(failure);
        co_return std::nullopt;
    }
    dialog->accept();
    co_return id;
}

// --- run and dry run ---------------------------------------------------------------

QCoro::Task<bool> JobDialog::startJobs(QPointer<JobDialog> dialog, Job job, QList<Job> children)
{
    // Starts the job and then its children one after another. A job that does not start does not
    // hold up the next, but an exception ends the sequence and reaches startJobsShowingFailure(),
    // leaving the dialog open.
    RunJobOptions options;
    options.window = dialog.data();
    options.hasWindow = dialog != nullptr;
    bool started = co_await runJob(job, options);
    for (const Job& child : children) {
        // The window is read anew for each child, since the dialog may have been destroyed while
        // the previous job was being started.
        options.window = dialog.data();
        options.hasWindow = dialog != nullptr;
        if (co_await runJob(child, options))
            started = true;
    }
    // One start is enough to close the dialog: if the first job and one child return false and
    // another child returns true, the result is true.
    if (started && dialog)
        dialog->accept();
    co_return started;
}

QCoro::Task<> JobDialog::runClicked(QPointer<JobDialog> dialog)
{
    if (!dialog || dialog->_busy || !dialog->checkBackupSettings() || !dialog->checkRemotes())
        co_return;
    // The jobs are built before the first wait, so later edits in the form do not affect this run.
    auto [job, children] = dialog->_state.jobsToRun(QDateTime::currentDateTime());
    dialog->_busy = true;
    dialog->refresh();
    co_await startJobsShowingFailure(dialog, job, children);
    // Reached after a failure too, because startJobsShowingFailure() turns a standard exception
    // into a message and false. The buttons then become usable again.
    if (dialog) {
        dialog->_busy = false;
        dialog->refresh();
    }
}

QCoro::Task<bool> JobDialog::startJobsShowingFailure(QPointer<JobDialog> dialog, Job job, QList<Job> children)
{
    QString failure;
    try {
        co_return co_await startJobs(dialog, job, children);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    appLogError(QStringLiteral("Job dialog: the job could not be run: %1").arg(failure));
    // The failure is logged in any case, but shown only while there is still a dialog to show it
    // on.
    if (dialog)
        dialog->showError(textsOf(dialog).jobRunFailed(failure));
    co_return false;
}

QCoro::Task<> JobDialog::dryRunClicked(QPointer<JobDialog> dialog)
{
    if (!dialog || dialog->_busy || !dialog->checkBackupSettings() || !dialog->checkRemotes())
        co_return;
    // Without a dry-run hook the user gets the notice for a coming feature, and no job is built.
    if (!JobDialogHooks::performDryRun) {
        showFeatureComingSoonDialog(dialog);
        co_return;
    }
    auto [job, children] = dialog->_state.jobsToRun(QDateTime::currentDateTime());
    const bool oneTime = dialog->_state.mode() == JobDialogMode::oneTime;
    const bool run = co_await JobDialogHooks::performDryRun(QPointer<QWidget>(dialog.data()), job, children, oneTime);
    // The hook's answer tells whether to run the jobs for real afterwards. The same job and
    // children are used for that, so the run matches what the dry run was given.
    if (!run || !dialog)
        co_return;
    JobRunHooks::logUsageEvent(QStringLiteral("click_dry_run_then_run_job"), nlohmann::ordered_json::object());
    co_await startJobsShowingFailure(dialog, job, children);
}

// --- save to jobs --------------------------------------------------------------------

QDialog* JobDialog::showSaveToJobDialog()
{
    const AppLocalizations& l = textsOf(this);
    auto* field = new QLineEdit(_state.name);
    field->setObjectName(QStringLiteral("saveToJobsName"));
    field->setAccessibleName(l.jobName());
    field->setPlaceholderText(l.allowedCharacters());
    field->setMinimumWidth(320);
    auto* nameBox = new QWidget;
    auto* nameLayout = new QVBoxLayout(nameBox);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->addWidget(field);
    auto* notice = new QLabel(nameBox);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setObjectName(QStringLiteral("saveToJobsNameNotice"));
    notice->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().color(ColorRole::error).name()));
    nameLayout->addWidget(notice);
    installJobNameFilter(field, notice);
    // The state follows each edit, and saveToJobsClicked() takes the name from there and not from
    // the field. A name typed before cancelling thus remains in the state.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { _state.name = text; });
    auto* cancel = new QPushButton(noMnemonic(l.cancel()));
    auto* save = new QPushButton(noMnemonic(l.save()));
    save->setObjectName(QStringLiteral("saveToJobsSave"));
    auto* nameDialog = new CustomDialog(CustomDialog::titleLabel(l.jobName()), nameBox, { cancel, save }, std::nullopt,
                                        std::nullopt, this);
    nameDialog->setAttribute(Qt::WA_DeleteOnClose);
    nameDialog->setDismissible(true);
    connect(cancel, &QPushButton::clicked, nameDialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this, nameDialog] {
        // The name dialog can be dismissed while the check is running, so it too is passed as a
        // QPointer. Dismissing it does not stop the save.
        runDetached(saveToJobsClicked(QPointer<JobDialog>(this), QPointer<QDialog>(nameDialog)),
                    QStringLiteral("job dialog save to jobs"));
    });
    DialogPresenter::present(nameDialog);
    return nameDialog;
}

QCoro::Task<> JobDialog::saveToJobsClicked(QPointer<JobDialog> dialog, QPointer<QDialog> nameDialog)
{
    if (!dialog || dialog->_busy)
        co_return;
    const QString name = dialog->_state.name.trimmed();
    bool unique = false;
    QString failure;
    try {
        // No id is passed, unlike in saveClicked(), because a one-time job has no stored entry of
        // its own.
        unique = co_await Job::isJobNameUnique(name);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("Job dialog: the name check failed: %1").arg(failure));
    }
    if (!dialog)
        co_return;
    if (!failure.isEmpty() || !unique) {
        const AppLocalizations& l = textsOf(dialog);
        // The message belongs on the name dialog, where the name can be corrected; if that is
        // gone, it is shown on the job dialog.
        showAlertDialog(l.ok(), failure.isEmpty() ? l.jobNameAlreadyExists() : l.jobNameCheckFailed(failure),
                        nameDialog ? static_cast<QWidget*>(nameDialog.data()) : dialog.data(), l.error());
        co_return;
    }
    if (nameDialog)
        nameDialog->accept();
    // The parent is noted before saving, because a successful save closes the job dialog and it
    // may be deleted by the time the job manager opens. The parent may vanish as well, hence the
    // QPointer.
    const QPointer<QWidget> context = dialog->parentWidget();
    const std::optional<qint64> id = co_await saveJob(dialog);
    if (id && JobDialogHooks::showJobManager)
        JobDialogHooks::showJobManager(context.data(), *id);
}

} // namespace cirrodesk
