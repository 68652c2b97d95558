#pragma once

// The state of one explorer tab's folder tree: the tab's root folders and,
// below them, sub-folders only, listed lazily through rclone and cached by
// remote and path, so expansion and the cache survive new roots and
// re-listings. Rows never wait for rclone: the children come from the
// cache, and a node is listed when the user opens or taps it, when the tab
// reveals a folder, or when a reload marks it.

#include "explorer/kx_tree_controller.h"
#include "rc/file_item.h"
#include "rc/listing_status.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

using ExplorerTreeController = KxTreeController<FileItem, QString>;

struct ExplorerTreeLoad {
    bool expand = true;      // expand the node after listing it
    bool force = false;      // list it although it is cached
    bool updateState = true; // show the spinner while it lists
};

class ExplorerTreeViewState : public QObject {
    Q_OBJECT
public:
    explicit ExplorerTreeViewState(QList<FileItem> roots, QObject* parent = nullptr);
    ~ExplorerTreeViewState() override;

    // The node key: remote name followed by path, no separator.
    static QString keyOf(const FileItem& node);

    ExplorerTreeController& controller() { return *_controller; }
    const ExplorerTreeController& controller() const { return *_controller; }
    const QList<FileItem>& roots() const { return _controller->roots(); }
    // New roots (the tab rebuilt them); expansion and cache stay.
    void setRoots(QList<FileItem> roots);

    // The node's sub-folders as last listed (before the system-file filter);
    // none when it was never listed or its listing was forgotten.
    std::optional<QList<FileItem>> cachedChildren(const FileItem& node) const;
    // The sub-folders shown: the cache through the system-file filter.
    QList<FileItem> childrenOf(const FileItem& node) const;
    bool isLoading(const FileItem& node) const { return _loadingPaths.contains(node.path); }
    bool isExpanded(const FileItem& node) const { return _controller->getExpansionState(node); }

    // Lists the node's sub-folders; see ExplorerTreeLoad. A cached node is
    // left alone unless forced. A failed listing keeps cache and expansion.
    QCoro::Task<void> loadTreeChildren(FileItem node, ExplorerTreeLoad load = {});
    // The tab reloaded a folder: its node re-lists when its row is next
    // built if it is shown, else it is forgotten and collapsed.
    void reloadRequired(const QString& path);
    // Called for each row as it is built: true once for a node marked for
    // reload or marked dirty; the caller then re-lists it.
    bool takeReloadMark(const FileItem& node);
    // Rows of a node and its shown descendants (1 for a collapsed node).
    int numberOfExpandedNodes(const FileItem& node) const;
    // The row of target among the rows below parent (0: parent's first
    // sub-folder), listing and opening the folders on the way; none when a
    // listing on the way failed.
    QCoro::Task<std::optional<int>> indexOf(FileItem parent, FileItem target);
    // The row of folder in the whole tree (0: the first root), revealing it;
    // none when it cannot be reached.
    QCoro::Task<std::optional<int>> revealRow(FileItem folder);

    // Lists a folder's sub-folders (the daemon's listing by default).
    std::function<QCoro::Task<QList<FileItem>>(FileItem folder, std::shared_ptr<ListingStatus> status)> lister;
    // Whether system files are hidden (the setting by default).
    std::function<bool()> hideSystemFiles;
    // Whether a failed listing is a rejected sign-in, shown elsewhere.
    std::function<std::optional<QString>(const ListingStatus& status, const QString& remote)> signInFailedRemote;

signals:
    // The spinners changed.
    void loadingChanged();
    // A listing failed in a way the user is told of (not a sign-in).
    void loadFailed(QString message);

private:
    void setLoading(const QString& path, bool loading);
    void forgetBelow(const QString& key);

    std::unique_ptr<ExplorerTreeController> _controller;
    QHash<QString, QList<FileItem>> _cache;
    QHash<QString, int> _loadingPaths;
    QSet<QString> _reloadKeys;
};

} // namespace cirrodesk
