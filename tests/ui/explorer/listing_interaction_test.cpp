// Selection, double clicks, the context menu and the crypt marks of the
// table listing, clicked offscreen over real folders of a real daemon.
#include "ui/explorer/explorer_list_view.h"

#include "explorer/listing_crypt_names.h"
#include "file_ops/crypt_pairing_provider.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/file_item.h"
#include "remotes/fetch_remote_list.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "ui/components/elided_header.h"
#include "ui/explorer/listing_columns.h"
#include "ui/explorer/listing_interaction.h"
#include "ui/explorer/listing_name_delegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

#ifdef Q_OS_MACOS
// Qt swaps the two keys on macOS: the physical Control key arrives as MetaModifier and Command as
// ControlModifier.
constexpr Qt::KeyboardModifier kListControl = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier kListControl = Qt::ControlModifier;
#endif

FileItem interactionFolder(const QString& remote, const QString& path)
{
    FileItem item;
    item.isDir = true;
    item.remote = remote;
    item.path = path;
    item.size = -1;
    return item;
}

// Gives each test its own remote list and an empty clipboard and pairing state. The list is a
// member that the global accessor only points to, so TearDown must clear that pointer before the
// fixture is destroyed.
class ListingInteractionTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        FetchRemoteList::setInstance(&list);
        // The clipboard and the crypt pairing are shared by the whole process, so leftovers from
        // another test could change menu texts such as "Paste 3 items" or mark rows as paired.
        CutCopyPaste::clearItems();
        CryptPairingNotifier::instance().clear();
    }
    void TearDown() override
    {
        CutCopyPaste::clearItems();
        CryptPairingNotifier::instance().clear();
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    // Takes a path below the daemon's local root and creates missing parent folders. The file
    // holds a single byte, which the summary test counts on.
    void writeLocal(const QString& path)
    {
        const QString full = daemon.localRoot() + QLatin1Char('/') + path;
        // Drops the last segment to get the parent: "<root>/f/a.txt" gives "<root>/f".
        ASSERT_TRUE(QDir().mkpath(full.section(QLatin1Char('/'), 0, -2)));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Blocks until the listing has settled, whether with rows or with a failure, so it also serves
    // folders that do not exist. It uses EXPECT because a gtest ASSERT cannot return from a
    // function with a result; after a timeout the caller gets the view as it is.
    std::unique_ptr<ExplorerListView> show(const QString& remote, const QString& type, const QString& path)
    {
        auto view = std::make_unique<ExplorerListView>(RemoteItem(remote, type), interactionFolder(remote, path));
        view->resize(800, 500);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&view] { return !view->state()->isLoading() && !view->spinnerShown(); }, 30000));
        return view;
    }
    // Folder "f" of local with a.txt to f.txt: row 0 is "..".
    std::unique_ptr<ExplorerListView> sixFiles()
    {
        // The rows come out sorted by name, so a.txt is row 1 and f.txt row 6. The tests address
        // them by these numbers.
        for (const char* name : { "a", "b", "c", "d", "e", "f" })
            writeLocal(s("f/") + s(name) + s(".txt"));
        return show(s("local"), s("alias"), s("f"));
    }
    // The centre of a cell in viewport coordinates, which is what mouse() expects. Column 1 is the
    // default because column 0 holds the name and the checkbox, which would take the click
    // differently.
    static QPoint cellPoint(ExplorerListView& view, int row, int column = 1)
    {
        return view.table()->visualRect(view.table()->model()->index(row, column)).center();
    }
    // Builds the event by hand to control the two button fields as Qt reports them. A left press
    // has button Left and buttons Left, a move has no button but buttons Left, and a release has
    // button Left and no buttons.
    static void mouse(ExplorerListView& view, QEvent::Type type, Qt::MouseButton button, const QPoint& pos,
                      Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* viewport = view.table()->viewport();
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, modifiers);
        // sendEvent delivers at once, so the effect of a press or a move can be checked on the
        // next line without waiting.
        QApplication::sendEvent(viewport, &event);
    }
    static void click(ExplorerListView& view, const QPoint& pos, Qt::KeyboardModifiers modifiers = {},
                      Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(view, QEvent::MouseButtonPress, button, pos, modifiers);
        mouse(view, QEvent::MouseButtonRelease, button, pos, modifiers);
    }
    // Names in the order the selection keeps them, which can differ from the row order: ticking
    // b.txt after e.txt gives e.txt, b.txt.
    static QStringList selected(ExplorerListView& view)
    {
        QStringList names;
        for (const FileItem& item : view.interaction()->selection().items())
            names.append(item.name);
        return names;
    }
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->text());
        return texts;
    }
    // Finds an entry by the MenuAction number stored as its data, so the lookup works in any
    // interface language. Null means that the menu does not offer the action.
    static QAction* menuAction(QMenu* menu, MenuAction wanted)
    {
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == int(wanted))
                return action;
        }
        return nullptr;
    }

    static void triggerMenu(QMenu* menu, MenuAction wanted)
    {
        QAction* action = menuAction(menu, wanted);
        ASSERT_NE(action, nullptr);
        // Triggering the action directly does not close the menu, so a test can trigger several
        // entries of the same menu.
        action->trigger();
    }

    FetchRemoteList list;
};

} // namespace

