// The states of an empty photo-library folder in the table listing and the
// grid: which one a folder gets, the shared library's "Load now", a smart
// folder that loads by itself, and "Sync again" that cannot reach the
// library. Listings come from the real photo cache through the remote
// adapter; the library service is the CloudKit fake on the loopback.
#include "ui/explorer/photo_folder_states.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "l10n/texts.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_remote_adapter.h"
#include "rc/api_listings.h"
#include "support/await_task.h"
#include "support/photo_thumbnail_fixture.h"
#include "support/temp_environment.h"
#include "support/text.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/explorer_list_view.h"
#include "ui/explorer/explorer_thumbnail_view.h"
#include "ui/explorer/listing_interaction.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;
using cirrodesk::test::s;

namespace {

constexpr char kSmartQuery[] = "CPLAssetAndMasterInSmartAlbumByAssetDate";

// One listing of either kind over the photo remote.
struct PhotoListing {
    std::unique_ptr<ExplorerListView> table;
    std::unique_ptr<ExplorerThumbnailView> grid;

    QWidget* widget() const { return table ? static_cast<QWidget*>(table.get()) : grid.get(); }
    bool loading() const
    {
        return table ? table->state()->isLoading() || table->spinnerShown()
                     : grid->state()->isLoading() || grid->spinnerShown();
    }
    PhotoFolderStatePanel* panel() const { return table ? table->photoFolderPanel() : grid->photoFolderPanel(); }
    QLabel* noFiles() const { return table ? table->emptyLabel() : grid->emptyLabel(); }
    PhotoFolderLoads* loads() const { return table ? table->photoFolderLoads() : grid->photoFolderLoads(); }
    // The entries listed, without the table's special row.
    QStringList names() const
    {
        QStringList out;
        const QList<FileItem> items = table ? table->state()->children().toItems() : grid->state()->items();
        for (const FileItem& item : items)
            if (item.name != s("..") && item.name != s("."))
                out.append(item.name);
        return out;
    }
};

class PhotoFolderStatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = std::make_unique<ICloudLibrary>(photos.libraryOptions(secure));
        ICloudLibrary::setInstance(library.get());
        library->setAdapter(std::make_shared<ICloudRemoteAdapter>(photos.cache, buildICloudRemoteItem(std::nullopt)));

        API::PhotoLibraryHooks::isPhotoLibrary = [](const FileItem& parent) { return parent.remote == s("icloud-photos"); };
        API::PhotoLibraryHooks::adapterPresent = [] { return true; };
        API::PhotoLibraryHooks::listDirectory = [this](QString path) -> QCoro::Task<QList<FileItem>> {
            return list(this, std::move(path));
        };
    }
    void TearDown() override
    {
        // Thumbnail runs and loads outlive their listing; they read this
        // test's library.
        EXPECT_TRUE(QTest::qWaitFor([] { return thumbnailRunsUnderWay() == 0; }, 20000));
        QTest::qWait(50);
        ICloudLibrary::setInstance(nullptr);
        library.reset();
        awaitTask(photos.cache.close());
    }

    static QCoro::Task<QList<FileItem>> list(PhotoFolderStatesTest* self, QString path)
    {
        if (self->emptyPaths.contains(path))
            co_return QList<FileItem>();
        const std::shared_ptr<ICloudRemoteAdapter> adapter = currentICloudAdapter();
        QList<FileItem> entries = co_await adapter->listDirectory(path);
        co_return entries;
    }

    // The library service is reachable (the fake over the loopback).
    void publishService() { library->icloudPhotosServiceStateProvider.set(std::make_shared<PhotosService>(photos.service())); }

    PhotoListing show(bool table, const QString& path)
    {
        FileItem folder;
        folder.isDir = true;
        folder.remote = s("icloud-photos");
        folder.path = path;
        folder.name = path.section(QLatin1Char('/'), -1);
        folder.size = -1;
        const RemoteItem record = buildICloudRemoteItem(std::nullopt);
        PhotoListing listing;
        if (table) {
            listing.table = std::make_unique<ExplorerListView>(record, folder);
            listing.table->interaction()->actions.reload = [this](FileItem shown) { reloads.append(shown.path); };
        } else {
            listing.grid = std::make_unique<ExplorerThumbnailView>(record, folder);
            listing.grid->state()->thumbnailCache = &photos.thumbnails;
            listing.grid->state()->photoSource = photos.source();
            listing.grid->onReload = [this](FileItem shown) { reloads.append(shown.path); };
        }
        listing.widget()->resize(640, 480);
        listing.widget()->show();
        return listing;
    }
    static bool listed(const PhotoListing& listing)
    {
        return QTest::qWaitFor([&listing] { return !listing.loading(); }, 20000);
    }
    // With CIRRODESK_SHOT_DIR set, a picture of the listing as it is.
    static void saveShot(QWidget* widget, QString name)
    {
        const QString folder = qEnvironmentVariable("CIRRODESK_SHOT_DIR");
        if (folder.isEmpty())
            return;
        name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
        EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Reads of a smart folder's members: their first page (rank 0).
    int smartQueries() const
    {
        int count = 0;
        for (const auto& request : photos.server.requestsTo(photos.library.privatePath(s("/records/query")))) {
            if (!request.body.contains(kSmartQuery))
                continue;
            const nlohmann::ordered_json query = request.json()["query"];
            for (const auto& filter : query.value("filterBy", nlohmann::ordered_json::array()))
                if (filter.value("fieldName", "") == "startRank" && filter["fieldValue"]["value"] == 0)
                    ++count;
        }
        return count;
    }

    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    test::PhotoThumbnailFixture photos;
    std::unique_ptr<ICloudLibrary> library;
    QSet<QString> emptyPaths;
    QStringList reloads;
};

} // namespace

