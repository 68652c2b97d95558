/*
 * Keeps the state behind a thumbnail grid of one folder: its listing and counts, the selection,
 * and the thumbnail runs. A new folder or a reload clears the selection and calls loadChildren,
 * whose coroutine fetches the entries, prepares them on a worker, fills the model and starts a
 * thumbnail run for the files that have an id. The coroutines are static and hold a guarded
 * pointer, because they may outlive the object, and a generation number lets only the newest
 * listing write its result. Selection changes go to the model first and are then signalled.
 */
#include "photo_grid/explorer_thumbnail_view_state.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "explorer/folder_listing.h"
#include "explorer/local_disk_roots.h"
#include "explorer/sign_in_failure.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/app_localizations.h"
#include "previews/preview_util.h"
#include "previews/thumbnail_cache_service.h"
#include "rc/api_job_options.h"
#include "rc/api_listings.h"
#include "rc/job_filter_rules.h"
#include "rc/listing_status.h"
#include "rc/rc_error_text.h"
#include "rc/rclone_path.h"
#include "rc/sign_in_gate.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace cirrodesk {

namespace {

// Remotes of this type get a shorter menu, without cut, paste and delete.
const QString kPhotoRemoteType = QStringLiteral("skyalbum");

// The entries of a grid listing: visible, without "." and "..", folders
// first and by name, with the counts of the summary.
struct ThumbnailGridListing {
    QList<FileItem> items;
    int numFiles = 0;
    int numFolders = 0;
    qint64 totalSize = 0;
};

// Filters before it counts, so the summary covers just the entries that stay. One folder and two
// files of 100 and 50 bytes give 1 folder, 2 files and a total of 150; a folder's own size is not
// added.
ThumbnailGridListing prepareThumbnailGridListing(QList<FileItem> listed, bool hideSystem)
{
    ThumbnailGridListing result;
    result.items = explorerVisibleItems(listed, hideSystem);
    result.items.removeIf([](const FileItem& item) {
        return item.name == QStringLiteral(".") || item.name == QStringLiteral("..");
    });
    sortListingItems(result.items, {});
    for (const FileItem& item : std::as_const(result.items)) {
        if (item.isDir) {
            ++result.numFolders;
        } else {
            ++result.numFiles;
            result.totalSize += item.size;
        }
    }
    return result;
}

} // namespace

// The folder test comes first, so a folder opens even with previews turned off. A file without a
// preview kind falls back to the download.
ThumbnailDoubleClickAction thumbnailDoubleClickAction(const FileItem& item, bool previewEnabled)
{
    if (item.isDir)
        return ThumbnailDoubleClickAction::openFolder;
    if (!previewEnabled || previewKindFor(item) == PreviewKind::none)
        return ThumbnailDoubleClickAction::download;
    return ThumbnailDoubleClickAction::preview;
}

// The order of the tests is the order in the menu. Three selected remote items with an empty
// clipboard give download, cut, copy and delete, the last three labelled with 3; in a photo
// library download and copy remain. Paste depends on the clipboard alone and needs no target.
QList<ExplorerMenuEntry> thumbnailMenuEntries(const ThumbnailMenuInput& in, const AppLocalizations& texts)
{
    QList<ExplorerMenuEntry> entries;
    // This is 0 when only a clicked, unselected item is the target, so the labels treat 0 like 1.
    const int n = in.selectedCount;
    if (in.hasTarget && !in.local)
        entries.append({ MenuAction::download, texts.download() });
    if (!in.photos && in.hasTarget)
        entries.append({ MenuAction::cut, n <= 1 ? texts.cut() : texts.cutMultipleItems(n) });
    if (in.hasTarget)
        entries.append({ MenuAction::copy, n <= 1 ? texts.copy() : texts.copyMultipleItems(n) });
    if (!in.photos && in.clipboardCount > 0)
        entries.append({ MenuAction::paste, texts.pasteMultipleItems(in.clipboardCount) });
    if (!in.photos && in.hasTarget)
        entries.append({ MenuAction::delete_, n <= 1 ? texts.delete_() : texts.deleteMultipleItems(n) });
    return entries;
}

