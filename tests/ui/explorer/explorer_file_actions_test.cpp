// The explorer's file actions offscreen over real folders of a real daemon:
// drags, clipboard keys, drops from other applications, the alias dialog,
// the typed path and the crypt write guard.
#include "ui/explorer/explorer_file_actions.h"
#include "ui/explorer/crypt_banner.h"
#include "ui/explorer/explorer_action_dialogs.h"

#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"
#include "jobs/job_status_notifier.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_quota_cache.h"
#include "remotes/backend_catalogues.h"
#include "settings/settings_controller.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/queued_usage_events.h"
#include "support/text.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_view.h"
#include "ui/explorer/file_drag_guard.h"
#include "ui/explorer/listing_clipboard_drops.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/explorer/path_bar.h"
#include "ui/explorer/explorer_hooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

#ifdef Q_OS_MACOS
// The modifier of the physical Control key: Qt on macOS reports it as Meta and gives the name
// Control to the Command key.
constexpr Qt::KeyboardModifier kActionsControl = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier kActionsControl = Qt::ControlModifier;
#endif

// Runs explorer views over the test daemon's remote "local", an alias whose folder lies on disk
// under daemon.localRoot(). Tests act through the view, then check the files on disk and the
// dialogs recorded in dialogs. Much of the state involved is global (clipboard, modifier flags,
// settings, job status), so it is reset before and after a test.
class ExplorerFileActionsTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // Short delays, so that a listing follows a finished job soon and the waits below stay
        // brief.
        JobStatusNotifier::Timing timing;
        timing.publishDelay = std::chrono::milliseconds(30);
        timing.removePathDelay = std::chrono::milliseconds(30);
        JobStatusNotifier::resetForTests(timing);
        SettingsController::resetForTests();
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
        CutCopyPaste::clearItems();
        CopyCutPasteStateNotifier::instance().resetState();
        ModifierKeyTracker::apply(Qt::NoModifier);
    }
    void TearDown() override
    {
        dialogs.release();
        // Closes dialogs a test left open, such as the name dialog of the F2 test, while the
        // instances registered by SetUp are still in place.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->close();
        }
        CutCopyPaste::clearItems();
        CopyCutPasteStateNotifier::instance().resetState();
        ModifierKeyTracker::apply(Qt::NoModifier);
        ListingClipboardDrops::draggedItems().reset();
        // The list and the providers are members of the test object, so the global pointers must
        // not outlast it.
        FetchRemoteList::setInstance(nullptr);
        Providers::setInstance(nullptr);
        SettingsController::resetForTests();
        JobStatusNotifier::resetForTests();
        test::ApiDaemonTest::TearDown();
    }

    // Maps a path within the remote "local" to the file behind it on disk.
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }
    void writeLocal(const QString& path)
    {
        // All parts but the last form the parent folder: "work/a.txt" needs "work" to exist before
        // the file can be opened.
        ASSERT_TRUE(QDir().mkpath(local(path).section(QLatin1Char('/'), 0, -2)));
        QFile file(local(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    // The name is the last part of the path, so "top/sub" gives "sub". An empty path gives an
    // empty name and stands for the remote's root.
    static FileItem folderOf(const QString& remote, const QString& path)
    {
        FileItem folder;
        folder.isDir = true;
        folder.remote = remote;
        folder.path = path;
        folder.name = path.section(QLatin1Char('/'), -1);
        folder.size = -1;
        return folder;
    }
    // Opens a tab on a single remote, goes to the path as if the folder had been chosen in the
    // list, and waits for the listing, so callers can use rowOf() and itemOf() right away.
    std::unique_ptr<ExplorerView> open(const QString& path, RemoteItem root = RemoteItem(s("local"), s("alias")))
    {
        auto view = std::make_unique<ExplorerView>(QList<RemoteItem> { root }, root, 0, 0);
        view->resize(800, 500);
        view->show();
        view->onFolderSelectedByListView(folderOf(root.remoteName, path));
        EXPECT_TRUE(listed(*view));
        return view;
    }
    // Runs the event loop until loading ends or 30 seconds have passed. True means that loading is
    // over, not that the wanted entries are there.
    static bool listed(ExplorerView& view)
    {
        return QTest::qWaitFor([&view] { return !view.listView()->state()->isLoading(); }, 30000);
    }
    static QStringList names(ExplorerView& view)
    {
        QStringList out;
        for (const FileItem& item : view.listView()->state()->children())
            out.append(item.name);
        return out;
    }
    // The row in the order shown, or -1 when the name is not listed. The ".." entry takes a row
    // like the others.
    static int rowOf(ExplorerView& view, const QString& name)
    {
        return int(names(view).indexOf(name));
    }
    // The name must be listed, since at() accepts no index of -1.
    static FileItem itemOf(ExplorerView& view, const QString& name)
    {
        return view.listView()->state()->children().at(rowOf(view, name));
    }
    // Drops the in-app drag of items onto a row (none: the empty area).
    static void dropRows(ExplorerView& view, const QList<FileItem>& items, std::optional<int> row,
                         Qt::KeyboardModifiers modifiers)
    {
        QTableView* table = view.listView()->table();
        // Aims at the middle of the row. For the empty area it takes a point just above the lower
        // edge, which the few rows of these tests do not reach.
        const QPoint at = row ? table->visualRect(table->model()->index(*row, 0)).center()
                              : QPoint(20, table->viewport()->height() - 5);
        // The drag is played by hand: the items are put where the drop code looks for them and the
        // guard is told that a drag runs before the events are sent. Both are reset afterwards, or
        // the next drop would find them.
        ListingClipboardDrops::draggedItems() = items;
        FileDragGuard::instance().start();
        QMimeData mime;
        // This format marks the drag as one of the application's own; the items themselves travel
        // through draggedItems().
        mime.setData(ListingClipboardDrops::itemsMimeType(), "items");
        // The events go to the viewport, where an item view receives its drags, and the enter
        // event precedes the drop as in a real drag.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(table->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, modifiers);
        QApplication::sendEvent(table->viewport(), &drop);
        FileDragGuard::instance().end();
        ListingClipboardDrops::draggedItems().reset();
    }
    // Sends press and release straight to the widget. Escape carries no text, while a letter key
    // carries its lower-case letter.
    static void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_Escape ? QString() : QString(QChar(key).toLower()));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
    }
    // Makes the widget believe the pointer is over it. With two views open, the tests say in this
    // way which listing the clipboard keys are meant for.
    static void pointerInto(QWidget* widget)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &enter);
    }
    static void pointerOut(QWidget* widget)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
    // Finds the button by its object name, not by its label. The ASSERT returns from this helper
    // before a null pointer is used and prints the name that was not found.
    static void click(QDialog* dialog, const char* button)
    {
        auto* target = dialog->findChild<QAbstractButton*>(s(button));
        ASSERT_NE(target, nullptr) << button;
        target->click();
    }
    // Looks through all widgets of the application, as the tests hold no pointer to a notice. The
    // text has to match as a whole.
    static bool noticeShown(const QString& text)
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* notice = qobject_cast<TransientNotice*>(widget); notice && notice->text() == text)
                return true;
        }
        return false;
    }
    void createCrypt(const char* name, const char* remote)
    {
        // obscure lets the password be passed in plain text, as rclone keeps it in obscured form;
        // nonInteractive makes the call return instead of asking questions.
        const auto result = daemon.call(s("config/create"),
                                        { { "name", name },
                                          { "type", "crypt" },
                                          { "parameters", { { "remote", remote }, { "password", "pw" } } },
                                          { "opt", { { "obscure", true }, { "nonInteractive", true } } } });
        ASSERT_TRUE(result.ok());
        // Fetched again so that the new remote is on the explorer's list before a view is opened.
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    }

    FetchRemoteList list;
    Providers providers;
    // Dialogs are opened window-modal, as the application opens them.
    test::DialogRecorder dialogs { test::DialogRecorder::Show::open };
};

} // namespace