TEST_F(ListingInteractionTest, ClicksAndModifierKeysSelectRows)
{
    auto view = sixFiles();
    // Six files and the ".." row.
    ASSERT_EQ(view->state()->children().size(), 7);
    struct Step {
        const char* what;
        int row;
        Qt::KeyboardModifiers modifiers;
        QStringList expected;
    };
    // Every step starts from the selection and the anchor the previous one left. The plain click
    // on a.txt sets the anchor at row 1; Shift on row 4 then takes rows 1 to 4, and Shift on row 2
    // shrinks the range to 1 to 2 from that same anchor. A plain click narrows several rows to
    // one, but on the only selected row it clears the selection.
    const Step steps[] = {
        { "shift before any anchor", 4, Qt::ShiftModifier, {} },
        { "plain a", 1, {}, { s("a.txt") } },
        { "shift d", 4, Qt::ShiftModifier, { s("a.txt"), s("b.txt"), s("c.txt"), s("d.txt") } },
        { "shift b", 2, Qt::ShiftModifier, { s("a.txt"), s("b.txt") } },
        { "control c", 3, kListControl, { s("a.txt"), s("b.txt"), s("c.txt") } },
        { "plain c", 3, {}, { s("c.txt") } },
        { "plain c again", 3, {}, {} },
        { "plain e", 5, {}, { s("e.txt") } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        click(*view, cellPoint(*view, step.row), step.modifiers);
        EXPECT_EQ(selected(*view), step.expected);
    }
    // Checkboxes add and remove single rows; the select-all box of ".." takes
    // every item, then none.
    click(*view, ListingNameDelegate::checkBoxRect(view->table()->visualRect(view->table()->model()->index(2, 0))).center());
    // The ticked row is appended to what was selected, so e.txt, left from the last step, comes
    // first.
    EXPECT_EQ(selected(*view), (QStringList { s("e.txt"), s("b.txt") }));
    const QPoint selectAll
        = ListingNameDelegate::checkBoxRect(view->table()->visualRect(view->table()->model()->index(0, 0))).center();
    click(*view, selectAll); // half-ticked: clears
    EXPECT_EQ(view->interaction()->selection().count(), 0);
    click(*view, selectAll);
    // Six of the seven rows: ".." carries the select-all box but is not an item that can be
    // selected.
    EXPECT_EQ(view->interaction()->selection().count(), 6);
    EXPECT_EQ(view->interaction()->lookOf(0).selectAll, SelectAllState::checked);
    click(*view, selectAll);
    EXPECT_EQ(view->interaction()->selection().count(), 0);

    // A press below the rows clears, unless Control is held.
    click(*view, cellPoint(*view, 1));
    // 100 pixels below the centre of the last row, which is empty viewport in a view 500 pixels
    // high.
    const QPoint below(cellPoint(*view, 6).x(), cellPoint(*view, 6).y() + 100);
    click(*view, below, kListControl);
    EXPECT_EQ(selected(*view), (QStringList { s("a.txt") }));
    click(*view, below);
    EXPECT_TRUE(selected(*view).isEmpty());

    // A rubber band from row 2 to row 4 outside the names.
    mouse(*view, QEvent::MouseButtonPress, Qt::LeftButton, cellPoint(*view, 2, 2));
    mouse(*view, QEvent::MouseMove, Qt::LeftButton, cellPoint(*view, 3, 2));
    mouse(*view, QEvent::MouseMove, Qt::LeftButton, cellPoint(*view, 4, 2));
    // The band is looked up while the button is still down, since it belongs to the drag.
    EXPECT_NE(view->table()->viewport()->findChild<QWidget*>(s("listingRubberBand")), nullptr);
    mouse(*view, QEvent::MouseButtonRelease, Qt::LeftButton, cellPoint(*view, 4, 2));
    EXPECT_EQ(selected(*view), (QStringList { s("b.txt"), s("c.txt"), s("d.txt") }));

    // A new listing of the folder from outside starts with nothing selected.
    view->state()->reloadRequired(s("f"));
    // There is no wait after the reload request, so the selection has to be dropped as part of the
    // call and not when the new rows arrive.
    EXPECT_TRUE(selected(*view).isEmpty());
}

TEST_F(ListingInteractionTest, SelectAllTakesEveryItemAndTheSummaryCountsTheSelection)
{
    auto view = sixFiles();
    view->activateWindow();
    // The table can hold the keyboard focus only in an active window, so this comes before
    // setFocus() and the key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->table()->setFocus();
    const QString unselected = view->summaryLabel()->text();
    // The folder holds six files of one byte each and no subfolders, which matches the arguments
    // 6, 0 and 6.
    EXPECT_EQ(unselected, ExplorerListView::summaryText(6, 0, 6));

    QTest::keyClick(view->table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->interaction()->selection().count(), 6);
    EXPECT_EQ(view->interaction()->lookOf(0).selectAll, SelectAllState::checked);
    EXPECT_EQ(view->summaryLabel()->text(), unselected + s(", ") + textsOf().listingSelectedCount(6));

    click(*view, cellPoint(*view, 2));
    EXPECT_EQ(view->summaryLabel()->text(), unselected + s(", 1 selected"));
    // The second click on the only selected row deselects it, and the summary loses its suffix
    // again.
    click(*view, cellPoint(*view, 2));
    EXPECT_EQ(view->summaryLabel()->text(), unselected);
}

TEST_F(ListingInteractionTest, TheNameTakesTheFreeWidthAndANarrowViewScrollsRatherThanSqueeze)
{
    auto view = sixFiles();
    QTableView* table = view->table();
    QHeaderView* header = table->horizontalHeader();
    view->resize(900, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->viewport()->width() < 900; }, 5000));
    QApplication::processEvents();
    // Every column in view, side by side across the whole width.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    // The widths are summed and compared with the viewport, so both a gap at the right edge and an
    // overflow would fail. They are also kept in order to compare them with the narrow view below.
    int total = 0;
    QList<int> wide;
    for (int column = 0; column < header->count(); ++column) {
        total += header->sectionSize(column);
        wide.append(header->sectionSize(column));
    }
    EXPECT_EQ(total, table->viewport()->width());
    EXPECT_GT(header->sectionSize(0), ListingColumns::kNameWidth);
    // The name column is left out because it has its own rule. The others must hold their title
    // and every cell below it; the rows start at 1 to skip "..".
    for (int column = 1; column < header->count(); ++column) {
        SCOPED_TRACE(column);
        const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
        EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(title));
        for (int row = 1; row < table->model()->rowCount(); ++row)
            EXPECT_GE(header->sectionSize(column),
                      table->fontMetrics().horizontalAdvance(table->model()->index(row, column).data().toString()));
    }
    // Narrower than the columns: the name keeps its least width, the others
    // keep theirs, and the table scrolls sideways.
    view->resize(300, 500);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->table()->viewport()->width() < 300; }, 5000));
    // With too little room the name falls back exactly to its minimum, while the loop below checks
    // that the other columns did not move by a pixel.
    EXPECT_EQ(header->sectionSize(0), ListingColumns::kNameWidth);
    for (int column = 1; column < header->count(); ++column)
        EXPECT_EQ(header->sectionSize(column), wide.at(column)) << column;
    EXPECT_GT(table->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(table->model()->headerData(3, Qt::Horizontal).toString(), s("Type"));
    EXPECT_EQ(table->model()->index(1, 3).data().toString(), s("Text Document"));
}

