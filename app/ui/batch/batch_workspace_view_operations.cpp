// The forms of the workspace's operations that take the view: each hands
// over the view's state and the view as the surface that shows the outcome.
#include "ui/batch/batch_workspace_actions.h"
#include "ui/batch/batch_workspace_files.h"
#include "ui/batch/batch_workspace_templates.h"
#include "ui/batch/batch_workspace_view.h"

#include "base/preferences.h"
#include "batch/batch_workspace_operations.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

namespace cirrodesk {

// A QPointer turns null once its view is destroyed, so a view that is already gone gives two null
// pointers here. This is a plain function without co_await: state and view are read at the call
// itself, and the task returned is the other form's own.
QCoro::Task<void> BatchWorkspaceActions::save(QPointer<BatchWorkspaceView> view)
{
    return save(view ? view->state() : nullptr, view.data());
}

QCoro::Task<std::optional<QList<BatchStep>>>
BatchWorkspaceActions::resolveStepsForSingleRun(QPointer<BatchWorkspaceView> view, int index)
{
    return resolveStepsForSingleRun(view ? view->state() : nullptr, view.data(), index);
}

// Takes a reference and follows state() unchecked, so the caller needs a live view that has a
// state.
BatchFileContent BatchWorkspaceFiles::content(const BatchWorkspaceView& view)
{
    return view.state()->content();
}

QCoro::Task<void> BatchWorkspaceFiles::exportBatchFile(QPointer<BatchWorkspaceView> view)
{
    return exportBatchFile(view ? view->state() : nullptr, view.data());
}

QCoro::Task<void> BatchWorkspaceFiles::importBatchFile(QPointer<BatchWorkspaceView> view)
{
    return importBatchFile(view ? view->state() : nullptr, view.data());
}

void BatchWorkspaceFiles::applyImport(BatchWorkspaceView& view, const BatchFileContent& content)
{
    applyImport(*view.state(), view, content);
}

QCoro::Task<void> BatchWorkspaceTemplates::applyTemplate(QPointer<BatchWorkspaceView> view, QString id)
{
    // The id is a by-value parameter that is not read again here, so it is moved on.
    return applyTemplate(view ? view->state() : nullptr, view.data(), std::move(id));
}

QCoro::Task<void> BatchWorkspaceTemplates::saveCurrentAsTemplate(QPointer<BatchWorkspaceView> view)
{
    return saveCurrentAsTemplate(view ? view->state() : nullptr, view.data());
}

QCoro::Task<void> BatchWorkspaceTemplates::deleteUserTemplate(QPointer<BatchWorkspaceView> view, QString id)
{
    return deleteUserTemplate(view ? view->state() : nullptr, view.data(), std::move(id));
}

void BatchWorkspaceTemplates::loadUserTemplates(BatchWorkspaceView& view)
{
    // The load runs inside the condition, on a dereferenced state, so the view must already have
    // one. A snack appears only when a value comes back, and that value goes into its text.
    if (const std::optional<QString> setAside = loadBatchWorkspaceTemplates(*view.state(), Preferences::instance()))
        view.showSnack(textsOf(&view).batchUserTemplatesSetAside(*setAside));
}

} // namespace cirrodesk