TEST_F(ExplorerFileActionsTest, ADragWithinARemoteMovesAndReloadsAndControlMakesItACopy)
{
    writeLocal(s("work/a.txt"));
    writeLocal(s("work/b.txt"));
    ASSERT_TRUE(QDir().mkpath(local(s("work/dst"))));
    auto view = open(s("work"));
    ModifierKeyTracker tracker;
    // The confirmation's table has room for its row, once laid out.
    std::optional<int> itemRoom, itemHeight;
    dialogs.answer = [&itemRoom, &itemHeight](QDialog* dialog) {
        if (dialog->objectName() != s("dropConfirmDialog"))
            return;
        // Measured before the click, because confirming closes the dialog. Waiting until it is
        // exposed gives the layout time to settle, without which the heights would mean nothing.
        if (auto* table = dialog->findChild<QTableView*>(s("dropConfirmItems")); table && QTest::qWaitForWindowExposed(dialog)) {
            itemRoom = table->viewport()->height();
            itemHeight = table->rowHeight(0);
        }
        click(dialog, "dropConfirmOk");
    };

    // Same remote and no modifier, so the drop is a move.
    dropRows(*view, { itemOf(*view, s("a.txt")) }, rowOf(*view, s("dst")), Qt::NoModifier);
    EXPECT_EQ(dialogs.shownNames, (QStringList { s("dropConfirmDialog") }));
    ASSERT_TRUE(itemRoom && itemHeight);
    EXPECT_GE(*itemRoom, *itemHeight);
    EXPECT_GT(*itemHeight, 0);
    // The daemon does the work as a job, so the disk is polled instead of being checked once.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(local(s("work/dst/a.txt"))); }, 30000));
    EXPECT_FALSE(QFile::exists(local(s("work/a.txt"))));
    // The finished job lists the folder again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(*view) && !names(*view).contains(s("a.txt")); }, 30000));

    // The same drag with Control held: the file must arrive and also stay where it was.
    dropRows(*view, { itemOf(*view, s("b.txt")) }, rowOf(*view, s("dst")), kActionsControl);
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(local(s("work/dst/b.txt"))); }, 30000));
    EXPECT_TRUE(QFile::exists(local(s("work/b.txt"))));

    // Onto the file itself the row refuses and the folder it lies in refuses
    // too: nothing is asked and nothing starts.
    dialogs.shownNames.clear();
    dropRows(*view, { itemOf(*view, s("b.txt")) }, rowOf(*view, s("b.txt")), Qt::NoModifier);
    EXPECT_TRUE(dialogs.shownNames.isEmpty());
}