// The columns fit the rows in view, not rows far below them: a listing of
// any size is measured in the same few cells, and a scroll followed by a
// resize fits the rows then in view.
TEST_F(ListingInteractionTest, TheColumnsFitTheRowsInView)
{
    // Zero-padded numbers, d000 to d199, give 200 folders that fill many screens. With ".." and
    // the one file added after them the table has 202 rows.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(QDir().mkpath(daemon.localRoot() + s("/f/d%1").arg(i, 3, 10, QLatin1Char('0'))));
    writeLocal(s("f/zzz.ppt"));
    auto view = show(s("local"), s("alias"), s("f"));
    QTableView* table = view->table();
    QHeaderView* header = table->horizontalHeader();
    ASSERT_EQ(table->model()->rowCount(), 202);
    const int last = table->model()->rowCount() - 1;
    // The one long type text sits in the last row, while the first screen shows the short
    // "Folder". Whether the Type column has measured the last row can therefore be read from its
    // width.
    ASSERT_EQ(table->model()->index(last, 3).data().toString(), s("PowerPoint Document"));
    ASSERT_EQ(table->model()->index(1, 3).data().toString(), s("Folder"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->isVisible() && table->rowAt(0) == 0; }, 5000));
    QApplication::processEvents();
    // The bare text width without cell padding, so it is a lower limit for a column that shows
    // this text whole.
    const int documentWidth = table->fontMetrics().horizontalAdvance(s("PowerPoint Document"));
    EXPECT_LT(header->sectionSize(3), documentWidth) << "the last row is far below the view";

    table->scrollToBottom();
    // Waits until the lowest pixel of the viewport belongs to the last row, because the resize
    // that follows measures whatever is in view at that moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowAt(table->viewport()->height() - 1) == last; }, 5000));
    // Growing from 800 to 820 pixels is what makes the columns fit again; the extra width itself
    // does not matter.
    view->resize(820, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(3) >= documentWidth; }, 5000));
}

