#include "ui/batch/batch_workspace_actions.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "batch/batch_job.h"
#include "batch/batch_schedule.h"
#include "batch/batch_step_validation.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "jobs/job_run_hooks.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_execution_monitor.h"
#include "ui/batch/batch_workspace_hooks.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/components/dialogs.h"

#include <QDateTime>
#include <QRegularExpression>

namespace cirrodesk {

namespace {

QString batchActionsConnectionName(const std::optional<QString>& stored)
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (selected && !selected->displayName().isEmpty())
        return selected->displayName();
    if (stored && !stored->isEmpty())
        return *stored;
    return QStringLiteral("Embedded Rclone");
}

} // namespace

QSet<QString> BatchWorkspaceActions::referencedStepIds(const BatchEditorStep& step)
{
    static const QRegularExpression reference(QStringLiteral(R"(\{\{(\w+)\.\w+\}\})"));
    QSet<QString> ids;
    const BatchStep converted = step.toBatchStep(0);
    for (const auto& [name, value] : converted.parameters.entries()) {
        for (auto it = reference.globalMatch(value); it.hasNext();)
            ids.insert(it.next().captured(1));
    }
    return ids;
}

QCoro::Task<void> BatchWorkspaceActions::save(QPointer<BatchWorkspaceView> view)
{
    if (!view || view->_isSaving)
        co_return;
    const AppLocalizations& l = textsOf(view.data());
    const QString title = view->title().trimmed();
    if (title.isEmpty()) {
        view->showSnack(l.pleaseEnterBatchJobTitle());
        co_return;
    }
    // The schedule as typed is what gets stored. An enabled schedule that
    // names no run time is refused rather than stored.
    view->syncScheduleStateFromControllers();
    if (view->scheduleEnabled() && !batchScheduleFieldsValid(view->scheduleFields())) {
        view->selectStep(int(view->_steps.size()));
        view->showSnack(l.schedulingPleaseEnterValidValuesForScheduling());
        co_return;
    }
    // The checks hold the saving state too, so that two quick saves of a new
    // batch cannot both insert.
    view->_isSaving = true;
    view->refresh();
    std::optional<QString> failure;
    bool unique = true;
    try {
        unique = co_await BatchJob::isTitleUnique(title, view->_savedBatchJobId);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!view)
        co_return;
    if (!failure && !unique) {
        view->_isSaving = false;
        view->refresh();
        view->showSnack(l.batchJobNameAlreadyExists());
        co_return;
    }
    if (!failure && view->_steps.isEmpty()) {
        view->_isSaving = false;
        view->refresh();
        view->showSnack(l.pleaseAddAtLeastOneStep());
        co_return;
    }
    enum class Outcome { created, updated, recreated };
    Outcome outcome = Outcome::updated;
    if (!failure) {
        try {
            std::optional<BatchJob> stored;
            if (view->_savedBatchJobId) {
                const qint64 id = *view->_savedBatchJobId;
                stored = co_await BatchJob::get(id);
                if (!view)
                    co_return;
            }
            BatchJob job = stored.value_or(BatchJob {});
            QList<BatchStep> steps;
            for (qsizetype i = 0; i < view->_steps.size(); ++i)
                steps.append(view->_steps[i].toBatchStep(i));
            job.title = title;
            job.description = view->_jobDescription;
            job.risk = templateRiskName(view->_risk).toUpper();
            job.setSteps(steps);
            job.connectionName = batchActionsConnectionName(job.connectionName.toOptional());
            job.scheduleEnabled = view->_scheduleEnabled;
            job.scheduleMinutes = view->_scheduleMinutes;
            job.scheduleHours = view->_scheduleHours;
            job.scheduleDaysOfWeek = view->_scheduleDaysOfWeek;
            job.scheduleDaysOfMonth = view->_scheduleDaysOfMonth;
            job.scheduleMonths = view->_scheduleMonths;
            if (!stored) {
                // A new batch, or one whose row went meanwhile (deleted from
                // another window): an update would write nothing, so it is
                // inserted as a new row.
                outcome = view->_savedBatchJobId ? Outcome::recreated : Outcome::created;
                job.created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                const qint64 id = co_await BatchJob::insert(job);
                if (!view)
                    co_return;
                view->_savedBatchJobId = id;
            } else {
                const bool written = co_await BatchJob::update(job);
                if (!view)
                    co_return;
                if (!written)
                    throw std::runtime_error("the batch job row was not written");
            }
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    }
    if (!view)
        co_return;
    view->_isSaving = false;
    if (failure) {
        appLogError(QStringLiteral("Saving batch job \"") + title + QStringLiteral("\" failed: ") + *failure);
        view->refresh();
        view->showSnack(l.batchJobSaveFailed() + QStringLiteral(": ") + *failure);
        co_return;
    }
    runDetached(JobRunHooks::rescheduleTasks(), QStringLiteral("Reschedule after batch save"));
    if (view->_onSaved)
        view->_onSaved();
    view->markAsSaved();
    view->refresh();
    view->showSnack(outcome == Outcome::created   ? l.batchJobCreated()
                    : outcome == Outcome::updated ? l.batchJobUpdated()
                                                  : l.batchJobSavedAsNew());
}

BatchJob BatchWorkspaceActions::editedBatchJob(const BatchWorkspaceView& view)
{
    QList<BatchStep> steps;
    for (qsizetype i = 0; i < view._steps.size(); ++i)
        steps.append(view._steps[i].toBatchStep(i));
    BatchJob job;
    const QString title = view.title().trimmed();
    job.title = title.isEmpty() ? textsOf(&view).batchJob() : title;
    job.setSteps(steps);
    return job;
}

QCoro::Task<void> BatchWorkspaceActions::runBatch(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return;
    const AppLocalizations& l = textsOf(view.data());
    if (view->_steps.isEmpty()) {
        view->showSnack(l.batchNoStepsToRun());
        co_return;
    }
    BatchJob job = editedBatchJob(*view);
    if (view->_savedBatchJobId)
        job.id = *view->_savedBatchJobId;
    co_await BatchExecutionMonitor::show(QPointer<QWidget>(view.data()), std::move(job));
}

QCoro::Task<std::optional<QList<BatchStep>>> BatchWorkspaceActions::resolveStepsForSingleRun(
    QPointer<BatchWorkspaceView> view, int index)
{
    if (!view || index < 0 || index >= view->_steps.size())
        co_return std::nullopt;
    const AppLocalizations& l = textsOf(view.data());
    const BatchEditorStep step = view->_steps[index];
    const QSet<QString> referenced = referencedStepIds(step);
    QStringList labels;
    for (int i = 0; i < index; ++i) {
        const BatchEditorStep& earlier = view->_steps[i];
        if (referenced.contains(earlier.id))
            labels.append(earlier.name.isEmpty() ? earlier.id : earlier.id + QStringLiteral(" (") + earlier.name + u')');
    }
    if (labels.isEmpty())
        co_return QList<BatchStep> { step.toBatchStep(0) };
    QString message = l.batchReferencesOutputVars() + u'\n';
    for (const QString& label : std::as_const(labels))
        message += QStringLiteral("\n    → ") + label;
    message += QStringLiteral("\n\n") + l.batchAllStepsExecuted();
    QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), std::nullopt),
                                  ButtonAction::closing(l.batchRunAll(), QVariant(true)) };
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.batchVariableDependencies(), message, actions);
    if (!view || !answer)
        co_return std::nullopt;
    // Every step up to this one, in order, so the outputs it uses exist.
    QList<BatchStep> steps;
    for (int i = 0; i <= index && i < view->_steps.size(); ++i)
        steps.append(view->_steps[i].toBatchStep(i));
    co_return steps;
}

