/*
 * Runs the thumbnail grid over a small photo folder and checks its tiles, selection, menu, double
 * clicks, copy key and failed listings, and its exchange with the table. Listings reach the
 * fixture's list() through the photo library hooks, while thumbnails come separately from the
 * fixture's photo source and cache. The grid sorts folders first, so Paris is tile 0, Rome is tile
 * 1 and photo A0 is tile 2; the indexes in the tests rest on this. Clipboard, copy state and key
 * flags are process-wide and are cleared before and after each test. A test waits for listed()
 * before it touches tiles.
 */
#include "ui/explorer/explorer_thumbnail_view.h"

#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_library.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_view.h"
#include "rc/api_listings.h"
#include "settings/settings_controller.h"
#include "support/photo_thumbnail_fixture.h"
#include "support/text.h"
#include "ui/explorer/folder_load_failed_state.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The photo library's folder "Albums/Trips": two sub-folders and the photos.
class ExplorerThumbnailViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every folder counts as part of the photo library here, so the made-up remote "photos"
        // needs no adapter behind it.
        API::PhotoLibraryHooks::isPhotoLibrary = [](const FileItem&) { return true; };
        API::PhotoLibraryHooks::adapterPresent = [] { return true; };
        // The lambda is no coroutine itself. It passes the fixture and the path as arguments,
        // which the coroutine keeps in its own frame, so the listing does not depend on the
        // lambda's captures.
        API::PhotoLibraryHooks::listDirectory = [this](QString path) -> QCoro::Task<QList<FileItem>> {
            return list(this, std::move(path));
        };
        // Items left on the clipboard would make the copy key test see a copy that was never made.
        CutCopyPaste::clearItems();
        CopyCutPasteStateNotifier::instance().resetState();
        ModifierKeys::ctrlKeyDownProvider().set(false);
        ModifierKeys::shiftKeyDownProvider().set(false);
    }
    void TearDown() override
    {
        // Runs outlive their grid; they read this test's photo library.
        EXPECT_TRUE(QTest::qWaitFor([] { return thumbnailRunsUnderWay() == 0; }, 20000));
        CutCopyPaste::clearItems();
        CopyCutPasteStateNotifier::instance().resetState();
        ModifierKeys::ctrlKeyDownProvider().set(false);
        ModifierKeys::shiftKeyDownProvider().set(false);
    }

    static QCoro::Task<QList<FileItem>> list(ExplorerThumbnailViewTest* self, QString path)
    {
        // Counted before the failure is thrown, so a failed listing counts as well.
        ++self->listings;
        if (self->failListing)
            throw std::runtime_error("cache is locked");
        QList<FileItem> entries;
        // Rome is given before Paris, yet the tests expect Paris at index 0, so the order on
        // screen is the grid's own sorting.
        for (const QString& name : { s("Rome"), s("Paris") }) {
            FileItem folder;
            folder.isDir = true;
            folder.name = name;
            folder.path = path + u'/' + name;
            folder.size = -1;
            folder.remote = s("photos");
            entries.append(folder);
        }
        // The photos are read at each listing, so a test can shrink the library and see the change
        // after a reload.
        for (int i = 0; i < self->photos.library.photos.size(); ++i)
            entries.append(self->photos.photoEntry(i, s("photos"), path));
        co_return entries;
    }

    // The cache, the photo source and the lookup hook are replaced before the grid is shown, so
    // its thumbnails come from the fixture. The mouse tests rely on the size set here to have the
    // tiles they click in view.
    std::unique_ptr<ExplorerThumbnailView> show(const QString& type = s("skyalbum"))
    {
        FileItem folder;
        folder.isDir = true;
        folder.remote = s("photos");
        folder.path = s("Albums/Trips");
        folder.name = s("Trips");
        auto view = std::make_unique<ExplorerThumbnailView>(RemoteItem(s("photos"), type), folder);
        view->state()->thumbnailCache = &photos.thumbnails;
        view->state()->photoSource = photos.source();
        // Keeps only the size of each lookup, in the order the lookups are made.
        view->state()->onThumbnailLookup = [this](const QStringList& names) { lookups.append(names.size()); };
        view->resize(720, 560);
        view->show();
        return view;
    }
    // True once loading is over and the spinner is gone, which also holds after a listing that
    // failed. It does not tell whether there are any items.
    static bool listed(ExplorerThumbnailView& view)
    {
        return QTest::qWaitFor([&view] { return !view.state()->isLoading() && !view.spinnerShown(); }, 20000);
    }
    // To be called after listed(): before the entries are known there may be no thumbnail loading
    // yet, and the wait would end too early.
    static bool thumbnailsDone(ExplorerThumbnailView& view)
    {
        return QTest::qWaitFor([&view] { return !view.state()->thumbnailsLoading(); }, 30000);
    }
    // The indexes come in the order of selection, not of the grid, so { 6, 1 } and { 1, 6 } are
    // different results. Items are matched by path, and a selected item that is no longer listed
    // is left out.
    static QList<int> selectedIndexes(ExplorerThumbnailView& view)
    {
        QList<int> indexes;
        for (const FileItem& item : view.state()->selection())
            for (int i = 0; i < view.state()->items().size(); ++i)
                if (view.state()->items().at(i).path == item.path)
                    indexes.append(i);
        return indexes;
    }
    static QStringList menuTexts(const QMenu* menu)
    {
        QStringList texts;
        // No menu gives an empty list, so a missing menu fails a comparison instead of crashing.
        if (menu)
            for (const QAction* action : menu->actions())
                texts.append(action->text());
        return texts;
    }

    test::PhotoThumbnailFixture photos;
    QList<qsizetype> lookups;
    int listings = 0;
    // Read at each listing, so a test can let one fail and the next succeed.
    bool failListing = false;
};

} // namespace

