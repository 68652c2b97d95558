/*
 * Runs a complete explorer tab against a live daemon and checks how it answers to events from
 * outside the listing: finished jobs, a changed selection, a switched layout setting and a daemon
 * restart. The fixture opens a tab and steers it to a folder, and the tests then spin the event
 * loop until the listing state settles, because loads finish asynchronously. Job paths are
 * published by hand through the shared JobStatusNotifier, which is reset before and after each
 * test so that no path leaks into the next. Reloads are recognised by new rows or by the load
 * generation, a number that changes when a listing is loaded again.
 */
#include "ui/explorer/explorer_view.h"

#include "jobs/job_status_notifier.h"
#include "settings/settings_controller.h"
#include "support/api_test_fixture.h"
#include "support/text.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_preview_view.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/path_bar.h"
#include "ui/explorer/explorer_tree_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class ExplorerViewJobPathTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        JobStatusNotifier::Timing timing;
        // A handled path leaves the notifier after this delay, so 50 ms keeps the removal well
        // inside the 5 second wait of the first test.
        timing.removePathDelay = std::chrono::milliseconds(50);
        JobStatusNotifier::resetForTests(timing);
    }
    void TearDown() override
    {
        JobStatusNotifier::resetForTests();
        ApiDaemonTest::TearDown();
    }

    // Returns while the folder is still loading, so callers wait with listed() before they read
    // rows. The remote serves both as the tab's only root and as its selected item, and a null
    // path shows the root of the remote.
    std::unique_ptr<ExplorerView> open(const QString& remote, const QString& type, const QString& path)
    {
        RemoteItem root(remote, type);
        auto view = std::make_unique<ExplorerView>(QList<RemoteItem> { root }, root, 0, 0);
        view->resize(700, 500);
        view->show();
        FileItem folder;
        folder.isDir = true;
        folder.remote = remote;
        folder.path = path;
        // The last segment becomes the name: "dst/inner" gives "inner", and a null path gives an
        // empty name.
        folder.name = path.section(QLatin1Char('/'), -1);
        folder.size = -1;
        view->onFolderSelectedByListView(folder);
        return view;
    }
    static bool listed(ExplorerView& view)
    {
        // Gives false after 20 seconds instead of failing by itself, so callers must assert the
        // result. A true result says only that loading ended, not that it succeeded.
        return QTest::qWaitFor([&view] { return !view.listView()->state()->isLoading(); }, 20000);
    }
    static QStringList names(ExplorerView& view)
    {
        QStringList out;
        for (const FileItem& item : view.listView()->state()->children())
            out.append(item.name);
        return out;
    }
};

} // namespace