TEST_F(ExplorerFileActionsTest, CutAndPasteWithTheKeysMovesOnceAndEmptiesTheClipboard)
{
    writeLocal(s("from/x.txt"));
    writeLocal(s("from/y.txt"));
    ASSERT_TRUE(QDir().mkpath(local(s("to"))));
    // With the confirmation switched off nothing should come between the keys and the move; the
    // last check expects no dialog at all.
    SettingsController::instance().updateConfirmDragAndDrop(false);
    auto source = open(s("from"));
    auto target = open(s("to"));
    ModifierKeyTracker tracker;

    ListingInteraction* interaction = source->listView()->interaction();
    // setChecked() takes the rows and an index into them. rowOf() reads the same listing, so index
    // and list agree.
    const QList<FileItem> rows = source->listView()->state()->children().toItems();
    interaction->selection().setChecked(rows, rowOf(*source, s("x.txt")), true);
    interaction->selection().setChecked(rows, rowOf(*source, s("y.txt")), true);
    // The rows have the focus, as after a click on them (a focused text
    // field keeps its own copy and paste).
    source->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(source.get()));
    source->listView()->table()->setFocus();
    pointerInto(source->listView());
    pressKey(source->listView()->table(), Qt::Key_X, kActionsControl);
    // The key press is carried out after the event returns, so the clipboard is polled until both
    // rows have arrived.
    ASSERT_TRUE(QTest::qWaitFor([] { return CutCopyPaste::items().size() == 2; }, 5000));
    EXPECT_TRUE(CutCopyPaste::isCut());
    // The flag is set after a cut as well as after a copy: it says that something waits to be
    // pasted.
    EXPECT_TRUE(CopyCutPasteStateNotifier::instance().value().isCopyWaiting);
    EXPECT_TRUE(source->listView()->clipboardDrops()->borderColour().has_value());
    // The pointer leaves the source before the paste, or both listings would count as being
    // pointed at.
    pointerOut(source->listView());

    target->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(target.get()));
    target->listView()->table()->setFocus();
    pointerInto(target->listView());
    pressKey(target->listView()->table(), Qt::Key_V, kActionsControl);
    // Cut items can be pasted once, so the paste itself has to empty the clipboard.
    ASSERT_TRUE(QTest::qWaitFor([] { return !CutCopyPaste::hasItems(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return QFile::exists(local(s("to/x.txt"))) && QFile::exists(local(s("to/y.txt"))); }, 30000));
    EXPECT_FALSE(QFile::exists(local(s("from/x.txt"))));
    // The flag reports a single key press. It must be down again after the paste, or it would
    // count as another one.
    EXPECT_FALSE(CopyCutPasteStateNotifier::instance().value().isPastePressed);

    // A second paste finds nothing to move.
    pressKey(target->listView()->table(), Qt::Key_V, kActionsControl);
    // Gives a paste started by mistake the chance to run before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(CutCopyPaste::hasItems());
    EXPECT_TRUE(dialogs.shownNames.isEmpty());
}

TEST_F(ExplorerFileActionsTest, AMenuPasteOfCutItemsMovesThemOnceAndACopyCanBePastedAgain)
{
    writeLocal(s("m/one.txt"));
    writeLocal(s("m/two.txt"));
    ASSERT_TRUE(QDir().mkpath(local(s("n"))));
    ASSERT_TRUE(QDir().mkpath(local(s("o"))));
    auto source = open(s("m"));
    auto target = open(s("n"));

    CutCopyPaste::cutItem(itemOf(*source, s("one.txt")));
    // std::nullopt means that no row was meant, so the paste goes into the folder shown, here "n".
    target->listView()->interaction()->perform(MenuAction::paste, std::nullopt);
    // Checked without waiting: the cut items leave the clipboard within perform(), not when the
    // job is done, so a second paste cannot pick them up again.
    EXPECT_FALSE(CutCopyPaste::hasItems());
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(local(s("n/one.txt"))); }, 30000));
    EXPECT_FALSE(QFile::exists(local(s("m/one.txt"))));

    CutCopyPaste::copyItem(itemOf(*source, s("two.txt")));
    target->listView()->interaction()->perform(MenuAction::paste, std::nullopt);
    // Copied items stay, unlike the cut one above, and can be pasted into further folders.
    EXPECT_TRUE(CutCopyPaste::hasItems());
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(local(s("n/two.txt"))); }, 30000));
    EXPECT_TRUE(QFile::exists(local(s("m/two.txt"))));
    EXPECT_TRUE(dialogs.shownNames.isEmpty()); // a menu paste asks nothing
}

