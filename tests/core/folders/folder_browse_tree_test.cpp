// The folder pickers' tree over real folders of a real daemon: the row a
// selected folder is shown at, also beside a sibling whose name is a prefix
// of its own.
#include "folders/folder_browse_tree.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class FolderBrowseTreeTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        for (const char* folder : { "a/b", "photo/x", "photo/y", "photos/2024/q1", "photos/2023", "z" })
            ASSERT_TRUE(QDir().mkpath(daemon.localRoot() + QLatin1Char('/') + s(folder)));
    }
};

TEST_F(FolderBrowseTreeTest, TheVisibleIndexOfEveryShownFolderIsItsRowBelowTheRoot)
{
    FolderBrowseTree tree(s("local"));
    QPointer<FolderBrowseTree> handle(&tree);
    const std::optional<FolderNode> target
        = test::awaitTask(FolderBrowseTree::walk(handle, { s("photos"), s("2024") }, true));
    ASSERT_TRUE(target);
    EXPECT_EQ((*target)->path, s("photos/2024"));
    // The prefix sibling photo is open too, and so is a.
    test::awaitTask(FolderBrowseTree::loadChildren(handle, tree.childNamed(tree.root(), s("photo"))));
    test::awaitTask(FolderBrowseTree::loadChildren(handle, tree.childNamed(tree.root(), s("a"))));

    const auto rows = tree.controller()->visibleEntries();
    ASSERT_EQ(rows.size(), 1 + 4 + 2 + 2 + 1 + 1); // root, a b photo x y photos 2024 2023 q1 z
    for (int row = 1; row < rows.size(); ++row)
        EXPECT_EQ(tree.visibleIndexOf(rows.at(row).node), row - 1) << rows.at(row).node->path.toStdString();
    EXPECT_EQ(tree.countVisibleDescendants(tree.root()), int(rows.size()) - 1);

    // A collapsed folder hides its rows; a folder not shown has no index.
    tree.controller()->toggleExpansion(tree.childNamed(tree.root(), s("photos")));
    EXPECT_EQ(tree.visibleIndexOf(*target), -1);

    // Another fs: the listings and the expansion of the old one are gone.
    tree.reset(s("mem"));
    EXPECT_FALSE(tree.cachedChildren(QString()));
    EXPECT_EQ(tree.controller()->visibleEntries().size(), 1);
    EXPECT_EQ(tree.root()->remote, s("mem"));
}

TEST_F(FolderBrowseTreeTest, AFailedListingOfTheRootIsKeptAndOfASubFolderAnnounced)
{
    FolderBrowseTree tree(s("nosuchremote"));
    QPointer<FolderBrowseTree> handle(&tree);
    test::awaitTask(FolderBrowseTree::loadChildren(handle, tree.root()));
    EXPECT_TRUE(tree.rootLoadFailed());
    EXPECT_FALSE(tree.rootLoadError().isEmpty());
    EXPECT_FALSE(tree.cachedChildren(QString()));
    EXPECT_FALSE(tree.isListing(QString()));

    FolderBrowseTree local(s("local"));
    QPointer<FolderBrowseTree> localHandle(&local);
    test::awaitTask(FolderBrowseTree::loadChildren(localHandle, local.root()));
    ASSERT_FALSE(local.rootLoadFailed());
    const FolderNode z = local.childNamed(local.root(), s("z"));
    ASSERT_TRUE(z);
    ASSERT_TRUE(QDir(daemon.localRoot() + s("/z")).removeRecursively());
    QStringList announced;
    QObject::connect(&local, &FolderBrowseTree::subFolderListingFailed,
                     [&announced](const QString& error) { announced.append(error); });
    test::awaitTask(FolderBrowseTree::loadChildren(localHandle, z));
    EXPECT_EQ(announced.size(), 1);
    EXPECT_FALSE(local.rootLoadFailed());
    // Left not listed, so that its arrow lists it again.
    EXPECT_FALSE(local.cachedChildren(s("z")));
}

} // namespace