TEST_F(ExplorerThumbnailViewTest, PhotosShowAsTilesWithTheirThumbnailsFetchedByFiftyAndSixAtATime)
{
    photos.addPhotos(120, 15);
    auto view = show();
    ASSERT_TRUE(listed(*view));
    ASSERT_TRUE(thumbnailsDone(*view));
    // 120 photos in lookups of at most fifty: 50 + 50 + 20. The two folders are not looked up.
    EXPECT_EQ(lookups, (QList<qsizetype> { 50, 50, 20 }));
    EXPECT_EQ(photos.library.thumbnailDownloads, 120);
    // An upper limit only, since the number reached at one moment depends on timing.
    EXPECT_LE(photos.library.maxThumbnailsInFlight, 6);
    EXPECT_EQ(view->state()->thumbnails().size(), 120);

    // Folders first, then the photos by name; the summary counts them.
    ASSERT_EQ(view->listView()->model()->rowCount(), 122);
    EXPECT_EQ(view->state()->items().at(0).name, s("Paris"));
    EXPECT_EQ(view->state()->items().at(2).id, s("A0"));
    EXPECT_TRUE(view->summaryLabel()->text().startsWith(s("120 files, 2 folders, Total file size: ")))
        << view->summaryLabel()->text().toStdString();

    // A tile in view shows its picture, decoded at the reduced size.
    ASSERT_TRUE(QTest::qWaitFor([&view] {
        // Repainted at each poll, so that a picture requested while painting is asked for before
        // the state is read.
        view->listView()->viewport()->repaint();
        return view->state()->model()->picture(2) == ThumbnailGridModel::Picture::ready;
    }, 10000));
    QImage decoded;
    view->state()->model()->picture(2, &decoded);
    // The height is the shorter side of 240 x 180, so it is the one brought to kDecodedSize. The
    // width follows the aspect ratio, to about 267.
    EXPECT_EQ(decoded.height(), ThumbnailGridModel::kDecodedSize) << "240 x 180 read with its shorter side at 200";
    const QRect tile = view->tileRect(2);
    ASSERT_TRUE(tile.isValid());
    view->listView()->viewport()->repaint();
    const QImage shot = view->listView()->viewport()->grab().toImage();
    // A point 14 pixels in from the tile's corner lies on the picture. Dark cyan is 0, 128, 128,
    // and scaling and compression may shift it: red has to stay below 40, green and blue between
    // 89 and 167.
    const QColor corner = shot.pixelColor(tile.left() + 14, tile.top() + 14);
    EXPECT_LT(std::abs(corner.red() - QColor(Qt::darkCyan).red()), 40);
    EXPECT_LT(std::abs(corner.green() - QColor(Qt::darkCyan).green()), 40);
    EXPECT_LT(std::abs(corner.blue() - QColor(Qt::darkCyan).blue()), 40);
    // With CIRRODESK_SHOT_DIR set, a picture of the grid as it is.
    if (const QString folder = qEnvironmentVariable("CIRRODESK_SHOT_DIR"); !folder.isEmpty())
        view->grab().save(folder + QStringLiteral("/thumbnail-grid.png"));
}

