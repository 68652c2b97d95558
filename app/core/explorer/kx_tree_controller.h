#pragma once

// A small generic tree model: it knows the root nodes, asks a function of
// the caller for the children of a node whenever it needs them, and keeps
// only which nodes are expanded. It loads nothing itself: the children
// function answers from memory (an empty list for a leaf or for a node whose
// children are not loaded yet), and the caller notifies after it has new
// children to show.

#include <QList>
#include <QObject>
#include <QSet>

#include <concepts>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace cirrodesk {

// The change signal of every tree controller (templates cannot declare
// signals themselves).
class KxTreeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Tells the listeners that the rows may have changed (new children, a
    // new filter of the caller's).
    void notifyListeners() { emit changed(); }
    // Ends the model: the listeners are dropped and get nothing more.
    void dispose();
    bool isDisposed() const { return _disposed; }

signals:
    void changed();

private:
    bool _disposed = false;
};

// One row the tree shows; made fresh on every query.
template <typename Node>
struct KxTreeEntry {
    Node node;
    int depth = 0; // 0 for a root
    bool isExpanded = false;
    std::shared_ptr<const KxTreeEntry> parent; // null for a root
};

// The rows as a nested structure: an expanded row carries its child rows,
// a collapsed one none.
template <typename Node>
struct KxTreeSliverNode {
    std::shared_ptr<const KxTreeEntry<Node>> entry;
    bool isExpanded = false;
    std::optional<QList<KxTreeSliverNode>> children;
};

// Key must be hashable (qHash); with the default Key the nodes themselves
// must be.
template <typename Node, typename Key = Node>
class KxTreeController : public KxTreeNotifier {
public:
    using ChildrenFunction = std::function<QList<Node>(const Node&)>;
    // A node's expansion key; none keys the node by itself.
    using ExpansionKeyFunction = std::function<std::optional<Key>(const Node&)>;

    KxTreeController(ChildrenFunction children, QList<Node> roots, ExpansionKeyFunction expansionKey = {},
                     QObject* parent = nullptr)
        : KxTreeNotifier(parent)
        , _children(std::move(children))
        , _roots(std::move(roots))
        , _expansionKey(std::move(expansionKey))
    {
    }

    const QList<Node>& roots() const { return _roots; }
    // Replaces the roots; which keys are expanded stays as it was.
    void setRoots(QList<Node> roots)
    {
        _roots = std::move(roots);
        notifyListeners();
    }

    bool getExpansionState(const Node& node) const
    {
        if (const std::optional<Key> key = keyOf(node))
            return _expandedKeys.contains(*key);
        if constexpr (std::equality_comparable<Node>)
            return _expandedNodes.contains(node);
        else
            return false;
    }
    // Does not notify: callers often change several nodes, then notify once.
    void setExpansionState(const Node& node, bool expanded)
    {
        if (const std::optional<Key> key = keyOf(node)) {
            if (expanded)
                _expandedKeys.insert(*key);
            else
                _expandedKeys.remove(*key);
            return;
        }
        if constexpr (std::equality_comparable<Node>) {
            if (expanded && !_expandedNodes.contains(node))
                _expandedNodes.append(node);
            else if (!expanded)
                _expandedNodes.removeAll(node);
        }
    }
    // Notifies only when the node was collapsed.
    void expand(const Node& node)
    {
        if (getExpansionState(node))
            return;
        setExpansionState(node, true);
        notifyListeners();
    }
    void toggleExpansion(const Node& node)
    {
        setExpansionState(node, !getExpansionState(node));
        notifyListeners();
    }

    // Visits every node the children function reaches, expanded or not,
    // level by level; returns the first node for which returnCondition holds.
    std::optional<Node> breadthFirstSearch(const std::function<void(const Node&)>& onTraverse = {},
                                           const std::function<bool(const Node&)>& returnCondition = {}) const
    {
        std::deque<Node> queue(_roots.cbegin(), _roots.cend());
        while (!queue.empty()) {
            Node node = std::move(queue.front());
            queue.pop_front();
            if (onTraverse)
                onTraverse(node);
            if (returnCondition && returnCondition(node))
                return node;
            const QList<Node> children = childrenOf(node);
            queue.insert(queue.end(), children.cbegin(), children.cend());
        }
        return std::nullopt;
    }

    // The rows shown, in display order (depth first, children of collapsed
    // nodes left out).
    QList<KxTreeEntry<Node>> visibleEntries() const
    {
        QList<KxTreeEntry<Node>> out;
        appendVisible(out, _roots, 0, nullptr);
        return out;
    }

    QList<KxTreeSliverNode<Node>> sliverNodes() const { return sliversOf(_roots, 0, nullptr); }

    QList<Node> childrenOf(const Node& node) const { return _children ? _children(node) : QList<Node>(); }

private:
    std::optional<Key> keyOf(const Node& node) const
    {
        if (_expansionKey) {
            if (std::optional<Key> key = _expansionKey(node))
                return key;
        }
        if constexpr (std::is_same_v<Key, Node>)
            return node;
        else
            return std::nullopt;
    }

    void appendVisible(QList<KxTreeEntry<Node>>& out, const QList<Node>& nodes, int depth,
                       const std::shared_ptr<const KxTreeEntry<Node>>& parent) const
    {
        for (const Node& node : nodes) {
            const QList<Node> children = childrenOf(node);
            auto entry = std::make_shared<const KxTreeEntry<Node>>(
                KxTreeEntry<Node> { node, depth, getExpansionState(node), parent });
            out.append(*entry);
            if (entry->isExpanded)
                appendVisible(out, children, depth + 1, entry);
        }
    }

    QList<KxTreeSliverNode<Node>> sliversOf(const QList<Node>& nodes, int depth,
                                            const std::shared_ptr<const KxTreeEntry<Node>>& parent) const
    {
        QList<KxTreeSliverNode<Node>> out;
        out.reserve(nodes.size());
        for (const Node& node : nodes) {
            const QList<Node> children = childrenOf(node);
            auto entry = std::make_shared<const KxTreeEntry<Node>>(
                KxTreeEntry<Node> { node, depth, getExpansionState(node), parent });
            KxTreeSliverNode<Node> sliver { entry, entry->isExpanded, std::nullopt };
            if (entry->isExpanded)
                sliver.children = sliversOf(children, depth + 1, entry);
            out.append(std::move(sliver));
        }
        return out;
    }

    ChildrenFunction _children;
    QList<Node> _roots;
    ExpansionKeyFunction _expansionKey;
    QSet<Key> _expandedKeys;
    // Nodes whose key function gave none, when they are no keys themselves:
    // compared by equality.
    QList<Node> _expandedNodes;
};

} // namespace cirrodesk