TEST_F(ExplorerFileActionsTest, FilesDroppedFromTheSystemAreCopiedFromTheirOwnFolders)
{
    writeLocal(s("desk/one/a.txt"));
    writeLocal(s("desk/two/b.txt"));
    ASSERT_TRUE(QDir().mkpath(local(s("desk/in"))));
    // Without the question the drop leads straight to the copy that is waited for below.
    SettingsController::instance().updateConfirmDragAndDrop(false);
    // The local disk tab: the same remote "/" as the dropped files, where a
    // plain drag would move.
    RemoteItem disk(s("/"), s("local"));
    disk.isLocal = true;
    QString inPath = local(s("desk/in"));
    // Paths on the disk tab are relative to the remote "/", so the leading slash goes:
    // "/tmp/desk/in" becomes "tmp/desk/in".
    inPath.remove(0, 1);
    auto view = open(inPath, disk);

    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(local(s("desk/one/a.txt"))), QUrl::fromLocalFile(local(s("desk/two/b.txt"))) });
    const QList<FileItem> items = ListingClipboardDrops::systemDropItems(mime.urls());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1).remote, s("/"));
    // Files from the system may come from several folders at once, so an item needs its own
    // parent. Here the parent of b.txt must be desk/two, not the folder of the first file.
    EXPECT_EQ(items.at(1).parent->path + s("/b.txt"), items.at(1).path);
    EXPECT_TRUE(items.at(1).path.endsWith(s("desk/two/b.txt")));

    QWidget* viewport = view->listView()->table()->viewport();
    // The drag offers copying alone, whereas the in-app drags of dropRows() offer moving too.
    QDragEnterEvent enter(QPoint(20, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return QFile::exists(local(s("desk/in/a.txt"))) && QFile::exists(local(s("desk/in/b.txt"))); },
        30000));
    // Both originals stay: a drop from the system copies, even on the same remote and without a
    // modifier.
    EXPECT_TRUE(QFile::exists(local(s("desk/one/a.txt"))));
    EXPECT_TRUE(QFile::exists(local(s("desk/two/b.txt"))));

    // A tab that is not shown takes no drop.
    view->hide();
    // The same position, data and actions as the event accepted above, so that hiding the tab is
    // the one difference.
    QDragEnterEvent hidden(QPoint(20, 60), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &hidden);
    EXPECT_FALSE(hidden.isAccepted());
}

TEST_F(ExplorerFileActionsTest, AnAliasMadeFromThePathBarIsListedByTheDaemon)
{
    // The tests that create an alias load the providers first; the others do without them.
    test::awaitTask(providers.init());
    ASSERT_TRUE(QDir().mkpath(local(s("pics/2024"))));
    // An alias tab offers no alias of itself; its star says why.
    auto aliasTab = open(s("pics"));
    EXPECT_FALSE(aliasTab->pathBar()->aliasButton()->isEnabled());
    EXPECT_EQ(aliasTab->pathBar()->aliasButton()->toolTip(), s("This remote is an alias"));

    RemoteItem disk(s("/"), s("local"));
    disk.isLocal = true;
    QString picsPath = local(s("pics/2024"));
    picsPath.remove(0, 1);
    auto view = open(picsPath, disk);
    EXPECT_EQ(view->pathBar()->aliasButton()->toolTip(), s("Create as Alias"));

    // A QPointer turns null when the dialog is deleted, so the test can tell a closed dialog from
    // one still open.
    QPointer<QDialog> aliasDialog;
    dialogs.answer = [&aliasDialog](QDialog* dialog) {
        // The alias dialog is kept open for the test to fill in. A message, known by its name or
        // by having a single button, is closed at once so that it does not stand in the way.
        if (dialog->objectName() == s("createAliasDialog"))
            aliasDialog = dialog;
        else if (dialog->objectName() == s("messageDialog") || dialog->findChildren<QAbstractButton*>().size() == 1)
            dialog->findChildren<QAbstractButton*>().first()->click();
    };
    view->pathBar()->aliasButton()->click();
    ASSERT_TRUE(aliasDialog);
    auto* field = aliasDialog->findChild<QLineEdit*>(s("aliasNameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), s("2024")); // on a local tab the folder's name

    // A taken name keeps the dialog open with the error.
    field->setText(s("mem"));
    click(aliasDialog, "aliasCreate");
    // The alias dialog is the first entry in the record and the error message the second, hence
    // the wait for two.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.shownNames.size() >= 2; }, 10000));
    EXPECT_TRUE(aliasDialog);

    field->setText(s("pics2024"));
    click(aliasDialog, "aliasCreate");
    // Closing may hide the dialog or delete it as well; either counts.
    ASSERT_TRUE(QTest::qWaitFor([&aliasDialog] { return !aliasDialog || !aliasDialog->isVisible(); }, 30000));
    // Asks the daemon and not the application's own list, so the alias is shown to exist in
    // rclone's configuration.
    const auto remotes = daemon.call(s("config/listremotes"), nlohmann::ordered_json::object());
    ASSERT_TRUE(remotes.ok());
    const auto& names = remotes.body["remotes"];
    EXPECT_NE(std::find(names.begin(), names.end(), "pics2024"), names.end()) << remotes.body.dump();
    const auto target = daemon.call(s("config/get"), { { "name", "pics2024" } });
    // The alias must hold the absolute path, with the leading "/" that was cut off for the tab.
    EXPECT_EQ(QString::fromStdString(target.body.value("remote", std::string())), local(s("pics/2024")));
}

TEST_F(ExplorerFileActionsTest, ATypedPathOpensItsFolderOrSaysItIsNotFound)
{
    ASSERT_TRUE(QDir().mkpath(local(s("docs/inner"))));
    auto view = open(s("docs"));
    PathBar* bar = view->pathBar();

    // Sets the text as typing would leave it, so that the return to "docs" below is a visible
    // change.
    bar->pathEdit()->setText(s("/nope"));
    bar->handlePathChange(s("/nope"));
    ASSERT_TRUE(QTest::qWaitFor([] { return noticeShown(s("Folder not found")); }, 10000));
    // The bar goes back to the folder still shown instead of keeping a path that leads nowhere.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->pathEdit()->text() == s("docs"); }, 5000));
    EXPECT_EQ(view->selectedFolder().path, s("docs"));

    // Leading and trailing "/" are dropped; the folder becomes current.
    bar->handlePathChange(s("/docs/inner/"));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->selectedFolder().path == s("docs/inner"); }, 10000));
    EXPECT_EQ(bar->pathEdit()->text(), s("docs/inner"));
    // The remote's name and the path are joined with a colon, as rclone writes a remote path.
    EXPECT_EQ(bar->fullPathWithRemote(), s("local:docs/inner"));
}

