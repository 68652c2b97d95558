/*
 * Checks a tree model that asks a callback for children and keeps the expansion state apart from
 * the nodes, under a key. Most tests use paths as nodes and take the children from one fixed
 * shape; another uses node objects, to show that the key and not the object owns the state.
 * Visible rows, the nested form and the search all read that same tree, but only the first two
 * heed expansion. Change signals are counted with QSignalSpy.
 */
#include "explorer/kx_tree_controller.h"
#include "support/text.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// A node object: two objects may stand for the same folder (same path).
struct KxFolder {
    QString path;
    int serial = 0; // tells objects apart
    // Compares path and serial, so two objects for the same folder are unequal unless a key
    // function makes them one.
    bool operator==(const KxFolder&) const = default;
};

// a ─ a/1 ─ a/1/x
//   └ a/2
// b ─ b/1
const QHash<QString, QStringList>& kxTreeShape()
{
    static const QHash<QString, QStringList> shape {
        { s("a"), { s("a/1"), s("a/2") } },
        { s("a/1"), { s("a/1/x") } },
        { s("b"), { s("b/1") } },
    };
    return shape;
}

using PathTree = KxTreeController<QString>;

// The pointer is captured, not the number, so the counter must outlive the tree. Null turns
// counting off.
std::unique_ptr<PathTree> pathTree(QStringList roots, int* childCalls = nullptr)
{
    return std::make_unique<PathTree>(
        [childCalls](const QString& node) {
            if (childCalls)
                ++*childCalls;
            // A path missing from the shape yields an empty list, which is how leaves such as a/2
            // come about.
            return kxTreeShape().value(node);
        },
        std::move(roots));
}

// Writes one space per level and a plus for an expanded row: a/1/x at depth 2 becomes "  a/1/x".
// One list thus checks order, depth and state together.
QStringList rowsOf(const QList<KxTreeEntry<QString>>& entries)
{
    QStringList out;
    for (const auto& entry : entries)
        out.append(QString(entry.depth, QLatin1Char(' ')) + entry.node + (entry.isExpanded ? s("+") : QString()));
    return out;
}

TEST(KxTreeController, EmptyRootsShowNothingAndFindNothing)
{
    PathTree tree([](const QString&) { return QStringList(); }, {});
    EXPECT_TRUE(tree.visibleEntries().isEmpty());
    EXPECT_TRUE(tree.sliverNodes().isEmpty());
    // The predicate accepts anything, so nullopt can only come from having no nodes.
    EXPECT_EQ(tree.breadthFirstSearch({}, [](const QString&) { return true; }), std::nullopt);
}

TEST(KxTreeController, VisibleEntriesWalkExpandedNodesDepthFirstWithDepthAndParent)
{
    auto tree = pathTree({ s("a"), s("b") });
    EXPECT_EQ(rowsOf(tree->visibleEntries()), (QStringList { s("a"), s("b") }));

    tree->setExpansionState(s("a"), true);
    tree->setExpansionState(s("a/1"), true);
    // Its parent b stays collapsed, so b/1 does not appear among the rows, although its state is
    // stored.
    tree->setExpansionState(s("b/1"), true); // a leaf: expanded but nothing below
    const auto entries = tree->visibleEntries();
    EXPECT_EQ(rowsOf(entries), (QStringList { s("a+"), s(" a/1+"), s("  a/1/x"), s(" a/2"), s("b") }));
    // The depth of a row is the number of its ancestors.
    for (const auto& entry : entries) {
        // Counts the parent links up to a root: a/1/x goes to a/1 and then a, which makes 2. A
        // root has no parent and counts 0.
        int ancestors = 0;
        for (auto parent = entry.parent; parent; parent = parent->parent)
            ++ancestors;
        EXPECT_EQ(ancestors, entry.depth) << entry.node.toStdString();
    }
    EXPECT_EQ(entries.at(2).parent->node, s("a/1"));
    EXPECT_EQ(entries.at(2).parent->parent->node, s("a"));

    // The nested form: only expanded rows carry child rows.
    const auto slivers = tree->sliverNodes();
    // One element per root. A collapsed row has no child list at all, rather than an empty one,
    // which is what the has_value checks tell apart.
    ASSERT_EQ(slivers.size(), 2);
    ASSERT_TRUE(slivers.at(0).children.has_value());
    EXPECT_EQ(slivers.at(0).children->size(), 2);
    EXPECT_FALSE(slivers.at(1).children.has_value());
    EXPECT_FALSE(slivers.at(0).children->at(1).children.has_value());
}

