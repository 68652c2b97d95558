/*
 * Feeds the folder tree from a cache of listed sub-folders, fills that cache on request and works
 * out the row at which a folder appears. The controller asks childrenOf, which reads the cache and
 * starts no listing; loadTreeChildren lists, stores the result and notifies the controller.
 * reloadRequired marks a shown node, and takeReloadMark hands that mark to whoever builds the row.
 * revealRow picks a root and adds the rows above it to the result of indexOf, which lists and
 * expands its way down.
 */
#include "explorer/explorer_tree_view_state.h"

#include "base/dprint.h"
#include "explorer/local_disk_roots.h"
#include "explorer/sign_in_failure.h"
#include "rc/job_filter_rules.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_job_options.h"
#include "rc/api_listings.h"

#include <QPointer>

namespace cirrodesk {

ExplorerTreeViewState::ExplorerTreeViewState(QList<FileItem> roots, QObject* parent)
    : QObject(parent)
{
    // The callback captures this and reads the cache when asked, so a change to the cache has to
    // be followed by notifyListeners for the rows to follow.
    _controller = std::make_unique<ExplorerTreeController>(
        [this](const FileItem& node) { return childrenOf(node); }, std::move(roots),
        [](const FileItem& node) -> std::optional<QString> { return keyOf(node); });
    lister = [](FileItem folder, std::shared_ptr<ListingStatus> status) -> QCoro::Task<QList<FileItem>> {
        ListingOptions options;
        options.status = std::move(status);
        return API::fetchChildFileItems(std::make_shared<const FileItem>(std::move(folder)), true, std::move(options));
    };
    hideSystemFiles = [] { return API::JobOptionHooks::hideSystemFiles(nullptr); };
    signInFailedRemote = [](const ListingStatus& status, const QString& remote) {
        return signInFailedRemoteOf(status, remote);
    };
}

ExplorerTreeViewState::~ExplorerTreeViewState()
{
    // Members are destroyed in reverse order, _cache before _controller, so the controller is
    // disposed of here while its child callback still has a cache to read.
    _controller->dispose();
}

QString ExplorerTreeViewState::keyOf(const FileItem& node)
{
    return node.remote + node.path;
}

void ExplorerTreeViewState::setRoots(QList<FileItem> roots)
{
    _controller->setRoots(std::move(roots));
}

std::optional<QList<FileItem>> ExplorerTreeViewState::cachedChildren(const FileItem& node) const
{
    const auto it = _cache.constFind(keyOf(node));
    if (it == _cache.cend())
        return std::nullopt;
    return *it;
}

// The filter is applied at each read and the cache stays unfiltered, so a change of the setting
// needs no new listing. A node never listed and one without sub-folders both give an empty list;
// cachedChildren tells them apart.
QList<FileItem> ExplorerTreeViewState::childrenOf(const FileItem& node) const
{
    const auto it = _cache.constFind(keyOf(node));
    if (it == _cache.cend())
        return {};
    return explorerVisibleItems(*it, hideSystemFiles && hideSystemFiles());
}

void ExplorerTreeViewState::setLoading(const QString& path, bool loading)
{
    // Overlapping listings of one folder: the first to end clears the mark.
    if (loading)
        _loadingPaths[path] += 1;
    else
        _loadingPaths.remove(path);
    emit loadingChanged();
}

// Drops the listing of a folder and of those inside it. The added slash keeps siblings with a
// longer name: for the key "rdocs", "rdocs/a" goes and "rdocs2" stays.
void ExplorerTreeViewState::forgetBelow(const QString& key)
{
    const QString inside = key + QLatin1Char('/');
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (it.key() == key || it.key().startsWith(inside))
            it = _cache.erase(it);
        else
            ++it;
    }
}

QCoro::Task<void> ExplorerTreeViewState::loadTreeChildren(FileItem node, ExplorerTreeLoad load)
{
    if (_cache.contains(keyOf(node)) && !load.force)
        co_return;
    // The object may be destroyed while the listing runs, so after the wait members are reached
    // through this pointer once it has been checked.
    QPointer<ExplorerTreeViewState> self(this);
    if (load.updateState)
        setLoading(node.path, true);
    try {
        auto status = std::make_shared<ListingStatus>();
        QList<FileItem> listed = co_await lister(node, status);
        if (!self)
            co_return;
        // A failed listing is logged and leaves the old cache entry in place, a cancelled one
        // changes nothing and is not reported, and any other result is cached.
        if (status->failed) {
            const QString error = status->errorText.value_or(QString()).trimmed();
            appLogWarning(QStringLiteral("tree: listing ") + node.remote + QLatin1Char(':') + node.path
                          + QStringLiteral(" failed: ") + (error.isEmpty() ? QStringLiteral("no reason") : error));
            // A returned remote name means the failure is a rejected sign-in, so loadFailed is not
            // emitted for it.
            if (!self->signInFailedRemote || !self->signInFailedRemote(*status, node.remote)) {
                QString message = textsOf().folderLoadFailedTitle();
                if (!error.isEmpty())
                    message += QStringLiteral(": ") + error;
                emit self->loadFailed(message);
            }
        } else if (!status->cancelled) {
            injectLocalCloudFolders(listed, node);
            const QString key = keyOf(node);
            if (const auto previous = self->_cache.constFind(key); previous != self->_cache.cend()) {
                QSet<QString> now;
                for (const FileItem& child : listed)
                    now.insert(child.path);
                for (const FileItem& old : *previous) {
                    if (!now.contains(old.path))
                        self->forgetBelow(keyOf(old));
                }
            }
            self->_cache.insert(key, listed);
            // Expanded after the insert, so the controller finds the children when it asks for
            // them.
            if (load.expand)
                self->_controller->setExpansionState(node, true);
            self->_controller->notifyListeners();
        }
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        emit self->loadFailed(QStringLiteral("Failed to load data: ") + QString::fromUtf8(error.what()));
    }
    if (self)
        self->setLoading(node.path, false);
}