TEST_F(ExplorerFileActionsTest, ATypedPathWhoseCheckFailsSaysWhyNotThatItIsMissing)
{
    ASSERT_TRUE(QDir().mkpath(local(s("docs/inner"))));
    auto view = open(s("docs"));
    PathBar* bar = view->pathBar();
    // Stopped only after the view has listed its folder, so that the check of the typed path is
    // what fails.
    daemon.stop();

    bar->pathEdit()->setText(s("/docs/inner"));
    bar->handlePathChange(s("/docs/inner"));
    // Compared by its beginning, as the reason after it depends on the failure; noticeShown()
    // wants the whole text.
    const auto failureShown = [] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* notice = qobject_cast<TransientNotice*>(widget);
                notice && notice->text().startsWith(s("The folder could not be checked: ")))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(failureShown, 10000));
    // The folder does exist. A daemon that does not answer proves nothing about it, so this notice
    // would be wrong.
    EXPECT_FALSE(noticeShown(s("Folder not found")));
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->pathEdit()->text() == s("docs"); }, 5000));
    EXPECT_EQ(view->selectedFolder().path, s("docs"));
}

TEST_F(ExplorerFileActionsTest, ThePathPopUpListsMatchingSubFoldersAndFollowsTheKeys)
{
    for (const char* name : { "Alpha", "alps", "beta" })
        ASSERT_TRUE(QDir().mkpath(local(s("tree/") + s(name))));
    auto view = open(s("tree"));
    // A field gets the keyboard focus only in the active window, and the pop-up is worked with the
    // keys.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    PathBar* bar = view->pathBar();
    QLineEdit* edit = bar->pathEdit();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }, 5000));

    // The part after the last "/" filters the folders of "tree" without regard to case: "AL" finds
    // Alpha and alps but not beta.
    edit->setText(s("tree/AL"));
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->popup() != nullptr; }, 10000));
    QStringList listed;
    for (int i = 0; i < bar->popup()->count(); ++i)
        listed.append(bar->popup()->item(i)->text());
    EXPECT_EQ(listed, (QStringList { s("Alpha"), s("alps") }));

    const auto key = [edit](int code) { QTest::keyClick(edit, Qt::Key(code)); };
    // With no row selected at first, Down goes to row 0, then to row 1, and the third press comes
    // round to row 0 again.
    key(Qt::Key_Down);
    EXPECT_EQ(bar->popupSelectedIndex(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down); // wraps to the first row
    EXPECT_EQ(bar->popupSelectedIndex(), 0);
    key(Qt::Key_Up);
    // Up from the first row returns to no selection, index -1, instead of going to the last row.
    EXPECT_EQ(bar->popupSelectedIndex(), -1);
    // Two steps from no selection end on row 1, which is alps, and Return opens it.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->selectedFolder().path == s("tree/alps"); }, 10000));
    EXPECT_EQ(edit->text(), s("tree/alps"));
    EXPECT_EQ(bar->popup(), nullptr);

    // Text without "/" never opens the pop-up.
    edit->setText(s("beta"));
    QTest::qWait(300); // quiet period: the pop-up would open in this time
    EXPECT_EQ(bar->popup(), nullptr);
}

TEST_F(ExplorerFileActionsTest, TheCryptGuardAsksBeforeAPasteIntoACryptStorageFolder)
{
    writeLocal(s("plain/p.txt"));
    ASSERT_TRUE(QDir().mkpath(local(s("store"))));
    // The crypt remote keeps its encrypted files in local:store, which makes that folder its
    // storage. It is created before the views are opened, so they can recognise the folder.
    createCrypt("vault", "local:store");
    auto source = open(s("plain"));
    auto storage = open(s("store"));
    // The storage folder says what it is; a plain folder shows no banner.
    EXPECT_TRUE(storage->cryptBanner()->isVisible());
    EXPECT_EQ(storage->cryptBanner()->textLabel()->text(), s("Encrypted view — scrambled names are encrypted by Crypt"));
    EXPECT_FALSE(source->cryptBanner()->isVisible());
    storage->cryptBanner()->helpButton()->click();
    EXPECT_EQ(dialogs.shownNames, (QStringList { s("cryptHelpDialog") }));
    ASSERT_TRUE(dialogs.shown.constFirst());
    auto* gotIt = dialogs.shown.constFirst()->findChild<QAbstractButton*>(s("cryptHelpClose"));
    ASSERT_NE(gotIt, nullptr);
    EXPECT_EQ(test::DialogRecorder::buttonText(gotIt), s("Got it"));
    // Forgets the help dialog, so that the wait below can only be ended by a new one.
    dialogs.shownNames.clear();
    QString body;
    dialogs.answer = [&body](QDialog* dialog) {
        if (dialog->objectName() == s("cryptWriteWarningDialog")) {
            // The text is read before the click, since cancelling closes the dialog that owns the
            // label.
            body = dialog->findChild<QLabel*>(s("cryptWriteWarnBody"))->text();
            click(dialog, "cryptWriteCancel");
        }
    };
    // The item comes from an ordinary folder, so the warning is due to the target alone.
    CutCopyPaste::copyItem(itemOf(*source, s("p.txt")));
    storage->listView()->interaction()->perform(MenuAction::paste, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.shownNames.isEmpty(); }, 5000));
    EXPECT_EQ(dialogs.shownNames, (QStringList { s("cryptWriteWarningDialog") }));
    EXPECT_EQ(body, s("You are about to paste files directly into local / store. This folder is already used by the "
                      "Crypt remote vault."));
    QTest::qWait(200); // quiet period: a cancelled paste writes nothing meanwhile
    EXPECT_FALSE(QFile::exists(local(s("store/p.txt"))));

    // Writing directly with "Don't show again" ticked writes and turns the
    // warning off; a paste inside the crypt remote itself never asks.
    dialogs.answer = [](QDialog* dialog) {
        if (dialog->objectName() == s("cryptWriteWarningDialog")) {
            // Ticked before the click, because the button closes the dialog and the choice has to
            // be made by then.
            dialog->findChild<QCheckBox*>(s("cryptWriteDontShowAgain"))->setChecked(true);
            click(dialog, "cryptWriteDirect");
        }
    };
    // The cancelled paste has left the copied item in the clipboard, so it is pasted again without
    // another copy.
    storage->listView()->interaction()->perform(MenuAction::paste, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(local(s("store/p.txt"))); }, 30000));
    EXPECT_FALSE(SettingsController::instance().state().showCryptTargetWarning());
}

