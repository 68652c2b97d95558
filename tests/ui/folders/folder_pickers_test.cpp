// The folder pickers offscreen over real folders of a real daemon: where
// they open, what a change of remote does to listings still running, file
// selection, and new folders made through rclone.
#include "ui/folders/browse_folder_select_dialog.h"
#include "ui/folders/browse_remote_folder_dialog.h"
#include "ui/folders/folder_tree_view.h"
#include "ui/folders/new_folder_dialog.h"

#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/components/window_fit.h"
#include "rc/api_listings.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Finishes without waiting for anything, so a test can give NewFolderDialog a fixed yes or no in
// place of a real folder creation.
QCoro::Task<bool> folderPickersAnswer(bool ok)
{
    co_return ok;
}

// Joins a running daemon to the process-wide objects the pickers read. The remote list and the
// providers are members installed by pointer, the explorer's entries come from explorerEntries,
// and a dialog shown through DialogPresenter is passed to answer. A test therefore steers a picker
// by setting these members before it acts.
class FolderPickersTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the remote list, the files and the mkdir call below all
        // need the daemon.
        test::ApiDaemonTest::SetUp();
        // The process-wide encrypted store, which the remote list reads, over
        // this test's preferences.
        SecureSharedPreferences::resetInstance();
        // Plain pointers to members of this fixture: TearDown has to clear them before the members
        // are destroyed.
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        // Waits for the whole fetch, since the tests ask the list for "local" right away and
        // getRemoteItem reads what was fetched here.
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
        // Kept for TearDown, because the replacement below captures this fixture and must not
        // outlive it.
        _savedPresent = DialogPresenter::present.function();
        // Shows the dialog without blocking and then runs answer on it, so the answer works on a
        // visible dialog. With no answer set the dialog just stays open.
        DialogPresenter::present = [this](QDialog* dialog) {
            dialog->show();
            if (answer)
                answer(dialog);
        };
        BrowseRemoteFolderDialog::localEntries = [this] { return explorerEntries; };
        // a/b/c, a/b2, photo/x, photos/2024 and a few files.
        for (const char* folder : { "a/b/c", "a/b2", "photo/x", "photos/2024" })
            ASSERT_TRUE(QDir().mkpath(local(s(folder))));
        // The mixed case of the extension is deliberate: a filter for ".json" has to take
        // jobs.JSON and more.json and leave notes.txt out.
        writeFile(local(s("docs/jobs.JSON")), "[]");
        writeFile(local(s("docs/more.json")), "[]");
        writeFile(local(s("docs/notes.txt")), "x");
        // Gives mem: a root folder that local: does not have, so a listing shows by its names
        // which remote it came from.
        ASSERT_TRUE(daemon.call(s("operations/mkdir"), { { "fs", "mem:" }, { "remote", "inmemory" } }).ok());
    }
    void TearDown() override
    {
        // Put back first, so no dialog opened from here on reaches a hook that points into this
        // fixture.
        DialogPresenter::present = _savedPresent;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                delete dialog;
        }
        // Only after the dialogs are gone, because an open picker may still read the list or the
        // providers while it is being destroyed.
        FetchRemoteList::setInstance(nullptr);
        Providers::setInstance(nullptr);
        SecureSharedPreferences::resetInstance();
        test::ApiDaemonTest::TearDown();
    }

    // The folder on disk behind a path of the remote "local": "a/fresh" there is localRoot() +
    // "/a/fresh" here, so a test can compare the picker with the disk.
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }

    // Returns once the start path has been walked and its listings have ended. If settle() times
    // out, its ASSERT leaves only settle(), so the failure is recorded and the dialog is still
    // returned.
    std::unique_ptr<BrowseRemoteFolderDialog> browse(BrowseRemoteFolderOptions options)
    {
        auto dialog = std::make_unique<BrowseRemoteFolderDialog>(std::move(options));
        dialog->show();
        settle(dialog.get());
        return dialog;
    }
    // Waits until no walk and no listing runs.
    static void settle(BrowseRemoteFolderDialog* dialog)
    {
        // Three kinds of work can be pending on their own: the walk down the start path, the file
        // pane's list and the tree's folder listings. Checking one alone could let a test read a
        // half-filled dialog.
        ASSERT_TRUE(QTest::qWaitFor(
            [dialog] {
                QCoreApplication::processEvents();
                return !dialog->isOpeningPath() && !dialog->fileListLoading() && !anyListing(dialog->tree());
            },
            15000));
    }
    // The same wait for the dialog that has no file list to wait for.
    static void settle(BrowseFolderSelectDialog* dialog)
    {
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isOpeningPath() && !anyListing(dialog->tree()); },
                                    15000));
    }
    // The tree is asked one path at a time, so this goes through the folders the tests open. A
    // listing of a path not named here goes unnoticed, so a test that opens another folder needs
    // that path added.
    static bool anyListing(FolderBrowseTree* tree)
    {
        for (const QString& path : { s(""), s("a"), s("a/b"), s("a/b/c"), s("a/missing"), s("docs"), s("photo"),
                                     s("photos"), s("inmemory") }) {
            if (tree->isListing(path))
                return true;
        }
        return false;
    }
    // A folder that was never listed and one without subfolders both give an empty list here.
    // Where the difference matters, the tests check cachedChildren() itself.
    static QStringList names(const std::optional<QList<FolderNode>>& nodes)
    {
        QStringList out;
        for (const FolderNode& node : nodes.value_or(QList<FolderNode>()))
            out.append(node->name);
        return out;
    }
    // Gives the position that pickRemote() expects, or -1 when no item has the name; callers check
    // for -1 before picking.
    int remoteIndex(const BrowseRemoteFolderDialog& dialog, const QString& name) const
    {
        for (int i = 0; i < dialog.remoteItems().size(); ++i) {
            if (dialog.remoteItems().at(i).remoteName == name)
                return i;
        }
        return -1;
    }

    FetchRemoteList list;
    Providers providers;
    // Read when localEntries is called, not when the hook is installed, so a test may fill it
    // after SetUp as long as that is before it builds the dialog.
    QList<RemoteItem> explorerEntries;
    // Called for whatever dialog is presented, so an answer checks the dialog's type before it
    // touches its fields.
    std::function<void(QDialog*)> answer;

