// Previews of photo library items: the preview provider downloads them
// through the photo service (the CloudKit fake on the loopback) into its own
// folder, with the photos' records in a real photo cache.
#include "core/jobs/job_monitor_support.h"
#include "support/fake_cloudkit_library.h"
#include "support/text.h"

#include "photo_library/cloudkit_client.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/icloud_preview_download.h"
#include "photo_library/record_parser.h"
#include "previews/file_preview_provider.h"
#include "remotes/remote_item.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// Each test starts with one photo, held as records in the cache and as bytes behind its master's
// path on the fake server. SetUp() points the provider's static download hook at
// downloadICloudPreview() with this fixture's service and cache. The two counters and
// fileRequests() then show which way a preview was fetched, which its result alone does not tell.
class ICloudPreviewDownloadTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        session.clientId = s("auth-client");
        session.dsid = s("42");
        service = PhotosService(CloudKitClient(library.databaseUrl(), session, &network));
        // The start time is 2024-05-01 12:00 UTC in milliseconds, so it agrees with the path and
        // modTime that photoItem() fills in.
        library.generatePhotos(1, 1714564800000, 60000);
        FakeCloudKitLibrary::Photo& photo = library.photos[0];
        photo.filename = s("IMG_1.JPG");
        photo.content = QByteArray("the picture's bytes");
        // The handler outlives the local reference to the photo, so it captures a copy of the
        // bytes.
        const QByteArray content = photo.content;
        server.route("GET", library.filePath(photo.master), [content](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::text(content, 200, "image/jpeg");
        });
        const Json records = Json::array({ library.assetRecord(photo), library.masterRecord(photo) });
        awaitTask(cache.upsertAssets(RecordParser::parseAssets(records), LibraryType::personal));

        FilePreviewProvider::downloadPhotoLibraryItem = [this](FileItem item, QString destination) {
            ICloudJobSession photos;
            // The service is read when a preview asks for it, not when the hook is set, so a test
            // can take the session away after SetUp().
            photos.current = [this]() -> std::optional<PhotosService> { return service; };
            // A restore is counted and then fails, so a preview without a session has to end in an
            // error.
            photos.restore = [this]() -> QCoro::Task<bool> {
                ++restores;
                co_return false;
            };
            photos.cache = &cache;
            ICloudDownloadSettings settings;
            // The fake answers over plain HTTP on the loopback, which this setting lets the
            // download use.
            settings.allowLoopbackHttp = true;
            return downloadICloudPreview(std::move(photos), settings, std::move(item), std::move(destination));
        };
    }

    // The close is awaited here, while the fixture's members still exist.
    void TearDown() override { awaitTask(cache.close()); }

    FilePreviewProvider makeProvider()
    {
        // The first callback stands for a copy by the daemon. It counts the call and reports -1,
        // so a photo sent that way would show in daemonCopies.
        return FilePreviewProvider(
            [this](FileItem, QString) -> QCoro::Task<qint64> {
                ++daemonCopies;
                co_return -1;
            },
            [](QString name) -> std::optional<RemoteItem> {
                if (name == s("icloud-photos"))
                    return RemoteItem::createSynthetic(s("iCloud Photos"));
                return std::nullopt;
            },
            previews.path());
    }

    FileItem photoItem() const
    {
        FileItem item;
        item.remote = s("icloud-photos");
        // The id is the photo's record name, which is how the download finds the photo in the
        // cache.
        item.id = library.photos[0].recordName;
        item.name = s("IMG_1.JPG");
        item.path = s("All Photos/2024/05/01/IMG_1.JPG");
        item.size = library.photos[0].content.size();
        item.modTime = s("2024-05-01T12:00:00Z");
        return item;
    }

    int fileRequests() const { return int(server.requestsTo(library.filePath(library.photos[0].master)).size()); }

    FakeHttpServer server;
    FakeCloudKitLibrary library { server };
    QNetworkAccessManager network;
    ICloudSession session;
    // Declared after the network manager it points to, so it is destroyed first.
    std::optional<PhotosService> service;
    ICloudPhotoCacheDb cache { [this] { return environment.root() + s("/photos"); } };
    QTemporaryDir previews;
    int restores = 0;
    int daemonCopies = 0;
};

// The second load has to give the same path while the request count stays at 1.
TEST_F(ICloudPreviewDownloadTest, APhotoIsDownloadedThroughThePhotoServiceOnce)
{
    FilePreviewProvider provider = makeProvider();
    const FileItem item = photoItem();
    const PreviewResult result = awaitTask(provider.loadPreview(item));
    ASSERT_EQ(result.status, PreviewStatus::ready) << result.message.toStdString();
    // The library has no medium version of this small picture: its original,
    // under its own name, in the preview's own folder.
    EXPECT_TRUE(result.path.startsWith(previews.path() + u'/'));
    EXPECT_TRUE(result.path.endsWith(s("/IMG_1.JPG")));
    QFile file(result.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), library.photos[0].content);
    EXPECT_EQ(fileRequests(), 1);
    EXPECT_EQ(daemonCopies, 0);

    // Shown again from the copy already made.
    EXPECT_EQ(awaitTask(provider.loadPreview(item)).path, result.path);
    EXPECT_EQ(fileRequests(), 1);
}

// A restore is tried just in the row without a session. The other two rows have one and must fail
// without touching it, hence their count of 0.
TEST_F(ICloudPreviewDownloadTest, WhatCannotBeFetchedSaysWhy)
{
    const struct {
        const char* what;
        bool signedIn;
        QString id;
        QString message;
        int restores;
    } cases[] = {
        { "no session, none restored", false, library.photos[0].recordName, s("iCloud session unavailable"), 1 },
        { "no record name", true, s(""), s("no iCloud record name"), 0 },
        { "not in the photo cache", true, s("A404"), s("iCloud asset not found"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected count is per row, so it starts again from zero.
        restores = 0;
        if (!c.signedIn)
            service.reset();
        // A new provider for each row, so that nothing an earlier one holds can answer.
        FilePreviewProvider provider = makeProvider();
        FileItem item = photoItem();
        item.id = c.id;
        const PreviewResult result = awaitTask(provider.loadPreview(item));
        EXPECT_EQ(result.status, PreviewStatus::error);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(restores, c.restores);
        // The first row emptied the service; the later rows need it back to reach their own
        // errors.
        service = PhotosService(CloudKitClient(library.databaseUrl(), session, &network));
    }
    // Checked once for the three rows together: each failed before asking for the original.
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_EQ(daemonCopies, 0);
    // No folder is left for a copy that was not made.
    EXPECT_TRUE(QDir(previews.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The medium version swaps the extension for .jpg, or adds one where there is none; the original
// keeps its path.
TEST(ICloudPreviewTargetPath, TheMediumVersionIsAJpeg)
{
    EXPECT_EQ(icloudPreviewTargetPath(s("/p/k/IMG_1.HEIC"), PhotoVersion::medium), s("/p/k/IMG_1.jpg"));
    EXPECT_EQ(icloudPreviewTargetPath(s("/p/k/noext"), PhotoVersion::medium), s("/p/k/noext.jpg"));
    // Neither the dot in the folder k.d nor the leading dot of .hidden starts an extension, so
    // .jpg is appended and nothing is cut.
    EXPECT_EQ(icloudPreviewTargetPath(s("/p/k.d/.hidden"), PhotoVersion::medium), s("/p/k.d/.hidden.jpg"));
    EXPECT_EQ(icloudPreviewTargetPath(s("/p/k/IMG_1.HEIC"), PhotoVersion::original), s("/p/k/IMG_1.HEIC"));
}

} // namespace
