/*
 * Carries out the explorer's file commands for one view: drop, paste, delete, upload, download,
 * size, link, reload, new folder, rename and alias. An on... method does the immediate checks and
 * starts a detached coroutine, which asks its questions in turn and then hands the work to
 * FileOperation, the API or the remote controller. The view may be closed during any wait, so the
 * coroutines hold it by QPointer and look again before they use it. Whatever writes plain data to
 * a folder asks confirmCryptTargetWrite first, and an answer of false ends the command.
 */
#include "ui/explorer/explorer_file_actions.h"
#include "ui/explorer/remote_quota_indicator.h"
#include "ui/explorer/path_bar.h"
#include "remotes/remote_quota_cache.h"
#include "ui/explorer/explorer_tree_view.h"

#include "base/detached_task.h"
#include "explorer/explorer_common.h"
#include "explorer/explorer_list_view_state.h"
#include "file_ops/cut_copy_paste.h"
#include "file_ops/file_operation.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_library.h"
#include "rc/api_info.h"
#include "rc/file_item.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_controller.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/crypt_write_warning_dialog.h"
#include "ui/explorer/explorer_action_dialogs.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_thumbnail_view.h"
#include "ui/explorer/explorer_panel_view.h"
#include "ui/explorer/explorer_view.h"
#include "ui/shell/main_page.h"
#include "usage/usage_data_collector.h"

#include <QDialog>

