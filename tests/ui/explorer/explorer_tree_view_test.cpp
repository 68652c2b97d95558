// The explorer's folder tree offscreen over real folders of a real daemon:
// how remote and local tabs open, taps and chevrons, following the listing,
// the menu, drops onto folders, the keyboard clipboard and volumes that come
// and go.
#include "ui/explorer/explorer_tree_view.h"

#include "explorer/local_disk_roots.h"
#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"
#include "jobs/job_status_notifier.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"
#include "support/api_test_fixture.h"
#include "support/area_look.h"
#include "support/await_task.h"
#include "support/text.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_view.h"
#include "ui/explorer/file_drag_guard.h"
#include "ui/explorer/listing_clipboard_drops.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_color_scheme.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The fixture rebuilds the process-wide state that the explorer reads (job notifier, settings,
// clipboard, modifier keys), registers its own remote list and providers, and creates a small
// folder tree under the daemon's root. The tests then open a real view and address tree rows by
// path. The helpers turn such a path into a row and then into a viewport point, so a test drives
// the tree with mouse events and reads the result back from the rows. Listings arrive
// asynchronously, so a row has to be awaited before it can be clicked.
class ExplorerTreeViewTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        JobStatusNotifier::Timing timing;
        // Both delays are set before the notifier is reset with them. At 30 ms each, a test that
        // waits for a finished job loses little time to them.
        timing.publishDelay = std::chrono::milliseconds(30);
        timing.removePathDelay = std::chrono::milliseconds(30);
        JobStatusNotifier::resetForTests(timing);
        SettingsController::resetForTests();
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        // The remote details are awaited here, before a test opens a view. If this fails,
        // googletest skips the test body but still runs TearDown.
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
        CutCopyPaste::clearItems();
        CopyCutPasteStateNotifier::instance().resetState();
        ModifierKeyTracker::apply(Qt::NoModifier);
        // mkpath also creates the parents, so the root holds a and z, and a holds b and bc. The
        // text "a/b" is a prefix of "a/bc/x" without being its parent, so matching ancestors by
        // bare text would expand the wrong row.
        for (const char* folder : { "a/b", "a/bc/x", "z" })
            ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s(folder)));
        writeFile(daemon.localRoot() + s("/file.txt"), "data");
    }
    void TearDown() override
    {
        // The clipboard, drag and settings state is static and outlives the fixture, so it is
        // emptied for the next test. The list and providers are unregistered here because they are
        // members and die with the fixture soon after.
        CutCopyPaste::clearItems();
        CopyCutPasteStateNotifier::instance().resetState();
        ListingClipboardDrops::draggedItems().reset();
        FetchRemoteList::setInstance(nullptr);
        Providers::setInstance(nullptr);
        SettingsController::resetForTests();
        JobStatusNotifier::resetForTests();
        test::ApiDaemonTest::TearDown();
    }

    // Opens a tab with the first root selected, so roots must not be empty. The view is sized and
    // shown because row rectangles and clicks need a laid-out widget. It is returned while its
    // first listing may still be running.
    std::unique_ptr<ExplorerView> open(QList<RemoteItem> roots)
    {
        auto view = std::make_unique<ExplorerView>(roots, roots.first(), 0, 0);
        view->resize(900, 500);
        view->show();
        return view;
    }
    std::unique_ptr<ExplorerView> openRemote() { return open({ RemoteItem(s("local"), s("alias")) }); }
    // The visible rows from top to bottom, by path. A remote's root has an empty path and is
    // written as <root>; the roots of the local tab have real paths and appear under those.
    static QStringList rows(ExplorerView& view)
    {
        QStringList out;
        for (const KxTreeEntry<FileItem>& entry : view.treeView()->rowsView()->rows()->entries())
            out.append(entry.node.path.isEmpty() ? s("<root>") : entry.node.path);
        return out;
    }
    // The point to click in a row, in viewport coordinates: on the chevron if leading is true, on
    // the label otherwise. The row must already be visible, since a missing one is reported but
    // does not stop the lookup below.
    static QPoint rowPoint(ExplorerView& view, const QString& path, bool leading)
    {
        ExplorerTreeView* tree = view.treeView();
        const int row = int(rows(view).indexOf(path.isEmpty() ? s("<root>") : path));
        EXPECT_GE(row, 0) << path.toStdString();
        const QRect rect = tree->rowsView()->visualRect(tree->rowsView()->model()->index(row, 0));
        const int depth = tree->rowsView()->rows()->entryAt(row)->depth;
        // The leading area starts after the row's own indentation. For "a" at depth 1 the chevron
        // point is kIndentation + 10 and the label point is kIndentation + kLeadingWidth + 20,
        // which is 20 pixels past the chevron area.
        const int x = depth * ExplorerTreeView::kIndentation + (leading ? 10 : ExplorerTreeView::kLeadingWidth + 20);
        return QPoint(x, rect.center().y());
    }
    // Returns a copy of the node, so a test can keep asking the state about the folder after the
    // rows have changed. The row must be present, as nothing checks it here.
    static FileItem nodeAt(ExplorerView& view, const QString& path)
    {
        const int row = int(rows(view).indexOf(path.isEmpty() ? s("<root>") : path));
        return view.treeView()->rowsView()->rows()->entryAt(row)->node;
    }
    // The event goes to the viewport rather than to the rows view, because rowPoint is measured in
    // viewport coordinates.
    static void click(ExplorerView& view, const QString& path, bool leading, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view.treeView()->rowsView()->viewport(), button, Qt::NoModifier, rowPoint(view, path, leading));
    }
    // Waits until neither the listing nor the tree is loading the selected folder, and returns
    // false after 30 seconds. The selected folder is read again on each poll, so a selection that
    // changes meanwhile is followed.
    static bool settled(ExplorerView& view)
    {
        return QTest::qWaitFor([&view] {
            return !view.listView()->state()->isLoading() && !view.treeView()->state()->isLoading(view.selectedFolder());
        }, 30000);
    }

    FetchRemoteList list;
    Providers providers;
};