private:
    std::function<void(QDialog*)> _savedPresent;
};

// The start path is followed from the root, folder by folder, and selects something only when all
// of it matches. "a/b" lists the root, a and a/b and selects a/b; "a/missing/b" lists the root and
// a, finds no "missing" there and stops with nothing selected.
TEST_F(FolderPickersTest, TheStartPathListsItsFoldersAndSelectsOnlyAFullMatch)
{
    struct Case {
        const char* name;
        // Unset and empty differ: an unset path selects nothing, while "" is the root's own path
        // and selects the root.
        std::optional<QString> initPath;
        std::optional<QString> selected; // none: nothing selected
        QStringList listed;
        QStringList notListed;
    };
    // The paths with a spare slash are compared as written. "a/b/" still gets a/b listed, yet no
    // folder has that path, so nothing is selected; "/" does the same at the root, whose path is
    // "".
    const QList<Case> cases {
        { "two levels", s("a/b"), s("a/b"), { s(""), s("a"), s("a/b") }, { s("a/b2") } },
        { "empty path selects the root", s(""), s(""), { s("") }, { s("a") } },
        { "no path lists the root only", std::nullopt, std::nullopt, { s("") }, { s("a") } },
        { "trailing slash", s("a/b/"), std::nullopt, { s(""), s("a"), s("a/b") }, {} },
        { "missing middle", s("a/missing/b"), std::nullopt, { s(""), s("a") }, { s("a/missing") } },
        { "a single slash", s("/"), std::nullopt, { s("") }, { s("a") } },
        { "case matters", s("A"), std::nullopt, { s("") }, { s("a") } },
    };
    for (const Case& c : cases) {
        BrowseRemoteFolderOptions options;
        options.remoteItem = list.getRemoteItem(s("local"));
        options.initPath = c.initPath;
        auto dialog = browse(options);
        // A node is tested like a pointer, and an empty one means that no folder is selected.
        const FolderNode& selected = dialog->selectedFolder();
        if (c.selected) {
            ASSERT_TRUE(selected) << c.name;
            EXPECT_EQ(selected->path, *c.selected) << c.name;
            EXPECT_TRUE(dialog->okButton()->isEnabled()) << c.name;
            EXPECT_EQ(dialog->folderView()->selectedPath(), c.selected) << c.name;
        } else {
            EXPECT_FALSE(selected) << c.name;
            EXPECT_FALSE(dialog->okButton()->isEnabled()) << c.name;
        }
        // cachedChildren() is unset for a folder that was not listed and set, though perhaps
        // empty, for one that was, so its truth value tells the two apart.
        for (const QString& path : c.listed)
            EXPECT_TRUE(dialog->tree()->cachedChildren(path)) << c.name << " " << path.toStdString();
        for (const QString& path : c.notListed)
            EXPECT_FALSE(dialog->tree()->cachedChildren(path)) << c.name << " " << path.toStdString();
        // The root is listed in full whatever the start path is. The four names also show that
        // folders come in name order.
        EXPECT_EQ(names(dialog->tree()->cachedChildren(s(""))),
                  QStringList({ s("a"), s("docs"), s("photo"), s("photos") }))
            << c.name;
    }

    // Without a remote nothing is listed and nothing can be chosen.
    auto none = browse({});
    EXPECT_FALSE(none->tree()->cachedChildren(s("")));
    EXPECT_FALSE(none->okButton()->isEnabled());
    EXPECT_FALSE(none->newFolderButton()->isEnabled());
}

