/*
 * Lists one folder, has a worker prepare its rows and puts them into the table model together with
 * the counts and any failure details. New inputs, reloads, an allowed sign-in retry and sorts that
 * cannot use the rows held all lead to loadListChildren, which resets the view and starts
 * runListing; other sorts go through runSort. Each listing or sort takes the next _loadGeneration,
 * and after a wait its result is applied only if that number is still the latest and the object
 * still exists. The views learn of new state through changed.
 */
#include "explorer/explorer_list_view_state.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "rc/sign_in_gate.h"
#include "explorer/sign_in_failure.h"
#include "explorer/local_disk_roots.h"
#include "rc/api_job_options.h"
#include "rc/api_listings.h"
#include "rc/listing_status.h"
#include "rc/rc_error_text.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace cirrodesk {

// Starts no listing. _isLoading begins as true and setInputs returns early for the remote and
// folder given here, so the owner has to start the first listing, for example with
// loadListChildren.
ExplorerListViewState::ExplorerListViewState(std::optional<RemoteItem> remoteItem, FileItem folder, QObject* parent)
    : QObject(parent)
    , _currentRemoteItem(std::move(remoteItem))
    , _currentFolder(std::move(folder))
{
    hideSystemFiles = [] { return API::JobOptionHooks::hideSystemFiles(nullptr); };
    addLocalCloudFolders = [](ListingRows& listing, const FileItem& folder) {
        injectLocalCloudFolders(listing, folder);
    };
    connect(&_model, &FolderListModel::sortRequested, this, [this](const QList<SortColumn>& columns) {
        runDetached(sortRows(columns), QStringLiteral("Sorting a folder"));
    });
}

void ExplorerListViewState::setInputs(std::optional<RemoteItem> remoteItem, FileItem folder)
{
    // Compared before the move below, which gives up the argument. With an equal remote and an
    // unchanged folder, the rows and the folder item already held are kept, even if other fields
    // of the new item differ.
    const bool sameRemote = _currentRemoteItem == remoteItem;
    _currentRemoteItem = std::move(remoteItem);
    if (sameRemote && _currentFolder.path == folder.path && _currentFolder.remote == folder.remote)
        return;
    _currentFolder = std::move(folder);
    emit reloadTriggered();
    runDetached(loadListChildren(_sortedColumns), QStringLiteral("Listing a folder"));
}

void ExplorerListViewState::reloadRequired(const QString& path)
{
    if (path != _currentFolder.path)
        return;
    emit reloadTriggered();
    runDetached(loadListChildren(_sortedColumns), QStringLiteral("Listing a folder"));
}

// Not a coroutine itself: the reset is done during the call, and the inputs are copied into
// runListing, so later changes to the members do not reach a listing under way. The order given
// serves this listing alone; sortRows is what stores _sortedColumns.
QCoro::Task<void> ExplorerListViewState::loadListChildren(QList<SortColumn> sortedColumns)
{
    const int generation = ++_loadGeneration;
    _isLoading = true;
    _model.setSortingEnabled(false);
    _model.setRows({});
    emit changed();
    return runListing(QPointer<ExplorerListViewState>(this), generation, _currentFolder,
                      _currentRemoteItem ? _currentRemoteItem->path : QString(), hideSystemFiles ? hideSystemFiles() : false,
                      std::move(sortedColumns));
}

QCoro::Task<void> ExplorerListViewState::sortRows(QList<SortColumn> sortedColumns)
{
    // Stored before the branch, so later reloads, which pass _sortedColumns, keep this order
    // whichever way the sort is done.
    _sortedColumns = sortedColumns;
    // A running listing has emptied the model, so there is nothing to sort yet. setLoading(true)
    // sets the same flag and leads here as well.
    if (_isLoading || _loadFailed)
        return loadListChildren(std::move(sortedColumns));
    const int generation = ++_loadGeneration;
    return runSort(QPointer<ExplorerListViewState>(this), generation, _model.rows(), std::move(sortedColumns));
}