TEST_F(ExplorerThumbnailViewTest, ClicksSelectTilesAsControlAndShiftSay)
{
    // Two folders and eight photos make ten tiles, 0 to 9.
    photos.addPhotos(8, 1);
    auto view = show();
    ASSERT_TRUE(listed(*view));
    struct Step {
        int index;
        bool control;
        bool shift;
        // The whole selection after the step, in the order in which the tiles were selected.
        QList<int> selected;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    // In the range case a click on 2 and a shift click on 5 give 2 to 5. The shift click on 0 then
    // gives 0 to 5, not 0 to 2, so the tiles above the first click stay selected. In the control
    // case 1 is added behind 6, and a second control click on 6 leaves only 1.
    const QList<Case> cases = {
        { "plain click", { { 3, false, false, { 3 } }, { 5, false, false, { 5 } } } },
        { "shift without an earlier click", { { 4, false, true, { 4 } } } },
        { "shift range both ways", { { 2, false, false, { 2 } }, { 5, false, true, { 2, 3, 4, 5 } },
                                     { 0, false, true, { 0, 1, 2, 3, 4, 5 } } } },
        { "control adds at the end and removes", { { 6, false, false, { 6 } }, { 1, true, false, { 6, 1 } },
                                                   { 6, true, false, { 1 } } } },
    };
    for (const Case& c : cases) {
        // A new grid for each case, because the selection and the anchor of the last click would
        // carry over.
        auto fresh = show();
        ASSERT_TRUE(listed(*fresh));
        for (const Step& step : c.steps) {
            fresh->state()->tap(step.index, step.control, step.shift);
            EXPECT_EQ(selectedIndexes(*fresh), step.selected) << c.name;
        }
    }

    // Through the mouse, with the window's key flags.
    view->listView()->scrollToTop();
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, view->tileRect(3).center());
    // The mouse events carry no Qt modifier, so shift takes effect only through this flag. It is
    // cleared right after the click, or later clicks would extend the range too.
    ModifierKeys::shiftKeyDownProvider().set(true);
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, view->tileRect(6).center());
    ModifierKeys::shiftKeyDownProvider().set(false);
    EXPECT_EQ(selectedIndexes(*view), (QList<int> { 3, 4, 5, 6 }));

    // An anchor beyond a folder that shrank is clamped to its last tile.
    photos.library.photos = photos.library.photos.mid(0, 2);
    // Puts the anchor on the last of the ten tiles. After the reload only two folders and two
    // photos are left, so the anchor is clamped from 9 to 3, and the shift click on 1 selects 1 to
    // 3.
    view->state()->tap(9, false, false);
    view->state()->reloadRequired(s("Albums/Trips"));
    ASSERT_TRUE(listed(*view));
    EXPECT_TRUE(view->state()->selection().isEmpty()) << "a reload empties the selection";
    ASSERT_EQ(view->state()->items().size(), 4);
    view->state()->tap(1, false, true);
    EXPECT_EQ(selectedIndexes(*view), (QList<int> { 1, 2, 3 }));
}