TEST_F(ExplorerTreeViewTest, ARemoteTabOpensOneLevelAndTapsAndChevronsDoDifferentThings)
{
    auto view = openRemote();
    // Three rows can only appear once the root has been listed. A fourth would mean that file.txt
    // had been taken for a folder or that a had been opened unasked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 3; }, 30000)) << rows(*view).join(u',').toStdString();
    EXPECT_EQ(rows(*view), (QStringList { s("<root>"), s("a"), s("z") })) << "folders only";
    // A screen reader reads each row by the label it shows.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view->treeView()->rowsView());
    ASSERT_TRUE(tree);
    QStringList said;
    for (int i = 0; i < tree->childCount(); ++i)
        said.append(tree->child(i)->text(QAccessible::Name));
    EXPECT_EQ(said, (QStringList { s("/"), s("a"), s("z") })) << "as the rows show them";

    // A tap opens the folder in the listing, neither expanding nor collapsing it.
    click(*view, s("a"), false);
    // The selection is checked right after the click, without a wait; the listing's own folder is
    // checked once loading has settled.
    EXPECT_EQ(view->selectedFolder().path, s("a"));
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(view->listView()->state()->currentFolder().path, s("a"));
    EXPECT_TRUE(view->treeView()->state()->isExpanded(view->treeView()->state()->roots().first()));
    EXPECT_EQ(rows(*view), (QStringList { s("<root>"), s("a"), s("z") }));

    // The chevron of a listed folder toggles it; of an unlisted one it lists and opens.
    click(*view, s("a"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).contains(s("a/bc")); }, 30000));
    EXPECT_EQ(rows(*view), (QStringList { s("<root>"), s("a"), s("a/b"), s("a/bc"), s("z") }));
    // The children of a are cached by now, so this click has nothing to fetch and the collapse is
    // checked at once.
    click(*view, s("a"), true);
    EXPECT_EQ(rows(*view), (QStringList { s("<root>"), s("a"), s("z") }));
    // A folder without sub-folders: nothing to open once listed.
    const FileItem z = nodeAt(*view, s("z"));
    click(*view, s("z"), true);
    ExplorerTreeViewState* state = view->treeView()->state();
    // cachedChildren distinguishes a folder that was never listed (no value) from one listed as
    // empty (an empty list). Waiting for the value and for loading to end makes sure that z really
    // was listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->cachedChildren(z).has_value() && !state->isLoading(z); }, 30000));
    EXPECT_TRUE(state->cachedChildren(z)->isEmpty());
    const bool expanded = state->isExpanded(z);
    click(*view, s("z"), true);
    // Whichever state the first click left z in, a second click must not change it.
    EXPECT_EQ(state->isExpanded(z), expanded);
}