// Two panels side by side in a window 1280 pixels wide, in the languages
// with the longer titles: in the right panel every title and every date,
// size and type is shown whole, a typical name too, and the table scrolls
// sideways for what does not fit.
TEST_F(ListingInteractionTest, At1280PixelsTheRightPanelsTitlesAndCellsAreWholeInEachLanguage)
{
    for (const char* name : { "informe_trimestral_2026.pdf", "fotos_vacaciones.zip", "notas.txt" })
        writeLocal(s("f/") + s(name));
    // 1536 * 1024 = 1,572,864 bytes, so the size column has to hold more than the one-byte sizes
    // of the other files.
    writeFile(daemon.localRoot() + s("/f/grande.bin"), QByteArray(1536 * 1024, 'x'));
    // The interface language is shared by the whole process. The destructor restores English even
    // when an ASSERT leaves the test in the middle of the loop.
    struct English {
        ~English() { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); }
    } restore;
    for (const UILanguage language : { UILanguage::spanish, UILanguage::german, UILanguage::japanese }) {
        SCOPED_TRACE(int(language));
        LocalizationScope::instance().applyUiLanguage(int(language));
        // A new window for each language, so that titles and widths are worked out in that
        // language from the start. The window owns the layout and both views and deletes them at
        // the end of each pass.
        QWidget window;
        window.resize(1280, 800);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        // The remote list beside the panels.
        auto* side = new QWidget(&window);
        // 1280 - 300 leaves 980 pixels for two panels of equal stretch. Less the layout's spacing,
        // that is under 490 for each.
        side->setFixedWidth(300);
        row->addWidget(side);
        auto* left = new ExplorerListView(RemoteItem(s("local"), s("alias")), interactionFolder(s("local"), s("f")), &window);
        auto* right = new ExplorerListView(RemoteItem(s("local"), s("alias")), interactionFolder(s("local"), s("f")), &window);
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        window.show();
        // Only the right panel is awaited because only its table is measured; the left one is
        // there to take its share of the width.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !right->state()->isLoading() && !right->spinnerShown(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return right->table()->isVisible(); }, 5000));
        QApplication::processEvents();

        QTableView* table = right->table();
        auto* header = qobject_cast<ElidedHeader*>(table->horizontalHeader());
        ASSERT_TRUE(header);
        ASSERT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), textsOf().dateModified());
        // Makes sure the language switch took effect. With English texts the width checks below
        // would pass without testing the longer titles.
        EXPECT_NE(textsOf().dateModified(), s("Date Modified"));
        for (int column = 0; column < header->count(); ++column)
            EXPECT_FALSE(header->isTitleCut(column)) << header->shownTitle(column).toStdString();
        const QFontMetrics metrics(table->font());
        for (int r = 1; r < table->model()->rowCount(); ++r) {
            for (int column = 1; column < header->count(); ++column) {
                const QString text = table->model()->index(r, column).data().toString();
                // The cell's text with the table's cell padding on both sides.
                EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(text) + 16) << text.toStdString();
            }
        }
        // A typical name is shown whole.
        EXPECT_GE(header->sectionSize(0), ListingColumns::kNameWidth);
        // The file name needs its text width and 60 pixels more, a stricter demand than the usual
        // minimum when the name is long.
        EXPECT_GE(header->sectionSize(0), metrics.horizontalAdvance(s("informe_trimestral_2026.pdf")) + 60);
        // Scrolling must be possible here, which shows that the widths above were kept although
        // the panel is too narrow for them.
        EXPECT_GT(table->horizontalScrollBar()->maximum(), 0) << "the columns are wider than the panel";
    }
}

