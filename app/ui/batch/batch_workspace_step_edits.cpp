// The step edits of the workspace that ask something first or act after the
// next frame: adding a step through the operation chooser, deleting one
// after a question, a step's operation (the focus moves to its name) and the
// folder its Select button asks for.
#include "ui/batch/batch_workspace_view.h"

#include "batch/batch_workspace_operations.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "base/detached_task.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/mnemonic_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace cirrodesk {

// Completes with true only when the step was really removed. The target found by the first check
// goes to deleteStep() together with the index, and a refusal there ends as false, just like a
// Cancel.
QCoro::Task<bool> BatchWorkspaceView::deleteStepAt(QPointer<BatchWorkspaceView> view, int index)
{
    if (!view)
        co_return false;
    const AppLocalizations& l = textsOf(view);
    const BatchStepDeletionCheck check = checkBatchStepDeletion(*view->state(), index);
    if (check.outcome == BatchStepDeletionCheck::Outcome::lastStep)
        view->showSnack(l.batchAtLeastOneStep());
    // Only the last-step case explains itself with a notice; any other outcome that does not call
    // for a question ends silently.
    if (check.outcome != BatchStepDeletionCheck::Outcome::ask)
        co_return false;
    // Steps that use this one's output do not block the deletion, they are only named in the
    // question, as in "Copy, Check".
    QString message = l.batchDeleteStepConfirm(check.target.name);
    if (!check.referringSteps.isEmpty())
        message += QStringLiteral("\n\n") + l.batchDeleteStepReferences(check.referringSteps.join(QStringLiteral(", ")));
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.delete_(), QVariant(true)));
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.batchDeleteStep(), message, actions);
    // The list may have changed while the question was open.
    if (!view || !answer || !answer->toBool() || !view->state()->deleteStep(index, check.target))
        co_return false;
    // Reached only after the deletion, so a cancelled question leaves the scroll position alone.
    view->_editorArea->scrollToTop();
    co_return true;
}

// Offers one button per operation and adds the chosen step after the dialog has closed. Cancel or
// dismissal leaves the choice empty, and nothing is added.
QCoro::Task<> BatchWorkspaceView::promptAddStep(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return;
    const AppLocalizations& l = textsOf(view);
    auto* body = new QWidget;
    body->setFixedWidth(480);
    auto* grid = new QGridLayout(body);
    grid->setSpacing(8);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(noMnemonic(l.cancel()));
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.batchAddStep()), body, { cancel }, std::nullopt,
                                    std::nullopt, view->window());
    dialog->setObjectName(QStringLiteral("batchAddStepDialog"));
    dialog->setDismissible(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog deletes itself on closing, so the choice lives in shared storage held by both
    // this coroutine and the button handlers. It can still be read after the wait.
    auto chosen = std::make_shared<std::optional<BatchStepType>>();
    int position = 0;
    // The order of this list is the order on screen. An operation left out of it cannot be chosen
    // here.
    for (BatchStepType type : { BatchStepType::mkdir, BatchStepType::copyFolder, BatchStepType::copyFile,
                                BatchStepType::sync, BatchStepType::check, BatchStepType::move, BatchStepType::rename,
                                BatchStepType::deleteFolder, BatchStepType::deleteFile, BatchStepType::purge,
                                BatchStepType::rmdirs, BatchStepType::filelist, BatchStepType::sleep,
                                BatchStepType::shellCommand }) {
        auto* button = new QPushButton(operationMetaByType(type).label, body);
        button->setObjectName(QStringLiteral("batchAddStep_") + batchStepTypeName(type));
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, type] {
            *chosen = type;
            // The choice is stored before accepting, because accepting ends the wait that reads
            // it.
            dialog->accept();
        });
        // Three buttons to a row: position 4, check, lands in row 1, column 1, and the last,
        // position 13, in row 4, column 1.
        grid->addWidget(button, position / 3, position % 3);
        ++position;
    }
    DialogPresenter::present(dialog);
    co_await presentAndWait(dialog);
    if (!view || !*chosen)
        co_return;
    view->addStep(**chosen);
}

// The state returns an id only when there is a name field to move to; without one the focus stays
// where it is.
void BatchWorkspaceView::changeOperation(BatchStepType type)
{
    if (const std::optional<QString> id = _state->changeOperation(type))
        focusAndSelectStepName(*id);
}

// The work waits for the event loop, so that the current edit is finished before the field is
// looked up. The field is found by step id at that time rather than kept as a pointer, so one
// replaced in between is still found. A hidden view or a missing field leaves the focus alone.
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

void BatchWorkspaceView::browseEndpoint(const QString& stepId, BatchEndpointField field)
{
    runDetached(browseEndpointFor(QPointer<BatchWorkspaceView>(this), stepId, field),
                QStringLiteral("Browsing for a batch step endpoint"));
}

// The step id is taken by value because the caller returns at the first suspension, and a
// reference could then dangle. Using an id rather than an index also keeps the target right if
// steps move while the browser is open.
QCoro::Task<> BatchWorkspaceView::browseEndpointFor(QPointer<BatchWorkspaceView> view, QString stepId,
                                                    BatchEndpointField field)
{
    if (!view)
        co_return;
    std::optional<BrowsedEntry> chosen;
    // A folder browser set on the view takes the place of the dialog; both give an entry or
    // nothing, so the rest is shared.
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
    // Only local entries go through addLeadingSlash(); the path on any other remote is stored as
    // it was chosen.
    if (isLocalFs(remote))
        path = addLeadingSlash(path);
    // The lambda captures locals by reference, so editStep() has to call it before returning.
    view->editStep(stepId, [&](BatchEditorStep& step) {
        switch (field) {
        case BatchEndpointField::src:
            step.srcRemote = remote;
            step.srcPath = path;
            // A rename stays within one remote, so choosing the source sets the destination's
            // remote too. The destination path is left as it is.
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
