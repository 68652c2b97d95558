/*
 * Exports the edited batch to a file and imports one in its place, with the dialogs and notices
 * around both. Export renders its texts first, then asks for format and path, and writes last;
 * import reads and checks the file before it asks about unsaved changes and replaces the content.
 * Each step that waits for the user can end the operation without a notice, and the state is
 * tested again after it because the workspace may have closed.
 */
#include "ui/batch/batch_workspace_files.h"

#include "batch/batch_workspace_operations.h"
#include "batch/batch_workspace_state.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_export_dialog.h"
#include "ui/batch/batch_workspace_hooks.h"
#include "ui/batch/batch_workspace_surface.h"
#include "ui/batch/batch_workspace_templates.h"
#include "ui/components/dialogs.h"

#include <QDate>
#include <QFileInfo>
#include <QWidget>

namespace cirrodesk {

namespace {

// A schedule belongs to the whole batch, so its line names no step, unlike the shell and custom
// flags lines.
QString batchFilesUnattendedLine(const BatchImportUnattended& item, const AppLocalizations& l)
{
    switch (item.kind) {
    case BatchImportUnattended::Kind::shellCommand:
        return l.batchImportReviewShell(item.stepName, item.text);
    case BatchImportUnattended::Kind::customFlags:
        return l.batchImportReviewCustomFlags(item.stepName, item.text);
    case BatchImportUnattended::Kind::schedule:
        return l.batchImportReviewSchedule(item.text);
    }
    return item.text;
}

// Asks before an existing file is replaced; true when there is none.
QCoro::Task<bool> batchFilesMayWrite(QString path, const AppLocalizations& l)
{
    if (!QFileInfo::exists(path))
        co_return true;
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.batchReplace(), QVariant(true)));
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.batchExportBatchJob(), l.batchExportFileExists(path), actions);
    // Closing the question without an answer counts as a refusal, so the existing file stays.
    co_return answer && answer->toBool();
}

} // namespace

void BatchWorkspaceFiles::applyImport(BatchWorkspaceState& state, BatchWorkspaceSurface& surface,
                                      const BatchFileContent& content)
{
    // The surface is told only once the state holds the new content. Callers must have settled the
    // question of unsaved changes before this.
    state.applyContent(content);
    surface.contentReplaced();
}

QCoro::Task<void> BatchWorkspaceFiles::exportBatchFile(QPointer<BatchWorkspaceState> state,
                                                       BatchWorkspaceSurface* surface)
{
    if (!state)
        co_return;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    // Both text variants are made from the content at this moment, so edits made while the panels
    // are open do not reach the file.
    const BatchWorkspaceExport prepared = prepareBatchWorkspaceExport(state->content(), QDate::currentDate());
    const std::optional<BatchExportRequest> request
        = co_await BatchExportDialog::ask(surface->surfaceWidget(), prepared.initialBaseName,
                                          prepared.withoutSecrets, prepared.withSecrets);
    if (!state || !request)
        co_return;
    const QString extension = batchExportExtension(request->format);
    const QString baseName = batchExportBaseName(request->baseName, extension, prepared.initialBaseName);
    const std::optional<QString> path
        = co_await BatchWorkspaceHooks::pickBatchExportPath(surface->surfaceWidget(), baseName + u'.' + extension);
    // The order matters: the replace question is asked only for a usable path, and the state is
    // tested once more because that question suspends too.
    if (!state || !path || path->isEmpty() || !co_await batchFilesMayWrite(*path, l) || !state)
        co_return;
    // Secrets are written only when they were requested and such a variant exists; testing both
    // also keeps the empty optional from being dereferenced. The reference points into prepared,
    // which lives until the coroutine ends.
    const BatchExportTexts& texts
        = request->includeSecrets && prepared.withSecrets ? *prepared.withSecrets : prepared.withoutSecrets;
    // One flag picks the text and tells the writer its kind, so the two cannot disagree.
    const bool shell = request->format == BatchExportFormat::shell;
    const std::optional<QString> error = writeBatchWorkspaceExport(*path, shell ? texts.script : texts.json, shell);
    surface->showSnack(error ? l.batchExportFailed(*error) : l.batchExportedTo(*path));
}

QCoro::Task<void> BatchWorkspaceFiles::importBatchFile(QPointer<BatchWorkspaceState> state,
                                                       BatchWorkspaceSurface* surface)
{
    if (!state)
        co_return;
    const std::optional<QString> path = co_await BatchWorkspaceHooks::pickBatchImportFile(surface->surfaceWidget());
    if (!state || !path)
        co_return;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    // Reading comes before the question about unsaved changes, so a file that cannot be imported
    // never asks the user to give up edits and leaves the batch as it was.
    const BatchWorkspaceFileRead read = readBatchWorkspaceFile(*path);
    if (!read.imported) {
        surface->showSnack(l.batchImportFailed(read.error));
        co_return;
    }
    if (!co_await BatchWorkspaceTemplates::confirmReplacingChanges(state, surface) || !state)
        co_return;
    applyImport(*state, *surface, read.imported->content);
    surface->showSnack(l.batchJobImported());
    if (read.imported->unattended.isEmpty())
        co_return;
    // The list informs rather than asks: the import is already in place, OK is the only button and
    // the answer is ignored. Each item becomes one line starting with a bullet.
    QStringList lines;
    for (const BatchImportUnattended& item : read.imported->unattended)
        lines.append(QStringLiteral("• ") + batchFilesUnattendedLine(item, l));
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.ok(), QVariant(true)));
    co_await showChoiceDialog(l.batchImportReviewTitle(),
                              l.batchImportReviewIntro() + QStringLiteral("\n\n") + lines.join(u'\n'), actions);
}

} // namespace cirrodesk