TEST_F(ExplorerThumbnailViewTest, TheMenuOffersWhatTheRemoteAllows)
{
    const AppLocalizations& t = textsOf();
    struct Case {
        const char* name;
        ThumbnailMenuInput input;
        QList<MenuAction> actions;
    };
    // The inputs are, in order: whether a tile is meant, the number selected, local disk, photo
    // remote, and the number of items on the clipboard. The photo remote offers neither cut, paste
    // nor delete, even with two items on the clipboard. The local disk has no download, and an
    // empty clipboard leaves out paste.
    const QList<Case> cases = {
        { "photos, nothing chosen", { false, 0, false, true, 2 }, {} },
        { "photos, one tile", { true, 0, false, true, 2 }, { MenuAction::download, MenuAction::copy } },
        { "drive, one tile, clipboard full", { true, 1, false, false, 2 },
          { MenuAction::download, MenuAction::cut, MenuAction::copy, MenuAction::paste, MenuAction::delete_ } },
        { "drive, empty space, clipboard full", { false, 0, false, false, 1 }, { MenuAction::paste } },
        { "local disk, one tile", { true, 1, true, false, 0 },
          { MenuAction::cut, MenuAction::copy, MenuAction::delete_ } },
    };
    for (const Case& c : cases) {
        QList<MenuAction> actions;
        for (const ExplorerMenuEntry& entry : thumbnailMenuEntries(c.input, t))
            actions.append(entry.action);
        EXPECT_EQ(actions, c.actions) << c.name;
    }
    // With all five entries present the order is download, cut, copy, paste, delete, hence the
    // indexes 1, 3 and 4. Cut and delete count the three selected items, while paste counts the
    // one on the clipboard.
    ThumbnailMenuInput many { true, 3, false, false, 1 };
    EXPECT_EQ(thumbnailMenuEntries(many, t).at(1).label, t.cutMultipleItems(3));
    EXPECT_EQ(thumbnailMenuEntries(many, t).at(3).label, t.pasteMultipleItems(1));
    EXPECT_EQ(thumbnailMenuEntries(many, t).at(4).label, t.deleteMultipleItems(3));

    // On the photo remote: empty space with nothing selected shows no menu;
    // with three tiles selected, Download and the three-item copy.
    photos.addPhotos(6, 1);
    auto view = show();
    ASSERT_TRUE(listed(*view));
    const QPoint globalEmpty = view->listView()->viewport()->mapToGlobal(QPoint(700, 540));
    view->showContextMenu(globalEmpty, std::nullopt);
    EXPECT_EQ(view->contextMenu(), nullptr);
    view->state()->tap(2, false, false);
    // Shift from tile 2 to tile 4 selects three photos, which is the number in the copy entry.
    view->state()->tap(4, false, true);
    // The same empty spot as before now gets a menu, because without a tile under the pointer the
    // menu speaks for the selection.
    view->showContextMenu(globalEmpty, std::nullopt);
    EXPECT_EQ(menuTexts(view->contextMenu()), (QStringList { t.download(), t.copyMultipleItems(3) }));
    // Closed first, so that the menu read next is the one the right click opens.
    view->contextMenu()->close();

    // A right click on an unselected tile selects it alone and copies it.
    QTest::mouseClick(view->listView()->viewport(), Qt::RightButton, {}, view->tileRect(5).center());
    EXPECT_EQ(selectedIndexes(*view), (QList<int> { 5 }));
    EXPECT_EQ(menuTexts(view->contextMenu()), (QStringList { t.download(), t.copy() }));
    view->perform(MenuAction::copy, view->state()->items().at(5));
    ASSERT_EQ(CutCopyPaste::items().size(), 1);
    // Tile 5 is A3, because the two folders come before A0.
    EXPECT_EQ(CutCopyPaste::items().first().id, s("A3"));
    EXPECT_FALSE(CutCopyPaste::isCut());
    view->contextMenu()->close();
}

