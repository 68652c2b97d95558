/*
 * Builds one explorer tab and keeps its path bar, banners, tree and listing on the same folder,
 * _selectedFolder. After construction a new folder comes in through selectFolder, which stores it,
 * refreshes bar and banners and passes it to the listing in use, a table or a photo tab's
 * thumbnail grid. Choices made in the listing or the path bar then go on to the tree. File
 * operations from the views end in _actions, and changes reported by jobs or the photo library
 * come back as reload marks. _rootItems and _rootFolders must stay paired, index by index.
 */
#include "ui/explorer/explorer_view.h"

#include "base/detached_task.h"
#include "jobs/job_status_notifier.h"
#include "photo_library/icloud_library.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_quota_cache.h"
#include "ui/explorer/remote_quota_indicator.h"
#include "explorer/google_photos_notice.h"
#include "file_ops/crypt_link.h"
#include "ui/explorer/crypt_banner.h"
#include "ui/explorer/crypt_write_warning_dialog.h"
#include "ui/explorer/explorer_file_actions.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/explorer/explorer_preview_view.h"
#include "ui/explorer/explorer_thumbnail_view.h"
#include "settings/settings_controller.h"
#include "ui/shell/main_page.h"
#include "ui/explorer/explorer_hooks.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/path_bar.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_tree_view.h"
#include "ui/jobs/job_dialog.h"
#include "ui/explorer/google_photos_notices.h"
#include "ui/theme/app_theme.h"

#include <QLineEdit>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <numeric>

