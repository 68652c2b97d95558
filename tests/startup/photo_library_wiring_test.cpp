// With the production wiring, listings of the photo remote are answered from
// the photo cache: the daemon never hears of them.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "rc/api_listings.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/forwarding_rc_proxy.h"
#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Drives real listings through the API with the production wiring in place and watches, at a
// recording proxy in front of a real daemon, which of them get that far. SetUp brings up the
// daemon, then the proxy, then the wiring and the library, and last selects the proxy as the
// connection. list() sends one listing and photoRequests() reads the proxy's log. The library
// starts without an adapter, which is the signed-out state, and the test sets one later.
class PhotoLibraryWiringTest : public ApiTest {
protected:
    void SetUp() override
    {
        // The base class goes first: it takes its snapshot of the API hooks here, before the
        // wiring can replace them, and its TearDown puts that snapshot back.
        ApiTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        ASSERT_TRUE(proxy.listen());
        installServiceWiring(&window, nullptr);
        ICloudLibrary::setInstance(&library);
        select(proxy.url(), daemon.user(), daemon.password());
    }
    void TearDown() override
    {
        // The instance pointer outlives this fixture, so it is cleared while the library member
        // still exists.
        ICloudLibrary::setInstance(nullptr);
        awaitTask(cache.close());
        ApiTest::TearDown();
    }

    QList<FileItem> list(const QString& remote, const QString& path, std::shared_ptr<ListingStatus> status)
    {
        auto parent = std::make_shared<FileItem>();
        parent->isDir = true;
        parent->remote = remote;
        parent->path = path;
        API::ListingOptions options;
        // The status tells a failed listing from an empty folder, as both come back as an empty
        // list.
        options.status = std::move(status);
        return awaitTask(API::fetchChildFileItems(parent, false, options));
    }

    ICloudLibraryOptions libraryOptions()
    {
        ICloudLibraryOptions options;
        options.cache = &cache;
        options.lockFolder = folder.path();
        return options;
    }

    // Requests about the photo remote or listings; selecting the connection
    // also loads its remote list in the background, which does not count.
    QStringList photoRequests() const
    {
        QStringList out;
        for (const FakeHttpServer::Request& request : proxy.requests()) {
            // A call to the list endpoint counts for whichever remote it names, and a call to
            // another endpoint counts when its body mentions the photo remote.
            if (request.path == QStringLiteral("/operations/list") || request.body.contains("icloud-photos"))
                out.append(request.path + QLatin1Char(' ') + QString::fromUtf8(request.body));
        }
        return out;
    }

    AppServices services;
    QMainWindow window;
    QTemporaryDir folder;
    // The members build on one another in this order and are destroyed in reverse: the cache asks
    // for its folder through the lambda, and libraryOptions() reads both the cache and the folder.
    ICloudPhotoCacheDb cache { [this] { return folder.filePath(QStringLiteral("cache")); } };
    ICloudLibrary library { libraryOptions() };
    RcloneDaemonFixture daemon;
    ForwardingRcProxy proxy { daemon };
};

} // namespace

TEST_F(PhotoLibraryWiringTest, PhotoRemoteListingsSendTheDaemonNothing)
{
    PhotoAsset photo;
    photo.recordName = QStringLiteral("A1");
    photo.masterRecordName = QStringLiteral("M1");
    photo.filename = QStringLiteral("IMG_0001.HEIC");
    photo.assetDate = QDateTime::fromString(QStringLiteral("2024-03-07T23:30:00.000Z"), Qt::ISODateWithMs);
    photo.size = 10;
    awaitTask(cache.upsertAssets({ photo }, LibraryType::personal));

    // Not signed in: the listing fails without asking the daemon.
    auto status = std::make_shared<ListingStatus>();
    EXPECT_TRUE(list(QStringLiteral("icloud-photos"), QString(), status).isEmpty());
    EXPECT_TRUE(status->failed);

    // The same status object is passed again, so the check below also proves that a successful
    // listing clears the earlier failure.
    library.setAdapter(std::make_shared<ICloudRemoteAdapter>(cache, buildICloudRemoteItem(QStringLiteral("me@example.com"))));
    EXPECT_EQ(list(QStringLiteral("icloud-photos"), QString(), status).size(), 12);
    EXPECT_FALSE(status->failed);
    // The photo was taken at 23:30 UTC on 7 March, which is already 8 March one hour further east;
    // it is expected under the UTC day.
    const QList<FileItem> day = list(QStringLiteral("icloud-photos"), QStringLiteral("All Photos/2024/03/07"), status);
    ASSERT_EQ(day.size(), 1);
    EXPECT_EQ(day.first().path, QStringLiteral("All Photos/2024/03/07/IMG_0001.HEIC"));
    EXPECT_EQ(photoRequests(), QStringList());

    // The cache failing is a failed listing, still without the daemon.
    awaitTask(cache.close());
    ASSERT_TRUE(QDir(folder.filePath(QStringLiteral("cache"))).removeRecursively());
    // A plain file now stands where the cache folder was, so no database can be created beneath
    // that path.
    QFile blocker(folder.filePath(QStringLiteral("cache")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(list(QStringLiteral("icloud-photos"), QStringLiteral("All Photos"), status).isEmpty());
    EXPECT_TRUE(status->failed);
    EXPECT_EQ(photoRequests(), QStringList());

    // Another remote's listing does reach it.
    list(QStringLiteral("local"), QString(), status);
    // This is the control: it shows that photoRequests() does pick up a listing, which gives the
    // empty results above their meaning.
    EXPECT_FALSE(photoRequests().isEmpty());
}