// Checks the width calculation by itself, with numbers only, so it needs neither a daemon nor the
// fixture.
TEST(ListingColumnWidths, EachColumnKeepsAtLeastItsUsualWidthAndTheNameTakesWhatIsLeft)
{
    constexpr int name = ListingColumns::kNameWidth;
    constexpr int date = ListingColumns::kDateWidth;
    constexpr int size = ListingColumns::kSizeWidth;
    constexpr int type = ListingColumns::kTypeWidth;
    // The natural widths are those of the date, size and type columns; the expected list puts the
    // name in front. In the first case the date keeps 150 and the type 100, the size of 80 is
    // raised to kSizeWidth, and the name gets the rest of the viewport. In the last case 250
    // pixels cannot hold the columns, so the name stops at kNameWidth and the sum exceeds the
    // viewport.
    const struct {
        const char* what;
        int viewport;
        QList<int> natural;
        QList<int> expected;
    } cases[] = {
        { "room for all", name + 500, { 150, 80, 100 }, { name + 500 - 150 - size - 100, 150, size, 100 } },
        { "exactly", name + date + size + type, { 0, 0, 0 }, { name, date, size, type } },
        { "too narrow: nothing is squeezed, the table scrolls", 250, { 150, 80, 200 }, { name, 150, size, 200 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ListingColumns::widthsFor(c.viewport, c.natural), c.expected);
    }
}

TEST_F(ListingInteractionTest, DoubleClicksOpenFoldersAndDownloadFiles)
{
    writeLocal(s("top/sub/x.txt"));
    writeLocal(s("top/y.txt"));
    auto view = show(s("local"), s("alias"), s("top"));
    QStringList opened;
    // The callbacks only record what they are given, so no folder is really opened and the rows
    // stay the same for the next click.
    view->onFolderSelected = [&opened](const FileItem& folder) { opened.append(folder.path); };
    QList<FileItem> downloaded;
    view->interaction()->actions.download = [&downloaded](QList<FileItem> items) { downloaded = items; };
    ASSERT_EQ(view->state()->children().size(), 3); // "..", sub, y.txt
    mouse(*view, QEvent::MouseButtonDblClick, Qt::LeftButton, cellPoint(*view, 1));
    mouse(*view, QEvent::MouseButtonDblClick, Qt::LeftButton, cellPoint(*view, 2));
    // On ".." a single click is enough. It opens the parent of "top", the root of the remote,
    // which is why the second recorded path is empty.
    click(*view, cellPoint(*view, 0));
    EXPECT_EQ(opened, (QStringList { s("top/sub"), QString() }));
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(downloaded.first().name, s("y.txt"));
}

TEST_F(ListingInteractionTest, TheMenuActsOnTheRightClickedRow)
{
    auto view = sixFiles();
    QList<FileItem> deleted;
    // The recorders replace the real actions, so choosing Delete or Rename leaves the files alone
    // and the row numbers stay valid.
    view->interaction()->actions.deleteItems = [&deleted](QList<FileItem> items) { deleted = items; };
    std::optional<FileItem> renamed;
    view->interaction()->actions.rename = [&renamed](FileItem item) { renamed = item; };

    // Three selected, right-click on a fourth row: it alone is acted on.
    click(*view, cellPoint(*view, 1));
    click(*view, cellPoint(*view, 3), Qt::ShiftModifier);
    click(*view, cellPoint(*view, 5), {}, Qt::RightButton);
    QMenu* menu = view->interaction()->contextMenu();
    ASSERT_NE(menu, nullptr);
    // A right-click outside the selection first replaces it with the clicked row, so the entries
    // read "Download" or "Delete" without a count.
    EXPECT_EQ(selected(*view), (QStringList { s("e.txt") }));
    // The alias is a remote of its own, not the local file system.
    EXPECT_EQ(menuTexts(menu), (QStringList { s("Download"), s("Upload"), s("Cut"), s("Copy"), s("Delete"),
                                              s("Rename"), s("New Folder"), s("Reload") }));
    triggerMenu(menu, MenuAction::delete_);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.first().name, s("e.txt"));

    // Right-click inside the selection: the counted entries act on all of it,
    // Rename on the clicked row.
    click(*view, cellPoint(*view, 1));
    click(*view, cellPoint(*view, 3), Qt::ShiftModifier);
    click(*view, cellPoint(*view, 2), {}, Qt::RightButton);
    // The second right-click builds its own menu, so the pointer is fetched again before it is
    // used.
    menu = view->interaction()->contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menuTexts(menu).contains(s("Delete 3 items")));
    triggerMenu(menu, MenuAction::cut);
    // Cut only records the three selected items on the shared clipboard; the files stay listed.
    EXPECT_EQ(CutCopyPaste::items().size(), 3);
    EXPECT_TRUE(CutCopyPaste::isCut());
    triggerMenu(menu, MenuAction::rename);
    ASSERT_TRUE(renamed.has_value());
    // Row 2 is the clicked row, although the selection begins with a.txt in row 1.
    EXPECT_EQ(renamed->name, s("b.txt"));
    // Another click keeps the clipboard.
    click(*view, cellPoint(*view, 6));
    EXPECT_EQ(CutCopyPaste::items().size(), 3);

    // ".." opens no menu; the empty area opens its own after a moment, with a
    // paste into the current folder.
    menu->close();
    // The old menu must be gone before the next check; otherwise the null test for ".." would find
    // the menu just closed.
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->interaction()->contextMenu() == nullptr; }, 5000));
    click(*view, cellPoint(*view, 0), {}, Qt::RightButton);
    EXPECT_EQ(view->interaction()->contextMenu(), nullptr);
    std::optional<FileItem> pastedInto;
    view->interaction()->actions.paste = [&pastedInto](FileItem target, QList<FileItem>, bool) { pastedInto = target; };
    // With a.txt selected, the area menu below also offers the entries for items, uncounted
    // because there is one. With nothing selected it has only the folder entries, as the failure
    // panel test shows.
    click(*view, cellPoint(*view, 1));
    click(*view, QPoint(cellPoint(*view, 6).x(), cellPoint(*view, 6).y() + 100), {}, Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->interaction()->contextMenu() != nullptr; }, 5000));
    menu = view->interaction()->contextMenu();
    EXPECT_EQ(menuTexts(menu), (QStringList { s("Download"), s("Upload"), s("Cut"), s("Copy"), s("Paste 3 items"),
                                              s("Delete"), s("Rename"), s("New Folder"), s("Reload") }));
    triggerMenu(menu, MenuAction::paste);
    ASSERT_TRUE(pastedInto.has_value());
    // The target is the folder on show, not the selected a.txt.
    EXPECT_EQ(pastedInto->path, s("f"));
}

