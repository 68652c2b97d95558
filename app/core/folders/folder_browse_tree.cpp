/*
 * Keeps a lazily filled cache of sub-folders by path and drives a tree controller that reads its
 * rows from that cache. loadChildren fills one level, walk chains such loads along a list of
 * names, and the row functions combine the cache with the controller's expansion state. The
 * loading coroutines hold the tree weakly and remember the generation they started in, so after
 * each suspension they can tell whether their result still belongs to the tree.
 */
#include "folders/folder_browse_tree.h"

#include "base/dprint.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/listing_status.h"
#include "rc/rclone_path.h"
#include "rc/job_group_type.h"

#include <functional>

namespace cirrodesk {

// Hashes the pointer, not the contents, to agree with shared_ptr equality: two nodes for the same
// path are different keys.
size_t qHash(const FolderNode& node, size_t seed) noexcept
{
    return std::hash<const FileItem*>()(node.get()) ^ seed;
}

QCoro::Task<bool> createBrowsedFolder(QPointer<QObject> context, QString remote, QString path, QString name)
{
    const auto [fs, inner] = getFsPath(remote, path);
    // At the top of the fs the name stands alone, without a leading slash; inside "a/b" a new "c"
    // becomes "a/b/c".
    const QString target = inner.isEmpty() ? name : inner + QLatin1Char('/') + name;
    const qint64 result = co_await API::createDirectoryJob(fs, target, JobGroupType::newFolder, context, false);
    co_return result >= 0;
}

FolderBrowseTree::FolderBrowseTree(std::optional<QString> remote, QObject* parent)
    : QObject(parent)
    , _root(makeRoot(remote))
{
    _controller = new Controller(
        [this](const FolderNode& node) {
            return node ? _children.value(node->path) : QList<FolderNode>();
        },
        { _root }, {}, this);
}

FolderBrowseTree::~FolderBrowseTree()
{
    // Disposed here, while _children still exists: the controller's child lookup reads that member
    // through the captured this.
    _controller->dispose();
}

FolderNode FolderBrowseTree::makeRoot(const std::optional<QString>& remote)
{
    auto root = std::make_shared<FileItem>();
    root->isDir = true;
    root->name = QStringLiteral("/");
    root->size = -1;
    root->remote = remote.value_or(QString());
    return root;
}

void FolderBrowseTree::reset(std::optional<QString> remote)
{
    // Loads still suspended compare this number when they resume, and leave without touching the
    // new state.
    ++_generation;
    _root = makeRoot(remote);
    _children.clear();
    // An outdated load returns before removing its own mark, so the marks have to be cleared here.
    _listing.clear();
    _rootLoadFailed = false;
    _rootLoadError.clear();
    // The old nodes' expansion goes with them: a node is its own key.
    for (const FolderNode& node : _controller->roots())
        _controller->setExpansionState(node, false);
    _controller->setRoots({ _root });
    notify();
}

std::optional<QList<FolderNode>> FolderBrowseTree::cachedChildren(const QString& path) const
{
    const auto it = _children.constFind(path);
    if (it == _children.cend())
        return std::nullopt;
    return *it;
}

void FolderBrowseTree::notify()
{
    _controller->notifyListeners();
    emit changed();
}

QCoro::Task<void> FolderBrowseTree::loadChildren(QPointer<FolderBrowseTree> tree, FolderNode folder)
{
    if (!tree || !folder || tree->_children.contains(folder->path))
        co_return;
    // No fs, or the local working folder rclone would list for an empty one.
    if (folder->remote.isEmpty())
        co_return;
    const QString path = folder->path;
    // Taken before the suspension, to be compared with the tree's number afterwards.
    const int generation = tree->_generation;
    const bool isRoot = folder == tree->_root;
    tree->_listing.insert(path);
    if (isRoot) {
        tree->_rootLoadFailed = false;
        tree->_rootLoadError.clear();
    }
    tree->notify();

    auto status = std::make_shared<ListingStatus>();
    ListingOptions options;
    options.status = status;
    const QList<FileItem> items = co_await API::fetchChildFileItems(folder, true, options);
    // The tree pointer is tested first because the tree may have been destroyed during the wait.
    if (!tree || tree->_generation != generation)
        co_return;

    // No cache entry is written on failure, so a later call for the same folder lists it again.
    if (status->failed || status->cancelled) {
        const QString error = status->errorText.value_or(QString());
        appLogWarning(QStringLiteral("browse: listing ") + folder->remote + QLatin1Char(':') + path
                      + QStringLiteral(" failed: ") + (error.isEmpty() ? QStringLiteral("no reason") : error));
        tree->_listing.remove(path);
        if (isRoot) {
            tree->_rootLoadFailed = true;
            tree->_rootLoadError = error;
        }
        tree->notify();
        if (!isRoot)
            emit tree->subFolderListingFailed(error);
        co_return;
    }

    QList<FolderNode> children;
    children.reserve(items.size());
    // Files are dropped. A folder holding only files gets an empty list, which still counts as
    // listed, unlike a missing entry.
    for (const FileItem& item : items) {
        if (item.isDir)
            children.append(std::make_shared<const FileItem>(item));
    }
    // The cache is filled before the folder is expanded, since the controller finds the children
    // to show through it.
    tree->_children.insert(path, children);
    tree->_listing.remove(path);
    tree->_controller->setExpansionState(folder, true);
    tree->notify();
}

// For the segments a, b it lists the root, finds a, lists a and finds b; b itself is listed only
// with listLast. A failed listing on the way leaves no cache entry, so the next lookup ends the
// walk with none. If only the last listing fails, the folder reached is still returned.
QCoro::Task<std::optional<FolderNode>> FolderBrowseTree::walk(QPointer<FolderBrowseTree> tree, QStringList segments,
                                                              bool listLast)
{
    if (!tree)
        co_return std::nullopt;
    const int generation = tree->_generation;
    FolderNode current = tree->_root;
    for (const QString& segment : std::as_const(segments)) {
        co_await loadChildren(tree, current);
        if (!tree || tree->_generation != generation)
            co_return std::nullopt;
        FolderNode next = tree->childNamed(current, segment);
        if (!next)
            co_return std::nullopt;
        current = std::move(next);
    }
    if (listLast) {
        co_await loadChildren(tree, current);
        if (!tree || tree->_generation != generation)
            co_return std::nullopt;
    }
    co_return current;
}

FolderNode FolderBrowseTree::childNamed(const FolderNode& parent, const QString& name) const
{
    if (!parent)
        return nullptr;
    const auto it = _children.constFind(parent->path);
    if (it == _children.cend())
        return nullptr;
    for (const FolderNode& child : *it) {
        if (child->name == name)
            return child;
    }
    return nullptr;
}

// Counts rows depth first. With A (expanded, holding A1 and A2) followed by B, A is 0, A1 is 1, A2
// is 2 and B is 3. A collapsed parent gives -1 even when the target is cached below it.
int FolderBrowseTree::visibleIndexBelow(const FolderNode& parent, const FolderNode& target) const
{
    if (!parent || !target)
        return -1;
    const auto it = _children.constFind(parent->path);
    if (it == _children.cend() || !_controller->getExpansionState(parent))
        return -1;
    int count = 0;
    for (const FolderNode& child : *it) {
        if (child->path == target->path)
            return count;
        ++count;
        if (!_controller->getExpansionState(child))
            continue;
        // A sibling whose path is only a prefix of the target's (photo and
        // photos/2024) holds no target: its shown rows are counted instead.
        if (target->path.startsWith(child->path)) {
            const int below = visibleIndexBelow(child, target);
            if (below != -1)
                return count + below;
        }
        count += countVisibleDescendants(child);
    }
    return -1;
}

// A collapsed folder contributes 0 whatever is expanded inside it, because the recursion stops
// there.
int FolderBrowseTree::countVisibleDescendants(const FolderNode& folder) const
{
    if (!folder || !_controller->getExpansionState(folder))
        return 0;
    const QList<FolderNode> children = _children.value(folder->path);
    int count = int(children.size());
    for (const FolderNode& child : children)
        count += countVisibleDescendants(child);
    return count;
}

} // namespace cirrodesk
