#pragma once

#include "remotes/remote_item.h"
#include "rc/file_item.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLineEdit;
class QSplitter;

namespace cirrodesk {

class CryptBanner;
class ExplorerFileActions;
class ExplorerListView;
class ExplorerPreviewView;
class ExplorerThumbnailView;
class ExplorerTreeView;
class GooglePhotosScopeBanner;
class PathBar;

// The browser inside one explorer tab: the path bar above the listing of the
// current folder. It owns the tab's current folder and reloads the listing
// when a finished job changed it.
class ExplorerView : public QWidget {
    Q_OBJECT
public:
    ExplorerView(QList<RemoteItem> rootItems, RemoteItem remoteItem, int panelIndex, int tabIndex,
                 QWidget* parent = nullptr);

    const FileItem& selectedFolder() const { return _selectedFolder; }
    ExplorerListView* listView() const { return _list; }
    ExplorerTreeView* treeView() const { return _tree; }
    // The photo grid shown in place of the table listing, else null.
    ExplorerThumbnailView* thumbnailView() const { return _grid; }
    // The tab shows the photo library (its first root is the photo remote).
    bool isPhotoTab() const;
    QSplitter* splitter() const { return _splitter; }
    const QList<FileItem>& rootFolders() const { return _rootFolders; }
    int rootVersion() const { return _rootVersion; }
    QLineEdit* pathEdit() const;
    PathBar* pathBar() const { return _pathBar; }
    CryptBanner* cryptBanner() const { return _cryptBanner; }
    QWidget* googlePhotosBanner() const;
    ExplorerFileActions* fileActions() const { return _actions; }
    int panelIndex() const { return _panelIndex; }
    const QList<RemoteItem>& rootItems() const { return _rootItems; }

    // Makes a folder current (from the listing, a typed path or another
    // screen) and shows it.
    void onFolderSelectedByListView(const FileItem& folder);
    // The same from the folder tree, which needs no telling.
    void onFolderSelectedByTreeView(const FileItem& folder);
    // A volume was mounted: its root is added unless the tab has it.
    void addLocalVolume(const RemoteItem& item);
    // A volume went away: its root goes, and a tab inside it moves to the
    // first root.
    void removeLocalVolume(const RemoteItem& item);
    // The tab was selected again.
    void onTabActivated();
    // Reloads the listing and forgets the changed paths that concern this tab.
    void handleChangedPaths();
    // The preview beside the listing, while one previewable file is selected
    // and previews on selection are on; null otherwise.
    ExplorerPreviewView* preview() const { return _preview; }

    // Tells the tab the current folder.
    std::function<void(const FileItem& folder)> onSelectedItemChanged;

    // The folder entry of a root item.
    static FileItem rootFolderOf(const RemoteItem& item);
    // The folder entry of a remote record: its path's last segment as name.
    static FileItem selectedFolderOf(const RemoteItem& item);

private:
    void showFolder();
    // Follows the explorer layout setting: tree beside or above the listing.
    void applyLayout();
    void selectFolder(const FileItem& folder);
    void rootsChanged();
    void openCryptCounterpartOfFolder();
    void updatePreview();
    void closePreview();
    // Shows the photo grid or the table listing, as the panel's photo view
    // mode asks.
    void updateListingKind();
    // The photo library: reloads the folder shown (tree node and listing),
    // and brings the library up to date, then reloads.
    void reloadPhotoFolder();
    void rebuildAfterRemoteEdit();
    static QCoro::Task<void> editRemote(QPointer<ExplorerView> view, QString remoteName);
    void startPhotoSync();

    QList<RemoteItem> _rootItems;
    QList<FileItem> _rootFolders;
    FileItem _selectedFolder;
    int _panelIndex = 0;
    int _tabIndex = 0;
    PathBar* _pathBar = nullptr;
    CryptBanner* _cryptBanner = nullptr;
    ExplorerFileActions* _actions = nullptr;
    ExplorerListView* _list = nullptr;
    ExplorerThumbnailView* _grid = nullptr;
    ExplorerTreeView* _tree = nullptr;
    QSplitter* _splitter = nullptr;
    int _rootVersion = 0;
    GooglePhotosScopeBanner* _googlePhotosBanner = nullptr;
    ExplorerPreviewView* _preview = nullptr;
};

} // namespace cirrodesk
