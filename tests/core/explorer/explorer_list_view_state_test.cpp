/*
 * Drives ExplorerListViewState against a live daemon whose local folder is filled on disk
 * beforehand, and checks the rows, counts and error flags it ends with. A test builds a state from
 * a remote and a folder, starts a listing, waits for isLoading() to go false and only then reads
 * the rows. Sorting leaves isLoading() false, so those checks wait for the row order itself.
 * loadGeneration() shows how overlapping work is told apart: it goes up by one for each listing or
 * sort started, even one that is overtaken.
 */
#include "explorer/explorer_list_view_state.h"

#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Keeps the special row and the row order, so one comparison checks both content and sorting.
QStringList rowNames(const ExplorerListViewState& state)
{
    QStringList names;
    for (const FileItem& item : state.children())
        names.append(item.name);
    return names;
}

class ExplorerListStateTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the lines below write into the daemon's local
        // root.
        test::ApiDaemonTest::SetUp();
        const QDir root(daemon.localRoot());
        for (const char* dir : { "B", "a", "a/inner" })
            ASSERT_TRUE(root.mkpath(s(dir)));
        // The two top-level files make the expected total of 35; the one byte in a/inner.bin lies
        // a level lower and must not be counted.
        writeFile(s("b.txt"), 30);
        writeFile(s("Z.txt"), 5);
        writeFile(s("a/inner.bin"), 1);
    }
    void writeFile(const QString& name, int size)
    {
        QFile file(daemon.localRoot() + QLatin1Char('/') + name);
        // ASSERT_TRUE needs a function returning void, and a failure leaves this helper only, not
        // the function that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    static FileItem folder(const QString& remote, const QString& path)
    {
        FileItem item;
        item.isDir = true;
        item.remote = remote;
        item.path = path;
        item.size = -1;
        return item;
    }
    // Waits until the listing that runs now has ended.
    static bool settled(const ExplorerListViewState& state)
    {
        // qWaitFor keeps the event loop running while it polls, so the answer can be delivered;
        // after 20 seconds it gives false and the caller's ASSERT ends the test.
        return QTest::qWaitFor([&state] { return !state.isLoading(); }, 20000);
    }
};

} // namespace

TEST_F(ExplorerListStateTest, ListsSortedWithTheSpecialRowAndReordersTheRowsItHolds)
{
    ExplorerListViewState state(RemoteItem(s("local"), s("alias")), folder(s("local"), QString()));
    state.loadListChildren();
    ASSERT_TRUE(settled(state));
    EXPECT_FALSE(state.loadFailed());
    // Folders come before files, and within each group upper case sorts before lower case: B
    // before a, Z.txt before b.txt.
    EXPECT_EQ(rowNames(state), (QStringList { s("."), s("B"), s("a"), s("Z.txt"), s("b.txt") }));
    EXPECT_EQ(state.numFiles(), 2);
    EXPECT_EQ(state.numFolders(), 2);
    EXPECT_EQ(state.totalSize(), 35);
    EXPECT_EQ(state.model()->rowCount(), 5);

    // A header click puts the rows held in that order (folders mixed in by
    // size) without listing again: a file written since does not show, and
    // the rows stay on screen meanwhile.
    writeFile(s("late.txt"), 100);
    const int before = state.loadGeneration();
    state.model()->sort(2, Qt::DescendingOrder);
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.model()->rowCount(), 5);
    // Descending by size puts b.txt (30) before Z.txt (5) and the folders last, while "." keeps
    // the first place whatever the order.
    const QStringList bySize { s("."), s("b.txt"), s("Z.txt"), s("B"), s("a") };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames(state) == bySize; }, 20000)) << rowNames(state).join(u',').toStdString();
    EXPECT_EQ(state.loadGeneration(), before + 1);
    // Model column 2 is the size column, and false stands for descending.
    EXPECT_EQ(state.sortedColumns(), (QList<SortColumn> { { ColumnId::size, false } }));
    EXPECT_EQ(state.numFiles(), 2);

    // Two sorts overlap: the later one wins. A reload lists again in the
    // order kept.
    state.model()->sort(0, Qt::DescendingOrder);
    state.model()->sort(0, Qt::AscendingOrder);
    const QStringList byName { s("."), s("B"), s("Z.txt"), s("a"), s("b.txt") };
    // Both sorts count, taking the generation from before + 1 to before + 3, though only the later
    // order remains.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNames(state) == byName && state.loadGeneration() == before + 3; }, 20000));
    state.reloadRequired(QString());
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(rowNames(state), (QStringList { s("."), s("B"), s("Z.txt"), s("a"), s("b.txt"), s("late.txt") }));

    // One level down the first row is "..", whose path is the parent.
    state.setInputs(state.currentRemoteItem(), folder(s("local"), s("a")));
    ASSERT_TRUE(settled(state));
    ASSERT_FALSE(state.children().isEmpty());
    EXPECT_EQ(state.children().first().name, s(".."));
    EXPECT_EQ(state.children().first().path, QString());
}