TEST_F(ExplorerViewJobPathTest, AFinishedJobReloadsTheFoldersItTouchedAndLeavesOtherRemotesAlone)
{
    const QDir root(daemon.localRoot());
    ASSERT_TRUE(root.mkpath(s("dst/inner")));
    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "secret:" }, { "remote", "vault" } }).ok());
    auto below = open(s("local"), s("alias"), s("dst/inner"));
    auto other = open(s("secret"), s("crypt"), s("vault"));
    ASSERT_TRUE(listed(*below));
    ASSERT_TRUE(listed(*other));
    // Only the parent entry is listed at first, so a later note.txt can come from nothing but a
    // reload.
    EXPECT_EQ(names(*below), (QStringList { s("..") }));

    // A real job writes into the folder, then the monitor publishes the
    // folder the job changed: a parent of the shown one (prefix match).
    QFile source(root.filePath(s("note.txt")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("x");
    // Closing flushes the byte to disk before the daemon is asked to copy the file.
    source.close();
    ASSERT_TRUE(daemon
                    .call(s("operations/copyfile"), { { "srcFs", "local:" },
                                                      { "srcRemote", "note.txt" },
                                                      { "dstFs", "local:" },
                                                      { "dstRemote", "dst/inner/note.txt" } })
                    .ok());
    // Taken after both listings have settled; a later reload of this tab would show as a different
    // number.
    const int otherGeneration = other->listView()->state()->loadGeneration();
    JobStatusNotifier& monitor = JobStatusNotifier::instance();
    // "local:dst" is a parent of the first tab's dst/inner, while "elsewhere:x" belongs to a
    // remote that neither tab shows.
    monitor.state().set({ JobStatusItem { s("local:dst") }, JobStatusItem { s("elsewhere:x") } });

    ASSERT_TRUE(QTest::qWaitFor([&] { return names(*below).contains(s("note.txt")); }, 20000));
    EXPECT_EQ(other->listView()->state()->loadGeneration(), otherGeneration) << "another remote's tab keeps its rows";
    // The handled path goes after its delay; the one no tab showed stays for
    // the others.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return monitor.state().value() == QList<JobStatusItem> { JobStatusItem { s("elsewhere:x") } }; }, 5000));
}

TEST_F(ExplorerViewJobPathTest, AJobAtTheRemotesRootReloadsATabShowingTheRoot)
{
    // A tab opened on a remote shows its root with no path at all.
    auto top = open(s("local"), s("alias"), QString());
    ASSERT_TRUE(listed(*top));
    ASSERT_FALSE(names(*top).contains(s("made")));

    ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "local:" }, { "remote", "made" } }).ok());
    // Nothing follows the colon, so the job's path is empty and has to match a tab whose own path
    // is null.
    JobStatusNotifier::instance().state().set({ JobStatusItem { s("local:") } });

    EXPECT_TRUE(QTest::qWaitFor([&] { return names(*top).contains(s("made")); }, 20000));
}