// Changes the remote in the middle of a listing. The late answer for local: must not reach the
// tree that now shows mem:, or the folders of one remote would appear under the other.
TEST_F(FolderPickersTest, ARemotePickedWhileTheFirstListsDropsTheFirstsResults)
{
    BrowseRemoteFolderOptions options;
    options.remoteItem = list.getRemoteItem(s("local"));
    options.initPath = s("a/b");
    // Built by hand and not through browse(), which would wait until the listing this test wants
    // to interrupt had ended.
    BrowseRemoteFolderDialog dialog(options);
    dialog.show();
    // The first listing of local: is on its way when mem is picked.
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.tree()->isListing(QString()); }, 10000));
    const int mem = remoteIndex(dialog, s("mem"));
    ASSERT_GE(mem, 0);
    dialog.pickRemote(mem);
    settle(&dialog);
    // A listing of local: asked for now answers after the dropped one.
    test::awaitTask(API::fetchChildFileItems(folder(s("local"), QString()), true));
    // Lets queued events run, so a late result that was wrongly kept would be in the tree before
    // the checks below.
    QCoreApplication::processEvents();

    EXPECT_EQ(dialog.selectedRemote()->remoteName, s("mem"));
    EXPECT_EQ(dialog.tree()->root()->remote, s("mem"));
    EXPECT_EQ(names(dialog.tree()->cachedChildren(QString())), QStringList({ s("inmemory") }));
    EXPECT_FALSE(dialog.tree()->cachedChildren(s("a")));
    // A remote's own path is empty: its root is listed and nothing selected.
    EXPECT_FALSE(dialog.selectedFolder());
    // Dropping a listing is not a failure, so the user gets no notice about it.
    EXPECT_TRUE(dialog.findChildren<TransientNotice*>().isEmpty());
}