TEST_F(ExplorerThumbnailViewTest, ADoubleClickOpensPreviewsOrDownloadsAsTheSettingSays)
{
    FileItem folder;
    folder.isDir = true;
    folder.name = s("Rome");
    FileItem photo;
    photo.name = s("IMG_1.JPG");
    FileItem heic;
    heic.name = s("IMG_2.HEIC");
    struct Case {
        FileItem item;
        bool preview;
        ThumbnailDoubleClickAction action;
    };
    // A folder opens whatever the setting says. A HEIC photo is downloaded even with previews on,
    // while the JPG follows the setting.
    const QList<Case> cases = {
        { folder, true, ThumbnailDoubleClickAction::openFolder },
        { folder, false, ThumbnailDoubleClickAction::openFolder },
        { photo, true, ThumbnailDoubleClickAction::preview },
        { photo, false, ThumbnailDoubleClickAction::download },
        { heic, true, ThumbnailDoubleClickAction::download },
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnailDoubleClickAction(c.item, c.preview), c.action) << c.item.name.toStdString() << c.preview;

    photos.addPhotos(3, 1);
    auto view = show();
    ASSERT_TRUE(listed(*view));
    QList<FileItem> opened, downloaded, previewed;
    // The three callbacks only record, so the test sees which one a double click chose, and with
    // which item.
    view->onFolderSelected = [&opened](const FileItem& item) { opened.append(item); };
    view->onDownload = [&downloaded](QList<FileItem> items) { downloaded.append(items); };
    view->onPreview = [&previewed](const FileItem& item) { previewed.append(item); };
    // Selected beforehand, so the last check can tell that neither double click moved the
    // selection.
    view->state()->tap(3, false, false);
    QTest::mouseDClick(view->listView()->viewport(), Qt::LeftButton, {}, view->tileRect(0).center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().name, s("Paris"));
    EXPECT_EQ(opened.first().remote, s("photos"));
    // The setting is process-wide, so it is off for this one double click only and on again before
    // any check can end the test.
    SettingsController::instance().updateIcloudThumbnailDoubleClickPreview(false);
    view->doubleClickTile(2);
    SettingsController::instance().updateIcloudThumbnailDoubleClickPreview(true);
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(downloaded.first().id, s("A0"));
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_EQ(selectedIndexes(*view), (QList<int> { 3 })) << "a double click leaves the selection";
}

TEST_F(ExplorerThumbnailViewTest, TheCopyKeyCopiesTheSelectionOnlyWithThePointerInside)
{
    photos.addPhotos(4, 1);
    auto view = show();
    ASSERT_TRUE(listed(*view));
    view->state()->tap(2, false, false);
    // Control adds tile 3 to tile 2, so the copy holds A0 and A1 in this order.
    view->state()->tap(3, true, false);
    CopyCutPasteStateNotifier& keys = CopyCutPasteStateNotifier::instance();
    // Whether the real pointer is over the window is not known, so the test sends the leave and
    // enter events itself. They go to the list's parent widget, which is where the grid notices
    // them.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view->listView()->parentWidget(), &leave);
    ASSERT_FALSE(view->pointerInside());

    keys.setCopyPressed();
    QTest::qWait(50); // quiet period: a copy would be made in this time
    EXPECT_FALSE(CutCopyPaste::hasItems()) << "pointer outside";
    EXPECT_TRUE(keys.value().isCopyPressed) << "the signals stay for the listing under the pointer";
    // Clears the unanswered key press, so that the next one is a new change of state and not a
    // repeat of the old one.
    keys.resetState();

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(view->listView()->parentWidget(), &enter);
    ASSERT_TRUE(view->pointerInside());
    keys.setCopyPressed();
    ASSERT_TRUE(QTest::qWaitFor([] { return CutCopyPaste::hasItems(); }, 2000));
    ASSERT_EQ(CutCopyPaste::items().size(), 2);
    EXPECT_EQ(CutCopyPaste::items().at(1).id, s("A1"));
    // The grid that copied uses up the key press: pressed goes back to false and waiting becomes
    // true.
    EXPECT_TRUE(keys.value().isCopyWaiting);
    EXPECT_FALSE(keys.value().isCopyPressed);

    // Later changes of the selection leave the clipboard alone.
    view->state()->tap(0, false, false);
    // The clipboard keeps its own two items, although the selection is now a single folder.
    EXPECT_EQ(CutCopyPaste::items().size(), 2);
}

