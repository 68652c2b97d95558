// What the job manager's bar and the list's controls do.
#include "ui/job_manager/job_manager.h"

#include "base/dprint.h"
#include "base/user_prompts.h"
#include "job_manager/job_list_model.h"
#include "job_manager/job_manager_operations.h"
#include "jobs/cron_fields.h"
#include "jobs/job_config.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/job_manager/job_history_dialog.h"
#include "ui/job_manager/job_list_view.h"
#include "ui/job_manager/job_manager_hooks.h"
#include "ui/schedule/scheduling_dialog.h"
#include "ui/theme/theme_style.h"

#include <QLabel>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace cirrodesk {

const QUrl JobManager::kResyncHelpUrl { QStringLiteral("https://rclone.org/bisync/#resync") };

namespace {

// Cancel and a second button that answers true.
QList<ButtonAction> jobManagerChoices(const QString& cancel, const QString& confirm)
{
    QList<ButtonAction> actions;
    // Cancel closes with no value and the second button with true. Callers therefore need both
    // tests, that a value exists and that it is true, before they go on.
    actions.append(ButtonAction::closing(cancel, std::nullopt));
    actions.append(ButtonAction::closing(confirm, QVariant(true)));
    return actions;
}

void jobManagerActionUsage(const char* name, nlohmann::ordered_json parameters = nlohmann::ordered_json::object())
{
    JobRunHooks::logUsageEvent(QString::fromLatin1(name), parameters);
}

// The child rows of a job that still exist; a list that cannot be read
// gives none.
QCoro::Task<QList<Job>> jobManagerExistingChildren(Job job)
{
    QList<Job> children;
    try {
        // The rows are read from storage and not taken from the list, which may be older. The
        // result keeps the order of that read.
        const QList<Job> rows = co_await Job::getChildJobs(job);
        for (const Job& child : rows) {
            // A row without an id is not a stored job, so it cannot be run as a child.
            if (child.id.hasValue())
                children.append(child);
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Job manager: the child jobs cannot be read: ") + QString::fromUtf8(error.what()));
    }
    co_return children;
}

// The job's row as stored now. None when it no longer exists (deleted in
// another window, say): the user is told and the list is read again.
QCoro::Task<std::optional<Job>> jobManagerStoredJob(QPointer<JobManager> self, Job job)
{
    // Starts out without an id. A job that was never stored and one that storage no longer has
    // both end up with no id here, so one check below covers both. An exception from the read is
    // not caught and goes to the caller.
    Job stored;
    if (job.id.hasValue())
        stored = co_await Job::get(*job.id);
    if (stored.id.hasValue())
        co_return stored;
    const QString title = job.title.valueOr(QString());
    appLogWarning(QStringLiteral("Job manager: the job \"") + title + QStringLiteral("\" no longer exists"));
    if (self) {
        // The alert is not awaited, so the list is read again while it is still open. With the
        // window closed only the log entry is made.
        const AppLocalizations& t = textsOf(self);
        showAlertDialog(t.ok(), t.jobNotFound(title), self->window(), t.error());
        self->refreshJobs();
    }
    co_return std::nullopt;
}

// Chooses the text of the failure message; a dry run uses the run text, since it can go on to a
// real run.
enum class JobManagerFailedAction { run, duplicate, delete_ };

// Runs an action of the bar; its failure is logged and shown over the window.
QCoro::Task<void> jobManagerShowingFailure(QCoro::Task<void> work, QPointer<JobManager> self,
                                           JobManagerFailedAction action)
{
    // The message is copied out of the exception, which ends with the catch block, and the dialog
    // is shown after it. Success leaves from inside the try block, so everything below it is the
    // failure path.
    QString failure;
    try {
        co_await std::move(work);
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    const AppLocalizations& t = textsOf(self);
    QString message;
    switch (action) {
    case JobManagerFailedAction::run: message = t.jobRunFailed(failure); break;
    case JobManagerFailedAction::duplicate: message = t.jobDuplicateFailed(failure); break;
    case JobManagerFailedAction::delete_: message = t.jobDeleteFailed(failure); break;
    }
    appLogError(QStringLiteral("Job manager: ") + message);
    // A failure is shown even if the window has been closed; the alert then simply has no parent.
    showAlertDialog(t.ok(), message, self ? self->window() : nullptr, t.error());
    // The action may have changed some rows before it failed, so the list is read again and shows
    // what is really stored.
    if (self)
        self->refreshJobs();
}

// Whether the job and its children name both their remotes; otherwise the
// user is told which job cannot run.
bool jobManagerRemotesGiven(QPointer<JobManager> self, const Job& job, const QList<Job>& children)
{
    // The job is checked first and then its children in order, stopping at the first one that
    // cannot run. If the job is complete but its second child lacks a destination, the alert names
    // that child, and nothing of the family is started.
    QList<Job> family { job };
    family.append(children);
    for (const Job& member : std::as_const(family)) {
        // Types that do not need two remotes pass without a look at their remotes.
        if (!jobTypeNeedsBothRemotes(member.type.toOptional()) || jobRemotesGiven(member.srcRemote, member.dstRemote))
            continue;
        const AppLocalizations& t = textsOf(self);
        showAlertDialog(t.ok(), t.jobRunRemotesMissing(member.title.valueOr(QString())), self ? self->window() : nullptr,
                        t.error());
        return false;
    }
    return true;
}

// The numbers travel through the dialog's result code. Cancel is 0, the same as QDialog::Rejected,
// so closing the question with Escape counts as cancel.
enum class JobManagerResyncChoice { cancel = 0, withoutResync = 1, withResync = 2 };

// The bisync question with its link; answers the user's choice.
QCoro::Task<JobManagerResyncChoice> jobManagerAskResync(QPointer<QWidget> context, BisyncResyncQuestion question)
{
    const AppLocalizations& t = textsOf(context);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    // Callers ask only when there is a question, so the two texts cover a first run and a run
    // after a failure. The value none must not be passed in, as it would get the second text.
    layout->addWidget(CustomDialog::contentLabel(question == BisyncResyncQuestion::firstRun
                                                     ? t.confirmRunBisyncJobWithResyncItIsFirstRun()
                                                     : t.confirmRunBisyncJobWasFailedBefore()));
    auto* link = new QLabel;
    link->setObjectName(QStringLiteral("resyncHelpLink"));
    setLinkText(link, QStringLiteral("<a href=\"%1\">What is --resync option?</a>").arg(JobManager::kResyncHelpUrl.toString()));
    link->setCursor(Qt::PointingHandCursor);
    QObject::connect(link, &QLabel::linkActivated, link,
                     [](const QString& url) { Platform::instance().openUrl(QUrl(url)); });
    layout->addWidget(link);

    // The buttons are made with empty handlers because the dialog that each handler closes is
    // built from them.
    auto* cancel = new CustomFilledButton(t.cancel(), {});
    auto* without = new CustomFilledButton(t.runWithoutResync(), {});
    auto* with = new CustomFilledButton(t.runWithResync(), {});
    // Without a live window the question is placed over the main page.
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(t.confirmRun()), body,
                                    QList<QWidget*> { cancel, without, with }, std::nullopt, std::nullopt, parent);
    dialog->setObjectName(QStringLiteral("bisyncResyncQuestion"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    cancel->setOnPressed([dialog] { dialog->done(int(JobManagerResyncChoice::cancel)); });
    without->setOnPressed([dialog] { dialog->done(int(JobManagerResyncChoice::withoutResync)); });
    with->setOnPressed([dialog] { dialog->done(int(JobManagerResyncChoice::withResync)); });
    const int result = co_await presentAndWait(dialog);
    // Only the two run answers are turned back into the enum; any other result code means cancel,
    // so an unexpected way of closing the dialog starts nothing.
    if (result == int(JobManagerResyncChoice::withoutResync) || result == int(JobManagerResyncChoice::withResync))
        co_return JobManagerResyncChoice(result);
    co_return JobManagerResyncChoice::cancel;
}

// Starts the job and its children; a start closes the window.
QCoro::Task<void> jobManagerStartAndClose(QPointer<JobManager> self, Job job, QList<Job> children,
                                          bool withResync)
{
    // The window goes along as a guarded pointer, so the start can proceed after it has closed.
    // When nothing was started the window stays open and the user can try again.
    const bool started = co_await runJobWithChildren(job, children, QPointer<QObject>(self.data()), withResync);
    if (started && self) {
        // The window is closed by rejecting the dialog around it. If the job manager is not inside
        // a dialog, the cast gives null and it stays.
        if (auto* dialog = qobject_cast<QDialog*>(self->window()))
            dialog->reject();
    }
}

} // namespace

// A batch job is handed to its own hook, which refreshes the list when it calls back. A single job
// goes through runAction, wrapped so that a failure is shown, and is counted as an action in
// flight.
void JobManager::runSelected()
{
    if (const std::optional<JobManagerBatchRow> batch = selectedBatchJob()) {
        jobManagerActionUsage("click_run_batch_job");
        QPointer<JobManager> self(this);
        JobManagerHooks::runBatchJob(this, batch->id, [self] {
            if (self)
                self->refreshJobs();
        });
        return;
    }
    const std::optional<Job> job = selectedJob();
    if (!job)
        return;
    jobManagerActionUsage("click_run_job");
    QPointer<JobManager> self(this);
    // The ids of the running rclone jobs are taken at the moment of the click, while the selection
    // is known to be this job, and are passed by value into the coroutine.
    trackAction(jobManagerShowingFailure(runAction(self, *job, runningRcloneJobIdsOfSelection()), self,
                                         JobManagerFailedAction::run),
                QStringLiteral("Running a job"));
}

// The checks run from cheap to disruptive: the stored row, its children, their remotes, then
// whether anything is running. Only after all of them is a run stopped or started.
QCoro::Task<void> JobManager::runAction(QPointer<JobManager> self, Job job, QList<qint64> running)
{
    const std::optional<Job> stored = co_await jobManagerStoredJob(self, job);
    if (!stored)
        co_return;
    // The list's copy may be outdated, so from here on the row just read is used, with its current
    // remotes and type.
    job = *stored;
    const QList<Job> children = co_await jobManagerExistingChildren(job);
    // Checked before the running test, so a run in progress is not stopped for a new one that
    // could not start.
    if (!jobManagerRemotesGiven(self, job, children))
        co_return;
    // Either sign is enough: rclone ids noted at the click, or a tracked run of the job or one of
    // its children. The job is then rerun only after the user agrees, and a refusal ends the
    // action.
    if (!running.isEmpty() || jobManagerHasTrackedRun(job, children)) {
        const AppLocalizations& t = textsOf(self);
        const QList<ButtonAction> actions = jobManagerChoices(t.cancel(), t.proceed());
        const std::optional<QVariant> choice = co_await showChoiceDialog(t.warning(), t.jobAlreadyProgress(), actions);
        if (choice && choice->toBool())
            co_await rerunAction(self, job, children, running);
        co_return;
    }
    // Type 8 is the bisync job, which may need a question first. The test comes after the one for
    // a running job because rerunAction has its own bisync branch.
    if (job.type.valueOr(0) == 8) {
        co_await runBisyncAction(self, job);
        co_return;
    }
    co_await jobManagerStartAndClose(self, job, children, false);
}

// Starts a bisync job with an empty child list, after asking about a resync where that is needed.
// When no question is needed the job starts even if the window has closed; when one is needed, a
// closed window ends the action.
QCoro::Task<void> JobManager::runBisyncAction(QPointer<JobManager> self, Job job)
{
    // A job without an id is looked up as -1.
    const BisyncResyncQuestion question = co_await bisyncResyncQuestionFor(job.id.valueOr(-1));
    if (question == BisyncResyncQuestion::none) {
        co_await jobManagerStartAndClose(self, job, {}, false);
        co_return;
    }
    if (!self)
        co_return;
    const JobManagerResyncChoice choice = co_await jobManagerAskResync(QPointer<QWidget>(self.data()), question);
    if (choice == JobManagerResyncChoice::cancel)
        co_return;
    // Reached only with one of the two run answers, so anything but withResync means a run without
    // it.
    co_await jobManagerStartAndClose(self, job, {}, choice == JobManagerResyncChoice::withResync);
}

// Stops what is running and then starts the job again. What follows the stop depends on whether
// the window is still open, since the wait can be long enough for the user to close it.
QCoro::Task<void> JobManager::rerunAction(QPointer<JobManager> self, Job job, QList<Job> children,
                                                QList<qint64> running)
{
    // The job's own id comes first, then one for each child. These are database ids, while the
    // running list holds rclone's ids; the stop needs both kinds.
    QList<qint64> jobIds;
    if (job.id.hasValue())
        jobIds.append(*job.id);
    for (const Job& child : std::as_const(children))
        jobIds.append(child.id.valueOr(-1));
    std::function<QCoro::Task<bool>(qint64)> stop = [](qint64 rcloneJobId) { return cancelJobForRerun(rcloneJobId); };
    // The wait is bounded by rerunTiming, which deleting a job uses as well, so changing it
    // affects both.
    const bool stopped = co_await stopRunningJobs(std::move(stop), jobIds, running, rerunTiming);
    const QString title = job.title.valueOr(QString());
    // Nothing is started while an old run may still be going, because two runs of one job would
    // then overlap. The log gets a line in every case, the notice only appears with an open
    // window.
    if (!stopped) {
        appLogWarning(QStringLiteral("Job \"") + title + QStringLiteral("\" not run again: still stopping"));
        if (self)
            UserPrompts::instance().showNotice(textsOf(self).jobRerunStillStopping(title), std::nullopt, true,
                                               std::chrono::seconds(5));
        co_return;
    }
    // A bisync job may need an answer from the user, which cannot be asked for without the window,
    // so it is not run again once the window has closed.
    if (job.type.valueOr(0) == 8) {
        if (!self) {
            appLogWarning(QStringLiteral("Job \"") + title
                          + QStringLiteral("\" not run again: the Job Manager was closed"));
            co_return;
        }
        co_await runBisyncAction(self, job);
        co_return;
    }
    // The user already agreed to the rerun, so closing the window does not cancel it for other
    // types. The job and then its children are run directly, each call awaited before the next.
    if (!self) {
        co_await runJob(job);
        for (const Job& child : std::as_const(children))
            co_await runJob(child);
        co_return;
    }
    co_await jobManagerStartAndClose(self, job, children, false);
}

void JobManager::dryRunSelected()
{
    if (const std::optional<JobManagerBatchRow> batch = selectedBatchJob()) {
        jobManagerActionUsage("click_dry_run_job");
        JobManagerHooks::dryRunBatchJob(this, batch->id);
        return;
    }
    const std::optional<Job> job = selectedJob();
    // The button is disabled for these jobs, but the method can also be called directly, so it
    // repeats the test. A type of 2 or 10 returns here, as does a missing type, which counts as 0.
    if (!job || job->type.valueOr(0) < 3 || job->type.valueOr(0) > 9)
        return;
    jobManagerActionUsage("click_dry_run_job");
    QPointer<JobManager> self(this);
    trackAction(jobManagerShowingFailure(dryRunAction(self, *job), self, JobManagerFailedAction::run),
                QStringLiteral("Dry-running a job"));
}

QCoro::Task<void> JobManager::dryRunAction(QPointer<JobManager> self, Job job)
{
    const std::optional<Job> stored = co_await jobManagerStoredJob(self, job);
    if (!stored)
        co_return;
    job = *stored;
    const QList<Job> children = co_await jobManagerExistingChildren(job);
    // The dry run is shown in a dialog over the window, so there is nothing to do once the window
    // has closed.
    if (!self)
        co_return;
    // Waits for the dry-run dialog and learns whether the user wants the real run next.
    const bool runAfter = co_await JobManagerHooks::showJobDryRun(QPointer<QWidget>(self.data()), job, children);
    if (!runAfter || !self)
        co_return;
    jobManagerActionUsage("click_dry_run_then_run_job");
    co_await runAction(self, job, self->runningRcloneJobIdsOfSelection());
}

void JobManager::editSelected()
{
    QPointer<JobManager> self(this);
    // One callback serves both kinds of editor. It holds a guarded pointer, since an editor may
    // report a save after this window has gone.
    auto refresh = [self] {
        if (self)
            self->refreshJobs();
    };
    if (const std::optional<JobManagerBatchRow> batch = selectedBatchJob()) {
        jobManagerActionUsage("click_edit_job");
        JobManagerHooks::showBatchEditor(this, batch->id, refresh);
        return;
    }
    const std::optional<Job> job = selectedJob();
    if (!job)
        return;
    jobManagerActionUsage("click_edit_job");
    trackAction(editAction(self, *job), QStringLiteral("Editing a job"));
}

QCoro::Task<void> JobManager::editAction(QPointer<JobManager> self, Job job)
{
    const std::optional<Job> stored = co_await jobManagerStoredJob(self, job);
    // The editor needs this window as its context, so the action ends if the window closed while
    // the row was being read.
    if (!stored || !self)
        co_return;
    JobManagerHooks::JobDialogRequest request;
    // The dialog is chosen by the stored type and filled from the stored row, so edits start from
    // the current values and not from an older copy in the list.
    request.dialogType = jobDialogTypeOfJob(stored->type.toOptional());
    request.job = *stored;
    request.onSaved = [self] {
        if (self)
            self->refreshJobs();
    };
    JobManagerHooks::showJobDialog(self.data(), request);
}

void JobManager::addJob()
{
    jobManagerActionUsage("click_add_job", { { "type", "single" } });
    QPointer<JobManager> self(this);
    // No job is set in the request, unlike in editAction, so the dialog has no existing row to
    // start from. It opens as a sync dialog.
    JobManagerHooks::JobDialogRequest request;
    request.dialogType = JobDialogType::sync;
    request.onSaved = [self] {
        if (self)
            self->refreshJobs();
    };
    JobManagerHooks::showJobDialog(this, request);
}

void JobManager::addBatchJob()
{
    jobManagerActionUsage("click_add_job", { { "type", "batch" } });
    QPointer<JobManager> self(this);
    // An empty id in place of a batch job's id is what sets adding apart from editing.
    JobManagerHooks::showBatchEditor(this, std::nullopt, [self] {
        if (self)
            self->refreshJobs();
    });
}

void JobManager::duplicateSelected()
{
    if (const std::optional<JobManagerBatchRow> batch = selectedBatchJob()) {
        jobManagerActionUsage("click_duplicate_job");
        // The lambda is a coroutine, so it captures nothing: a captured value would die with the
        // temporary lambda at the first wait, while parameters are kept in the coroutine itself.
        trackAction(
            [](QPointer<JobManager> self, qint64 id) -> QCoro::Task<void> {
                co_await JobManagerHooks::duplicateBatchJob(id);
                // The new rows replace the old ones without the busy page, unlike refreshJobs.
                if (self)
                    co_await self->readJobs();
            }(QPointer<JobManager>(this), batch->id),
            QStringLiteral("Duplicating a batch job"));
        return;
    }
    const std::optional<Job> job = selectedJob();
    if (!job)
        return;
    jobManagerActionUsage("click_duplicate_job");
    QPointer<JobManager> self(this);
    // The wrapper turns an exception from any step of the copy into a message with the duplicate
    // text, then reads the list again.
    trackAction(jobManagerShowingFailure(duplicateAction(self, *job), self, JobManagerFailedAction::duplicate),
                QStringLiteral("Duplicating a job"));
}

QCoro::Task<void> JobManager::duplicateAction(QPointer<JobManager> self, Job job)
{
    const std::optional<Job> stored = co_await jobManagerStoredJob(self, job);
    if (!stored)
        co_return;
    job = *stored;
    // The whole list comes from storage, not from the model, so children added or removed since
    // the last read are taken into account.
    const QList<Job> all = co_await Job::getAll();
    // The connection name used below is a member of the window, so the copy cannot be made once
    // the window has gone.
    if (!self)
        co_return;
    co_await duplicateJobWithChildren(job, all, self->_connectionName);
    if (self)
        co_await self->readJobs();
}

void JobManager::deleteSelected()
{
    if (const std::optional<JobManagerBatchRow> batch = selectedBatchJob()) {
        jobManagerActionUsage("click_delete_job");
        // As with duplicating, the window and the row are parameters and not captures, so both
        // survive the waits inside.
        trackAction(
            [](QPointer<JobManager> self, JobManagerBatchRow row) -> QCoro::Task<void> {
                const AppLocalizations& t = textsOf(self);
                const QList<ButtonAction> actions = jobManagerChoices(t.cancel(), t.delete_());
                // A batch job without a title is named by the general batch job text in the
                // question.
                const QString message = t.confirmDeleteThisJob(row.title.value_or(t.batchJob()));
                const std::optional<QVariant> choice = co_await showChoiceDialog(t.confirmDelete(), message, actions);
                if (!choice || !choice->toBool())
                    co_return;
                co_await JobManagerHooks::deleteBatchJob(row.id);
                if (!self)
                    co_return;
                // The deleted batch job is still the model's selection at this point. Clearing it
                // before the read keeps the bar from acting on a row that no longer exists.
                self->_model->clearBatchSelection();
                self->refreshJobs();
            }(QPointer<JobManager>(this), *batch),
            QStringLiteral("Deleting a batch job"));
        return;
    }
    const std::optional<Job> job = selectedJob();
    if (!job)
        return;
    jobManagerActionUsage("click_delete_job");
    QPointer<JobManager> self(this);
    trackAction(jobManagerShowingFailure(deleteAction(self, *job), self, JobManagerFailedAction::delete_),
                QStringLiteral("Deleting a job"));
}

// Asks, stops a running job if there is one, and then deletes it with its children. Each early
// return before the deletion leaves the rows as they were.
QCoro::Task<void> JobManager::deleteAction(QPointer<JobManager> self, Job job)
{
    const std::optional<Job> stored = co_await jobManagerStoredJob(self, job);
    if (!stored)
        co_return;
    job = *stored;
    const AppLocalizations& t = textsOf(self);
    const QString title = job.title.valueOr(QString());
    // Worked out before the question because the wording depends on it. If the window closed
    // during the read above, the list is empty and only tracked runs can show that the job is
    // busy.
    const QList<qint64> running = self ? jobManagerRunningRcloneJobIds(job, self->_model->allJobs()) : QList<qint64> {};
    // The tracked runs are a second sign beside the rclone ids and are looked up for the job
    // together with its children.
    const bool busy = !running.isEmpty()
        || jobManagerHasTrackedRun(job, jobManagerJobAndChildren(job, self ? self->_model->allJobs() : QList<Job> {}));
    // A running job is stopped before its rows go, so its run does not write
    // history for a job that no longer exists; the user is told so first.
    const QList<ButtonAction> actions = jobManagerChoices(t.cancel(), t.delete_());
    const QString message = busy ? t.confirmDeleteRunningJob(title) : t.confirmDeleteThisJob(title);
    const std::optional<QVariant> choice = co_await showChoiceDialog(t.confirmDelete(), message, actions);
    if (!choice || !choice->toBool())
        co_return;
    if (busy) {
        QList<qint64> jobIds;
        // Ids for the whole family are collected, so a running child holds up the deletion just as
        // the job itself does.
        for (const Job& member : jobManagerJobAndChildren(job, self ? self->_model->allJobs() : QList<Job> {}))
            jobIds.append(member.id.valueOr(-1));
        std::function<QCoro::Task<bool>(qint64)> stop
            = [](qint64 rcloneJobId) { return cancelJobForRerun(rcloneJobId); };
        const bool stopped = co_await stopRunningJobs(std::move(stop), jobIds, running, rerunTiming);
        // If the runs do not stop in time the deletion is given up and all rows stay; the user can
        // try again later.
        if (!stopped) {
            appLogWarning(QStringLiteral("Job \"") + title + QStringLiteral("\" not deleted: still stopping"));
            if (self)
                UserPrompts::instance().showNotice(t.jobRerunStillStopping(title), std::nullopt, true,
                                                   std::chrono::seconds(5));
            co_return;
        }
    }
    // Comes after the stop on purpose: the job and its children are removed only when
    // stopRunningJobs has reported success or nothing was busy.
    co_await deleteJobWithChildren(job);
    if (self)
        co_await self->readJobs();
}

// Works on the row that was clicked, not on the selection, so the connection check in selectedJob
// does not apply here.
void JobManager::showHistoryOfRow(int row)
{
    if (const std::optional<JobManagerBatchRow> batch = _model->batchAt(row)) {
        JobManagerHooks::showBatchHistory(this, batch->id);
        return;
    }
    const std::optional<Job> job = _model->jobAt(row);
    if (!job)
        return;
    jobManagerActionUsage("click_job_history");
    trackAction(historyAction(QPointer<JobManager>(this), *job), QStringLiteral("Opening a job's history"));
}

QCoro::Task<void> JobManager::historyAction(QPointer<JobManager> self, Job job)
{
    const std::optional<Job> stored = co_await jobManagerStoredJob(self, job);
    if (!stored)
        co_return;
    job = *stored;
    const QList<Job> all = self ? self->_model->allJobs() : QList<Job> {};
    // Finds which jobs the history shows together and which tab opens first. The model's rows
    // serve as the list of candidates, or none if the window has closed.
    const JobHistoryFamily family = co_await jobHistoryFamilyOf(job, all);
    if (!self)
        co_return;
    JobHistoryDlg::show(self, family.jobs, family.initialTab);
}

// A batch job opens its editor, while a single job opens the schedule dialog on the month and day
// last looked at in this window.
void JobManager::showScheduleOfRow(int row)
{
    if (const std::optional<JobManagerBatchRow> batch = _model->batchAt(row)) {
        QPointer<JobManager> self(this);
        JobManagerHooks::showBatchEditor(this, batch->id, [self] {
            if (self)
                self->refreshJobs();
        });
        return;
    }
    const std::optional<Job> job = _model->jobAt(row);
    if (!job)
        return;
    const CronFieldTexts fields = jobListScheduleOf(*job).fields;
    // A job without a schedule has nothing to show, so the click has no effect.
    if (fields.isEmpty())
        return;
    SchedulePreview preview = computeSchedulePreview(fields);
    // The remembered values replace the ones in the computed preview. They belong to the window,
    // not to a job, so a month chosen for one job is also the starting point for the next.
    preview.selectedTab = _calendarMonth;
    preview.focusedDay = _calendarFocusedDay;
    // Copied out so that the callback has its own list and can turn a tab index into a date for as
    // long as the dialog lives.
    const QList<QDate> months = preview.calendarMonths;
    QPointer<JobManager> self(this);
    SchedulingDialog::show(this, fields, preview, [self, months](int index) {
        if (!self)
            return;
        self->_calendarMonth = index;
        // The day moves only for an index inside the list. With three months, index 2 takes the
        // third date, while -1 or 3 leaves the remembered day as it was.
        if (index >= 0 && index < months.size())
            self->_calendarFocusedDay = months[index];
    });
}

} // namespace cirrodesk