// With the listing focused, Delete asks to delete the selected rows and F2
// renames the one selected, as the menu's Delete and Rename do.
TEST_F(ExplorerFileActionsTest, DeleteAndF2ActOnTheSelectedRows)
{
    writeLocal(s("keys/a.txt"));
    writeLocal(s("keys/b.txt"));
    auto view = open(s("keys"));
    dialogs.answer = [](QDialog* dialog) {
        if (dialog->objectName() == s("deleteConfirmDialog"))
            click(dialog, "deleteConfirmDelete");
    };
    // The keys act on the listing only while its table has the focus, which needs an active
    // window.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTableView* table = view->listView()->table();
    table->setFocus();
    ListingInteraction* interaction = view->listView()->interaction();
    interaction->selection().setChecked(view->listView()->state()->children(), rowOf(*view, s("a.txt")), true);
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !QFile::exists(local(s("keys/a.txt"))); }, 30000));
    EXPECT_EQ(dialogs.shownNames, QStringList { s("deleteConfirmDialog") });
    EXPECT_TRUE(QFile::exists(local(s("keys/b.txt"))));

    // The listing must have lost a.txt before the next row is selected: its removal shifts the
    // rows, and b.txt is selected by its row number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(*view, s("b.txt")) >= 0 && rowOf(*view, s("a.txt")) < 0; }, 30000));
    interaction->selection().setChecked(view->listView()->state()->children(), rowOf(*view, s("b.txt")), true);
    // The confirmation took the focus; the user is back in the listing.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_F2);
    // Two names in all: the confirmation of the deletion above and now the name dialog.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs.shownNames.size() == 2; }, 5000));
    // The answer handler passes this dialog over, so it stays open until TearDown closes it.
    EXPECT_EQ(dialogs.shownNames.last(), s("explorerNameDialog"));
}

TEST_F(ExplorerFileActionsTest, DeletingTheShownFolderStepsOutFirst)
{
    writeLocal(s("top/sub/f.txt"));
    auto view = open(s("top/sub"));
    dialogs.answer = [](QDialog* dialog) {
        if (dialog->objectName() == s("deleteConfirmDialog"))
            click(dialog, "deleteConfirmDelete");
    };
    // The folder to delete is the very one the view shows, so the view has to leave it or it would
    // be left listing a folder that is gone.
    view->fileActions()->onDelete({ folderOf(s("local"), s("top/sub")) });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !QDir(local(s("top/sub"))).exists(); }, 30000));
    // The view has stepped out to the parent, found from the path: "top/sub" leads to "top".
    EXPECT_EQ(view->selectedFolder().path, s("top"));
    EXPECT_EQ(dialogs.shownNames, (QStringList { s("deleteConfirmDialog") }));
}

