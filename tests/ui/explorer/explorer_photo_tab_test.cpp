// A photo tab keeps its folder in step with the library: the first sync after
// the tab opens, a sync when the tab is selected again (as the setting says),
// and the refresh action, which syncs first, then reloads and shows the
// sync's message. The library service is the CloudKit fake on the loopback;
// listings come from the real photo cache.
#include "ui/explorer/explorer_view.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_remote_adapter.h"
#include "rc/api_listings.h"
#include "settings/settings_controller.h"
#include "support/await_task.h"
#include "support/photo_thumbnail_fixture.h"
#include "support/temp_environment.h"
#include "support/text.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/explorer_file_actions.h"
#include "ui/components/custom_tab_item.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_panel_view.h"
#include "ui/explorer/explorer_thumbnail_view.h"
#include "ui/explorer/path_bar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;
using cirrodesk::test::s;

namespace {

// Each test gets its own library, photo cache and fake server. The library is installed as the
// process-wide instance for the length of the test, because the views and the listing hook look it
// up there instead of being handed it.
class ExplorerPhotoTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are process-wide, so they start from their defaults here and are put back at
        // the end of TearDown.
        SettingsController::resetForTests();
        library = std::make_unique<ICloudLibrary>(photos.libraryOptions(secure));
        ICloudLibrary::setInstance(library.get());
        library->setAdapter(std::make_shared<ICloudRemoteAdapter>(photos.cache, buildICloudRemoteItem(std::nullopt)));
        library->icloudPhotosServiceStateProvider.set(std::make_shared<PhotosService>(photos.service()));

        // Listings of this one remote go through the photo library. The adapter is looked up at
        // each call, so the hook holds no pointer into a library that an earlier test has freed.
        API::PhotoLibraryHooks::isPhotoLibrary = [](const FileItem& parent) { return parent.remote == s("icloud-photos"); };
        API::PhotoLibraryHooks::adapterPresent = [] { return true; };
        API::PhotoLibraryHooks::listDirectory = [](QString path) -> QCoro::Task<QList<FileItem>> {
            return currentICloudAdapter()->listDirectory(std::move(path));
        };

        // A library read before: its photos and the token of that read.
        photos.addPhotos(2);
        awaitTask(photos.cache.setSyncToken(s("token-1")));
    }
    // Background work still uses the library and the cache, so both waits come before anything is
    // taken down. They are EXPECTs, so the cleanup below runs even when one of them times out. The
    // instance pointer is cleared before the library is freed, and the cache closes last.
    void TearDown() override
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return thumbnailRunsUnderWay() == 0; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !library->icloudSyncStateProvider.value().isSyncing; }, 20000));
        // Turns the event loop a little longer, so that work queued by the last run can finish
        // while the library exists.
        QTest::qWait(50);
        ICloudLibrary::setInstance(nullptr);
        library.reset();
        awaitTask(photos.cache.close());
        SettingsController::resetForTests();
    }

    // The next answer of the change feed: the records given, no more coming.
    void answerChanges(nlohmann::ordered_json records, const char* token)
    {
        // Answers are queued, so a test has to add one for each sync it expects, before the step
        // that starts that sync. With moreComing false a sync ends after one request, which lets
        // the tests count syncs by counting requests.
        photos.server.enqueue("POST", photos.library.changesPath(),
                              test::FakeHttpServer::Response::json(
                                  { { "records", std::move(records) }, { "syncToken", token }, { "moreComing", false } }));
    }
    // Counts from the start of the test, so callers compare it with a running total, not with the
    // requests of one step.
    int changeRequests() const { return int(photos.server.requestsTo(photos.library.changesPath()).size()); }
    // Both halves are needed: isSyncing is also false before a sync has begun, and the request is
    // already counted while its answer is still being worked on. The count must match exactly, so
    // a surplus request makes the wait time out.
    bool syncEnded(int requests) const
    {
        return changeRequests() == requests && !library->icloudSyncStateProvider.value().isSyncing;
    }

    std::unique_ptr<ExplorerView> open()
    {
        // The root is both the only remote offered and the one selected. The third argument is the
        // panel's number, the one the path bar test reads back with icloudThumbnailMode(0).
        const RemoteItem root = buildICloudRemoteItem(std::nullopt);
        auto view = std::make_unique<ExplorerView>(QList<RemoteItem> { root }, root, 0, 0);
        view->resize(800, 560);
        view->show();
        return view;
    }
    static QStringList notices(QWidget* view)
    {
        // Searches from the window, not from the view, so a notice that is a sibling of the view
        // is found too. A notice already destroyed is no longer in the list.
        QStringList out;
        for (const TransientNotice* notice : view->window()->findChildren<TransientNotice*>())
            out.append(notice->text());
        return out;
    }

    // The order of these members matters: the preferences file lies in the environment's folder,
    // and the secure storage is built on the preferences. They are destroyed in reverse order.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    test::PhotoThumbnailFixture photos;
    std::unique_ptr<ICloudLibrary> library;
};

} // namespace

