#pragma once

// The file actions of one explorer tab: drops and pastes, delete, rename, new
// folder, size, public link, reload and the alias dialog. Each asks what must
// be asked (the crypt write guard, a confirmation, a name), refuses writes
// into the read-only photo library and hands the work to the file
// operations, which run it as rclone jobs; the tab reloads when they end.

#include "rc/file_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class ExplorerView;

// Where the items of a drop come from.
enum class DropOrigin {
    drag,     // dragged inside the application
    keyPaste, // the explorer clipboard through the keyboard
    system,   // files dragged in from another application
};

class ExplorerFileActions : public QObject {
    Q_OBJECT
public:
    explicit ExplorerFileActions(ExplorerView* view);

    // A drop or a keyboard paste onto target (a folder, or a file whose
    // folder takes the items). Within one remote a drag moves and Control
    // makes it copy; between remotes the reverse. A keyboard paste moves cut
    // items and copies copied ones, and empties the clipboard once started.
    // Files from another application are always copied.
    void onDrop(QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin = DropOrigin::drag,
                bool isCut = false);
    // The paste of a context menu. Cut items are moved once: the clipboard
    // is emptied when the move starts.
    void onPaste(FileItem target, QList<FileItem> items, bool isCut);
    void onDelete(QList<FileItem> items);
    // Files the user picks, into folder, after the crypt write guard.
    void onUpload(FileItem folder);
    void onDownload(QList<FileItem> items);
    void onGetSize(FileItem item);
    void onGetPublicLink(FileItem item);
    void onReload(FileItem folder);
    void onCreateDirectory(FileItem parent);
    void onRename(FileItem item);
    void showCreateAliasDialog(QString suggestedName);

    // The folder a drop onto target lands in.
    static FileItem dropFolderOf(const FileItem& target);

private:
    static QCoro::Task<void> runDrop(QPointer<ExplorerView> view, QList<FileItem> items, FileItem folder,
                                     bool controlHeld, DropOrigin origin, bool isCut);
    static QCoro::Task<void> runPaste(QPointer<ExplorerView> view, FileItem target, QList<FileItem> items, bool isCut);
    static QCoro::Task<void> runUpload(QPointer<ExplorerView> view, FileItem folder);
    static QCoro::Task<void> runDelete(QPointer<ExplorerView> view, QList<FileItem> items);
    static QCoro::Task<void> runGetSize(QPointer<ExplorerView> view, FileItem item);
    static QCoro::Task<void> runGetPublicLink(QPointer<ExplorerView> view, FileItem item);
    static QCoro::Task<void> runCreateDirectory(QPointer<ExplorerView> view, FileItem parent);
    static QCoro::Task<void> runRename(QPointer<ExplorerView> view, FileItem item);
    static QCoro::Task<bool> runCreateAlias(QPointer<ExplorerView> view, QString name);
    // The photo library is brought up to date before the folder reloads; the
    // sync's message is shown after.
    static QCoro::Task<void> runPhotoReload(QPointer<ExplorerView> view, FileItem folder);

    QPointer<ExplorerView> _view;
};

} // namespace cirrodesk