TEST(ExplorerActionTexts, DeleteListsFiveNamesAndAliasNamesKeepOnlyPlainCharacters)
{
    QList<FileItem> items;
    for (const char* name : { "a", "b", "c", "d", "e", "f" }) {
        FileItem item;
        item.name = s(name);
        items.append(item);
    }
    // Five names are the limit. With five items all are listed; with six the last line becomes
    // "..." while the count still says 6.
    EXPECT_EQ(deleteConfirmText(items.mid(0, 5)),
              s("Are you sure you want to delete 5 items?\n• a\n• b\n• c\n• d\n• e"));
    EXPECT_EQ(deleteConfirmText(items), s("Are you sure you want to delete 6 items?\n• a\n• b\n• c\n• d\n• e\n• ..."));

    // On a remote tab the remote's name goes in front, and the space and brackets are dropped:
    // "gdrive" and "My Files (2)" give "gdrive_MyFiles2". On a local tab the folder's name stands
    // alone, and its dot and hyphen are kept.
    EXPECT_EQ(PathBar::suggestedAliasName(false, s("gdrive"), s("My Files (2)")), s("gdrive_MyFiles2"));
    EXPECT_EQ(PathBar::suggestedAliasName(true, s("/"), s("Work.v2-final")), s("Work.v2-final"));
    // Even without the colon, the slash and the space the text has 4 + 90 = 94 characters, so it
    // is cut to the limit of 80.
    EXPECT_EQ(aliasNameCharacters(s("a:b/c d") + QString(90, QLatin1Char('x'))).size(), 80);

    // A drop confirmation names a listed folder, a remote's root by the remote.
    FileItem root;
    root.remote = s("box");
    FileItem sub;
    sub.remote = s("box");
    sub.name = s("raw");
    sub.path = s("raw");
    sub.displayName = s("Raw files");
    sub.parent = std::make_shared<FileItem>(root);
    // The root has neither a name nor a path of its own, so the remote has to name it.
    EXPECT_EQ(dropTargetName(root), s("box"));
    // The display name is preferred to the plain name "raw".
    EXPECT_EQ(dropTargetName(sub), s("Raw files"));
    // Without a parent entry (opened through the path bar) a folder below the
    // root still goes by its own name.
    FileItem typed;
    typed.remote = s("/");
    typed.path = s("home/user/Documents/");
    // No name is set, so the last part of the path is used, and the trailing "/" must not make it
    // empty.
    EXPECT_EQ(dropTargetName(typed), s("Documents"));
    typed.name = s("Docs");
    // Once a name is set it comes before the path.
    EXPECT_EQ(dropTargetName(typed), s("Docs"));
    FileItem localRoot;
    localRoot.remote = s("/");
    localRoot.path = s("/");
    // The path "/" has no part to take a name from; the result must still not be empty.
    EXPECT_EQ(dropTargetName(localRoot), s("/"));
}

TEST(ExplorerClipboardKeys, KeysRaiseTheSignalsExceptWhileTextIsEdited)
{
    // Only the tracker is at work here. With no explorer view to act on the flags, they stay set
    // and can be checked.
    ModifierKeyTracker tracker;
    CopyCutPasteStateNotifier& signals_ = CopyCutPasteStateNotifier::instance();
    signals_.resetState();
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* plain = new QWidget(&window);
    // Stands for a part of the window that takes the focus but edits no text.
    plain->setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 3000));
    // In a text field this is the field's own paste, so the shared state must stay as it was
    // reset.
    QTest::keyClick(field, Qt::Key_V, kActionsControl);
    EXPECT_EQ(signals_.value(), CopyCutPasteState {});

    plain->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([plain] { return plain->hasFocus(); }, 3000));
    QTest::keyClick(plain, Qt::Key_C, kActionsControl);
    EXPECT_TRUE(signals_.value().isCopyPressed);
    // Something in the clipboard, so that Escape is seen to empty it and not merely to clear the
    // flags.
    FileItem item;
    item.name = s("kept.txt");
    CutCopyPaste::copyItem(item);
    QTest::keyClick(plain, Qt::Key_Escape);
    EXPECT_EQ(signals_.value(), CopyCutPasteState {});
    EXPECT_FALSE(CutCopyPaste::hasItems());
    // This test has no fixture to clean up after it, so it puts the shared modifier state back
    // itself.
    ModifierKeyTracker::apply(Qt::NoModifier);
}

TEST_F(ExplorerFileActionsTest, ReloadAsksTheQuotaAgainAndOnlyARemoteTabOffersMount)
{
    ASSERT_TRUE(QDir().mkpath(local(s("docs"))));
    RemoteQuotaCache& cache = remoteQuotaCacheProvider();
    auto remoteTab = open(s("docs"));
    // The quota is asked for on opening the tab. It must be in the cache before the reload, or the
    // check that it was dropped would hold for nothing.
    ASSERT_TRUE(QTest::qWaitFor([&cache] { return cache.peek(s("local")).has_value(); }, 30000));

    // Reload drops the kept quota and the path bar's indicator fetches it anew.
    remoteTab->pathBar()->reloadButton()->click();
    // Checked right after the click, before the event loop runs again, so a new answer cannot have
    // arrived yet.
    EXPECT_FALSE(cache.peek(s("local")).has_value());
    EXPECT_TRUE(QTest::qWaitFor([&cache] { return cache.peek(s("local")).has_value(); }, 30000));

    // Mount and edit belong to remote tabs; the local disk tab shows neither.
    RemoteItem disk(s("/"), s("local"));
    disk.isLocal = true;
    QString docs = local(s("docs"));
    docs.remove(0, 1);
    auto localTab = open(docs, disk);
    // isVisibleTo() asks whether the button is hidden within its own tab, whatever the state of
    // the window around it.
    EXPECT_TRUE(remoteTab->pathBar()->mountButton()->isVisibleTo(remoteTab.get()));
    EXPECT_FALSE(localTab->pathBar()->mountButton()->isVisibleTo(localTab.get()));
    EXPECT_FALSE(localTab->pathBar()->editRemoteButton()->isVisibleTo(localTab.get()));
}

