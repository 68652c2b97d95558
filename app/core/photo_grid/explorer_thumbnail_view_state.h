#pragma once

// The state of the photo grid of one explorer tab: the folder it shows, its
// entries as tiles, the selection, the counts of the summary, the outcome of
// the last listing that was not stale, and the thumbnails fetched for it.

#include "explorer/explorer_menu.h"
#include "photo_grid/thumbnail_grid_model.h"
#include "photo_grid/thumbnail_run.h"
#include "remotes/remote_item.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

class AppLocalizations;
class ThumbnailCacheService;
struct ListingStatus;
struct SignInGate;

// What a double click on a tile does.
enum class ThumbnailDoubleClickAction { openFolder, preview, download };

// A folder opens; a file previews when previews are on and it has a preview
// kind, else it downloads.
ThumbnailDoubleClickAction thumbnailDoubleClickAction(const FileItem& item, bool previewEnabled);

// What decides the entries of the grid's menu.
struct ThumbnailMenuInput {
    bool hasTarget = false;      // an item was right-clicked or some are selected
    int selectedCount = 0;
    bool local = false;          // the folder is on the local file system
    bool photos = false;         // the folder is in the photo library (read-only)
    int clipboardCount = 0;
};

// Download, Cut, Copy, Paste, Delete as they apply; the photo library
// offers no cut, paste or delete.
QList<ExplorerMenuEntry> thumbnailMenuEntries(const ThumbnailMenuInput& input, const AppLocalizations& texts);

class ExplorerThumbnailViewState : public QObject {
    Q_OBJECT
public:
    ExplorerThumbnailViewState(std::optional<RemoteItem> remoteItem, FileItem folder, QObject* parent = nullptr);

    // New inputs from the explorer view: lists again when the remote record
    // or the folder path changed.
    void setInputs(std::optional<RemoteItem> remoteItem, FileItem folder);
    // Lists again when path is the folder shown.
    void reloadRequired(const QString& path);
    // Lists the folder; completes when this listing ended. Starts the
    // thumbnail run of its photos without waiting for it.
    QCoro::Task<void> loadChildren();
    // The outcome of a sign-in retry: lists again when allowed, else shows
    // why not.
    void onSignInRetried(const SignInGate& gate);

    const FileItem& currentFolder() const { return _currentFolder; }
    const std::optional<RemoteItem>& currentRemoteItem() const { return _currentRemoteItem; }
    // The folder lies in the photo library.
    bool isPhotoLibrary() const;
    ThumbnailGridModel* model() { return &_model; }
    const QList<FileItem>& items() const { return _model.items(); }
    const QList<FileItem>& selection() const { return _selection; }
    const std::optional<int>& rangeAnchor() const { return _anchor; }
    bool isLoading() const { return _isLoading; }
    bool loadFailed() const { return _loadFailed; }
    const std::optional<QString>& errorText() const { return _errorText; }
    const std::optional<QString>& signInFailedRemote() const { return _signInFailedRemote; }
    bool maybeIpBlocked() const { return _maybeIpBlocked; }
    int loadGeneration() const { return _loadGeneration; }
    int numFiles() const { return _numFiles; }
    int numFolders() const { return _numFolders; }
    qint64 totalSize() const { return _totalSize; }
    const QHash<QString, QString>& thumbnails() const { return _model.thumbnailFiles(); }
    bool thumbnailsLoading() const { return _model.thumbnailsLoading(); }

    // A primary click on tile index with the keys held then.
    void tap(int index, bool controlHeld, bool shiftHeld);
    // A secondary click on a tile (none: on empty space): a tile that is not
    // selected becomes the selection.
    void secondaryTap(std::optional<int> index);
    void clearSelection();
    // What a menu acts on: the selection, else the clicked item, else nothing.
    QList<FileItem> menuTargets(const std::optional<FileItem>& item) const;
    // The menu's entries for a click on item (none: on empty space).
    QList<ExplorerMenuEntry> menuEntries(const std::optional<FileItem>& item, const AppLocalizations& texts) const;
    // A snapshot of the selection on the explorer clipboard, for copying;
    // an empty selection changes nothing.
    void copySelectedItems();

    // Whether system files are hidden; the setting by default.
    std::function<bool()> hideSystemFiles;
    // Adds the local cloud sync folders to a listing (injectLocalCloudFolders
    // by default); run on every listing that did not fail.
    std::function<void(QList<FileItem>& listing, const FileItem& folder)> addLocalCloudFolders;
    // Where thumbnails are kept and what the runs read of the photo library.
    ThumbnailCacheService* thumbnailCache = nullptr;
    PhotoThumbnailSource photoSource;
    // The record names of the tiles in view (set by the view).
    std::function<QSet<QString>()> inView;
    // Called with the record names of each address lookup.
    std::function<void(const QStringList& recordNames)> onThumbnailLookup;
    // Starts a run for the photos in view that have no picture yet, unless
    // a run is under way; the view calls it when scrolling stopped.
    void fetchMissingInView();

signals:
    void changed();
    void selectionChanged();
    // A thumbnail run ended.
    void thumbnailRunEnded();

private:
    static QCoro::Task<void> runListing(QPointer<ExplorerThumbnailViewState> self, int generation, FileItem folder,
                                        bool hideSystem);
    static QCoro::Task<void> runThumbnails(QPointer<ExplorerThumbnailViewState> self, QStringList recordNames);
    void startThumbnailRun(QStringList recordNames);
    void applyStatus(const ListingStatus& status);
    void publishSelection();
    void resetForNewFolder();

    std::optional<RemoteItem> _currentRemoteItem;
    FileItem _currentFolder;
    ThumbnailGridModel _model;
    QList<FileItem> _selection;
    std::optional<int> _anchor;
    bool _isLoading = true;
    bool _loadFailed = false;
    std::optional<QString> _errorText;
    std::optional<QString> _signInFailedRemote;
    bool _maybeIpBlocked = false;
    int _loadGeneration = 0;
    int _numFiles = 0;
    int _numFolders = 0;
    qint64 _totalSize = 0;
    int _runsUnderWay = 0;
};

} // namespace cirrodesk
