/*
 * Carries out the save, run and dry-run commands on the batch being edited, and reports refusals
 * and results as snack notices on the surface. Whole-batch runs build a job straight from the
 * edited state, while a single step first goes through resolveStepsForSingleRun, which may ask
 * whether earlier steps should run too. The coroutines hold the state through a QPointer and test
 * it again after an await before going on, because the workspace can close while they are
 * suspended. The surface is a plain pointer, so it must live at least as long as the state.
 */
#include "ui/batch/batch_workspace_actions.h"

#include "batch/batch_workspace_operations.h"
#include "batch/batch_workspace_state.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_execution_monitor.h"
#include "ui/batch/batch_workspace_hooks.h"
#include "ui/batch/batch_workspace_surface.h"
#include "ui/components/dialogs.h"

#include <QWidget>

namespace cirrodesk {

namespace {

// Only the failed outcome adds the reason held in the result. Busy maps to an empty text, which
// save() does not show because it returns before asking for a notice.
QString workspaceActionsSaveNotice(const BatchWorkspaceSaveResult& result, const AppLocalizations& l)
{
    switch (result.outcome) {
    case BatchWorkspaceSaveOutcome::busy:
        return QString();
    case BatchWorkspaceSaveOutcome::titleMissing:
        return l.pleaseEnterBatchJobTitle();
    case BatchWorkspaceSaveOutcome::scheduleInvalid:
        return l.schedulingPleaseEnterValidValuesForScheduling();
    case BatchWorkspaceSaveOutcome::titleTaken:
        return l.batchJobNameAlreadyExists();
    case BatchWorkspaceSaveOutcome::noSteps:
        return l.pleaseAddAtLeastOneStep();
    case BatchWorkspaceSaveOutcome::created:
        return l.batchJobCreated();
    case BatchWorkspaceSaveOutcome::updated:
        return l.batchJobUpdated();
    case BatchWorkspaceSaveOutcome::recreated:
        return l.batchJobSavedAsNew();
    case BatchWorkspaceSaveOutcome::failed:
        return l.batchJobSaveFailed() + QStringLiteral(": ") + result.failure;
    }
    return QString();
}

} // namespace

QSet<QString> BatchWorkspaceActions::referencedStepIds(const BatchEditorStep& step)
{
    return batchStepReferencedIds(step);
}

QCoro::Task<void> BatchWorkspaceActions::save(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface)
{
    const BatchWorkspaceSaveResult result = co_await saveBatchWorkspace(state);
    if (!state || result.outcome == BatchWorkspaceSaveOutcome::busy)
        co_return;
    // Only the three outcomes that stored something tell the surface so; a missing title, an
    // invalid schedule or a failed write leaves it with just the notice.
    if (result.outcome == BatchWorkspaceSaveOutcome::created || result.outcome == BatchWorkspaceSaveOutcome::updated
        || result.outcome == BatchWorkspaceSaveOutcome::recreated)
        surface->batchSaved();
    surface->showSnack(workspaceActionsSaveNotice(result, textsOf(surface->surfaceWidget())));
}

QCoro::Task<void> BatchWorkspaceActions::runBatch(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface)
{
    if (!state)
        co_return;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    if (state->steps().isEmpty()) {
        surface->showSnack(l.batchNoStepsToRun());
        co_return;
    }
    // The steps come from the editor even for a saved batch, so unsaved edits run too. The stored
    // id is added so that the run belongs to the stored batch job.
    BatchJob job = state->editedBatchJob(l.batchJob());
    if (state->savedBatchJobId())
        job.id = *state->savedBatchJobId();
    co_await BatchExecutionMonitor::show(QPointer<QWidget>(surface->surfaceWidget()), std::move(job));
}

QCoro::Task<std::optional<QList<BatchStep>>>
BatchWorkspaceActions::resolveStepsForSingleRun(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface,
                                                int index)
{
    if (!state)
        co_return std::nullopt;
    // The plan is made before the question below, so the steps returned are those planned then,
    // not ones edited while the dialog was open.
    const std::optional<BatchSingleRunPlan> plan = planBatchSingleRun(*state, index);
    if (!plan)
        co_return std::nullopt;
    if (plan->earlierOutputs.isEmpty())
        co_return plan->alone;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    // The labels follow a blank line, one per line: for A and B the text reads the intro, an empty
    // line, "    → A" and "    → B".
    QString message = l.batchReferencesOutputVars() + u'\n';
    for (const QString& label : plan->earlierOutputs)
        message += QStringLiteral("\n    → ") + label;
    message += QStringLiteral("\n\n") + l.batchAllStepsExecuted();
    // Cancel carries no value, so having an answer at all means consent. Giving it QVariant(false)
    // would make the test below take Cancel as a yes.
    QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), std::nullopt),
                                  ButtonAction::closing(l.batchRunAll(), QVariant(true)) };
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.batchVariableDependencies(), message, actions);
    if (!state || !answer)
        co_return std::nullopt;
    co_return plan->withEarlier;
}

QCoro::Task<void> BatchWorkspaceActions::runSingleStep(QPointer<BatchWorkspaceState> state,
                                                       BatchWorkspaceSurface* surface, int index, bool dryRun)
{
    if (!state || !surface->surfaceWidget()->isVisible() || index < 0 || index >= state->steps().size())
        co_return;
    // The name is copied before the await, since the step at this index may be another one, or
    // gone, once the question is answered.
    const QString name = state->steps()[index].name;
    std::optional<QList<BatchStep>> steps = co_await resolveStepsForSingleRun(state, surface, index);
    if (!state || !surface->surfaceWidget()->isVisible() || !steps)
        co_return;
    BatchJob job;
    job.title = name.isEmpty() ? QStringLiteral("Step") : name;
    job.setSteps(*steps);
    if (dryRun) {
        // Every step of the job is listed, including earlier ones the user agreed to: agreeing at
        // index 2 gives three ids when all three steps are in the plan.
        QSet<QString> ids;
        for (const BatchStep& step : std::as_const(*steps))
            ids.insert(step.id);
        BatchWorkspaceHooks::showBatchDryRun(surface->surfaceWidget(), std::move(job), std::move(ids));
        co_return;
    }
    // No id: a single step writes no history of the stored batch, but it
    // holds the stored batch so that its schedule does not run meanwhile.
    co_await BatchExecutionMonitor::show(QPointer<QWidget>(surface->surfaceWidget()), std::move(job), std::nullopt,
                                         state->savedBatchJobId());
}

// Nothing here suspends, so plain references are enough. Passing no id set asks for the dry run of
// all steps, unlike the single-step path.
void BatchWorkspaceActions::showDryRun(const BatchWorkspaceState& state, BatchWorkspaceSurface& surface)
{
    const AppLocalizations& l = textsOf(surface.surfaceWidget());
    if (state.steps().isEmpty()) {
        surface.showSnack(l.batchNoStepsToDryRun());
        return;
    }
    BatchWorkspaceHooks::showBatchDryRun(surface.surfaceWidget(), state.editedBatchJob(l.batchJob()), std::nullopt);
}

} // namespace cirrodesk