// A local disk is an explorer entry on the remote "/" with an absolute path. The picker needs that
// path relative to the remote, so it drops the leading slash in its own copy and leaves the
// explorer's entry alone.
TEST_F(FolderPickersTest, ALocalDiskOpensItsFolderAndTheExplorersRecordStaysAsItWas)
{
    RemoteItem::Fields fields;
    fields.isLocal = true;
    fields.path = local(s("photos"));
    fields.displayName = s("Local Disk");
    explorerEntries = { RemoteItem(s("/"), s("local"), fields) };
    // A precondition: without the leading slash here, the checks for its removal and for the
    // untouched original would prove nothing.
    ASSERT_TRUE(explorerEntries.first().path.startsWith(QLatin1Char('/')));

    auto dialog = browse({});
    ASSERT_EQ(dialog->remoteItems().first().remoteName, s("/"));
    // mid(1) cuts the first character, so "/tmp/x/photos" is expected as "tmp/x/photos".
    EXPECT_EQ(dialog->remoteItems().first().path, local(s("photos")).mid(1));
    dialog->pickRemote(0);
    settle(dialog.get());
    const std::optional<BrowsedEntry> result = dialog->currentResult();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->item.remote, s("/"));
    EXPECT_EQ(result->item.path, local(s("photos")).mid(1));
    EXPECT_EQ(names(dialog->tree()->cachedChildren(result->item.path)), QStringList({ s("2024") }));
    // The painted rows read out their folders' names.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(dialog->folderView()->view());
    ASSERT_NE(rows, nullptr);
    QStringList read;
    for (int i = 0; i < rows->childCount(); ++i)
        read.append(rows->child(i)->text(QAccessible::Name));
    // Only asks that the name is among the rows, so rows of other folders do not matter.
    EXPECT_TRUE(read.contains(s("2024"))) << read.join(u',').toStdString();
    // The explorer's own entry keeps its leading "/".
    EXPECT_EQ(BrowseRemoteFolderDialog::localEntries().first().path, local(s("photos")));
}

// The chosen file is kept apart from the list on screen: it survives a new sort order and a move
// to another folder, and currentResult() answers with the file and not with the folder.
TEST_F(FolderPickersTest, FileSelectionOffersTheExtensionInAnyCaseAndKeepsTheChosenFile)
{
    BrowseRemoteFolderOptions options;
    options.remoteItem = list.getRemoteItem(s("local"));
    options.initPath = s("docs");
    options.isFileSelect = true;
    options.fileExtension = s(".json");
    auto dialog = browse(options);
    // Opened by the start path: no file pane yet, New Folder never.
    EXPECT_FALSE(dialog->filePane()->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->newFolderButton()->isEnabled());

    // Pressing the folder's name is what opens the file pane, even though the start path has
    // already selected that folder.
    dialog->folderView()->pressName(dialog->selectedFolder());
    settle(dialog.get());
    ASSERT_TRUE(dialog->filePane()->isVisibleTo(dialog.get()));
    QStringList shown;
    for (const FileItem& item : dialog->fileList())
        shown.append(item.name);
    // notes.txt is missing because of its extension, while jobs.JSON is taken although the filter
    // is written in lower case.
    EXPECT_EQ(shown, QStringList({ s("jobs.JSON"), s("more.json") }));
    EXPECT_EQ(dialog->fileTable()->rowCount(), 2);
    // A folder is tapped but no file chosen: OK answers nothing.
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(dialog->currentResult());

    // Row 0 is jobs.JSON, the first name of the list checked above.
    dialog->selectFileRow(0);
    ASSERT_TRUE(dialog->currentResult());
    EXPECT_EQ(dialog->currentResult()->item.path, s("docs/jobs.JSON"));
    // A picture of the three panes for a person to look at, when asked for.
    if (const QString dir = qEnvironmentVariable("CIRRODESK_TEST_SCREENSHOT_DIR"); !dir.isEmpty())
        dialog->grab().save(dir + s("/browse_remote_folder_dialog.png"));
    // Sorting by name, descending, works on the listed rows.
    dialog->sortFiles(SortColumn { ColumnId::name, false });
    settle(dialog.get());
    // In descending order "more.json" comes before "jobs.JSON", the reverse of the first listing.
    EXPECT_EQ(dialog->fileList().first().name, s("more.json"));

    // Another folder keeps the chosen file.
    const FolderNode a = dialog->tree()->childNamed(dialog->tree()->root(), s("a"));
    ASSERT_TRUE(a);
    dialog->folderView()->pressName(a);
    settle(dialog.get());
    // Folder a holds only b and b2, so the list is empty and the result below can only come from
    // the file chosen earlier.
    EXPECT_TRUE(dialog->fileList().isEmpty());
    ASSERT_TRUE(dialog->currentResult());
    EXPECT_EQ(dialog->currentResult()->item.name, s("jobs.JSON"));
}