TEST_F(PhotoFolderStatesTest, EachEmptyFolderGetsItsStateInBothListings)
{
    // No library service and no saved session: the automatic loads of the
    // smart folders fail, so their state stays in view.
    struct Case {
        const char* path;
        bool sharedLoaded;
        bool favoritesLoaded;
        std::optional<PhotoFolderStateKind> kind; // none: "No files found"
    };
    const Case cases[] = {
        // Favorites inside the shared library that was not loaded yet.
        { "Shared Library/Favorites", false, false, PhotoFolderStateKind::sharedLibrary },
        { "Shared Library/All Photos", false, true, PhotoFolderStateKind::sharedLibrary },
        { "Shared Library/Favorites", true, false, PhotoFolderStateKind::lazySmartFolder },
        { "Shared Library/All Photos", true, true, std::nullopt },
        // An album that bears a smart folder's name counts as one.
        { "Albums/Favorites", true, false, PhotoFolderStateKind::lazySmartFolder },
        { "Albums/Favorites", true, true, std::nullopt },
        { "Recently Deleted", true, false, PhotoFolderStateKind::lazySmartFolder },
        { "Albums/Trips", false, false, std::nullopt },
        { "All Photos", false, false, PhotoFolderStateKind::emptyLibrary },
        { "", true, true, PhotoFolderStateKind::emptyLibrary },
    };
    emptyPaths.insert(QString());
    for (const bool table : { true, false }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(table ? "table " : "grid ") + c.path);
            library->_sharedLibraryLoaded = c.sharedLoaded;
            library->_loadedSmartFolders.clear();
            if (c.favoritesLoaded)
                library->_loadedSmartFolders.insert(SmartFolderType::favorites);
            PhotoListing listing = show(table, s(c.path));
            ASSERT_TRUE(listed(listing));
            if (!c.kind) {
                EXPECT_EQ(listing.panel(), nullptr);
                ASSERT_NE(listing.noFiles(), nullptr);
                EXPECT_EQ(listing.noFiles()->text(), s("No files found"));
                continue;
            }
            ASSERT_NE(listing.panel(), nullptr);
            EXPECT_EQ(listing.panel()->kind(), *c.kind);
            saveShot(listing.widget(), QStringLiteral("photo-state-%1-%2").arg(table ? s("table") : s("grid"), s(c.path)));
            EXPECT_EQ(listing.noFiles(), nullptr);
            const QAbstractButton* button = listing.panel()->actionButton();
            switch (*c.kind) {
            case PhotoFolderStateKind::sharedLibrary:
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible());
                EXPECT_FALSE(listing.panel()->progressBar()->isVisible());
                break;
            case PhotoFolderStateKind::emptyLibrary:
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible());
                break;
            default:
                EXPECT_EQ(button, nullptr);
                break;
            }
        }
    }
}

TEST_F(PhotoFolderStatesTest, LoadNowLoadsTheSharedLibraryWithItsProgressAndListsIt)
{
    photos.library.generatePhotos(4);
    publishService();
    PhotoListing listing = show(true, s("Shared Library/All Photos"));
    ASSERT_TRUE(listed(listing));
    ASSERT_NE(listing.panel(), nullptr);
    ASSERT_EQ(listing.panel()->kind(), PhotoFolderStateKind::sharedLibrary);

    QList<std::pair<qint64, qint64>> progress;
    QObject::connect(listing.loads(), &PhotoFolderLoads::changed, [&] {
        if (!listing.loads()->isLoading())
            return;
        progress.append({ listing.loads()->sharedFetched(), listing.loads()->sharedTotal() });
        if (progress.size() == 1)
            saveShot(listing.widget(), s("photo-state-table-shared-loading"));
    });
    QTest::mouseClick(listing.panel()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing.names() == QStringList { s("2024") }; }, 20000));
    // The flag was up from the start (nothing counted yet) to the last page.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), (std::pair<qint64, qint64> { 0, -1 }));
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64> { 4, 4 }));
    EXPECT_EQ(PhotoFolderStatePanel::progressTextOf(4, 4), s("4 / 4"));
    EXPECT_EQ(PhotoFolderStatePanel::progressTextOf(120, -1), s("120 ..."));
    EXPECT_FALSE(listing.loads()->isLoading());
    EXPECT_TRUE(library->sharedLibraryLoaded());
    // The explorer view was asked to reload the folder (its tree too).
    EXPECT_EQ(reloads, QStringList { s("Shared Library/All Photos") });
}

