#pragma once

// The dialog that picks a folder of one fs (a remote, or a local root such as
// "/" on the machine that runs rclone) in a lazily listed folder tree, with
// New Folder below the selected one. Answers the folder's path below the fs
// root without a leading "/" ("" for the root).

#include "folders/folder_browse_tree.h"
#include "ui/components/custom_dialog.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QPushButton;
class QStackedWidget;

namespace cirrodesk {

class FolderTreeView;

class BrowseFolderSelectDialog : public CustomDialog {
    Q_OBJECT
public:
    static constexpr int kTreeIndentation = 25;

    // initialPath: the folder opened at start ("a/b"; one leading "/" is
    // allowed). The chosen path, or none when closed without OK.
    static QCoro::Task<std::optional<QString>> choose(QPointer<QWidget> context, QString remoteName,
                                                      QString initialPath);

    BrowseFolderSelectDialog(QString remoteName, QString initialPath, QWidget* parent = nullptr);

    FolderBrowseTree* tree() const { return _tree; }
    FolderTreeView* folderView() const { return _folderView; }
    const FolderNode& selectedFolder() const { return _selectedFolder; }
    bool isOpeningPath() const { return _pathWalks > 0; }
    QString currentResult() const { return _selectedFolder->path; }
    QPushButton* newFolderButton() const { return _newFolder; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* okButton() const { return _ok; }

    void onFolderSelected(FolderNode folder);
    void createNewFolder();
    void retryRootListing();

signals:
    void picked(const QString& path);

private:
    void refresh();
    static QCoro::Task<void> loadPath(QPointer<BrowseFolderSelectDialog> self, QString path);
    static QCoro::Task<void> retryFlow(QPointer<BrowseFolderSelectDialog> self);
    static QCoro::Task<void> newFolderFlow(QPointer<BrowseFolderSelectDialog> self);

    QString _remoteName;
    QString _initialPath;
    FolderBrowseTree* _tree = nullptr;
    FolderNode _selectedFolder;
    int _pathWalks = 0;
    QStackedWidget* _stack = nullptr;
    QWidget* _failure = nullptr;
    FolderTreeView* _folderView = nullptr;
    QPushButton* _newFolder = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _ok = nullptr;
};

} // namespace cirrodesk
