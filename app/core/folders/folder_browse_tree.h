#pragma once

// The folder tree of the folder pickers: the folders of one fs (a remote, or
// a local root such as "/"), listed lazily one level at a time through the
// remote-control client. A folder is not listed (no cache entry), listing,
// listed with sub-folders or listed empty; a failed listing leaves it not
// listed. Switching to another fs starts a new generation: listings of the
// old one end without a trace.
//
// Nodes are compared by identity, so the expansion state belongs to the node
// object itself and a folder that is listed again comes back collapsed.

#include "explorer/kx_tree_controller.h"
#include "rc/file_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace cirrodesk {

using FolderNode = std::shared_ptr<const FileItem>;

// Identity hash of a node (the tree keys expansion by node).
size_t qHash(const FolderNode& node, size_t seed) noexcept;

// Makes the folder name inside remote:path through rclone (a failure is
// reported by the remote-control client in context); true when it was made.
QCoro::Task<bool> createBrowsedFolder(QPointer<QObject> context, QString remote, QString path, QString name);

class FolderBrowseTree : public QObject {
    Q_OBJECT
public:
    using Controller = KxTreeController<FolderNode>;

    // remote: the fs whose folders are shown; none shows nothing.
    explicit FolderBrowseTree(std::optional<QString> remote, QObject* parent = nullptr);
    ~FolderBrowseTree() override;

    // Another fs: a new root, every listing, expansion and failure
    // forgotten, and a new generation.
    void reset(std::optional<QString> remote);

    const FolderNode& root() const { return _root; }
    Controller* controller() const { return _controller; }
    int generation() const { return _generation; }
    bool hasRemote() const { return !_root->remote.isEmpty(); }

    // The listed sub-folders of a folder path; none while it is not listed.
    std::optional<QList<FolderNode>> cachedChildren(const QString& path) const;
    bool isListing(const QString& path) const { return _listing.contains(path); }
    // Drops a folder's listing so that the next loadChildren lists it again.
    void forgetChildren(const QString& path) { _children.remove(path); }

    bool rootLoadFailed() const { return _rootLoadFailed; }
    QString rootLoadError() const { return _rootLoadError; }

    // Lists the sub-folders of a folder that is not listed yet and expands
    // it. A failure of the root is kept (rootLoadFailed); a failure of any
    // other folder is announced by subFolderListingFailed. Both are logged.
    static QCoro::Task<void> loadChildren(QPointer<FolderBrowseTree> tree, FolderNode folder);

    // Walks from the root through the sub-folders named by segments (exact,
    // case-sensitive names), listing each folder before its sub-folder is
    // looked up; with listLast the folder reached is listed too. Answers the
    // folder reached, or none when a segment matches no listed sub-folder,
    // the tree is gone or its generation passed.
    static QCoro::Task<std::optional<FolderNode>> walk(QPointer<FolderBrowseTree> tree, QStringList segments,
                                                       bool listLast);

    // The row of target among the rows shown below the root (the root's own
    // row not counted), -1 when it is not shown.
    int visibleIndexOf(const FolderNode& target) const { return visibleIndexBelow(_root, target); }
    int visibleIndexBelow(const FolderNode& parent, const FolderNode& target) const;
    // How many rows are shown below an expanded folder.
    int countVisibleDescendants(const FolderNode& folder) const;

    // The listed sub-folder of parent with that name, none when there is none.
    FolderNode childNamed(const FolderNode& parent, const QString& name) const;

signals:
    // The listings, the listing marks or the failure changed.
    void changed();
    void subFolderListingFailed(const QString& error);

private:
    static FolderNode makeRoot(const std::optional<QString>& remote);
    void notify();

    FolderNode _root;
    Controller* _controller = nullptr;
    QHash<QString, QList<FolderNode>> _children;
    QSet<QString> _listing;
    bool _rootLoadFailed = false;
    QString _rootLoadError;
    int _generation = 0;
};

} // namespace cirrodesk