TEST_F(ExplorerPhotoTabTest, TheRefreshActionSyncsFirstThenReloadsAndShowsTheSyncsMessage)
{
    // Queued before the tab opens, because opening starts the first sync without any further step.
    answerChanges(nlohmann::ordered_json::array(), "token-2");
    auto view = open();
    // The first sync after the tab opened; it shows no message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncEnded(1); }, 20000));
    ExplorerThumbnailView* grid = view->thumbnailView();
    ASSERT_NE(grid, nullptr);
    // The listing of the opening must be over, or its state changes would mix with those counted
    // for the refresh below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->state()->isLoading(); }, 20000));
    EXPECT_TRUE(notices(view.get()).isEmpty());

    // One photo more in the library.
    photos.library.generatePhotos(1);
    const auto& added = photos.library.photos.last();
    // One photo is a pair of records, asset and master, and counts once in the message: +1 added,
    // -0 removed.
    answerChanges({ photos.library.assetRecord(added), photos.library.masterRecord(added) }, "token-3");
    // The grid's listings that start once the sync has ended.
    int listingsAfterSync = 0;
    bool synced = false;
    // Latches once a sync state arrives that is no longer syncing. The first sync ended before
    // this connection was made, so only the refresh's own sync can set it.
    QObject::connect(&library->icloudSyncStateProvider, &ObservableNotifier::changed, grid, [&] {
        synced = synced || !library->icloudSyncStateProvider.value().isSyncing;
    });
    // This counts state changes that report loading, and one listing may report more than once.
    // The check below therefore asks for at least one, not for an exact number.
    QObject::connect(grid->state(), &ExplorerThumbnailViewState::changed, grid, [&] {
        if (synced && grid->state()->isLoading())
            ++listingsAfterSync;
    });
    view->fileActions()->onReload(view->selectedFolder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices(view.get()).contains(s("Updated: +1 -0")); }, 20000));
    EXPECT_EQ(changeRequests(), 2);
    EXPECT_GE(listingsAfterSync, 1);
    // The added photo must be in the cache itself, since the grid's listings are read from there.
    EXPECT_TRUE(awaitTask(photos.cache.getAssetByRecordName(added.recordName)));
}

TEST_F(ExplorerPhotoTabTest, SelectingTheTabAgainSyncsOnlyWhileTheSettingIsOn)
{
    // Three answers: one for the sync on opening and one for each of the two cases with the
    // setting on.
    for (int i = 0; i < 3; ++i)
        answerChanges(nlohmann::ordered_json::array(), "token-1");
    auto view = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncEnded(1); }, 20000));

    struct Case {
        bool setting;
        // The running total, which includes the request made on opening.
        int requestsAfter;
    };
    // Opening leaves the total at 1. Off keeps 1, on makes it 2, off keeps 2, on makes it 3. The
    // alternation shows that the setting is read at each activation.
    const Case cases[] = { { false, 1 }, { true, 2 }, { false, 2 }, { true, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? "on" : "off");
        SettingsController::instance().updateIcloudAutoSyncOnTabActivation(c.setting);
        view->onTabActivated();
        // With the setting off this holds at once, so an unwanted sync can only show up in the
        // quiet period below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return syncEnded(c.requestsAfter); }, 20000));
        QTest::qWait(100); // quiet period: no further request follows
        EXPECT_EQ(changeRequests(), c.requestsAfter);
    }
}