TEST_F(ExplorerListStateTest, AMissingFolderFailsWithOnlyTheSpecialRow)
{
    ExplorerListViewState state(RemoteItem(s("local"), s("alias")), folder(s("local"), s("nope/deeper")));
    state.loadListChildren();
    ASSERT_TRUE(settled(state));
    EXPECT_TRUE(state.loadFailed());
    // The error is reported rather than thrown: there is a text for it, and no remote is named for
    // signing in.
    EXPECT_FALSE(state.loadThrew());
    EXPECT_TRUE(state.loadErrorText().has_value());
    EXPECT_EQ(state.signInFailedRemote(), std::nullopt);
    EXPECT_EQ(rowNames(state), QStringList { s("..") });
}

TEST_F(ExplorerListStateTest, ACryptRemoteListsItsPlainNamesAndAStaleAnswerIsDropped)
{
    // Made through the remote and not on disk, so the name passes the crypt layer on the way in
    // and out.
    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "secret:" }, { "remote", "plain folder" } }).ok());
    ExplorerListViewState state(RemoteItem(s("secret"), s("crypt")), folder(s("secret"), QString()));
    // Two listings overlap: only the newer one applies its result.
    state.loadListChildren({ { ColumnId::name, false } });
    state.loadListChildren();
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.loadGeneration(), 2);
    EXPECT_EQ(rowNames(state), (QStringList { s("."), s("plain folder") }));
}

TEST_F(ExplorerListStateTest, AListingThatDidNotFailGainsTheLocalCloudFolders)
{
    QList<FileItem> askedFor;
    const auto addDropbox = [&askedFor](ListingRows& listing, const FileItem& folder) {
        askedFor.append(folder);
        FileItem cloud;
        cloud.isDir = true;
        cloud.name = s("Dropbox");
        cloud.path = s("Dropbox");
        cloud.remote = folder.remote;
        cloud.mimeType = s("Dropbox");
        cloud.size = -1;
        QList<FileItem> items = listing.toItems();
        items.append(cloud);
        // items is a local list, so the added folder reaches the listing only by this assignment.
        listing = items;
    };
    ExplorerListViewState state(RemoteItem(s("local"), s("alias")), folder(s("local"), QString()));
    state.addLocalCloudFolders = addDropbox;
    state.loadListChildren();
    ASSERT_TRUE(settled(state));
    ASSERT_EQ(askedFor.size(), 1);
    EXPECT_EQ(askedFor.first().remote, s("local"));
    // The added folder is sorted and counted with the listed ones.
    EXPECT_EQ(rowNames(state), (QStringList { s("."), s("B"), s("Dropbox"), s("a"), s("Z.txt"), s("b.txt") }));
    EXPECT_EQ(state.numFolders(), 3);

    // A failed listing gets nothing added.
    ExplorerListViewState missing(RemoteItem(s("local"), s("alias")), folder(s("local"), s("nope")));
    missing.addLocalCloudFolders = addDropbox;
    missing.loadListChildren();
    ASSERT_TRUE(settled(missing));
    EXPECT_TRUE(missing.loadFailed());
    // Still the one call from the first state: the hook was not run for the failed listing.
    EXPECT_EQ(askedFor.size(), 1);
    EXPECT_EQ(rowNames(missing), QStringList { s("..") });
}