TEST_F(ListingInteractionTest, TheFailurePanelOpensTheAreaMenu)
{
    // The folder "gone" is not created, so the listing fails and its failure panel takes the place
    // of the rows.
    auto view = show(s("local"), s("alias"), s("gone"));
    QWidget* panel = view->failurePanel();
    ASSERT_NE(panel, nullptr);
    // The click goes to the panel itself, since the click() helper sends its events to the table's
    // viewport.
    QTest::mouseClick(panel, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->interaction()->contextMenu() != nullptr; }, 5000));
    EXPECT_EQ(menuTexts(view->interaction()->contextMenu()), (QStringList { s("Upload"), s("New Folder"), s("Reload") }));
    const int generation = view->state()->loadGeneration();
    triggerMenu(view->interaction()->contextMenu(), MenuAction::reload);
    // The generation goes up by one as soon as the reload is started, so there is no need to wait
    // for the new listing to fail as well.
    EXPECT_EQ(view->state()->loadGeneration(), generation + 1);
}

TEST_F(ListingInteractionTest, RootsOfTheTabAreNeverOfferedForDeletion)
{
    writeLocal(s("home/me/notes.txt"));
    writeLocal(s("home/other.txt"));
    auto view = show(s("local"), s("alias"), s("home"));
    RemoteItem::Fields fields;
    fields.isLocal = true;
    fields.path = s("home/me");
    // Makes home/me, an ordinary subfolder of the listing, one of the tab's roots. Remote and path
    // together identify the row to protect.
    view->interaction()->setRootItems({ RemoteItem(s("local"), s("alias"), fields) });
    bool deleteCalled = false;
    view->interaction()->actions.deleteItems = [&deleteCalled](QList<FileItem>) { deleteCalled = true; };
    // The folder sorts before the file, so "me" is row 1 and other.txt row 2.
    ASSERT_EQ(view->state()->children().at(1).name, s("me"));

    click(*view, cellPoint(*view, 1), {}, Qt::RightButton);
    ASSERT_NE(view->interaction()->contextMenu(), nullptr);
    EXPECT_EQ(menuAction(view->interaction()->contextMenu(), MenuAction::delete_), nullptr);
    // Only deletion is withheld from a root; the other entries, such as Rename, remain.
    EXPECT_NE(menuAction(view->interaction()->contextMenu(), MenuAction::rename), nullptr);
    // Nor with the root among several selected rows, nor by a direct call.
    click(*view, cellPoint(*view, 2), kListControl);
    // Row 2 now belongs to the selection, so the right-click keeps both rows, and the root among
    // them is enough to remove the Delete entry.
    click(*view, cellPoint(*view, 2), {}, Qt::RightButton);
    EXPECT_EQ(menuAction(view->interaction()->contextMenu(), MenuAction::delete_), nullptr);
    // This skips the menu, so perform() has to refuse by itself and may not rely on the entry
    // being absent.
    view->interaction()->perform(MenuAction::delete_, std::nullopt);
    EXPECT_FALSE(deleteCalled);
    // A plain click narrows the selection to other.txt. Delete comes back, which shows that the
    // ban follows the root and not the whole listing.
    click(*view, cellPoint(*view, 2));
    click(*view, cellPoint(*view, 2), {}, Qt::RightButton);
    EXPECT_NE(menuAction(view->interaction()->contextMenu(), MenuAction::delete_), nullptr);
}

