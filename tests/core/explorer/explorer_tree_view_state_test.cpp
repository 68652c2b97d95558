// The folder tree's state against the real daemon: lazy listing cached by
// remote and path, what a vanished folder takes with it, revealing a folder,
// reloads, and failed listings.
#include "explorer/explorer_tree_view_state.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class ExplorerTreeStateTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        for (const char* folder : { "a/b", "a/bc/x", "a/bc/y", "Photos/sub/deep", "Photos 2020/inner", "z" })
            ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s(folder)));
        writeFile(daemon.localRoot() + s("/file.txt"), "data");
        state = std::make_unique<ExplorerTreeViewState>(QList<FileItem> { node(s("")) });
        const auto real = state->lister;
        state->lister = [this, real](FileItem folder, std::shared_ptr<ListingStatus> status) {
            listed.append(folder.path);
            return real(std::move(folder), std::move(status));
        };
        state->hideSystemFiles = [] { return false; };
    }
    void TearDown() override
    {
        state.reset();
        test::ApiDaemonTest::TearDown();
    }

    static FileItem node(const QString& path, const QString& remote = s("local"))
    {
        FileItem item;
        item.isDir = true;
        item.remote = remote;
        item.path = path;
        item.name = path.section(QLatin1Char('/'), -1);
        return item;
    }
    void load(const QString& path, ExplorerTreeLoad how = {})
    {
        test::awaitTask(state->loadTreeChildren(node(path), how));
    }
    QStringList shownRows() const
    {
        QStringList rows;
        for (const KxTreeEntry<FileItem>& entry : state->controller().visibleEntries())
            rows.append(entry.node.path.isEmpty() ? s("<root>") : entry.node.path);
        return rows;
    }

    std::unique_ptr<ExplorerTreeViewState> state;
    QStringList listed;
};

TEST_F(ExplorerTreeStateTest, FoldersAreListedOnceLazilyAndOnlyFolders)
{
    EXPECT_FALSE(state->cachedChildren(node(s(""))).has_value());
    EXPECT_EQ(shownRows(), QStringList { s("<root>") });

    load(s(""));
    EXPECT_EQ(shownRows(), (QStringList { s("<root>"), s("Photos"), s("Photos 2020"), s("a"), s("z") }));
    // Cached: neither listed again nor touched without force.
    load(s(""));
    EXPECT_EQ(listed, QStringList { s("") });
    state->controller().toggleExpansion(node(s("")));
    load(s(""));
    EXPECT_EQ(shownRows(), QStringList { s("<root>") }) << "a cached node is not expanded again";

    // A folder without sub-folders has an empty cache entry once listed.
    load(s("z"));
    ASSERT_TRUE(state->cachedChildren(node(s("z"))).has_value());
    EXPECT_TRUE(state->cachedChildren(node(s("z")))->isEmpty());
    // Keys are remote and path: the same path of another remote is another node.
    EXPECT_FALSE(state->cachedChildren(node(s("z"), s("other"))).has_value());
}

TEST_F(ExplorerTreeStateTest, AVanishedFolderTakesItsSubTreeButNotASiblingWithTheSameStart)
{
    load(s(""));
    load(s("Photos"));
    load(s("Photos/sub"));
    load(s("Photos 2020"));
    ASSERT_TRUE(QDir(daemon.localRoot() + s("/Photos")).removeRecursively());

    load(s(""), ExplorerTreeLoad { false, true, false });
    EXPECT_FALSE(state->cachedChildren(node(s("Photos"))).has_value());
    EXPECT_FALSE(state->cachedChildren(node(s("Photos/sub"))).has_value());
    ASSERT_TRUE(state->cachedChildren(node(s("Photos 2020"))).has_value());
    EXPECT_EQ(state->cachedChildren(node(s("Photos 2020")))->size(), 1);
}

TEST_F(ExplorerTreeStateTest, RevealingOpensTheWayAndCountsTheShownRows)
{
    load(s(""));
    // z is expanded and listed (no rows below it); a/b opened first.
    load(s("a"));
    load(s("a/b"));
    const std::optional<int> row = test::awaitTask(state->revealRow(node(s("a/bc/x"))));
    const QStringList rows = shownRows();
    ASSERT_TRUE(row.has_value());
    ASSERT_LT(*row, rows.size());
    EXPECT_EQ(rows.at(*row), s("a/bc/x")) << rows.join(u',').toStdString();
    EXPECT_TRUE(state->isExpanded(node(s("a/bc"))));
    EXPECT_TRUE(state->isExpanded(node(s("a/b"))));

    // A root reveals as row 0; a reveal whose listing fails ends without a row.
    EXPECT_EQ(test::awaitTask(state->revealRow(node(s("")))), 0);
    ExplorerTreeViewState other(QList<FileItem> { node(s(""), s("nosuchremote")) });
    EXPECT_FALSE(test::awaitTask(other.revealRow(node(s("a/b"), s("nosuchremote")))).has_value());
}

TEST_F(ExplorerTreeStateTest, AReloadReListsAShownNodeAndForgetsAHiddenOne)
{
    load(s(""));
    load(s("a"));
    load(s("a/bc"));
    // a/bc is shown: it is marked, once.
    state->reloadRequired(s("a/bc"));
    EXPECT_TRUE(state->takeReloadMark(node(s("a/bc"))));
    EXPECT_FALSE(state->takeReloadMark(node(s("a/bc"))));

    // Hidden under a collapsed a: forgotten and collapsed.
    state->controller().toggleExpansion(node(s("a")));
    state->reloadRequired(s("a/bc"));
    EXPECT_FALSE(state->takeReloadMark(node(s("a/bc"))));
    EXPECT_FALSE(state->cachedChildren(node(s("a/bc"))).has_value());
    EXPECT_FALSE(state->isExpanded(node(s("a/bc"))));
    // A path the tree never listed changes nothing.
    state->reloadRequired(s("nowhere"));
    EXPECT_TRUE(state->cachedChildren(node(s("a"))).has_value());
}

TEST_F(ExplorerTreeStateTest, AFailedListingIsReportedAndChangesNothing)
{
    QSignalSpy failed(state.get(), &ExplorerTreeViewState::loadFailed);
    QSignalSpy loading(state.get(), &ExplorerTreeViewState::loadingChanged);
    test::awaitTask(state->loadTreeChildren(node(s(""), s("nosuchremote")), ExplorerTreeLoad {}));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().startsWith(s("Couldn't load this folder"))) << failed.at(0).at(0).toString().toStdString();
    EXPECT_FALSE(state->cachedChildren(node(s(""), s("nosuchremote"))).has_value());
    EXPECT_FALSE(state->isLoading(node(s(""), s("nosuchremote"))));
    EXPECT_EQ(loading.count(), 2) << "the spinner shows and goes";

    // A sign-in failure is shown by the listing, not by the tree.
    state->signInFailedRemote = [](const ListingStatus&, const QString& remote) { return std::optional<QString>(remote); };
    test::awaitTask(state->loadTreeChildren(node(s(""), s("nosuchremote")), ExplorerTreeLoad {}));
    EXPECT_EQ(failed.count(), 1);
}

} // namespace