// Lists nothing by itself: loadChildren has to follow, since setInputs with this same remote and
// folder returns early.
ExplorerThumbnailViewState::ExplorerThumbnailViewState(std::optional<RemoteItem> remoteItem, FileItem folder,
                                                       QObject* parent)
    : QObject(parent)
    , _currentRemoteItem(std::move(remoteItem))
    , _currentFolder(std::move(folder))
{
    // Both hooks may be replaced or emptied; they are tested before each call.
    hideSystemFiles = [] { return API::JobOptionHooks::hideSystemFiles(nullptr); };
    addLocalCloudFolders = [](QList<FileItem>& listing, const FileItem& dir) { injectLocalCloudFolders(listing, dir); };
    thumbnailCache = &ThumbnailCacheService::instance();
    photoSource = PhotoThumbnailSource::current();
}

bool ExplorerThumbnailViewState::isPhotoLibrary() const
{
    return _currentRemoteItem && _currentRemoteItem->remoteType == kPhotoRemoteType;
}

// The old tiles stay in the model until the next listing replaces them; only their selection and
// thumbnail files go at once.
void ExplorerThumbnailViewState::resetForNewFolder()
{
    // The range anchor stays: a Shift-click after a reload extends from the
    // last click, clamped to the tiles there are.
    _selection.clear();
    _model.setSelected(_selection);
    _model.clearThumbnailFiles();
    _model.setThumbnailsLoading(false);
    emit selectionChanged();
}

void ExplorerThumbnailViewState::setInputs(std::optional<RemoteItem> remoteItem, FileItem folder)
{
    // Compared before the move below empties the argument. The remote counts besides the path,
    // because two remotes can both have a folder with the same path.
    const bool sameRemote = _currentRemoteItem == remoteItem;
    _currentRemoteItem = std::move(remoteItem);
    if (sameRemote && _currentFolder.path == folder.path)
        return;
    _currentFolder = std::move(folder);
    resetForNewFolder();
    runDetached(loadChildren(), QStringLiteral("Listing a photo folder"));
}

// Requests for other folders are ignored.
void ExplorerThumbnailViewState::reloadRequired(const QString& path)
{
    if (path != _currentFolder.path)
        return;
    resetForNewFolder();
    runDetached(loadChildren(), QStringLiteral("Listing a photo folder"));
}

// Not a coroutine itself: the loading state is set and signalled at once, and the folder and the
// hide setting are read here, so the static coroutine works on its own copies.
QCoro::Task<void> ExplorerThumbnailViewState::loadChildren()
{
    // Makes every listing still under way outdated; those drop their results when they resume.
    const int generation = ++_loadGeneration;
    _isLoading = true;
    emit changed();
    return runListing(QPointer<ExplorerThumbnailViewState>(this), generation, _currentFolder,
                      hideSystemFiles ? hideSystemFiles() : false);
}

// Leaves _isLoading and the changed signal to the caller.
void ExplorerThumbnailViewState::applyStatus(const ListingStatus& status)
{
    _loadFailed = status.failed;
    _errorText = status.errorText;
    _signInFailedRemote = signInFailedRemoteOf(status, _currentFolder.remote);
    _maybeIpBlocked = maybeIpBlockedOf(status, _currentFolder.remote);
}

