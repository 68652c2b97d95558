#pragma once

// What the batch workspace does with the batch being edited: save it as a
// batch job, and run the whole batch or one step in the execution monitor.
// Each works on the workspace's state and shows its outcome on the
// workspace's surface; the forms that take the view hand over its own.

#include "batch/batch_job.h"
#include "batch/batch_step.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class BatchWorkspaceState;
class BatchWorkspaceSurface;
class BatchWorkspaceView;
struct BatchEditorStep;

struct BatchWorkspaceActions {
    // Saves the batch (see saveBatchWorkspace) and tells the outcome.
    static QCoro::Task<void> save(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface);
    static QCoro::Task<void> save(QPointer<BatchWorkspaceView> view);
    // Runs the steps as edited; a saved batch runs as its stored batch job.
    static QCoro::Task<void> runBatch(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface);
    // The dry run of the steps as edited.
    static void showDryRun(const BatchWorkspaceState& state, BatchWorkspaceSurface& surface);
    // Runs or dry-runs one step (with the earlier steps when it uses their
    // outputs and the user agrees); a saved batch is held while it runs.
    static QCoro::Task<void> runSingleStep(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface,
                                           int index, bool dryRun = false);
    // The steps of a single step's run: the step alone with order 0, or,
    // when it uses outputs of earlier steps and the user agrees, every step
    // up to it; none when the user cancels.
    static QCoro::Task<std::optional<QList<BatchStep>>>
    resolveStepsForSingleRun(QPointer<BatchWorkspaceState> state, BatchWorkspaceSurface* surface, int index);
    static QCoro::Task<std::optional<QList<BatchStep>>> resolveStepsForSingleRun(QPointer<BatchWorkspaceView> view,
                                                                                 int index);
    // The step ids the step refers to through {{id.output}}.
    static QSet<QString> referencedStepIds(const BatchEditorStep& step);
};

} // namespace cirrodesk