// The listing reports a folder three levels down while the tree knows just the root's children.
// Both a and a/bc have to be listed and opened in turn before the row for a/bc/x can exist, and z
// must stay closed.
TEST_F(ExplorerTreeViewTest, TheTreeFollowsTheListingAndRevealsTheFolder)
{
    auto view = openRemote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 3; }, 30000));
    // Built by hand with the fields that identify a folder, since no listing has delivered this
    // one yet.
    FileItem target;
    target.isDir = true;
    target.remote = s("local");
    target.path = s("a/bc/x");
    target.name = s("x");
    view->onFolderSelectedByListView(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).contains(s("a/bc/x")); }, 30000));
    EXPECT_EQ(view->treeView()->selectedFolder().path, s("a/bc/x"));
    EXPECT_EQ(rows(*view), (QStringList { s("<root>"), s("a"), s("a/b"), s("a/bc"), s("a/bc/x"), s("z") }));
}

TEST_F(ExplorerTreeViewTest, TheMenuActsOnTheClickedFolderAndSparesTheRoots)
{
    auto view = openRemote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 3; }, 30000));
    // Separators would come out as empty strings, so comparing the whole list also pins down the
    // order and the absence of separators.
    auto labels = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            out.append(action->text());
        return out;
    };
    click(*view, s(""), false, Qt::RightButton);
    // The menu is read as soon as the click returns, so it has to open without blocking. An event
    // loop run inside the click would keep the test from getting here.
    ASSERT_NE(view->treeView()->menu(), nullptr);
    const QStringList rootMenu = labels(view->treeView()->menu());
    // An alias remote offers no mount; a root no cut, delete or rename.
    EXPECT_EQ(rootMenu, (QStringList { s("Sync"), s("Download"), s("Upload"), s("Copy"), s("New Folder"), s("Get Size"),
                                       s("Reload") }));
    view->treeView()->menu()->close();

    click(*view, s("a"), false, Qt::RightButton);
    QMenu* menu = view->treeView()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(labels(menu).contains(s("Delete")));
    EXPECT_TRUE(labels(menu).contains(s("Cut")));
    for (QAction* action : menu->actions()) {
        if (action->text() == s("Copy"))
            action->trigger();
    }
    ASSERT_EQ(CutCopyPaste::items().size(), 1);
    EXPECT_EQ(CutCopyPaste::items().first().path, s("a"));
    EXPECT_FALSE(CutCopyPaste::isCut());
    // The selection is still the root, whose path is empty, although the menu was opened on a and
    // its Copy took a.
    EXPECT_EQ(view->selectedFolder().path, s("")) << "the menu does not change the selection";
}

TEST_F(ExplorerTreeViewTest, GetSizeOnARemotesRootLeavesTheRowsWholeUntilTheTabCloses)
{
    // A remote's tab names its root after the remote, as a new tab does: the
    // row's name and remote share one text.
    RemoteItem mem(s("mem"), s("memory"));
    mem.displayName = mem.remoteName;
    auto view = open({ mem });
    // The memory remote starts out empty, so the root is its only row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 1; }, 30000));
    ASSERT_TRUE(settled(*view));
    // Finds the open size dialog. Visibility is part of the test because a closed dialog can stay
    // among the top-level widgets until it is deleted.
    const auto sizeDialog = []() -> QDialog* {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == s("sizeResultDialog") && widget->isVisible())
                return qobject_cast<QDialog*>(widget);
        }
        return nullptr;
    };
    // The second round repeats the whole path on the same row, so damage that the first one did to
    // the row's texts has a chance to show.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        click(*view, s(""), false, Qt::RightButton);
        QMenu* menu = view->treeView()->menu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction* getSize = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == s("Get Size"))
                getSize = action;
        }
        ASSERT_NE(getSize, nullptr);
        // Clicks the entry as a user would instead of triggering the action, so the menu also goes
        // through its own closing. The entry's geometry is valid because the menu was exposed
        // first.
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(getSize).center());
        QDialog* result = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (result = sizeDialog()) != nullptr; }, 30000));
        auto* text = result->findChild<QLabel*>(s("sizeResultText"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->text().startsWith(s("Path: /\n"))) << text->text().toStdString();
        QTest::mouseClick(result->findChild<QPushButton*>(s("sizeResultClose")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sizeDialog() == nullptr; }, 5000));
    }
    // The root still reads the remote's name, and its texts go once with the
    // tab (a text freed early is reported by the sanitizer build here).
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view->treeView()->rowsView());
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->childCount(), 1);
    EXPECT_EQ(tree->child(0)->text(QAccessible::Name), s("mem"));
    EXPECT_EQ(view->treeView()->state()->roots().first().remote, s("mem"));
    // Closing the tab releases its copies of the texts. mem still holds its own references, so
    // both names must read the same afterwards; one release too many would break them.
    view.reset();
    QApplication::processEvents();
    EXPECT_EQ(mem.remoteName, s("mem"));
    EXPECT_EQ(mem.displayName, std::optional<QString>(s("mem")));
}