TEST_F(ExplorerPhotoTabTest, ThePathBarSwitchesBetweenTheGridAndTheTableOfItsPanel)
{
    answerChanges(nlohmann::ordered_json::array(), "token-1");
    auto view = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncEnded(1); }, 20000));
    QToolButton* mode = view->pathBar()->viewModeButton();
    ASSERT_TRUE(mode->isVisibleTo(view.get()));
    ASSERT_NE(view->thumbnailView(), nullptr);
    // The tip names the view a click leads to, not the one on screen.
    EXPECT_EQ(mode->toolTip(), s("List view"));

    // The switch is finished when click() returns: the checks follow without a wait, and the grid
    // is gone, not merely hidden.
    mode->click();
    EXPECT_EQ(view->thumbnailView(), nullptr);
    EXPECT_TRUE(view->listView()->isVisibleTo(view.get()));
    EXPECT_EQ(mode->toolTip(), s("Thumbnail view"));
    EXPECT_FALSE(library->icloudThumbnailMode(0));
    EXPECT_TRUE(library->icloudThumbnailMode(1)); // another panel keeps its mode

    mode->click();
    ASSERT_NE(view->thumbnailView(), nullptr);
    EXPECT_FALSE(view->listView()->isVisibleTo(view.get()));
    EXPECT_EQ(mode->toolTip(), s("List view"));
}

TEST_F(ExplorerPhotoTabTest, ATypedPathIsLookedUpInThePhotoLibrary)
{
    answerChanges(nlohmann::ordered_json::array(), "token-1");
    auto view = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncEnded(1); }, 20000));
    PathBar* bar = view->pathBar();

    // The handler gets the path with its outer slashes. The folder found has the path "All
    // Photos", and the edit field is rewritten to match it.
    bar->pathEdit()->setText(s("/All Photos/"));
    bar->handlePathChange(s("/All Photos/"));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view->selectedFolder().path == s("All Photos"); }, 10000))
        << notices(view.get()).join(s(", ")).toStdString();
    EXPECT_EQ(bar->pathEdit()->text(), s("All Photos"));

    bar->pathEdit()->setText(s("/Albums/Nowhere"));
    bar->handlePathChange(s("/Albums/Nowhere"));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return notices(view.get()).contains(s("Folder not found")); }, 10000))
        << notices(view.get()).join(s(", ")).toStdString();
    // A failed lookup leaves the tab in the folder it was in.
    EXPECT_EQ(view->selectedFolder().path, s("All Photos"));
    // Exactly one notice also shows that the successful lookup before it raised none.
    EXPECT_EQ(notices(view.get()).size(), 1);
}

TEST_F(ExplorerPhotoTabTest, ThePhotoTabsIconTurnsWhileSyncProgressArrivesAndThenStandsUpright)
{
    QWidget window;
    window.resize(900, 600);
    auto* row = new QHBoxLayout(&window);
    auto* panel = new ExplorerPanelView(ExplorerPanelSpec { false, 1, {} }, preferences, &window);
    row->addWidget(panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tabsRestored(); }, 20000));
    answerChanges(nlohmann::ordered_json::array(), "token-1");
    panel->addTabWithRootItems({ buildICloudRemoteItem(std::nullopt) }, s("iCloud Photos"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return syncEnded(1); }, 20000));
    const auto photoTab = [panel]() -> CustomTabItem* {
        for (CustomTabItem* item : panel->tabItems())
            if (item->label() == s("iCloud Photos"))
                return item;
        return nullptr;
    };
    ASSERT_NE(photoTab(), nullptr);
    // The tab's turn and the quiet period that ends it.
    const auto* turn = photoTab()->findChild<QVariantAnimation*>();
    const auto* quiet = photoTab()->findChild<QTimer*>();
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(quiet, nullptr);
    // Between two bursts of progress the timer still runs, so the turn is over only when the
    // animation has stopped and no quiet period is pending.
    const auto stopped = [&] { return turn->state() == QAbstractAnimation::Stopped && !quiet->isActive(); };
    // The first sync's progress has died down.
    ASSERT_TRUE(QTest::qWaitFor(stopped, 10000));
    EXPECT_EQ(photoTab()->iconAngle(), 0);

    library->raiseSyncProgress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return photoTab()->iconAngle() > 0; }, 2000));
    // Quiet period: still turning while progress keeps coming; the turn
    // must not stop at any time in between.
    EXPECT_FALSE(QTest::qWaitFor(stopped, 1500));
    // Fresh progress starts the quiet period again. The icon turns for 1500 ms before this call
    // and for at least 2000 ms after it, then has to stop within the next 3000 ms.
    library->raiseSyncProgress();
    // qWaitFor gives up only after the full time, so a false result means the turn was not seen to
    // stop at any poll in between.
    EXPECT_FALSE(QTest::qWaitFor(stopped, 2000));
    EXPECT_GT(photoTab()->iconAngle(), 0);
    ASSERT_TRUE(QTest::qWaitFor(stopped, 3000));
    EXPECT_EQ(photoTab()->iconAngle(), 0);
}