TEST_F(ExplorerThumbnailViewTest, AFailedListingShowsItsPanelAndItsRetryListsAgain)
{
    // Set before the grid is made, so its very first listing fails.
    failListing = true;
    auto view = show();
    ASSERT_TRUE(listed(*view));
    auto* panel = qobject_cast<FolderLoadFailedState*>(view->failurePanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->detailLabel(), nullptr);
    EXPECT_TRUE(panel->detailLabel()->text().contains(s("cache is locked"))) << panel->detailLabel()->text().toStdString();

    failListing = false;
    // Taken after the failed listing, so the comparison below covers just the reload that names
    // another folder.
    const int before = listings;
    view->state()->reloadRequired(s("Elsewhere"));
    EXPECT_EQ(listings, before) << "another folder's reload is ignored";
    view->state()->reloadRequired(s("Albums/Trips"));
    ASSERT_TRUE(listed(*view));
    EXPECT_EQ(view->failurePanel(), nullptr);
    // No photos were added in this test, but the two folders are entries too, so the folder does
    // not count as empty.
    EXPECT_EQ(view->emptyLabel(), nullptr);
    EXPECT_EQ(view->listView()->model()->rowCount(), 2) << "the two folders as tiles";
}

TEST_F(ExplorerThumbnailViewTest, ThePhotoTabShowsTheGridUntilItsPanelAsksForTheTable)
{
    photos.addPhotos(3, 1);
    const RemoteItem remote(s("photos"), s("skyalbum"));
    // The 1 is the panel's number, the same one passed to setIcloudThumbnailMode() below. Another
    // number would leave this view as it is.
    ExplorerView view({ remote }, remote, 1, 0);
    view.resize(900, 600);
    view.show();
    ASSERT_NE(view.thumbnailView(), nullptr);
    EXPECT_TRUE(view.thumbnailView()->isVisible());
    EXPECT_FALSE(view.listView()->isVisible());

    // The view follows the library's change at once: the grid is removed and the table shown
    // before the call returns.
    ICloudLibrary::instance().setIcloudThumbnailMode(1, false);
    EXPECT_EQ(view.thumbnailView(), nullptr);
    EXPECT_TRUE(view.listView()->isVisible());
    ICloudLibrary::instance().setIcloudThumbnailMode(1, true);
    // The grid was removed in between, so it is fetched from the view again and has to finish a
    // listing of its own before a tile is opened.
    ASSERT_NE(view.thumbnailView(), nullptr);

    // A folder opened in the grid becomes the tab's folder.
    ASSERT_TRUE(listed(*view.thumbnailView()));
    // Tile 1 is Rome. The folder has to arrive in both places: the tab's selected folder and the
    // folder the grid itself lists.
    view.thumbnailView()->doubleClickTile(1);
    EXPECT_EQ(view.selectedFolder().name, s("Rome"));
    EXPECT_EQ(view.thumbnailView()->state()->currentFolder().name, s("Rome"));
}