// The file pane opens beside the other two on a screen narrower than the
// three at their full widths (the test platform's screen): the dialog, its
// OK and Cancel stay inside the screen's free area and the files are listed.
TEST_F(FolderPickersTest, TheFilePaneKeepsTheDialogAndItsButtonsInsideTheScreen)
{
    installWindowFit();
    // The filter belongs to the application and would go on resizing windows in later tests. The
    // guard is declared before the dialog, so it runs after the dialog is destroyed.
    const auto removeFit = qScopeGuard([] {
        delete QCoreApplication::instance()->findChild<QObject*>(s("windowFitFilter"), Qt::FindDirectChildrenOnly);
    });
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On a wider screen the panes would fit without any help and the test would pass without
    // testing anything.
    ASSERT_LT(area.width(), 1300) << "a screen on which the three panes at their full widths do not fit";
    BrowseRemoteFolderOptions options;
    options.remoteItem = list.getRemoteItem(s("local"));
    options.initPath = s("docs");
    options.isFileSelect = true;
    options.fileExtension = s(".json");
    auto dialog = browse(options);
    // Positions on the screen mean something only once the window is really up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->folderView()->pressName(dialog->selectedFolder());
    settle(dialog.get());
    ASSERT_TRUE(dialog->filePane()->isVisibleTo(dialog.get()));
    // Turns a widget's own corner into screen coordinates, because the free area is given in
    // those.
    const auto inside = [&area](const QWidget* widget) {
        return area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    };
    // Waits, since the dialog may be resized or moved only after further events. frameGeometry()
    // includes the window's frame, which must fit as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(dialog->frameGeometry()); }))
        << dialog->frameGeometry().width() << " wide in " << area.width();
    EXPECT_TRUE(inside(dialog->okButton()));
    EXPECT_TRUE(inside(dialog->cancelButton()));
    EXPECT_TRUE(inside(dialog->filePane()));
    // Fitting must not come from squeezing the file pane down to nothing.
    EXPECT_GE(dialog->filePane()->width(), 200);
    EXPECT_EQ(dialog->fileTable()->rowCount(), 2);
}

// createNewFolder() presents a NewFolderDialog, which reaches answer through the hook from SetUp.
// The answer types a name and clicks Create, and the picker then has the folder made, brings a's
// listing up to date and selects the new folder.
TEST_F(FolderPickersTest, NewFolderMakesTheFolderThroughRcloneAndSelectsIt)
{
    BrowseRemoteFolderOptions options;
    options.remoteItem = list.getRemoteItem(s("local"));
    options.initPath = s("a");
    auto dialog = browse(options);
    ASSERT_TRUE(dialog->newFolderButton()->isEnabled());
    QString location;
    answer = [&location](QDialog* shown) {
        auto* named = qobject_cast<NewFolderDialog*>(shown);
        if (!named)
            return;
        // Read while the dialog is open; the tooltip is expected to hold the remote and the path,
        // here "local/a".
        location = named->findChild<QLabel*>(s("newFolderLocation"))->toolTip();
        // The blanks around the name have to be trimmed: the folder expected below is "a/fresh".
        named->nameField()->setText(s("  fresh  "));
        named->createButton()->click();
    };
    dialog->createNewFolder();
    // The folder is made asynchronously, so the test waits for the selection, the last visible
    // effect, before it looks at the disk and the listing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&dialog] { return dialog->selectedFolder() && dialog->selectedFolder()->path == s("a/fresh"); }, 15000));
    EXPECT_EQ(location, s("local/a"));
    EXPECT_TRUE(QDir(local(s("a/fresh"))).exists());
    // The new folder takes its place in name order among those already listed.
    EXPECT_EQ(names(dialog->tree()->cachedChildren(s("a"))), QStringList({ s("b"), s("b2"), s("fresh") }));
    EXPECT_EQ(dialog->folderView()->selectedPath(), s("a/fresh"));
}