QCoro::Task<void> ExplorerListViewState::runSort(QPointer<ExplorerListViewState> self, int generation, ListingRows rows,
                                             QList<SortColumn> sortedColumns)
{
    // The worker shares the store with the model; the sorted rows are a new
    // order of it, so sorting copies no text.
    ListingRows sorted = co_await QtConcurrent::run(
        [](const ListingRows& held, const QList<SortColumn>& order) { return resortListingRows(held, order); },
        std::move(rows), std::move(sortedColumns));
    // With two quick sorts numbered 4 and 5, the first one finds 5 here and drops its rows.
    if (!self || self->_loadGeneration != generation)
        co_return;
    self->_model.setRows(std::move(sorted));
    emit self->changed();
}

// Replaces the failure fields except _loadThrew, which runListing sets itself. _currentFolder is
// still the folder that was listed, because setInputs takes a new generation whenever it replaces
// it.
void ExplorerListViewState::applyStatus(const ListingStatus& status)
{
    _loadFailed = status.failed;
    _folderNotFound = status.notFound;
    _loadErrorText = status.errorText;
    const QString remote = _currentFolder.remote;
    _signInFailedRemote = signInFailedRemoteOf(status, remote);
    _maybeIpBlocked = maybeIpBlockedOf(status, remote);
}

QCoro::Task<void> ExplorerListViewState::runListing(QPointer<ExplorerListViewState> self, int generation, FileItem folder,
                                                QString remoteBasePath, bool hideSystem,
                                                QList<SortColumn> sortedColumns)
{
    // Has to be asked again after each wait, since the object may be destroyed or a newer listing
    // or sort may start in the meantime.
    const auto current = [&self, generation] { return self && self->_loadGeneration == generation; };
    try {
        auto status = std::make_shared<ListingStatus>();
        ListingOptions options;
        options.status = status;
        ListingRows items
            = co_await API::fetchChildRows(std::make_shared<const FileItem>(folder), false, std::move(options));
        if (!current())
            co_return;
        // Added before prepareListing, so these folders are filtered, counted and sorted with the
        // rest.
        if (!status->failed && self->addLocalCloudFolders)
            self->addLocalCloudFolders(items, folder);
        // Filtering, counting and sorting a large folder takes a while: a
        // worker does it, the interface only swaps the rows in.
        PreparedListing prepared = co_await QtConcurrent::run(
            [](const ListingRows& list, const FileItem& dir, const QString& base, bool hide,
               const QList<SortColumn>& order) { return prepareListing(list, dir, base, hide, order); },
            std::move(items), folder, remoteBasePath, hideSystem, sortedColumns);
        if (!current())
            co_return;
        // A listing that reports failure without throwing comes this way too: _loadFailed is then
        // true, _loadThrew is false, and whatever rows came back go to the model.
        self->applyStatus(*status);
        self->_loadThrew = false;
        self->_duplicateNames = std::move(prepared.duplicateNames);
        self->_numFiles = prepared.numFiles;
        self->_numFolders = prepared.numFolders;
        self->_totalSize = prepared.totalSize;
        self->_model.setRows(std::move(prepared.rows));
    } catch (const std::exception& error) {
        if (!current())
            co_return;
        const QString text = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("loadListChildren: ") + text);
        // No status describes a thrown error, so the fields of applyStatus are set by hand here,
        // and the counts are cleared so that none from the previous folder remain.
        self->_loadFailed = true;
        self->_loadThrew = true;
        self->_folderNotFound = false;
        self->_loadErrorText = listingErrorText(text);
        self->_signInFailedRemote.reset();
        self->_maybeIpBlocked = false;
        self->_duplicateNames.clear();
        self->_numFiles = self->_numFolders = 0;
        self->_totalSize = 0;
        self->_model.setRows({});
        emit self->loadDataFailed(QStringLiteral("Failed to load data: ") + text);
    }
    // Handlers of loadDataFailed may run at once and start another listing or destroy the object.
    // A stale listing leaves _isLoading alone, because the newest one clears it.
    if (!current())
        co_return;
    self->_isLoading = false;
    self->_model.setSortingEnabled(true);
    emit self->changed();
}

void ExplorerListViewState::onSignInRetried(const SignInGate& gate)
{
    if (gate.isAllowed()) {
        runDetached(loadListChildren(_sortedColumns), QStringLiteral("Listing a folder"));
        return;
    }
    // A refusal is shown through the same fields as a failed listing. It takes no generation, so a
    // listing under way can still replace this outcome.
    ListingStatus status;
    status.heldBackBy(gate);
    applyStatus(status);
    emit changed();
}

void ExplorerListViewState::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    emit changed();
}

} // namespace cirrodesk