TEST_F(ExplorerViewJobPathTest, ThePreviewPaneFollowsTheSelectedFileInPlace)
{
    const QDir root(daemon.localRoot());
    ASSERT_TRUE(root.mkpath(s("pics")));
    for (const char* name : { "pics/a.png", "pics/b.pdf", "pics/c.txt" }) {
        QFile file(root.filePath(s(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    auto view = open(s("local"), s("alias"), s("pics"));
    ASSERT_TRUE(listed(*view));
    ListingInteraction* interaction = view->listView()->interaction();
    // Turns names into row indexes and selects them directly. That bypasses the mouse handling, so
    // the signal the tab listens to is emitted by hand.
    const auto select = [&](const QStringList& wanted) {
        const QList<FileItem> rows = view->listView()->state()->children().toItems();
        QList<int> indexes;
        for (int i = 0; i < rows.size(); ++i) {
            if (wanted.contains(rows.at(i).name))
                indexes.append(i);
        }
        // Catches a wanted name that is not listed. The assertion leaves only the lambda, so the
        // test itself runs on after a failure.
        ASSERT_EQ(indexes.size(), wanted.size());
        interaction->selection().selectRows(rows, indexes);
        emit interaction->selectionChanged();
    };

    select({ s("a.png") });
    ExplorerPreviewView* pane = view->preview();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->item().name, s("a.png"));

    // Another previewable file is shown by the same pane.
    select({ s("b.pdf") });
    // Comparing pointers shows that the pane was reused and not replaced by a new one.
    EXPECT_EQ(view->preview(), pane);
    EXPECT_EQ(pane->item().name, s("b.pdf"));
    EXPECT_EQ(pane->kind(), PreviewKind::pdf);

    // A file with no preview, or two files, close it.
    select({ s("c.txt") });
    EXPECT_EQ(view->preview(), nullptr);
    select({ s("a.png") });
    // The pane is opened again first, so that the two-file selection has something to close.
    ASSERT_NE(view->preview(), nullptr);
    select({ s("a.png"), s("b.pdf") });
    EXPECT_EQ(view->preview(), nullptr);
}

TEST_F(ExplorerViewJobPathTest, TheLayoutSettingArrangesTreeAndListingAndSwitchesLive)
{
    SettingsController::resetForTests();
    SettingsController& settings = SettingsController::instance();
    // Set before the tab is opened, so the first checks cover the initial layout and the later
    // ones the live switch.
    settings.updateExplorerViewLayout(ExplorerViewLayout::vertical);
    auto view = open(s("local"), s("alias"), QString());
    QApplication::processEvents();
    // geometry() is relative to the parent widget, so the two rectangles compare directly when
    // both panels sit in the splitter. Equal widths show that the panels are stacked and not
    // merely offset.
    const auto treeAbove = [&view] {
        const QRect tree = view->treeView()->geometry();
        const QRect list = view->listView()->geometry();
        return tree.bottom() < list.top() && tree.width() == list.width();
    };
    const auto treeBeside = [&view] {
        const QRect tree = view->treeView()->geometry();
        const QRect list = view->listView()->geometry();
        return tree.right() < list.left() && tree.height() == list.height();
    };
    EXPECT_EQ(view->splitter()->orientation(), Qt::Vertical);
    EXPECT_TRUE(treeAbove());
    // A picture is written only when the variable names a file; an ordinary run skips this.
    if (const QByteArray path = qgetenv("CIRRODESK_EXPLORER_LAYOUT_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(view->grab().save(QString::fromLocal8Bit(path)));
    }

    // Switching while the view is open lays the panels out again, keeping
    // the tree the smaller share.
    settings.updateExplorerViewLayout(ExplorerViewLayout::horizontal);
    QApplication::processEvents();
    EXPECT_EQ(view->splitter()->orientation(), Qt::Horizontal);
    EXPECT_TRUE(treeBeside());
    EXPECT_LT(view->treeView()->width(), view->listView()->width());
    settings.updateExplorerViewLayout(ExplorerViewLayout::vertical);
    QApplication::processEvents();
    EXPECT_TRUE(treeAbove());
    EXPECT_LT(view->treeView()->height(), view->listView()->height());
    SettingsController::resetForTests();
}

// A folder listed in a tab, then removed while the daemon restarts: the
// reload after the restart says in the panel that the folder is gone.
TEST_F(ExplorerViewJobPathTest, AFolderGoneAfterADaemonRestartShowsTheFailureInThePanel)
{
    const QDir root(daemon.localRoot());
    ASSERT_TRUE(root.mkpath(s("doomed/inner")));
    selectedIsEmbedded();
    auto view = open(s("local"), s("alias"), s("doomed"));
    // The left panel of a two-panel window at 1280 x 800.
    view->resize(510, 330);
    ASSERT_TRUE(listed(*view));
    ASSERT_EQ(names(*view), (QStringList { s(".."), s("inner") }));
    QApplication::processEvents();
    // Measured after pending layout events, while the listing still shows rows, as the reference
    // for the check after the failure.
    const int treeWidth = view->treeView()->width();

    daemon.stop();
    ASSERT_TRUE(QDir(root.filePath(s("doomed"))).removeRecursively());
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    // The selection is repeated after the restart and before the reload asks the daemon for the
    // folder.
    selectDaemon(daemon);
    selectedIsEmbedded();
    view->pathBar()->onReload();
    // Waiting for the end of loading alone could pass before the reload has begun, so the failure
    // panel is required too. On a timeout the rows still listed are printed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view->listView()->state()->isLoading() && view->listView()->failurePanel(); }, 30000))
        << names(*view).join(u',').toStdString();
    EXPECT_TRUE(view->listView()->failurePanel()->isVisible());
    EXPECT_TRUE(view->listView()->state()->folderNotFound());
    // The notice fits the listing as it is: the tree beside it keeps its
    // width, and every line of the notice shows.
    QApplication::processEvents();
    EXPECT_EQ(view->treeView()->width(), treeWidth);
    for (const QLabel* label : view->listView()->failurePanel()->findChildren<QLabel*>()) {
        if (!label->isVisible())
            continue;
        EXPECT_LE(label->minimumSizeHint().width(), label->width()) << label->text().toStdString();
        // Only a wrapping label needs more height as it gets narrower; too little would cut off
        // its last lines.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
}