// The rule is checked on both ways to submit, the Create button and the Return key, because a
// disabled button alone does not stop the key.
TEST_F(FolderPickersTest, TheNewFolderDialogTakesOnlyASingleName)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // The text is judged after trimming, so " .. " is refused like ".." and "   " like "". A dot
    // matters only when the name is "." or "..", so "a.b" passes, and so do blanks and umlauts
    // inside a name.
    const QList<Case> cases {
        { "  docs  ", true }, { "a/b", false }, { "a\\b", false }, { "", false }, { "   ", false },
        { ".", false },       { "..", false },  { " .. ", false }, { "über ü", true }, { "a.b", true },
    };
    for (const Case& c : cases) {
        // Declared before the dialog, which holds a callback that refers to it.
        QStringList asked;
        NewFolderDialog dialog(s("mem"), [&asked](QString name) {
            asked.append(name);
            return folderPickersAnswer(true);
        });
        dialog.show();
        dialog.nameField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(dialog.createButton()->isEnabled(), c.accepted) << c.text;
        // Sent for the refused names as well: there the callback must not run at all.
        QTest::keyClick(dialog.nameField(), Qt::Key_Return);
        QCoreApplication::processEvents();
        if (c.accepted)
            EXPECT_EQ(asked, QStringList({ QString::fromUtf8(c.text).trimmed() })) << c.text;
        else
            EXPECT_TRUE(asked.isEmpty()) << c.text;
    }
}

// The dialog is as high as what it holds: below the buttons only its own
// margins, and every wrapped text whole, in English, Spanish and German.
TEST_F(FolderPickersTest, TheNewFolderDialogIsAsHighAsItsContent)
{
    // The language holds for the whole process, so it is reset even if the test leaves early.
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    QWidget window;
    window.resize(1280, 800);
    window.show();
    for (const UILanguage language : { UILanguage::english, UILanguage::spanish, UILanguage::german }) {
        LocalizationScope::instance().applyUiLanguage(int(language));
        SCOPED_TRACE(int(language));
        NewFolderDialog dialog(s("local/photos/2024"), [](QString) { return folderPickersAnswer(true); }, &window);
        dialog.show();
        QApplication::processEvents();
        if (const QString shots = qEnvironmentVariable("CIRRODESK_NEW_FOLDER_SHOT"); !shots.isEmpty())
            dialog.grab().save(shots + s("/new_folder_%1.png").arg(int(language)));
        // The lower edge of the button in the dialog's coordinates: the point one button height
        // below its own top.
        const int buttonsEnd = dialog.createButton()->mapTo(&dialog, QPoint(0, dialog.createButton()->height())).y();
        // The outer margin (18) and the content's padding (25), and no more.
        EXPECT_LE(dialog.height() - buttonsEnd, 18 + 25 + 4) << dialog.height();
        // heightForWidth() tells how high a wrapped text has to be at the label's present width; a
        // smaller label would cut off its last lines. Hidden labels and single-line ones are
        // skipped.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!label->wordWrap() || !label->isVisible())
                continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
}

TEST_F(FolderPickersTest, TheNewFolderDialogGeneratesNamesAndStaysWhenCreationFails)
{
    // A fixed clock makes the generated name predictable: 5 March 2024, 14:07:09 becomes
    // "20240305_140709".
    NewFolderDialog::currentTime = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    QStringList asked;
    // Captured by reference and read at each click, so the same dialog can be refused first and
    // accepted later.
    bool answerOk = false;
    NewFolderDialog dialog(s("mem"), [&asked, &answerOk](QString name) {
        asked.append(name);
        return folderPickersAnswer(answerOk);
    });
    dialog.show();
    dialog.autoGenerateBox()->setChecked(true);
    // With a generated name there is nothing to type, yet Create has to work although the field is
    // empty.
    EXPECT_FALSE(dialog.nameField()->isEnabled());
    EXPECT_TRUE(dialog.createButton()->isEnabled());
    dialog.createButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isSubmitting(); }, 5000));
    EXPECT_EQ(asked, QStringList({ s("20240305_140709") }));
    // The action said no: the dialog stays and can be used again.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.createButton()->isEnabled());
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    answerOk = true;
    dialog.createButton()->click();
    // Only a yes closes the dialog, and it does so with Accepted.
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    NewFolderDialog::currentTime = [] { return QDateTime::currentDateTime(); };
}