TEST_F(PhotoFolderStatesTest, ASmartFolderLoadsByItselfOnceAndListsItsPhotos)
{
    photos.addPhotos(3); // A0 is a favourite
    publishService();
    PhotoListing listing = show(false, s("Favorites"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing.names() == QStringList { s("IMG_0000.HEIC") }; }, 20000));
    EXPECT_EQ(smartQueries(), 1);
    EXPECT_FALSE(isLazySmartFolder(*library, SmartFolderType::favorites));
    EXPECT_EQ(reloads, QStringList { s("Favorites") });
    // Shown again, the folder is no longer lazy: nothing more is fetched.
    FileItem favorites = listing.grid->state()->currentFolder();
    FileItem albums = favorites;
    albums.path = s("Albums");
    listing.grid->state()->setInputs(listing.grid->state()->currentRemoteItem(), albums);
    ASSERT_TRUE(listed(listing));
    listing.grid->state()->setInputs(listing.grid->state()->currentRemoteItem(), favorites);
    ASSERT_TRUE(listed(listing));
    QTest::qWait(100); // quiet period: a second query would be sent in this time
    EXPECT_EQ(smartQueries(), 1);
}

TEST_F(PhotoFolderStatesTest, AFailedSmartFolderLoadIsNotRepeatedUntilItsPause)
{
    photos.addPhotos(3);
    publishService();
    // The library refuses the smart folder's query.
    photos.server.route("POST", photos.library.privatePath(s("/records/query")), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "serverErrorCode", "BAD_REQUEST" } }, 400);
    });
    PhotoListing listing = show(true, s("Albums/Videos"));
    listing.loads()->failurePause = std::chrono::milliseconds(600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return smartQueries() >= 1 && !listing.loads()->isLoading(); }, 20000));
    const int first = smartQueries();
    // The state stays with its spinner; the next try waits for the pause.
    ASSERT_NE(listing.panel(), nullptr);
    EXPECT_EQ(listing.panel()->kind(), PhotoFolderStateKind::lazySmartFolder);
    QTest::qWait(300); // quiet period: no new try within the pause
    EXPECT_EQ(smartQueries(), first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return smartQueries() > first; }, 5000));
    EXPECT_TRUE(reloads.isEmpty());
}

TEST_F(PhotoFolderStatesTest, SyncAgainThatCannotReachTheLibrarySaysSo)
{
    // No saved session: the full re-sync cannot start.
    PhotoListing listing = show(false, s("All Photos"));
    ASSERT_TRUE(listed(listing));
    ASSERT_NE(listing.panel(), nullptr);
    ASSERT_EQ(listing.panel()->kind(), PhotoFolderStateKind::emptyLibrary);
    EXPECT_EQ(listing.panel()->actionButton()->objectName(), s("photoSyncAgain"));

    QTest::mouseClick(listing.panel()->actionButton(), Qt::LeftButton);
    TransientNotice* notice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<TransientNotice*> notices = listing.widget()->window()->findChildren<TransientNotice*>();
            notice = notices.isEmpty() ? nullptr : notices.last();
            return notice != nullptr;
        },
        20000));
    EXPECT_EQ(notice->text(), s("Cannot connect to Apple services"));
    EXPECT_TRUE(reloads.isEmpty());
    // The state stays, with its button back.
    ASSERT_NE(listing.panel(), nullptr);
    EXPECT_TRUE(listing.panel()->actionButton()->isVisible());
}

TEST_F(PhotoFolderStatesTest, ASmartFolderLoadThatEndsAfterTheListingMovedOnListsNothingAgain)
{
    photos.addPhotos(3); // A0 is a favourite
    publishService();
    // The first page of the members is held until the listing has moved on.
    std::function<void(const test::FakeHttpServer::Response&)> held;
    photos.server.routeLater("POST", photos.library.privatePath(s("/records/query")),
                             [&held](const auto&, std::function<void(const test::FakeHttpServer::Response&)> reply) {
                                 if (!held)
                                     held = std::move(reply);
                                 else
                                     reply(test::FakeHttpServer::Response::json(
                                         { { "records", nlohmann::ordered_json::array() } }));
                             });
    PhotoListing listing = show(true, s("Favorites"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, 20000));
    FileItem albums = listing.table->state()->currentFolder();
    albums.path = s("Albums");
    listing.table->state()->setInputs(listing.table->state()->currentRemoteItem(), albums);
    ASSERT_TRUE(listed(listing));
    const int generation = listing.table->state()->loadGeneration();

    const auto& favourite = photos.library.photos.first();
    held(test::FakeHttpServer::Response::json(
        { { "records", { photos.library.assetRecord(favourite), photos.library.masterRecord(favourite) } } }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isLazySmartFolder(*library, SmartFolderType::favorites); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listing.loads()->isLoading(); }, 20000));
    QTest::qWait(100); // quiet period: a reload of the shown folder would start in this time
    // Loaded for the next visit, but the folder shown now is left alone.
    EXPECT_EQ(listing.table->state()->loadGeneration(), generation);
    EXPECT_TRUE(reloads.isEmpty());
}