namespace cirrodesk {

namespace {

// A remote whose type is not known counts as an ordinary one.
bool fileActionsIsPhotoLibrary(const QString& remote)
{
    return FetchRemoteList::instance().getRemoteType(remote).value_or(QString()) == QStringLiteral("skyalbum");
}

QPointer<QWidget> fileActionsWidget(const QPointer<ExplorerView>& view)
{
    return QPointer<QWidget>(view.data());
}

void fileActionsReadOnlyNotice(QWidget* view)
{
    showTransientNotice(view, textsOf(view).iCloudReadOnly(), 2000);
}

// The tree's node of path, and the grid or the table listing when it shows path.
void fileActionsReloadPath(ExplorerView* view, const QString& path)
{
    if (ExplorerTreeView* tree = view->treeView())
        tree->reloadRequired(path);
    // Grid and table exclude each other: the table's listing is reloaded only when the view has no
    // grid.
    if (ExplorerThumbnailView* grid = view->thumbnailView())
        grid->state()->reloadRequired(path);
    else
        view->listView()->state()->reloadRequired(path);
}

} // namespace

// The view is also the parent and so deletes this object. The coroutines can outlast it, which is
// why they work on the view passed to them and not on _view.
ExplorerFileActions::ExplorerFileActions(ExplorerView* view)
    : QObject(view)
    , _view(view)
{
}

// A drop on a file means the folder it lies in. The item's own parent entry is preferred; without
// one a folder is put together from the path.
FileItem ExplorerFileActions::dropFolderOf(const FileItem& target)
{
    if (target.isDir)
        return target;
    if (target.parent)
        return *target.parent;
    FileItem folder;
    folder.isDir = true;
    folder.remote = target.remote;
    folder.path = getParentPath(target.path);
    // The part after the last slash: a parent path of "docs/a" gives "a", "docs" gives "docs", and
    // the root's empty path gives an empty name.
    folder.name = folder.path.section(QLatin1Char('/'), -1);
    folder.size = -1;
    return folder;
}

void ExplorerFileActions::onDrop(QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin,
                                 bool isCut)
{
    // runDrop reads the first item to decide between copy and move, so an empty list must not get
    // that far.
    if (items.isEmpty())
        return;
    runDetached(runDrop(_view, std::move(items), dropFolderOf(target), controlHeld, origin, isCut),
                QStringLiteral("Dropping files"), _view.data());
}

// The order matters: the read-only library is refused before any question, the crypt question
// comes before the confirmation, and the cut list is emptied only when nothing can stop the drop
// any more.
QCoro::Task<void> ExplorerFileActions::runDrop(QPointer<ExplorerView> view, QList<FileItem> items, FileItem folder,
                                               bool controlHeld, DropOrigin origin, bool isCut)
{
    if (!view)
        co_return;
    if (fileActionsIsPhotoLibrary(folder.remote)) {
        fileActionsReadOnlyNotice(view);
        co_return;
    }
    const bool keyPaste = origin == DropOrigin::keyPaste;
    const CryptWriteAction write = keyPaste ? CryptWriteAction::paste : CryptWriteAction::drop;
    const bool allowed = co_await confirmCryptTargetWrite(fileActionsWidget(view), write, folder);
    // False also when the user chose the crypt remote, which is then opened instead. The clipboard
    // items are still untouched, so they can be pasted there.
    if (!allowed || !view)
        co_return;
    bool move = false;
    // Only a key paste looks at isCut and only a drag at the Control key. For a drag the first
    // item's remote speaks for the whole list.
    switch (origin) {
    case DropOrigin::keyPaste:
        move = isCut;
        break;
    case DropOrigin::drag:
        move = dragMoves(items.constFirst().remote, folder.remote, controlHeld);
        break;
    case DropOrigin::system:
        // The user's own files: never moved away from where they are.
        move = false;
        break;
    }
    if (SettingsController::instance().state().confirmDragAndDrop()) {
        // The dialog gets a copy of the list, as the items are still needed for the job below.
        const bool ok = co_await showDropConfirmDialog(fileActionsWidget(view), items, move, dropTargetName(folder));
        if (!ok || !view)
            co_return;
    }
    // Emptied before the job starts, so that a second paste cannot ask for
    // the same items again.
    if (keyPaste)
        CutCopyPaste::clearItems();
    FileOperation::Context context(view.data());
    if (move)
        co_await FileOperation::moveFileItems(context, std::move(items), std::move(folder));
    else
        co_await FileOperation::copyFileItems(context, std::move(items), std::move(folder));
}

void ExplorerFileActions::onPaste(FileItem target, QList<FileItem> items, bool isCut)
{
    if (items.isEmpty())
        return;
    runDetached(runPaste(_view, std::move(target), std::move(items), isCut), QStringLiteral("Pasting files"), _view.data());
}

// Unlike runDrop this asks only the crypt question, without the drop confirmation, and takes
// target as the folder itself without going through dropFolderOf.
QCoro::Task<void> ExplorerFileActions::runPaste(QPointer<ExplorerView> view, FileItem target, QList<FileItem> items,
                                                bool isCut)
{
    if (!view)
        co_return;
    const bool allowed = co_await confirmCryptTargetWrite(fileActionsWidget(view), CryptWriteAction::paste, target);
    // Leaving here keeps the cut items on the clipboard, so a refused paste can be repeated
    // elsewhere.
    if (!allowed || !view)
        co_return;
    FileOperation::Context context(view.data());
    if (isCut) {
        // The cut items leave their folder with this move: a later paste
        // must not ask for them again.
        CutCopyPaste::clearItems();
        co_await FileOperation::moveFileItems(context, std::move(items), std::move(target));
    } else {
        co_await FileOperation::copyFileItems(context, std::move(items), std::move(target));
    }
}

void ExplorerFileActions::onDelete(QList<FileItem> items)
{
    if (items.isEmpty())
        return;
    // Only the first item is looked at, so the list has to come from a single remote.
    if (fileActionsIsPhotoLibrary(items.constFirst().remote)) {
        fileActionsReadOnlyNotice(_view);
        return;
    }
    UsageDataCollector::logEvent(QStringLiteral("on_delete"));
    runDetached(runDelete(_view, std::move(items)), QStringLiteral("Deleting files"), _view.data());
}

// Asks first, then moves the tab out of a folder about to vanish, and only then starts the
// deletion.
QCoro::Task<void> ExplorerFileActions::runDelete(QPointer<ExplorerView> view, QList<FileItem> items)
{
    if (!view)
        co_return;
    const bool confirmed = co_await showDeleteConfirmDialog(fileActionsWidget(view), items);
    if (!confirmed || !view)
        co_return;
    // Deleting the shown folder or one above it: the tab steps out first.
    const FileItem current = view->selectedFolder();
    for (const FileItem& item : items) {
        if (!item.isDir || item.remote != current.remote)
            continue;
        // The added slash keeps siblings apart: deleting "a/b" concerns a tab at "a/b" or "a/b/c",
        // but not one at "a/bc".
        if (current.path != item.path && !current.path.startsWith(item.path + QLatin1Char('/')))
            continue;
        FileItem parent;
        parent.isDir = true;
        parent.remote = current.remote;
        parent.path = getParentPath(item.path);
        parent.name = parent.path.section(QLatin1Char('/'), -1);
        parent.size = -1;
        // The tab goes to the parent of the deleted item, not of the shown folder: with "a/b/c"
        // shown and "a/b" deleted it lands in "a". This has to precede the deletion, or the tab
        // would be left showing a folder that no longer exists.
        view->onFolderSelectedByListView(parent);
        break;
    }
    co_await FileOperation::deleteFileItems(FileOperation::Context(view.data()), std::move(items));
}

void ExplorerFileActions::onUpload(FileItem folder)
{
    if (fileActionsIsPhotoLibrary(folder.remote)) {
        fileActionsReadOnlyNotice(_view);
        return;
    }
    runDetached(runUpload(_view, std::move(folder)), QStringLiteral("Uploading files"), _view.data());
}

QCoro::Task<void> ExplorerFileActions::runUpload(QPointer<ExplorerView> view, FileItem folder)
{
    if (!view)
        co_return;
    const bool allowed = co_await confirmCryptTargetWrite(fileActionsWidget(view), CryptWriteAction::upload, folder);
    if (!allowed || !view)
        co_return;
    // The folder is moved only in this last step, because the crypt question above still needs it.
    co_await FileOperation::uploadFilesLocalRclone(FileOperation::Context(view.data()), std::move(folder));
}

void ExplorerFileActions::onDownload(QList<FileItem> items)
{
    // No crypt question here, as a download writes nothing into the remote.
    if (!items.isEmpty())
        runDetached(FileOperation::downloadFilesLocalRclone(FileOperation::Context(_view.data()), std::move(items)),
                    QStringLiteral("Downloading files"), _view.data());
}

void ExplorerFileActions::onGetSize(FileItem item)
{
    UsageDataCollector::logEvent(QStringLiteral("on_get_size"));
    runDetached(runGetSize(_view, std::move(item)), QStringLiteral("Getting a size"), _view.data());
}

QCoro::Task<void> ExplorerFileActions::runGetSize(QPointer<ExplorerView> view, FileItem item)
{
    if (!view)
        co_return;
    // Shared by the Cancel slot and this coroutine, since either may be gone before the other.
    auto cancelled = std::make_shared<bool>(false);
    QPointer<QDialog> waiting = openWaitingDialog(view, textsOf(view).size(), [cancelled] { *cancelled = true; });
    std::optional<QMap<QString, qint64>> size;
    std::optional<QString> failure;
    // Named before the co_await: a choice between texts made inside a
    // co_await's operand has its result destroyed twice by GCC 12.
    const QString fs = item.remote.isEmpty() ? QStringLiteral("/") : item.remote;
    try {
        size = co_await API::getSize(fs, item.path);
    } catch (const std::exception& error) {
        // Kept as text and reported further down, so that a failure too passes the cancel check
        // and closes the waiting dialog first.
        failure = QString::fromUtf8(error.what());
    }
    // Cancel does not stop the request; its answer is just dropped when it arrives. The dialog has
    // already closed itself by then.
    if (*cancelled)
        co_return;
    if (waiting)
        waiting->close();
    if (!view)
        co_return;
    if (failure) {
        showTransientNotice(view, QStringLiteral("Error: ") + *failure, 4000);
        co_return;
    }
    // A request can also end without an error and without a result, which gets its own notice.
    if (!size) {
        showTransientNotice(view, QStringLiteral("Failed to get size"), 4000);
        co_return;
    }
    // Counts missing from the answer are shown as 0, and the root's empty path as "/".
    showSizeResultDialog(view, item.path.isEmpty() ? QStringLiteral("/") : item.path,
                         size->value(QStringLiteral("count"), 0), size->value(QStringLiteral("bytes"), 0));
}

void ExplorerFileActions::onGetPublicLink(FileItem item)
{
    UsageDataCollector::logEvent(QStringLiteral("on_get_public_link"));
    runDetached(runGetPublicLink(_view, std::move(item)), QStringLiteral("Getting a public link"), _view.data());
}

QCoro::Task<void> ExplorerFileActions::runGetPublicLink(QPointer<ExplorerView> view, FileItem item)
{
    if (!view)
        co_return;
    QPointer<QDialog> waiting = openWaitingDialog(view, textsOf(view).publicLink(), {});
    std::optional<QString> link;
    // Without a remote there is nobody to ask for a link, so the command ends in the same notice
    // as an empty answer.
    if (!item.remote.isEmpty())
        link = co_await API::getPublicLink(item.remote, item.path);
    // Closed before the outcome is shown, and even when the view has gone, because this dialog has
    // no Cancel button to close it with.
    if (waiting)
        waiting->close();
    if (!view)
        co_return;
    if (link && !link->isEmpty())
        showPublicLinkDialog(view, *link);
    else
        showTransientNotice(view, textsOf(view).noPublicLinkAvailable(), 4000);
}

void ExplorerFileActions::onReload(FileItem folder)
{
    if (!_view)
        return;
    UsageDataCollector::logEvent(QStringLiteral("on_reload_folder"));
    // The path bar's quota is asked again too.
    if (!folder.remote.isEmpty()) {
        // The cached quota is dropped before the indicator reloads, so that the reload does not
        // start from the old figure. The indicator may be missing.
        remoteQuotaCacheProvider().forget(folder.remote);
        if (RemoteQuotaIndicator* quota = _view->pathBar()->quotaIndicator())
            quota->reload();
    }
    // A photo tab is synchronised first and reloads its folder after that, in the coroutine; other
    // tabs reload right away.
    if (_view->isPhotoTab()) {
        runDetached(runPhotoReload(_view, std::move(folder)), QStringLiteral("Reloading a photo folder"), _view.data());
        return;
    }
    fileActionsReloadPath(_view, folder.path);
}

QCoro::Task<void> ExplorerFileActions::runPhotoReload(QPointer<ExplorerView> view, FileItem folder)
{
    // Whatever the sync's outcome, the folder reloads after it.
    const QPointer<ICloudLibrary> library(&ICloudLibrary::instance());
    co_await incrementalSyncICloudPhotos(library);
    if (!view)
        co_return;
    fileActionsReloadPath(view, folder.path);
    // Read after the sync, so it is the message of the state the sync left behind. The library is
    // held by QPointer as it may be gone by now, which simply means no message.
    const std::optional<QString> message = library ? library->icloudSyncStateProvider.value().message : std::nullopt;
    if (message)
        showTransientNotice(view, *message, 2000);
}

void ExplorerFileActions::onCreateDirectory(FileItem parent)
{
    runDetached(runCreateDirectory(_view, std::move(parent)), QStringLiteral("Creating a folder"), _view.data());
}

QCoro::Task<void> ExplorerFileActions::runCreateDirectory(QPointer<ExplorerView> view, FileItem parent)
{
    if (!view)
        co_return;
    // Asked before the name, so that nobody types a name for a folder that is then refused.
    const bool allowed = co_await confirmCryptTargetWrite(fileActionsWidget(view), CryptWriteAction::newFolder, parent);
    if (!allowed || !view)
        co_return;
    UsageDataCollector::logEvent(QStringLiteral("on_create_directory"));
    const AppLocalizations& texts = textsOf(view);
    // The root has no name of its own, so the title shows the remote instead.
    const QString parentName = parent.name.isEmpty() ? parent.remote : parent.name;
    const std::optional<QString> given = co_await showExplorerNameInputDialog(
        fileActionsWidget(view), texts.createDirectoryUnder(parentName), texts.directoryNameHint(), texts.create(), QString(), false);
    if (!given || !view)
        co_return;
    // A name of spaces only becomes empty here and ends the command like a cancel, without a
    // message.
    const QString name = given->trimmed();
    if (name.isEmpty())
        co_return;
    co_await FileOperation::createDirectory(FileOperation::Context(view.data()), std::move(parent), name);
}

void ExplorerFileActions::onRename(FileItem item)
{
    UsageDataCollector::logEvent(QStringLiteral("on_rename"));
    runDetached(runRename(_view, std::move(item)), QStringLiteral("Renaming"), _view.data());
}

QCoro::Task<void> ExplorerFileActions::runRename(QPointer<ExplorerView> view, FileItem item)
{
    if (!view)
        co_return;
    const AppLocalizations& texts = textsOf(view);
    const std::optional<QString> given = co_await showExplorerNameInputDialog(
        fileActionsWidget(view), texts.renameItemTitle(item.name), texts.renameNewNameHint(), texts.rename(), item.name, true);
    if (!given || !view)
        co_return;
    const QString name = given->trimmed();
    // Compared after trimming: "a.txt " for "a.txt" is no change and starts no job.
    if (name.isEmpty() || name == item.name)
        co_return;
    const bool inView = view->selectedFolder().path.startsWith(getParentPath(item.path));
    if (inView)
        view->listView()->state()->setLoading(true);
    // The loading mark set above is taken back here only when the rename did not start; after a
    // successful start this method leaves it on. The view is checked again because it may have
    // closed during the wait.
    const bool started = co_await FileOperation::renameFileItem(FileOperation::Context(view.data()), item, name);
    if (!started && inView && view)
        view->listView()->state()->setLoading(false);
}

void ExplorerFileActions::showCreateAliasDialog(QString suggestedName)
{
    if (!_view)
        return;
    QPointer<ExplorerView> view = _view;
    // The callback holds the view by QPointer and nothing of this object, so it may run after the
    // view and its actions have gone; runCreateAlias then answers false.
    openCreateAliasDialog(_view, suggestedName, [view](QString name) { return runCreateAlias(view, std::move(name)); });
}

// The answer decides over the dialog: true closes it, false keeps it open with the typed name.
// Errors are therefore shown here before false is returned.
QCoro::Task<bool> ExplorerFileActions::runCreateAlias(QPointer<ExplorerView> view, QString name)
{
    if (!view || name.isEmpty())
        co_return false;
    UsageDataCollector::logEvent(QStringLiteral("click_create_alias"));
    const AppLocalizations& texts = textsOf(view);
    // A name already taken is refused before anything is created, with a message of its own.
    if (RemoteController::remoteNameExists(name)) {
        co_await showMessageDialog(texts.error(), texts.createAsAliasFailedAlreadyExists());
        co_return false;
    }
    // The folder shown at this moment, after Create was pressed, is the one the alias will point
    // to.
    const FileItem folder = view->selectedFolder();
    const bool created = co_await RemoteController::createAlias(name, folder.path, folder.remote);
    // Without the view no tab can be opened, but the alias may exist all the same, so the true
    // outcome is passed on.
    if (!view)
        co_return created;
    if (!created) {
        co_await showMessageDialog(texts.error(), texts.createAsAliasFailedMsg());
        co_return false;
    }
    ExplorerPanelViewState* panel = nullptr;
    // Walks up the widget parents to the nearest panel, so the new tab opens beside the view it
    // came from. Only when none is found does the panel index decide, and without a panel the
    // alias is still a success.
    for (QWidget* up = view->parentWidget(); up && !panel; up = up->parentWidget())
        panel = qobject_cast<ExplorerPanelView*>(up);
    if (!panel)
        panel = MainPage::explorerPanel(view->panelIndex());
    if (panel)
        panel->addTab(name);
    co_return true;
}

} // namespace cirrodesk