// The menu reads in the interface language, but for the item that opens the
// file manager, a fixed English text.
TEST_F(ListingInteractionTest, TheMenuOfALocalFolderReadsInTheInterfaceLanguage)
{
    writeLocal(s("home/notes.txt"));
    struct English {
        ~English() { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); }
    } restore;
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::japanese));
    QString folder = daemon.localRoot() + s("/home");
    // The remote is "/" itself, so the path below it must not begin with a slash: "/tmp/x/home"
    // becomes "tmp/x/home".
    folder.remove(0, 1);
    auto view = show(s("/"), s("local"), folder);
    ASSERT_EQ(view->state()->children().at(1).name, s("notes.txt"));

    click(*view, cellPoint(*view, 1), {}, Qt::RightButton);
    QMenu* menu = view->interaction()->contextMenu();
    ASSERT_NE(menu, nullptr);
    // The entry appears because the remote has the type "local"; the menu of the alias remote in
    // the test above does not contain it.
    QAction* openHere = menuAction(menu, MenuAction::openInExplorer);
    ASSERT_NE(openHere, nullptr);
    EXPECT_EQ(openHere->text(), s("Open in file manager"));
    EXPECT_EQ(menuAction(menu, MenuAction::reload)->text(), s("再読み込み"));
}

TEST_F(ListingInteractionTest, CryptRowsShowPlainNamesAndTheOtherPanelsCounterpart)
{
    // Creates a crypt remote over the folder local:store. "obscure" has the daemon obscure the
    // plain password before saving it, and "nonInteractive" keeps it from asking questions.
    const auto created = daemon.call(
        s("config/create"),
        { { "name", "vault" },
          { "type", "crypt" },
          { "parameters", { { "remote", "local:store" }, { "password", "not-a-real-secret" } } },
          { "opt", { { "nonInteractive", true }, { "obscure", true } } } });
    ASSERT_TRUE(created.ok()) << created.body.dump();
    // The details are fetched after the remote was created, so that the list includes vault and
    // the storage it wraps before the panels look for a pairing.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    writeLocal(s("plain/a.txt"));
    // Copying through vault: puts a.txt into local:store under an encrypted name. The plain source
    // lies outside that folder, so it does not appear in either panel.
    const auto copied = daemon.call(s("operations/copyfile"),
                                    { { "srcFs", "local:" }, { "srcRemote", "plain/a.txt" }, { "dstFs", "vault:" },
                                      { "dstRemote", "a.txt" } });
    ASSERT_TRUE(copied.ok()) << copied.body.dump();
    // Written past the crypt remote, so its name cannot be decrypted: the storage panel lists it
    // and the crypt panel does not.
    writeLocal(s("store/direct.txt"));

    auto crypt = show(s("vault"), s("crypt"), QString());
    auto storage = show(s("local"), s("alias"), s("store"));
    for (ExplorerListView* view : { crypt.get(), storage.get() }) {
        // The pairing is worked out apart from the listing, so loaded rows alone do not mean that
        // the marks are ready.
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->interaction()->cryptNames()->pairingId().has_value(); },
                                    20000));
    }
    ASSERT_EQ(crypt->state()->children().size(), 2);
    ASSERT_EQ(storage->state()->children().size(), 3); // "..", the encrypted a.txt, direct.txt
    // The encrypted name may sort before or after direct.txt, so the row is looked up. The two
    // files fill rows 1 and 2, and 3 minus one of them gives the other.
    const int encRow = storage->state()->children().at(1).name == s("direct.txt") ? 2 : 1;
    const int directRow = 3 - encRow;

    EXPECT_TRUE(crypt->interaction()->lookOf(1).decoration.unlocked);
    click(*crypt, cellPoint(*crypt, 1));
    // The mark crosses from one panel to the other: selecting the plain name in the crypt panel
    // pairs the encrypted row in the storage panel.
    EXPECT_TRUE(storage->interaction()->lookOf(encRow).paired);
    EXPECT_FALSE(storage->interaction()->lookOf(directRow).paired);

    click(*storage, cellPoint(*storage, encRow));
    // Selecting the encrypted row shows its plain name on the chip, which ties the unreadable name
    // to a.txt.
    EXPECT_EQ(ListingNameDelegate::chipText(storage->interaction()->lookOf(encRow)), s("🔓 a.txt"));
    click(*storage, cellPoint(*storage, directRow));
    EXPECT_EQ(ListingNameDelegate::chipText(storage->interaction()->lookOf(directRow)),
              textsOf().cryptUploadedDirectly());
    // A directly uploaded file has no counterpart, so selecting it must also clear the mark that
    // the encrypted row had set in the crypt panel.
    EXPECT_FALSE(crypt->interaction()->lookOf(1).paired);
    // The view paints its rows with the marks without failing.
    storage->table()->viewport()->repaint();
}