TEST_F(ExplorerTreeViewTest, ItemsDroppedOnAFolderRowMoveThereAndTheTreeTakesTheClipboardKeys)
{
    // Without a confirmation to answer, the drop can go straight on to the move.
    SettingsController::instance().updateConfirmDragAndDrop(false);
    auto view = openRemote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 3; }, 30000));
    ASSERT_TRUE(settled(*view));
    FileItem file;
    // The item is taken from the listing, so it carries the fields that the listing filled in, as
    // a dragged row would.
    for (const FileItem& item : view->listView()->state()->children()) {
        if (item.name == s("file.txt"))
            file = item;
    }
    ASSERT_EQ(file.name, s("file.txt"));

    QWidget* viewport = view->treeView()->rowsView()->viewport();
    const QPoint at = rowPoint(*view, s("z"), false);
    // The dragged items are handed over in process through this static holder. The MIME data set
    // below marks the kind of drag and names no path.
    ListingClipboardDrops::draggedItems() = QList<FileItem> { file };
    FileDragGuard::instance().start();
    QMimeData mime;
    mime.setData(ListingClipboardDrops::itemsMimeType(), "items");
    // Qt sends a drag enter before a drop, and the test keeps that order. The green border has to
    // be there after the enter and gone after the drop.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(view->treeView()->borderColour(), std::optional<QColor>(QColor(0x4C, 0xAF, 0x50)));
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    FileDragGuard::instance().end();
    ListingClipboardDrops::draggedItems().reset();
    EXPECT_FALSE(view->treeView()->borderColour().has_value());
    // The move runs as a job, so its two effects are awaited separately: first the file in z, then
    // its disappearance from the root.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(daemon.localRoot() + s("/z/file.txt")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(daemon.localRoot() + s("/file.txt")); }, 30000))
        << "a drag within one remote moves";

    // Keyboard copy with the pointer over the tree: the current folder.
    click(*view, s("a"), false);
    // Offscreen there is no real pointer, so an enter event is sent to the tree itself before the
    // copy key is announced.
    QEnterEvent inside(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(view->treeView(), &inside);
    CopyCutPasteStateNotifier::instance().setCopyPressed();
    ASSERT_TRUE(QTest::qWaitFor([] { return CutCopyPaste::hasItems(); }, 5000));
    EXPECT_EQ(CutCopyPaste::items().first().path, s("a"));
}

TEST_F(ExplorerTreeViewTest, ACryptRemotesTreeIsADecryptedView)
{
    auto secret = open({ RemoteItem(s("secret"), s("crypt")) });
    // Checked without waiting for a listing: the view must know this from the type of the remote
    // alone.
    EXPECT_TRUE(secret->treeView()->isDecryptedView());
    auto plain = openRemote();
    EXPECT_FALSE(plain->treeView()->isDecryptedView());
    EXPECT_FALSE(plain->treeView()->isCryptTarget());
}