namespace cirrodesk {

FileItem ExplorerView::rootFolderOf(const RemoteItem& item)
{
    FileItem folder;
    folder.isDir = true;
    if (item.getOption(QStringLiteral("_isLocalCloudFolder")).value_or(false) == true)
        folder.mimeType = item.getTextOption(QStringLiteral("_localCloudRemoteType")).value_or(QString());
    folder.name = item.isLocal ? item.remoteName : QStringLiteral("/");
    folder.path = item.path;
    folder.size = -1;
    folder.remote = item.remoteName;
    folder.displayName = item.displayName;
    return folder;
}

// Same remote and path as the root folder, but named by the last part of the path and without
// display name or type. Photos/2024/ gives 2024, as empty parts are skipped; an empty path gives
// an empty name.
FileItem ExplorerView::selectedFolderOf(const RemoteItem& item)
{
    FileItem folder = rootFolderOf(item);
    folder.mimeType.clear();
    folder.name = item.path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    folder.displayName.reset();
    return folder;
}

ExplorerView::ExplorerView(QList<RemoteItem> rootItems, RemoteItem remoteItem, int panelIndex, int tabIndex,
                           QWidget* parent)
    : QWidget(parent)
    , _rootItems(std::move(rootItems))
    , _panelIndex(panelIndex)
    , _tabIndex(tabIndex)
{
    setObjectName(QStringLiteral("explorerView"));
    for (const RemoteItem& item : _rootItems)
        _rootFolders.append(rootFolderOf(item));
    // The tab opens at remoteItem only if that is one of the roots, by both remote and path.
    // Otherwise the first root is used, and without roots remoteItem itself.
    bool matching = false;
    for (const RemoteItem& item : _rootItems)
        matching = matching || (item.remoteName == remoteItem.remoteName && item.path == remoteItem.path);
    if (matching)
        _selectedFolder = selectedFolderOf(remoteItem);
    else if (!_rootFolders.isEmpty())
        _selectedFolder = _rootFolders.first();
    else
        _selectedFolder = selectedFolderOf(remoteItem);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _actions = new ExplorerFileActions(this);
    _pathBar = new PathBar(this);
    _pathBar->setRootItems(_rootItems);
    _pathBar->onFolderChosen = [this](const FileItem& folder) { onFolderSelectedByListView(folder); };
    _pathBar->onReload = [this] { _actions->onReload(_selectedFolder); };
    _pathBar->onCreateAlias = [this](const QString& name) { _actions->showCreateAliasDialog(name); };
    _pathBar->onEditRemote = [this] {
        runDetached(editRemote(QPointer<ExplorerView>(this), _selectedFolder.remote), QStringLiteral("Editing a remote"),
                    this);
    };
    _pathBar->onToggleViewMode = [this] {
        ICloudLibrary& library = ICloudLibrary::instance();
        // The button only stores the mode for this panel. The views are swapped by
        // updateListingKind, which a photo tab connects to the library's notifier below.
        library.setIcloudThumbnailMode(_panelIndex, !library.icloudThumbnailMode(_panelIndex));
    };
    _pathBar->onMount = [this] { ExplorerHooks::showMountDialog(this, _panelIndex); };
    layout->addWidget(_pathBar);
    _cryptBanner = new CryptBanner([this] { openCryptCounterpartOfFolder(); }, [this] { showCryptHelpDialog(this); },
                                   this);
    layout->addWidget(_cryptBanner);
    _googlePhotosBanner = new GooglePhotosScopeBanner(
        [] { runDetached(showGooglePhotosScopeDialog(), QStringLiteral("Google Photos scope")); }, this);
    _googlePhotosBanner->hide();
    layout->addWidget(_googlePhotosBanner);

    const std::optional<RemoteItem> record = _rootItems.isEmpty() ? std::optional<RemoteItem>(remoteItem)
                                                                  : std::optional<RemoteItem>(_rootItems.first());
    _list = new ExplorerListView(record, _selectedFolder, this);
    _list->onFolderSelected = [this](const FileItem& folder) { onFolderSelectedByListView(folder); };
    _list->interaction()->setRootItems(_rootItems);
    ExplorerListActions& actions = _list->interaction()->actions;
    actions.download = [this](QList<FileItem> items) { _actions->onDownload(std::move(items)); };
    actions.upload = [this](FileItem folder) { _actions->onUpload(std::move(folder)); };
    actions.paste = [this](FileItem target, QList<FileItem> items, bool isCut) {
        _actions->onPaste(std::move(target), std::move(items), isCut);
    };
    actions.deleteItems = [this](QList<FileItem> items) { _actions->onDelete(std::move(items)); };
    actions.rename = [this](FileItem item) { _actions->onRename(std::move(item)); };
    actions.createDirectory = [this](FileItem parent) { _actions->onCreateDirectory(std::move(parent)); };
    actions.getSize = [this](FileItem item) { _actions->onGetSize(std::move(item)); };
    actions.publicLink = [this](FileItem item) { _actions->onGetPublicLink(std::move(item)); };
    actions.reload = [this](FileItem folder) { _actions->onReload(std::move(folder)); };
    _list->onDrop = [this](QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin, bool isCut) {
        _actions->onDrop(std::move(items), std::move(target), controlHeld, origin, isCut);
    };
    _tree = new ExplorerTreeView(_rootItems, _rootFolders, _selectedFolder, _panelIndex, this);
    ExplorerTreeHandlers& tree = _tree->handlers;
    tree.folderSelected = [this](FileItem folder) { onFolderSelectedByTreeView(folder); };
    // These are copies of the handlers assigned above, so the listing's must be filled in first; a
    // later change to them would not reach the tree.
    tree.createDirectory = actions.createDirectory;
    tree.deleteItems = actions.deleteItems;
    tree.paste = actions.paste;
    tree.rename = actions.rename;
    tree.reload = actions.reload;
    tree.publicLink = actions.publicLink;
    tree.getSize = actions.getSize;
    tree.download = actions.download;
    tree.upload = actions.upload;
    tree.drop = _list->onDrop;
    tree.sync = [this](FileItem) {
        JobDialog::show(this, JobDialogMode::oneTime, JobDialogType::sync, JobDialogOptions { std::nullopt, _panelIndex, {} });
    };
    tree.mount = [this](FileItem) { ExplorerHooks::showMountDialog(this, _panelIndex); };

    // Tree and listing side by side (or the tree above the listing), 3 to 7,
    // with a divider between them.
    _splitter = new QSplitter(Qt::Horizontal, this);
    _splitter->setObjectName(QStringLiteral("explorerSplitter"));
    _splitter->setHandleWidth(10);
    _splitter->setChildrenCollapsible(false);
    _splitter->addWidget(_tree);
    _splitter->addWidget(_list);
    _splitter->setStretchFactor(0, 3);
    _splitter->setStretchFactor(1, 7);
    _splitter->setSizes({ 300, 700 });
    layout->addWidget(_splitter, 1);
    applyLayout();
    connect(&SettingsController::instance(), &SettingsController::changed, this, &ExplorerView::applyLayout);

    connect(&JobStatusNotifier::instance().state(), &ObservableNotifier::changed, this,
            &ExplorerView::handleChangedPaths);
    connect(_list->interaction(), &ListingInteraction::selectionChanged, this, &ExplorerView::updatePreview);
    // Needs the splitter with the list already in it, since a swap looks up the position of the
    // current view there.
    updateListingKind();
    if (isPhotoTab()) {
        // The view-mode button swaps grid and table at once; every stored
        // page of a sync reloads the folder shown.
        ICloudLibrary& library = ICloudLibrary::instance();
        connect(&library.icloudViewModeProvider, &ObservableNotifier::changed, this, &ExplorerView::updateListingKind);
        connect(&library.icloudSyncProgressNotifier, &ObservableNotifier::changed, this,
                &ExplorerView::reloadPhotoFolder);
        // After the first frame, the library is brought up to date.
        QTimer::singleShot(0, this, [this] { startPhotoSync(); });
    }
    showFolder();
}

// The name is taken by value because another folder may be selected while the dialog is open. The
// tab itself may be closed meanwhile, so view is tested again after the wait.
QCoro::Task<void> ExplorerView::editRemote(QPointer<ExplorerView> view, QString remoteName)
{
    const bool saved = co_await ExplorerHooks::editRemote(QPointer<QWidget>(view.data()), remoteName);
    if (saved && view)
        view->rebuildAfterRemoteEdit();
}

void ExplorerView::rebuildAfterRemoteEdit()
{
    // The saved remote may point elsewhere now: its quota, the tree and the
    // listing are read again.
    if (!_selectedFolder.remote.isEmpty()) {
        remoteQuotaCacheProvider().forget(_selectedFolder.remote);
        _pathBar->quotaIndicator()->reload();
    }
    showFolder();
    // An empty path is a remote's root; it is marked as well as the folder shown, so the tree
    // reads its top level again too.
    _tree->reloadRequired(QString());
    _tree->reloadRequired(_selectedFolder.path);
    // A non-null _grid means that the grid is the view in use. The hidden list is then left alone
    // and is given its folder again in updateListingKind.
    if (_grid)
        _grid->state()->reloadRequired(_selectedFolder.path);
    else
        _list->state()->reloadRequired(_selectedFolder.path);
}

void ExplorerView::reloadPhotoFolder()
{
    _tree->reloadRequired(_selectedFolder.path);
    if (_grid)
        _grid->state()->reloadRequired(_selectedFolder.path);
    else
        _list->state()->reloadRequired(_selectedFolder.path);
}

void ExplorerView::startPhotoSync()
{
    // The view is passed as a parameter, which the coroutine copies into its frame. A capture
    // would live in the lambda object, which is destroyed at the end of this statement while the
    // coroutine may still be waiting.
    runDetached(
        [](QPointer<ExplorerView> view) -> QCoro::Task<void> {
            const QPointer<ICloudLibrary> library(&ICloudLibrary::instance());
            const bool synced = co_await incrementalSyncICloudPhotos(library);
            if (synced && view)
                view->reloadPhotoFolder();
        }(QPointer<ExplorerView>(this)),
        QStringLiteral("Syncing the photo library"));
}

bool ExplorerView::isPhotoTab() const
{
    return !_rootItems.isEmpty() && _rootItems.first().remoteType == QStringLiteral("skyalbum");
}

// Brings the listing in line with the panel's stored mode, and leaves the views alone when the
// right one is already in place. The list is only taken out of the splitter, not deleted, so its
// handlers and connections survive; the grid is made anew for each switch.
void ExplorerView::updateListingKind()
{
    const bool wanted = isPhotoTab() && ICloudLibrary::instance().icloudThumbnailMode(_panelIndex);
    _pathBar->setThumbnailMode(wanted);
    if (wanted == (_grid != nullptr))
        return;
    // Position and sizes are read before either view moves, so the new one takes over the same
    // slot and share.
    const int at = _splitter->indexOf(_grid ? static_cast<QWidget*>(_grid) : static_cast<QWidget*>(_list));
    const QList<int> sizes = _splitter->sizes();
    if (!wanted) {
        delete _grid;
        _grid = nullptr;
        _splitter->insertWidget(at, _list);
        _list->show();
        // While the grid was in use selectFolder updated only the grid, so the list may still hold
        // an earlier folder.
        _list->state()->setInputs(_list->state()->currentRemoteItem(), _selectedFolder);
        _splitter->setSizes(sizes);
        return;
    }
    closePreview();
    _grid = new ExplorerThumbnailView(_list->state()->currentRemoteItem(), _selectedFolder);
    _grid->onFolderSelected = [this](const FileItem& folder) { onFolderSelectedByListView(folder); };
    _grid->onDelete = [this](QList<FileItem> items) { _actions->onDelete(std::move(items)); };
    _grid->onPaste = [this](FileItem target, QList<FileItem> items, bool isCut) {
        _actions->onPaste(std::move(target), std::move(items), isCut);
    };
    _grid->onReload = [this](FileItem folder) { _actions->onReload(std::move(folder)); };
    _grid->onDownload = [this](QList<FileItem> items) { _actions->onDownload(std::move(items)); };
    _grid->onDrop = [this](QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin, bool isCut) {
        _actions->onDrop(std::move(items), std::move(target), controlHeld, origin, isCut);
    };
    _list->hide();
    // Making the tab its parent takes the list out of the splitter but keeps it alive; the grid
    // then goes in at the index it left.
    _list->setParent(this);
    _list->hide();
    _splitter->insertWidget(at, _grid);
    _splitter->setSizes(sizes);
}

void ExplorerView::applyLayout()
{
    const Qt::Orientation orientation
        = SettingsController::instance().state().explorerViewLayout() == ExplorerViewLayout::vertical ? Qt::Vertical
                                                                                                     : Qt::Horizontal;
    if (_splitter->orientation() == orientation)
        return;
    // The shares of tree and listing survive the switch.
    const QList<int> sizes = _splitter->sizes();
    const int before = std::accumulate(sizes.begin(), sizes.end(), 0);
    _splitter->setOrientation(orientation);
    const int after = orientation == Qt::Vertical ? _splitter->height() : _splitter->width();
    if (before > 0 && after > 0) {
        QList<int> scaled;
        // Sizes of 300 and 700 with a new extent of 600 become 180 and 420. The product is formed
        // in 64 bits and before the division, so it does not overflow and the fraction is not
        // lost.
        for (const int size : sizes)
            scaled.append(int(qint64(size) * after / before));
        _splitter->setSizes(scaled);
    }
}

// Runs when the list's selection changes. A preview needs the setting to be on and exactly one
// selected item of a kind that can be previewed; any other selection closes it.
void ExplorerView::updatePreview()
{
    const QList<FileItem>& items = _list->interaction()->selection().items();
    const bool wanted = SettingsController::instance().state().previewOnSelect() && items.size() == 1
        && previewKindFor(items.first()) != PreviewKind::none;
    if (!wanted) {
        closePreview();
        return;
    }
    const FileItem& item = items.first();
    // The open view shows another file in place; it loads only when the file
    // differs.
    if (_preview) {
        _preview->setItem(item);
        return;
    }
    const QList<int> sizes = _splitter->sizes();
    _preview = new ExplorerPreviewView(item, [this] { closePreview(); }, _splitter);
    _splitter->addWidget(_preview);
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    // Sizes of 300 and 700 become 300, 400 and 300. A tree dragged to 500 of 1000 gives 500, 400
    // and 300, which the splitter scales down to the room it has. A closed preview still waiting
    // for deletion counts as a third size, and the split is then left to the splitter.
    if (sizes.size() == 2 && total > 0)
        _splitter->setSizes({ sizes[0], total * 4 / 10, total * 3 / 10 });
}

void ExplorerView::closePreview()
{
    if (!_preview)
        return;
    _preview->hide();
    // The preview's own close callback leads here, so the object may still be running code and
    // must not be deleted at once. Clearing _preview lets the next selection create a new one.
    _preview->deleteLater();
    _preview = nullptr;
}

QLineEdit* ExplorerView::pathEdit() const
{
    return _pathBar->pathEdit();
}

QWidget* ExplorerView::googlePhotosBanner() const
{
    return _googlePhotosBanner;
}

void ExplorerView::showFolder()
{
    _pathBar->showFolder(_selectedFolder);
    _cryptBanner->setContext(cryptContextFor(_selectedFolder.remote, _selectedFolder.path));
    _googlePhotosBanner->setVisible(isGooglePhotosRemote(_selectedFolder.remote));
}

void ExplorerView::onFolderSelectedByListView(const FileItem& folder)
{
    selectFolder(folder);
    // Passes _selectedFolder rather than folder, because selectFolder may have filled in a missing
    // remote. A choice made in the tree skips this step, the tree being its source.
    _tree->folderSelected(_selectedFolder);
}

void ExplorerView::onFolderSelectedByTreeView(const FileItem& folder)
{
    selectFolder(folder);
}

// To be called once both root lists have been updated, since it hands them to the path bar, the
// listing's interaction and the tree together.
void ExplorerView::rootsChanged()
{
    ++_rootVersion;
    _pathBar->setRootItems(_rootItems);
    _list->interaction()->setRootItems(_rootItems);
    _tree->setRoots(_rootItems, _rootFolders);
}

void ExplorerView::addLocalVolume(const RemoteItem& item)
{
    for (const FileItem& root : _rootFolders) {
        if (root.remote == item.remoteName && root.path == item.path)
            return;
    }
    _rootItems.append(item);
    _rootFolders.append(rootFolderOf(item));
    rootsChanged();
}

void ExplorerView::removeLocalVolume(const RemoteItem& item)
{
    // Inside: the volume's folder itself or below it (a sibling that merely
    // starts with the same name is not inside).
    const bool inside = _selectedFolder.remote == item.remoteName
        && (_selectedFolder.path == item.path || _selectedFolder.path.startsWith(item.path + QLatin1Char('/')));
    bool removed = false;
    // Going backwards keeps the indexes still to be visited valid when an entry is removed. Both
    // lists lose the same index, which keeps them paired.
    for (qsizetype i = _rootFolders.size() - 1; i >= 0; --i) {
        if (_rootFolders.at(i).remote == item.remoteName && _rootFolders.at(i).path == item.path) {
            _rootFolders.removeAt(i);
            if (i < _rootItems.size())
                _rootItems.removeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    rootsChanged();
    if (inside && !_rootFolders.isEmpty()) {
        onFolderSelectedByTreeView(_rootFolders.first());
        _tree->scrollToTop();
    }
}

void ExplorerView::selectFolder(const FileItem& folder)
{
    // The folder is copied and completed first: one handed over without a remote is taken to
    // belong to the remote shown so far.
    FileItem next = folder;
    next.isDir = true;
    if (next.remote.isEmpty())
        next.remote = _selectedFolder.remote;
    _selectedFolder = next;
    showFolder();
    if (onSelectedItemChanged)
        onSelectedItemChanged(_selectedFolder);
    if (_grid)
        _grid->state()->setInputs(_grid->state()->currentRemoteItem(), _selectedFolder);
    else
        _list->state()->setInputs(_list->state()->currentRemoteItem(), _selectedFolder);
}

void ExplorerView::openCryptCounterpartOfFolder()
{
    // The other side opens in the next panel when there is more than one.
    const int panels = MainPage::shownPanelCount();
    // The last panel wraps round to the first: with 3 panels, index 2 gives 0. With a single panel
    // no panel is named.
    const std::optional<int> next = panels > 1 ? std::optional<int>((_panelIndex + 1) % panels) : std::nullopt;
    const CryptContext& context = _cryptBanner->context();
    // The decrypted side has its target in the context and opens it directly, while the encrypted
    // side goes through a coroutine. In any other case nothing happens.
    if (context.view == CryptView::decrypted && context.target)
        ExplorerNavigation::openRemotePathInExplorer(context.target->remote, context.target->path, next);
    else if (context.view == CryptView::encrypted)
        runDetached(openCryptCounterpart(QPointer<QWidget>(this), context, _selectedFolder, next),
                    QStringLiteral("Opening the crypt counterpart"));
}

void ExplorerView::onTabActivated()
{
    _tree->reloadRequired(_selectedFolder.path);
    if (isPhotoTab() && SettingsController::instance().state().icloudAutoSyncOnTabActivation())
        startPhotoSync();
}

// Turns the paths reported by jobs into reload marks. A local change concerns a tab whose first
// root is local, or whose folder is on the same fs; a change on a remote concerns only a tab
// showing that remote.
void ExplorerView::handleChangedPaths()
{
    JobStatusNotifier& monitor = JobStatusNotifier::instance();
    const bool tabIsLocal = !_rootItems.isEmpty() && _rootItems.first().isLocal;
    for (const JobStatusItem& changed : monitor.state().value()) {
        const auto [fs, path] = getFsAndPath(changed.path);
        const bool concerns = isLocalFs(fs) ? (tabIsLocal || fs == _selectedFolder.remote) : fs == _selectedFolder.remote;
        if (!concerns)
            continue;
        // A change at the remote's root (an empty path) concerns every folder;
        // a null shown path would not start with it.
        if (path.isEmpty() || _selectedFolder.path.startsWith(path)) {
            // A change in docs reloads the listing while docs/a is shown, but not while music is.
            if (_grid)
                _grid->state()->reloadRequired(_selectedFolder.path);
            else
                _list->state()->reloadRequired(_selectedFolder.path);
        }
        // The tree is marked even when the listing is not affected, because its rows can include
        // the changed folder while another one is shown.
        _tree->reloadRequired(_selectedFolder.path);
        if (path != _selectedFolder.path)
            _tree->reloadRequired(path);
        monitor.removePathAfterDelay(changed.path);
    }
}

} // namespace cirrodesk
