#pragma once

// remote_item.h holds an optional JSON value and needs the whole JSON header
// before it.
#include <nlohmann/json.hpp>

#include "remotes/remote_item.h"
#include "rc/file_item.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace cirrodesk {

class CryptBanner;
class ExplorerFileActions;
class ExplorerListView;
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
    // The tab was selected again.
    void onTabActivated();
    // Reloads the listing and forgets the changed paths that concern this tab.
    void handleChangedPaths();

    // Tells the tab the current folder.
    std::function<void(const FileItem& folder)> onSelectedItemChanged;

    // The folder entry of a root item.
    static FileItem rootFolderOf(const RemoteItem& item);
    // The folder entry of a remote record: its path's last segment as name.
    static FileItem selectedFolderOf(const RemoteItem& item);

private:
    void showFolder();
    void openCryptCounterpartOfFolder();

    QList<RemoteItem> _rootItems;
    QList<FileItem> _rootFolders;
    FileItem _selectedFolder;
    int _panelIndex = 0;
    int _tabIndex = 0;
    PathBar* _pathBar = nullptr;
    CryptBanner* _cryptBanner = nullptr;
    ExplorerFileActions* _actions = nullptr;
    ExplorerListView* _list = nullptr;
    GooglePhotosScopeBanner* _googlePhotosBanner = nullptr;
};

} // namespace cirrodesk
