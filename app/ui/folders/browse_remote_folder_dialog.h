#pragma once

// The dialog in which the user picks a folder, or in file-selection mode one
// file, on any remote or local disk: the remotes and local disks on the left,
// the folder tree of the picked one in the middle and, after a folder was
// tapped in file-selection mode, its files on the right. New folders are
// made below the selected one.

#include "base/hook.h"
#include "explorer/folder_listing.h"
#include "folders/folder_browse_tree.h"
#include "remotes/remote_item.h"
#include "ui/components/custom_dialog.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;
class QTableWidget;

namespace cirrodesk {

class CustomFilledButton;
class FolderTreeView;

struct BrowseRemoteFolderOptions {
    // The remote opened at start.
    std::optional<RemoteItem> remoteItem;
    // The folder opened at start below the remote's root ("a/b", no leading
    // "/"); "" selects the root, none selects nothing.
    std::optional<QString> initPath;
    std::optional<QString> title;
    bool isFileSelect = false;
    // In file-selection mode only files ending in it (any case) are offered.
    std::optional<QString> fileExtension;
};

// What the dialog returns: the folder or file (Remote the remote's name, "/"
// for a local disk; Path below its root without a leading "/") and the
// remote record it was picked on.
struct BrowsedEntry {
    FileItem item;
    std::optional<RemoteItem> remote;
};

class BrowseRemoteFolderDialog : public CustomDialog {
    Q_OBJECT
public:
    static constexpr int kRemoteRowHeight = 48;
    static constexpr int kTreeIndentation = 20;

    // The local disks the explorer's first panel offers (the local disk,
    // volumes, mounts, cloud folders); the dialog works on copies.
    static inline Hook<QList<RemoteItem>()> localEntries { "BrowseRemoteFolderDialog::localEntries",
                                                           [] { return QList<RemoteItem>(); } };

    // Opens the dialog (a click outside does not close it); the pick, or
    // none when it was closed without one.
    static QCoro::Task<std::optional<BrowsedEntry>> choose(QPointer<QWidget> context, BrowseRemoteFolderOptions options);

    BrowseRemoteFolderDialog(BrowseRemoteFolderOptions options, QWidget* parent = nullptr);
    ~BrowseRemoteFolderDialog() override;

    // --- state ---------------------------------------------------------------
    const QList<RemoteItem>& remoteItems() const { return _remoteItems; }
    const std::optional<RemoteItem>& selectedRemote() const { return _selectedRemote; }
    FolderBrowseTree* tree() const { return _tree; }
    const FolderNode& selectedFolder() const { return _selectedFolder; }
    bool userSelected() const { return _userSelected; }
    const std::optional<FileItem>& selectedFile() const { return _selectedFile; }
    const QList<FileItem>& fileList() const { return _fileList; }
    bool fileListLoading() const { return _fileListLoading; }
    bool fileListFailed() const { return _fileListFailed; }
    // A start or remote-pick walk to a folder runs.
    bool isOpeningPath() const { return _pathWalks > 0; }
    // What OK would return now.
    std::optional<BrowsedEntry> currentResult() const;

    // --- parts ---------------------------------------------------------------
    QListWidget* remoteList() const { return _remoteList; }
    FolderTreeView* folderView() const { return _folderView; }
    QWidget* filePane() const { return _filePane; }
    QTableWidget* fileTable() const { return _fileTable; }
    CustomFilledButton* newFolderButton() const { return _newFolder; }
    CustomFilledButton* cancelButton() const { return _cancel; }
    CustomFilledButton* okButton() const { return _ok; }

    // --- actions -------------------------------------------------------------
    void pickRemote(int index);
    void onFolderSelected(FolderNode folder, bool userSelected = false);
    void selectFileRow(int row);
    void sortFiles(SortColumn column);
    void createNewFolder();
    void retryRootListing();

signals:
    void picked();

private:
    void buildRemoteList();
    void refresh();
    void refreshFolderPane();
    void refreshFilePane();
    void fillFileTable();
    void scrollToSelectedFolder();
    void scrollRemoteListToSelection();
    void showListingFailedNotice(const QString& error);

    static QCoro::Task<void> openPath(QPointer<BrowseRemoteFolderDialog> self, std::optional<QString> path);
    static QCoro::Task<void> loadPath(QPointer<BrowseRemoteFolderDialog> self, std::optional<QString> path);
    static QCoro::Task<void> loadFileList(QPointer<BrowseRemoteFolderDialog> self, FolderNode folder,
                                          std::optional<SortColumn> sort);
    static QCoro::Task<void> newFolderFlow(QPointer<BrowseRemoteFolderDialog> self);

    BrowseRemoteFolderOptions _options;
    QList<RemoteItem> _remoteItems;
    std::optional<RemoteItem> _selectedRemote;
    FolderBrowseTree* _tree = nullptr;
    FolderNode _selectedFolder;
    bool _userSelected = false;
    std::optional<FileItem> _selectedFile;
    QList<FileItem> _fileList;
    bool _fileListLoading = false;
    bool _fileListFailed = false;
    QString _fileListError;
    std::optional<QString> _lastLoadPath;
    int _fileListGeneration = 0;
    int _pathWalks = 0;
    std::optional<SortColumn> _sort;

    QListWidget* _remoteList = nullptr;
    QStackedWidget* _folderStack = nullptr;
    QLabel* _noRemote = nullptr;
    QWidget* _folderFailure = nullptr;
    FolderTreeView* _folderView = nullptr;
    QWidget* _filePane = nullptr;
    QStackedWidget* _fileStack = nullptr;
    QWidget* _fileFailure = nullptr;
    QTableWidget* _fileTable = nullptr;
    CustomFilledButton* _newFolder = nullptr;
    CustomFilledButton* _cancel = nullptr;
    CustomFilledButton* _ok = nullptr;
};

} // namespace cirrodesk