QCoro::Task<void> BatchWorkspaceActions::runSingleStep(QPointer<BatchWorkspaceView> view, int index, bool dryRun)
{
    if (!view || !view->isVisible() || index < 0 || index >= view->_steps.size())
        co_return;
    const QString name = view->_steps[index].name;
    std::optional<QList<BatchStep>> steps = co_await resolveStepsForSingleRun(view, index);
    if (!view || !view->isVisible() || !steps)
        co_return;
    BatchJob job;
    job.title = name.isEmpty() ? QStringLiteral("Step") : name;
    job.setSteps(*steps);
    if (dryRun) {
        QSet<QString> ids;
        for (const BatchStep& step : std::as_const(*steps))
            ids.insert(step.id);
        BatchWorkspaceHooks::showBatchDryRun(view.data(), std::move(job), std::move(ids));
        co_return;
    }
    // No id: a single step writes no history of the stored batch, but it
    // holds the stored batch so that its schedule does not run meanwhile.
    co_await BatchExecutionMonitor::show(QPointer<QWidget>(view.data()), std::move(job), std::nullopt,
                                         view->_savedBatchJobId);
}

void BatchWorkspaceActions::showDryRun(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        return;
    const AppLocalizations& l = textsOf(view.data());
    if (view->_steps.isEmpty()) {
        view->showSnack(l.batchNoStepsToDryRun());
        return;
    }
    BatchJob job = editedBatchJob(*view);
    BatchWorkspaceHooks::showBatchDryRun(view.data(), std::move(job), std::nullopt);
}

} // namespace cirrodesk
