// The edits the step editor's tab contents make through the workspace: a
// field of a step, its operation, the focus on its name and the folder its
// Select button asks for.
#include "ui/batch/batch_workspace_view.h"

#include "batch/batch_step_operation_change.h"
#include "rc/rclone_path.h"

#include <QLineEdit>
#include <QTimer>

namespace cirrodesk {

// ---- step editor edits ------------------------------------------------------------------

void BatchWorkspaceView::editStep(const QString& stepId, const std::function<void(BatchEditorStep&)>& change)
{
    for (qsizetype i = 0; i < _steps.size(); ++i) {
        if (_steps[i].id != stepId)
            continue;
        BatchEditorStep step = _steps[i];
        change(step);
        updateStep(int(i), step);
        return;
    }
}

void BatchWorkspaceView::changeOperation(BatchStepType type)
{
    const BatchEditorStep* step = currentStep();
    if (!step || step->type == type || type == BatchStepType::unknown)
        return;
    const BatchEditorStep next = batchStepWithOperation(*step, type);
    const QString id = next.id;
    updateStep(_selectedStepIndex, next);
    focusAndSelectStepName(id);
}

void BatchWorkspaceView::focusAndSelectStepName(const QString& stepId)
{
    QPointer<BatchWorkspaceView> self(this);
    QTimer::singleShot(0, this, [self, stepId] {
        if (!self || !self->isVisible())
            return;
        auto* name = qobject_cast<QLineEdit*>(self->_inlineFields.field(QStringLiteral("step-name-") + stepId));
        if (!name)
            return;
        name->setFocus(Qt::OtherFocusReason);
        name->selectAll();
    });
}

QCoro::Task<> BatchWorkspaceView::browseEndpointFor(QPointer<BatchWorkspaceView> view, QString stepId,
                                                    BatchEndpointField field)
{
    if (!view)
        co_return;
    std::optional<BrowsedEntry> chosen;
    if (view->_folderBrowser) {
        chosen = co_await view->_folderBrowser(QPointer<QWidget>(view.data()));
    } else {
        // No start remote or path; a click outside does not close it.
        BrowseRemoteFolderOptions options;
        chosen = co_await BrowseRemoteFolderDialog::choose(QPointer<QWidget>(view.data()), options);
    }
    if (!view || !chosen)
        co_return;
    const QString remote = chosen->item.remote;
    QString path = chosen->item.path;
    if (isLocalFs(remote))
        path = addLeadingSlash(path);
    view->editStep(stepId, [&](BatchEditorStep& step) {
        switch (field) {
        case BatchEndpointField::src:
            step.srcRemote = remote;
            step.srcPath = path;
            if (step.type == BatchStepType::rename)
                step.dstRemote = remote;
            break;
        case BatchEndpointField::dst:
            step.dstRemote = remote;
            step.dstPath = path;
            break;
        case BatchEndpointField::single:
            step.remote = remote;
            step.path = path;
            break;
        }
    });
}

} // namespace cirrodesk