TEST_F(ListingInteractionTest, ArrowKeysMoveTheSelectionWithTheFocusFromTheClickedRow)
{
    auto view = sixFiles();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The click sets both the focus and the anchor at row 2, from which the keys go on.
    click(*view, cellPoint(*view, 2));
    ASSERT_EQ(selected(*view), (QStringList { s("b.txt") }));
    struct Step {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int currentRow;
        QStringList expected;
    };
    // The steps build on each other. Two Downs lead from row 2 to row 4, and Shift+Down extends to
    // row 5 with row 4 as anchor, giving d.txt and e.txt. Up then starts from the focused row 5,
    // not from the anchor, and selects row 4 alone. Control+End jumps to the last row and selects
    // it.
    const Step steps[] = {
        { "down from the clicked row", Qt::Key_Down, {}, 3, { s("c.txt") } },
        { "down again", Qt::Key_Down, {}, 4, { s("d.txt") } },
        { "shift down extends from the anchor", Qt::Key_Down, Qt::ShiftModifier, 5, { s("d.txt"), s("e.txt") } },
        { "up", Qt::Key_Up, {}, 4, { s("d.txt") } },
        { "control end", Qt::Key_End, Qt::ControlModifier, 6, { s("f.txt") } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QTest::keyClick(view->table(), step.key, step.modifiers);
        // Focus and selection are compared separately, because the table's current index could
        // move while the selection stayed behind.
        EXPECT_EQ(view->table()->currentIndex().row(), step.currentRow);
        EXPECT_EQ(selected(*view), step.expected);
    }
    // A click puts the focus on the clicked row as well.
    click(*view, cellPoint(*view, 1));
    EXPECT_EQ(view->table()->currentIndex().row(), 1);
    // Down leads to row 2, which proves that the click moved the focus away from row 6, where
    // Control+End had left it.
    QTest::keyClick(view->table(), Qt::Key_Down);
    EXPECT_EQ(selected(*view), (QStringList { s("b.txt") }));
}