void ExplorerTreeViewState::reloadRequired(const QString& path)
{
    const std::optional<FileItem> node
        = _controller->breadthFirstSearch({}, [&path](const FileItem& item) { return item.path == path; });
    if (!node)
        return;
    const QString key = keyOf(*node);
    // Visible means a row exists that can pick up the mark when it is rebuilt; a node out of view
    // has none and takes the other branch.
    bool shown = false;
    for (const KxTreeEntry<FileItem>& entry : _controller->visibleEntries())
        shown = shown || keyOf(entry.node) == key;
    if (shown) {
        _reloadKeys.insert(key);
    } else {
        // Without its cache entry the node passes the check at the top of loadTreeChildren, so
        // opening it later lists it again.
        _cache.remove(key);
        _controller->setExpansionState(*node, false);
    }
    _controller->notifyListeners();
}

bool ExplorerTreeViewState::takeReloadMark(const FileItem& node)
{
    // Removed before node.dirty is looked at, so the mark is used up even when the node is dirty
    // as well.
    const bool marked = _reloadKeys.remove(keyOf(node));
    return marked || node.dirty;
}

// Counts the node itself plus, if it is expanded and cached, the rows of each child. An open node
// with three children, one of them open with two of its own, gives 1 + 1 + 1 + 3 = 6.
int ExplorerTreeViewState::numberOfExpandedNodes(const FileItem& node) const
{
    int rows = 1;
    if (isExpanded(node) && _cache.contains(keyOf(node))) {
        for (const FileItem& child : childrenOf(node))
            rows += numberOfExpandedNodes(child);
    }
    return rows;
}

// Walks down one level per call: it makes sure parent is listed and open, then goes through its
// children until one is the target or contains it.
QCoro::Task<std::optional<int>> ExplorerTreeViewState::indexOf(FileItem parent, FileItem target)
{
    QPointer<ExplorerTreeViewState> self(this);
    const ExplorerTreeLoad quiet { true, false, false };
    co_await loadTreeChildren(parent, quiet);
    // No cache entry after the load means that the listing failed, was cancelled or threw.
    if (!self || !self->_cache.contains(keyOf(parent)))
        co_return std::nullopt;
    // The reveal opens the folders on its way, so the row counted is shown.
    if (!self->isExpanded(parent)) {
        // Needed although the load asks for expansion, because loadTreeChildren returns early for
        // a cached node and leaves it collapsed.
        self->_controller->setExpansionState(parent, true);
        self->_controller->notifyListeners();
    }
    const QList<FileItem> children = self->childrenOf(parent);
    int running = 0;
    for (int i = 0; i < children.size(); ++i) {
        const FileItem& child = children.at(i);
        if (child.path == target.path)
            co_return i + running;
        // The slash keeps "docs" from claiming "docs2/a".
        if (target.path.startsWith(child.path + QLatin1Char('/'))) {
            const std::optional<int> inner = co_await self->indexOf(child, target);
            if (!inner)
                co_return std::nullopt;
            // i + running is the child's own row and inner counts from the first row below it,
            // hence the 1. If b is at row 3 and the target is its first sub-folder, the result is
            // 3 + 0 + 1 = 4.
            co_return i + *inner + running + 1;
        }
        // The child itself is already counted by i, so just the rows below it are added. An open
        // first child with two sub-folders adds 2, which puts the second child at 1 + 2 = 3.
        if (self->isExpanded(child))
            running += self->numberOfExpandedNodes(child) - 1;
    }
    // Target is not below parent: the result is the number of rows below parent, one past the last
    // of them.
    co_return int(children.size()) + running;
}

QCoro::Task<std::optional<int>> ExplorerTreeViewState::revealRow(FileItem folder)
{
    const QList<FileItem> roots = this->roots();
    if (roots.isEmpty())
        co_return std::nullopt;
    // The root that holds the folder: the deepest whose path contains it.
    int chosen = -1;
    for (int i = 0; i < roots.size(); ++i) {
        const FileItem& root = roots.at(i);
        if (root.remote != folder.remote)
            continue;
        const bool holds = root.path == folder.path || root.path.isEmpty()
            || folder.path.startsWith(root.path + QLatin1Char('/'));
        // The longer path wins: for "docs/a", the roots "" and "docs" both hold the folder and
        // "docs" is chosen.
        if (holds && (chosen < 0 || root.path.size() > roots.at(chosen).path.size()))
            chosen = i;
    }
    // When no root holds the folder, the search goes on below the first one.
    if (chosen < 0)
        chosen = 0;
    // Earlier roots count with their open descendants, which gives the row of the chosen root
    // itself.
    int row = 0;
    for (int i = 0; i < chosen; ++i)
        row += numberOfExpandedNodes(roots.at(i));
    const FileItem root = roots.at(chosen);
    if (root.path == folder.path)
        co_return row;
    QPointer<ExplorerTreeViewState> self(this);
    const std::optional<int> below = co_await indexOf(root, folder);
    if (!self || !below)
        co_return std::nullopt;
    // below is 0 for the first row under the root, so 1 is added to step past the root: with the
    // root at row 4 and below at 3, the folder is at row 8.
    co_return row + 1 + *below;
}

} // namespace cirrodesk