QCoro::Task<void> ExplorerThumbnailViewState::runListing(QPointer<ExplorerThumbnailViewState> self, int generation,
                                                         FileItem folder, bool hideSystem)
{
    // False once the grid is gone or a newer listing has started. It has to be asked again after
    // every co_await before self is used.
    const auto current = [&self, generation] { return self && self->_loadGeneration == generation; };
    try {
        // Shared with the fetch. A failure can be noted here without an exception, and the normal
        // path then goes on with whatever entries came back.
        auto status = std::make_shared<ListingStatus>();
        ListingOptions options;
        options.status = status;
        QList<FileItem> listed
            = co_await API::fetchChildFileItems(std::make_shared<const FileItem>(folder), false, std::move(options));
        if (!current()) {
            releaseListingOnWorker(std::move(listed));
            co_return;
        }
        // Added before the preparation, so these folders are filtered, sorted and counted like the
        // others, and left out when the listing failed.
        if (!status->failed && self->addLocalCloudFolders)
            self->addLocalCloudFolders(listed, folder);
        // A folder of many photos is filtered, sorted and counted on a worker.
        const std::shared_ptr<ThumbnailGridListing> result = co_await QtConcurrent::run(
            [](QList<FileItem> list, bool hide) {
                // Returned through a pointer so that the long list itself is not copied on its way
                // out of the future.
                return std::make_shared<ThumbnailGridListing>(prepareThumbnailGridListing(std::move(list), hide));
            },
            std::move(listed), hideSystem);
        ThumbnailGridListing prepared = std::move(*result);
        if (!current()) {
            releaseListingOnWorker(std::move(prepared.items));
            co_return;
        }
        self->applyStatus(*status);
        self->_numFiles = prepared.numFiles;
        self->_numFolders = prepared.numFolders;
        self->_totalSize = prepared.totalSize;
        // Collected before the items are moved into the model. A file without an id is left out,
        // since thumbnails are requested and stored by id.
        QStringList photos;
        for (const FileItem& item : std::as_const(prepared.items))
            if (!item.isDir && !item.id.isEmpty())
                photos.append(item.id);
        self->_model.setItems(std::move(prepared.items));
        self->_isLoading = false;
        emit self->changed();
        if (!photos.isEmpty())
            self->startThumbnailRun(std::move(photos));
        co_return;
    } catch (const std::exception& error) {
        if (!current())
            co_return;
        appLogError(QStringLiteral("photo grid listing: ") + QString::fromUtf8(error.what()));
        // Empties the grid and its counts, so that no entries of an earlier listing stand beside
        // the error. The sign-in and block marks are reset because an exception brings no status
        // to derive them from.
        self->_loadFailed = true;
        self->_errorText = listingErrorText(QString::fromUtf8(error.what()));
        self->_signInFailedRemote.reset();
        self->_maybeIpBlocked = false;
        self->_numFiles = self->_numFolders = 0;
        self->_totalSize = 0;
        self->_model.setItems({});
    }
    // Reached only after a failure; the successful path has already returned.
    self->_isLoading = false;
    emit self->changed();
}

void ExplorerThumbnailViewState::startThumbnailRun(QStringList recordNames)
{
    // A count and not a flag, because a new listing can start a run while an earlier one is still
    // going.
    ++_runsUnderWay;
    _model.setThumbnailsLoading(true);
    runDetached(runThumbnails(QPointer<ExplorerThumbnailViewState>(this), std::move(recordNames)),
                QStringLiteral("Fetching thumbnails"));
}

// Fetches thumbnails for visible files that have none yet. With a, b and c in view and a file for
// a, the run gets b and c in listing order. It does nothing during a listing or another run, or
// without the inView hook.
void ExplorerThumbnailViewState::fetchMissingInView()
{
    if (_runsUnderWay > 0 || _isLoading || !inView)
        return;
    const QSet<QString> visible = inView();
    QStringList missing;
    for (const FileItem& item : items())
        if (!item.isDir && visible.contains(item.id) && !thumbnails().contains(item.id))
            missing.append(item.id);
    if (!missing.isEmpty())
        startThumbnailRun(std::move(missing));
}

QCoro::Task<void> ExplorerThumbnailViewState::runThumbnails(QPointer<ExplorerThumbnailViewState> self,
                                                            QStringList recordNames)
{
    if (!self)
        co_return;
    ThumbnailRunOptions options;
    options.thumbnails = self->thumbnailCache;
    options.source = self->photoSource;
    options.onLookup = self->onThumbnailLookup;
    // Every step reaches the grid through a guarded pointer: the run may
    // outlive it.
    const QPointer<ExplorerThumbnailViewState> grid = self;
    options.stillShown = [grid] { return !grid.isNull(); };
    options.hasThumbnail = [grid](const QString& name) { return grid && grid->thumbnails().contains(name); };
    options.onThumbnail = [grid](const QString& name, const QString& file) {
        if (grid)
            grid->_model.setThumbnailFile(name, file);
    };
    // An empty set stands for a vanished grid as well as for a missing hook.
    options.inView = [grid]() -> QSet<QString> { return grid && grid->inView ? grid->inView() : QSet<QString>(); };
    co_await runThumbnailBatches(std::move(recordNames), std::move(options));
    if (!self)
        co_return;
    // Only the last run to end clears the loading mark: of two runs, the first takes the count
    // from 2 to 1 and leaves it on. The signal below is sent for each run.
    if (--self->_runsUnderWay <= 0) {
        self->_runsUnderWay = 0;
        self->_model.setThumbnailsLoading(false);
    }
    emit self->thumbnailRunEnded();
}