// The count is cumulative, so each expectation depends on the calls before it; inserting a call
// shifts all later numbers.
TEST(KxTreeController, NotifiesExactlyAsEachOperationSays)
{
    auto tree = pathTree({ s("a"), s("b") });
    QSignalSpy spy(tree.get(), &KxTreeNotifier::changed);

    tree->setExpansionState(s("a"), true);
    EXPECT_EQ(spy.count(), 0) << "setExpansionState never notifies";
    tree->expand(s("a"));
    EXPECT_EQ(spy.count(), 0) << "expanding an expanded node changes nothing";
    tree->expand(s("b"));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(tree->getExpansionState(s("b")));
    // Two toggles add two signals and leave b expanded as before.
    tree->toggleExpansion(s("b"));
    tree->toggleExpansion(s("b"));
    EXPECT_EQ(spy.count(), 3) << "toggling always notifies";
    tree->setRoots({ s("b") });
    EXPECT_EQ(spy.count(), 4);
    tree->notifyListeners();
    EXPECT_EQ(spy.count(), 5);

    tree->dispose();
    tree->toggleExpansion(s("b"));
    EXPECT_EQ(spy.count(), 5) << "a disposed model tells nobody";
}

TEST(KxTreeController, ExpansionBelongsToKeysAndSurvivesNewRootObjects)
{
    using FolderTree = KxTreeController<KxFolder, QString>;
    FolderTree tree(
        [](const KxFolder& node) {
            QList<KxFolder> out;
            for (const QString& child : kxTreeShape().value(node.path))
                out.append(KxFolder { child, 7 });
            return out;
        },
        { KxFolder { s("a"), 1 }, KxFolder { s("!self"), 1 } },
        [](const KxFolder& node) -> std::optional<QString> {
            // Paths that begin with "!" get no key, which sends them down the fallback where the
            // node itself is the key.
            if (node.path.startsWith(QLatin1Char('!')))
                return std::nullopt;
            return node.path;
        });

    // Two objects with the same key share one state.
    tree.setExpansionState(KxFolder { s("a"), 1 }, true);
    EXPECT_TRUE(tree.getExpansionState(KxFolder { s("a"), 99 }));
    tree.setExpansionState(KxFolder { s("a"), 42 }, false);
    EXPECT_FALSE(tree.getExpansionState(KxFolder { s("a"), 1 }));

    // Without a key the node is keyed by itself: another object is another node.
    tree.setExpansionState(KxFolder { s("!self"), 1 }, true);
    EXPECT_TRUE(tree.getExpansionState(KxFolder { s("!self"), 1 }));
    EXPECT_FALSE(tree.getExpansionState(KxFolder { s("!self"), 2 }));

    // Fresh root objects with the same keys come back expanded; a key whose
    // node went away is kept.
    tree.expand(KxFolder { s("a"), 1 });
    // Root a is gone for a moment. Had setRoots dropped the states of missing nodes, a would come
    // back collapsed.
    tree.setRoots({ KxFolder { s("b"), 3 } });
    tree.setRoots({ KxFolder { s("a"), 5 }, KxFolder { s("b"), 5 } });
    const auto entries = tree.visibleEntries();
    // The rows are a, a/1, a/2 and b: a is open again and b was never expanded.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries.at(0).isExpanded);
    EXPECT_EQ(entries.at(1).node.path, s("a/1"));
}

TEST(KxTreeController, SearchIgnoresExpansionAndVisitsLevelByLevel)
{
    int childCalls = 0;
    auto tree = pathTree({ s("a"), s("b") }, &childCalls);
    QStringList visited;
    const auto found = tree->breadthFirstSearch([&visited](const QString& node) { visited.append(node); },
                                                [](const QString& node) { return node == s("a/1/x"); });
    EXPECT_EQ(found, s("a/1/x")) << "found below collapsed nodes";
    // The two roots come first, then their three children, then a/1/x. The visitor also sees the
    // matching node, so it is the last in the list.
    EXPECT_EQ(visited, (QStringList { s("a"), s("b"), s("a/1"), s("a/2"), s("b/1"), s("a/1/x") }));

    visited.clear();
    EXPECT_EQ(tree->breadthFirstSearch([&visited](const QString& node) { visited.append(node); },
                                       [](const QString&) { return false; }),
              std::nullopt);
    EXPECT_EQ(visited.size(), 6) << "a search that never matches visits every node";

    // Collapsed nodes' children are not asked for by visibleEntries beyond
    // the rows themselves.
    childCalls = 0;
    EXPECT_EQ(tree->visibleEntries().size(), 2);
    // One call for each of the two visible rows, even though both are collapsed; none for a/1 or
    // anything deeper.
    EXPECT_EQ(childCalls, 2);
}

} // namespace