TEST_F(ExplorerFileActionsTest, ThePathBarsButtonsAndTheFileActionsRecordTheirUsageEvents)
{
    test::awaitTask(providers.init());
    ASSERT_TRUE(QDir().mkpath(local(s("docs/inner"))));
    writeLocal(s("docs/a.txt"));
    auto view = open(s("docs"));
    // Created after the first view was opened. What is done from here on has to match the expected
    // list below, with nothing left over.
    test::QueuedUsageEvents usage;
    // Every question is turned down; the alias dialog takes a name.
    QPointer<QDialog> aliasDialog;
    dialogs.answer = [&aliasDialog](QDialog* dialog) {
        if (dialog->objectName() == s("createAliasDialog")) {
            aliasDialog = dialog;
            return;
        }
        // Rejected from the event loop and not within this handler, which is called while the
        // dialog is still being opened.
        QTimer::singleShot(0, dialog, &QDialog::reject);
    };
    PathBar* bar = view->pathBar();
    bar->reloadButton()->click();
    ASSERT_TRUE(listed(*view));
    // An alias is not mounted; the memory remote is.
    EXPECT_FALSE(bar->mountButton()->isEnabled());
    // An empty path opens the root of the remote.
    auto memoryTab = open(QString(), RemoteItem(s("mem"), s("memory")));
    memoryTab->pathBar()->mountButton()->click();
    const FileItem file = itemOf(*view, s("a.txt"));
    const FileItem inner = itemOf(*view, s("inner"));
    ExplorerFileActions* actions = view->fileActions();
    actions->onGetSize(inner);
    actions->onGetPublicLink(file);
    // The event counts although the question is then turned down, and a.txt survives for the
    // rename below.
    actions->onDelete({ file });
    actions->onCreateDirectory(view->selectedFolder());
    actions->onRename(file);
    // Not all events need be there when the calls return, so this one is waited for before the
    // test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&usage] { return usage.events().contains(s("on_create_directory")); }, 30000));

    const RemoteItem disk = [] {
        RemoteItem item(s("/"), s("local"));
        item.isLocal = true;
        return item;
    }();
    QString docs = local(s("docs"));
    docs.remove(0, 1);
    auto localTab = open(docs, disk);
    localTab->pathBar()->aliasButton()->click();
    ASSERT_TRUE(aliasDialog);
    aliasDialog->findChild<QLineEdit*>(s("aliasNameField"))->setText(s("docsalias"));
    click(aliasDialog, "aliasCreate");
    // Creating the alias takes a round trip to the daemon, so its closing event is awaited before
    // the lists are compared.
    ASSERT_TRUE(QTest::qWaitFor([&usage] { return usage.events().contains(s("explorer_view_create_alias {\"remote\":\"alias\"}")); },
                                30000))
        << usage.events().join(s(", ")).toStdString();

    // Each action records its event once; the order is the actions' own.
    QStringList events = usage.events();
    // Some clicks leave more than one event: reload gives click_reload and on_reload_folder, and
    // creating the alias gives three, from showing the dialog to the finished alias.
    QStringList expected { s("click_reload"), s("on_reload_folder"), s("click_mount"), s("on_get_size"),
                           s("on_get_public_link"), s("on_delete"), s("on_create_directory"), s("on_rename"),
                           s("click_show_create_alias"), s("click_create_alias"),
                           s("explorer_view_create_alias {\"remote\":\"alias\"}") };
    // Sorted on both sides, so that presence and number count but not order: an event recorded
    // twice would still fail.
    events.sort();
    expected.sort();
    EXPECT_EQ(events.join(s(", ")).toStdString(), expected.join(s(", ")).toStdString());
}

TEST_F(ExplorerFileActionsTest, ARemoteSavedFromThePathBarIsListedAgain)
{
    ASSERT_TRUE(QDir().mkpath(local(s("docs"))));
    writeLocal(s("docs/old.txt"));
    RemoteQuotaCache& cache = remoteQuotaCacheProvider();
    auto view = open(s("docs"));
    EXPECT_EQ(names(*view), (QStringList { s(".."), s("old.txt") }));
    // The quota asked for on opening has arrived, so that request is out of the way before the
    // listings are counted.
    ASSERT_TRUE(QTest::qWaitFor([&cache] { return cache.peek(s("local")).has_value(); }, 30000));

    // While the remote form is open, the remote's content changes; the form
    // then saves, or is closed without saving.
    QString edited;
    // The hook reads this by reference when it is called, so one hook serves both rounds: first
    // cancelled, then saved.
    bool saves = false;
    // Takes the place of the remote form: notes the remote's name, adds a file to the folder on
    // disk and reports whether the form saved. The disk changes in both rounds, so a new listing
    // would show it either way.
    ExplorerHooks::editRemote = [this, &edited, &saves](QPointer<QWidget>, QString name) -> QCoro::Task<bool> {
        edited = name;
        writeLocal(saves ? s("docs/saved.txt") : s("docs/cancelled.txt"));
        // The flag is passed as a parameter, which the coroutine keeps in its own frame; a capture
        // would be lost with the temporary lambda.
        return [](bool saved) -> QCoro::Task<bool> { co_return saved; }(saves);
    };
    // Comparing this number before and after tells a new listing from none, whatever the folder
    // holds.
    const int listings = view->listView()->state()->loadGeneration();
    view->pathBar()->editRemoteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&edited] { return !edited.isEmpty(); }, 20000));
    // Closed without saving: the folder is not listed again.
    EXPECT_EQ(view->listView()->state()->loadGeneration(), listings);
    EXPECT_FALSE(view->listView()->state()->isLoading());
    // cancelled.txt is on the disk by now, so its absence shows that the old listing is still the
    // one in use.
    EXPECT_EQ(names(*view), (QStringList { s(".."), s("old.txt") }));

    // The second round differs in the form's answer alone, so the new listing must come from the
    // save.
    saves = true;
    view->pathBar()->editRemoteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return names(*view).contains(s("saved.txt")); }, 20000))
        << names(*view).join(s(", ")).toStdString();
    EXPECT_EQ(edited, s("local"));
}