TEST_F(ExplorerTreeViewTest, TheLocalTabListsNothingAheadAndFollowsItsVolumes)
{
    const QString home = daemon.localRoot();
    ASSERT_TRUE(QDir(home).mkpath(s("Stick/inside")));
    // Item paths have no leading slash, so mid(1) turns a root such as /tmp/x into tmp/x.
    auto view = open({ localDiskRootItem(home.mid(1)) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows(*view).isEmpty(); }, 5000));
    ASSERT_EQ(rows(*view).size(), 1);
    const FileItem homeRoot = view->treeView()->state()->roots().first();
    EXPECT_EQ(homeRoot.displayName, s("Local Disk"));
    ASSERT_TRUE(settled(*view));
    // No value means that the folder was never listed, unlike an empty list. A remote's tab, in
    // contrast, lists its root when it opens.
    EXPECT_FALSE(view->treeView()->state()->cachedChildren(homeRoot).has_value()) << "collapsed and unlisted";

    const RemoteItem stick = localVolumeRootItem({ home.mid(1) + s("/Stick"), s("Stick") });
    view->addLocalVolume(stick);
    // Adding the same volume twice must leave one row for it. The root version reads 1 and not 2,
    // so it counts changes to the roots rather than calls.
    view->addLocalVolume(stick);
    EXPECT_EQ(rows(*view).size(), 2);
    EXPECT_EQ(view->rootVersion(), 1);

    // Showing a folder inside the volume when it goes: back to the first root.
    click(*view, home.mid(1) + s("/Stick"), false);
    EXPECT_EQ(view->selectedFolder().path, home.mid(1) + s("/Stick"));
    view->removeLocalVolume(stick);
    EXPECT_EQ(rows(*view).size(), 1);
    // The removed volume was itself the selected folder, so the selection has to move within the
    // call; nothing is awaited here.
    EXPECT_EQ(view->selectedFolder().path, home.mid(1));
}

} // namespace

TEST_F(ExplorerTreeViewTest, TheSelectedFolderReadsInBothThemesLiveAndWhenOpenedInThem)
{
    // Declared before the views, so it runs after they are destroyed, and also when an assertion
    // ends the test early. The theme is process-wide and would otherwise leak into later tests.
    const auto restore = qScopeGuard([] { AppTheme::setCurrent(AppTheme::light()); });
    const auto setDark = [](bool dark) {
        AppTheme::setCurrent(createTheme(QColor::fromRgba(0xFF2196F3u), dark ? Brightness::dark : Brightness::light,
                                         QLocale(s("en_US"))));
    };
    // A failed ASSERT in this lambda leaves the lambda and not the test, so the later themes are
    // still measured.
    const auto expectReadable = [&](ExplorerView& view, const char* when) {
        SCOPED_TRACE(when);
        // Lets pending theme and paint events run, so the image shows the current theme and not
        // the previous one.
        QApplication::processEvents();
        ExplorerTreeView* tree = view.treeView();
        const int row = int(rows(view).indexOf(s("a")));
        ASSERT_GE(row, 0);
        const QRect rect = tree->rowsView()->visualRect(tree->rowsView()->model()->index(row, 0));
        // Inside the label's highlight, which starts after the indentation,
        // the chevron and the 20-pixel folder symbol.
        const int labelLeft = ExplorerTreeView::kIndentation + ExplorerTreeView::kLeadingWidth + 2 + 20 + 4 + 1;
        // A strip 10 pixels wide that leaves out 4 pixels at the top and bottom; a row 32 pixels
        // high is sampled over 24.
        const QRect label(labelLeft, rect.top() + 4, 10, rect.height() - 8);
        const test::AreaLook look = test::areaLook(test::shownImage(tree->rowsView()->viewport()), label);
        // 4.5 to 1 is the contrast that WCAG asks for normal text at level AA.
        EXPECT_GE(look.contrast, 4.5) << "selected folder on " << look.background.name().toStdString();
    };
    setDark(false);
    {
        auto view = openRemote();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 3; }, 30000));
        click(*view, s("a"), false);
        ASSERT_TRUE(settled(*view));
        expectReadable(*view, "light");
        // Switches the theme under the open view. It stays dark after this block, so the next view
        // is created in it.
        setDark(true);
        expectReadable(*view, "switched to dark");
    }
    auto view = openRemote();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).size() == 3; }, 30000));
    click(*view, s("a"), false);
    ASSERT_TRUE(settled(*view));
    expectReadable(*view, "opened in dark");
}