// Unlike the remote picker, this dialog lists the folders above the end of the path but not the
// end itself: "a/b" lists the root and a, and leaves a/b unlisted.
TEST_F(FolderPickersTest, TheFolderSelectDialogOpensTheStartPathWithoutListingItsEnd)
{
    struct Case {
        const char* initialPath;
        const char* selected;
        QStringList listed;
        QStringList notListed;
    };
    // A leading slash is ignored, so "/a/b" and "a/b" behave alike. A trailing one is not: "a/b/"
    // gets a/b listed and answers "". An empty path lists nothing, while "/" lists the root.
    const QList<Case> cases {
        { "/a/b", "a/b", { s(""), s("a") }, { s("a/b") } },
        { "a/b", "a/b", { s(""), s("a") }, { s("a/b") } },
        { "", "", {}, { s("") } },
        { "/", "", { s("") }, { s("a") } },
        { "a/missing/b", "", { s(""), s("a") }, { s("a/missing") } },
        { "a/b/", "", { s(""), s("a"), s("a/b") }, {} },
    };
    for (const Case& c : cases) {
        BrowseFolderSelectDialog dialog(s("local"), s(c.initialPath));
        dialog.show();
        settle(&dialog);
        // The answer is "" for the root and also when the path was not found, so the listed
        // folders have to tell these cases apart.
        EXPECT_EQ(dialog.currentResult(), s(c.selected)) << c.initialPath;
        for (const QString& path : c.listed)
            EXPECT_TRUE(dialog.tree()->cachedChildren(path)) << c.initialPath << " " << path.toStdString();
        for (const QString& path : c.notListed)
            EXPECT_FALSE(dialog.tree()->cachedChildren(path)) << c.initialPath << " " << path.toStdString();
    }

    // New Folder below the selected folder: listed, not selected.
    BrowseFolderSelectDialog dialog(s("local"), s("a"));
    dialog.show();
    // The new folder goes below the selected one, so the start path must be selected before
    // createNewFolder() is called.
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.currentResult() == s("a"); }, 10000));
    settle(&dialog);
    answer = [](QDialog* shown) {
        if (auto* named = qobject_cast<NewFolderDialog*>(shown)) {
            named->nameField()->setText(s("made"));
            named->createButton()->click();
        }
    };
    dialog.createNewFolder();
    // Waits for the listing of a and not for a selection, because the selection does not change
    // here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&dialog] { return names(dialog.tree()->cachedChildren(s("a"))).contains(s("made")); }, 15000));
    EXPECT_TRUE(QDir(local(s("a/made"))).exists());
    EXPECT_EQ(dialog.currentResult(), s("a"));
}

} // namespace