// An open gate leads to a fresh listing. A closed one is shown as a failure without asking the
// remote.
void ExplorerThumbnailViewState::onSignInRetried(const SignInGate& gate)
{
    if (gate.isAllowed()) {
        runDetached(loadChildren(), QStringLiteral("Listing a photo folder"));
        return;
    }
    ListingStatus status;
    status.heldBackBy(gate);
    applyStatus(status);
    // Set after applyStatus, which overwrites it with the status's own value.
    _loadFailed = true;
    emit changed();
}

void ExplorerThumbnailViewState::publishSelection()
{
    _model.setSelected(_selection);
    emit selectionChanged();
}

// Control toggles one tile and wins over Shift. Shift replaces the selection with the range from
// the anchor, and without an anchor acts like a plain click. An index outside the rows changes
// nothing.
void ExplorerThumbnailViewState::tap(int index, bool controlHeld, bool shiftHeld)
{
    const QList<FileItem>& rows = items();
    if (index < 0 || index >= rows.size())
        return;
    const FileItem& item = rows.at(index);
    if (controlHeld) {
        // Matched by path, since the selection holds copies of the items.
        const auto found = std::find_if(_selection.begin(), _selection.end(),
                                        [&item](const FileItem& chosen) { return chosen.path == item.path; });
        if (found != _selection.end())
            _selection.erase(found);
        else
            _selection.append(item);
    } else if (shiftHeld && _anchor) {
        // The anchor may date from a longer listing: anchor 9 with 5 rows becomes 4, and a click
        // on 2 then selects the three rows 2 to 4.
        const int anchor = std::clamp(*_anchor, 0, int(rows.size()) - 1);
        _selection = rows.mid(std::min(anchor, index), std::abs(anchor - index) + 1);
    } else {
        _selection = { item };
    }
    // Moves after a Shift-click too, so the next range starts at the tile clicked last.
    _anchor = index;
    publishSelection();
}

// A tile that is already selected keeps the whole selection, so the menu acts on all of it;
// another tile becomes the only one selected. Empty space changes nothing, and the anchor stays in
// every case.
void ExplorerThumbnailViewState::secondaryTap(std::optional<int> index)
{
    if (!index || *index < 0 || *index >= items().size())
        return;
    const FileItem& item = items().at(*index);
    const bool selected = std::any_of(_selection.cbegin(), _selection.cend(),
                                      [&item](const FileItem& chosen) { return chosen.path == item.path; });
    if (selected)
        return;
    _selection = { item };
    publishSelection();
}

void ExplorerThumbnailViewState::clearSelection()
{
    // Nothing is signalled when there was nothing to clear.
    if (_selection.isEmpty())
        return;
    _selection.clear();
    publishSelection();
}

// The selection goes before the clicked item, which counts only when nothing is selected.
QList<FileItem> ExplorerThumbnailViewState::menuTargets(const std::optional<FileItem>& item) const
{
    if (!_selection.isEmpty())
        return _selection;
    if (item)
        return { *item };
    return {};
}

QList<ExplorerMenuEntry> ExplorerThumbnailViewState::menuEntries(const std::optional<FileItem>& item,
                                                                 const AppLocalizations& texts) const
{
    ThumbnailMenuInput input;
    // Follows the same rule as menuTargets: there is a target exactly when that list is not empty.
    input.hasTarget = item.has_value() || !_selection.isEmpty();
    input.selectedCount = int(_selection.size());
    input.local = isLocalFs(_currentFolder.remote);
    input.photos = isPhotoLibrary();
    input.clipboardCount = int(CutCopyPaste::items().size());
    return thumbnailMenuEntries(input, texts);
}

void ExplorerThumbnailViewState::copySelectedItems()
{
    // Without a selection the clipboard keeps what it holds.
    if (_selection.isEmpty())
        return;
    CutCopyPaste::putSelection(_selection, false);
}

} // namespace cirrodesk
