#pragma once

// The state of the table listing of one explorer tab: the folder it shows,
// its rows (as a table model), the counts of the summary, and the outcome of
// the last listing that was not stale. Listings may overlap; only the newest
// one applies its result.

#include "explorer/folder_list_model.h"
#include "explorer/folder_listing.h"
#include "remotes/remote_item.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

struct SignInGate;
struct ListingStatus;

class ExplorerListViewState : public QObject {
    Q_OBJECT
public:
    ExplorerListViewState(std::optional<RemoteItem> remoteItem, FileItem folder, QObject* parent = nullptr);

    // New inputs from the explorer view: lists again when the remote record
    // or the folder path changed.
    void setInputs(std::optional<RemoteItem> remoteItem, FileItem folder);

    const FileItem& currentFolder() const { return _currentFolder; }
    const std::optional<RemoteItem>& currentRemoteItem() const { return _currentRemoteItem; }
    FolderListModel* model() { return &_model; }
    const ListingRows& children() const { return _model.rows(); }
    const QList<FileItem>& duplicateNames() const { return _duplicateNames; }
    int numFiles() const { return _numFiles; }
    int numFolders() const { return _numFolders; }
    qint64 totalSize() const { return _totalSize; }
    bool isLoading() const { return _isLoading; }
    bool loadFailed() const { return _loadFailed; }
    bool folderNotFound() const { return _folderNotFound; }
    // The listing threw instead of reporting through its status.
    bool loadThrew() const { return _loadThrew; }
    const std::optional<QString>& loadErrorText() const { return _loadErrorText; }
    const std::optional<QString>& signInFailedRemote() const { return _signInFailedRemote; }
    bool maybeIpBlocked() const { return _maybeIpBlocked; }
    const QList<SortColumn>& sortedColumns() const { return _sortedColumns; }
    int loadGeneration() const { return _loadGeneration; }

    // Lists the folder again in the given order (empty: folders first, by
    // name) and replaces the rows. Completes when this listing ended.
    QCoro::Task<void> loadListChildren(QList<SortColumn> sortedColumns = {});
    // Puts the rows held in the given order on a worker, without listing
    // again; the rows shown stay until the sorted ones replace them. While a
    // listing runs, or when the last one failed, lists again in that order
    // instead. A listing or sort started later wins.
    QCoro::Task<void> sortRows(QList<SortColumn> sortedColumns);
    // Lists again, in the current order, when path is the folder shown.
    void reloadRequired(const QString& path);
    // Shows the spinner in place of the rows (a rename under way) or the
    // rows again; the next listing ends it as well.
    void setLoading(bool loading);
    // The outcome of a sign-in retry: lists again when allowed, else shows
    // why not.
    void onSignInRetried(const SignInGate& gate);

    // Whether system files are hidden; the setting by default.
    std::function<bool()> hideSystemFiles;
    // Adds the local cloud sync folders to a listing of the home folder
    // (injectLocalCloudFolders by default); run on every listing that did
    // not fail.
    std::function<void(ListingRows& listing, const FileItem& folder)> addLocalCloudFolders;

signals:
    void changed();
    // New inputs or a changed folder list the folder again (not a header
    // sort or a retry).
    void reloadTriggered();
    // The listing threw: "Failed to load data: " and the error.
    void loadDataFailed(const QString& message);

private:
    static QCoro::Task<void> runListing(QPointer<ExplorerListViewState> self, int generation, FileItem folder,
                                        QString remoteBasePath, bool hideSystem, QList<SortColumn> sortedColumns);
    static QCoro::Task<void> runSort(QPointer<ExplorerListViewState> self, int generation, ListingRows rows,
                                     QList<SortColumn> sortedColumns);
    void applyStatus(const ListingStatus& status);

    std::optional<RemoteItem> _currentRemoteItem;
    FileItem _currentFolder;
    FolderListModel _model;
    QList<FileItem> _duplicateNames;
    int _numFiles = 0;
    int _numFolders = 0;
    qint64 _totalSize = 0;
    bool _isLoading = true;
    bool _loadFailed = false;
    bool _folderNotFound = false;
    bool _loadThrew = false;
    std::optional<QString> _loadErrorText;
    std::optional<QString> _signInFailedRemote;
    bool _maybeIpBlocked = false;
    int _loadGeneration = 0;
    QList<SortColumn> _sortedColumns;
};

} // namespace cirrodesk
