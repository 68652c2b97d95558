// Photos copied and downloaded out of the photo library through the
// explorer's file operations: a real daemon, a real photo cache, the photo
// remote's real listing, and the photo service answered by the CloudKit fake
// on the loopback.
#include "core/jobs/job_monitor_support.h"
#include "support/api_test_fixture.h"
#include "support/fake_cloudkit_library.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include "base/user_prompts.h"
#include "file_ops/file_operation.h"
#include "photo_library/cloudkit_client.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/icloud_photo_export.h"
#include "photo_library/icloud_remote_adapter.h"
#include "photo_library/icloud_sync_job.h"
#include "photo_library/record_parser.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// Starting at noon keeps a batch clear of midnight: at one photo a minute, 720 photos still fall
// on 1 May in UTC.
constexpr qint64 kExportMay1st2024 = 1714564800000; // 2024-05-01 12:00 UTC

// Takes the place of the user interface once installed, so a test can read what the user would
// have seen and press a notice's button itself. Opening texts and later updates go into the same
// list, which makes notices the progress in order: first() is the opening text, last() the latest.
class ExportRecordingPrompts : public UserPrompts {
public:
    void alert(QPointer<QObject>, QString, QString message, QString) override { alerts.append(message); }
    // A notice is a plain object here: its texts are recorded, its action
    // is what a press of its button runs.
    QPointer<QObject> showNotice(QString text, std::optional<NoticeAction> action, bool,
                                 std::optional<std::chrono::milliseconds>) override
    {
        notices.append(text);
        // Kept after the notice is dismissed, so a test can still check the label of a notice that
        // has gone.
        noticeAction = action;
        // Parented to owner, so a notice that nobody dismisses is deleted with this object.
        notice = new QObject(&owner);
        return notice;
    }
    void updateNotice(QPointer<QObject> shown, QString text) override
    {
        // A text for a notice that was dismissed or replaced by a newer one is dropped, not
        // recorded.
        if (shown && shown == notice)
            notices.append(text);
    }
    // Deleting the object sets the notice pointer to null by itself, which is how the tests see
    // that a notice went away. A null argument does nothing.
    void dismissNotice(QPointer<QObject> shown) override { delete shown.data(); }
    QStringList alerts;
    QStringList notices;
    std::optional<NoticeAction> noticeAction;
    QPointer<QObject> notice;
    QObject owner;
};

// Joins the two ends of an export: the cache and the fake's file routes supply the photos, and a
// local folder or a folder below the daemon's root receives them. Tests fill the library with
// addPhotos, take items from the adapter's listing, pass them to FileOperation and compare names
// and bytes on disk with what the fake served.
class ICloudPhotoExportTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        ASSERT_TRUE(server.listen());
        session.clientId = s("auth-client");
        session.dsid = s("42");
        service = PhotosService(CloudKitClient(library.databaseUrl(), session, &network));
        // The settings are shared by the whole process, so they are copied before the change below
        // and put back in TearDown. Otherwise the loopback permission would carry over into later
        // tests.
        savedSettings = icloudSyncJobSettings();
        icloudSyncJobSettings().download.allowLoopbackHttp = true;

        adapter = std::make_shared<ICloudRemoteAdapter>(cache, RemoteItem::createSynthetic(s("iCloud Photos")));
        API::PhotoLibraryHooks::adapterPresent = [] { return true; };
        // Listings of the photo remote come from the same adapter that the tests query directly,
        // so both see the same cache.
        API::PhotoLibraryHooks::listDirectory = [this](QString path) { return adapter->listDirectory(path); };
        ASSERT_TRUE(SecureSharedPreferences::instance().setString(s("icloud_session"), s(R"({"appleId":"me@example.com"})")));
        FetchRemoteList::setInstance(&remoteList);
        // The hooks and the stored session are set before the remotes are fetched, and the next
        // check makes sure the photo remote came out of that fetch as a photo library.
        ASSERT_TRUE(awaitTask(remoteList.fetchAllRemoteDetails()));
        ASSERT_TRUE(remoteList.isPhotoLibrary(s("icloud-photos")));

        // As the application wires them, over this test's session.
        FileOperation::copyFromPhotoLibrary = [this](QPointer<QObject> context, QList<FileItem> items, FileItem target) {
            // The session is built anew for each operation and looks up service when asked, so a
            // test can drop the service between two operations.
            return copyICloudPhotosOut(exportSession(), std::move(context), std::move(items), std::move(target));
        };
        FileOperation::downloadFromPhotoLibrary = [this](QPointer<QObject> context, QList<FileItem> items,
                                                         QString folder) {
            return downloadThrough(exportSession(), std::move(context), std::move(items), std::move(folder));
        };
        UserPrompts::install(&prompts);
    }

    void TearDown() override
    {
        // Uninstalled first, because prompts is a member and goes away with the fixture.
        UserPrompts::install(nullptr);
        icloudSyncJobSettings() = savedSettings;
        FetchRemoteList::setInstance(nullptr);
        SecureSharedPreferences::resetInstance();
        // Waited for, so that closing has ended before the cache and the other members are
        // destroyed.
        awaitTask(cache.close());
    }

    // A static coroutine with its parameters by value: the session, items and folder live in its
    // own frame across each suspension, and nothing is borrowed from the lambda that called it.
    // Whatever the awaited call gives back is dropped.
    static QCoro::Task<void> downloadThrough(ICloudJobSession photos, QPointer<QObject> context,
                                             QList<FileItem> items, QString folder)
    {
        co_await downloadICloudPhotos(std::move(photos), std::move(context), std::move(items), std::move(folder));
    }

    ICloudJobSession exportSession()
    {
        ICloudJobSession photos;
        // Reads the member at the time of the call, so after service.reset() this gives no
        // service.
        photos.current = [this]() -> std::optional<PhotosService> { return service; };
        // Restoring fails by design: once the service is gone, an operation can't get a new one
        // and has to take its no-session path.
        photos.restore = []() -> QCoro::Task<bool> { co_return false; };
        photos.cache = &cache;
        return photos;
    }

    // The fake's photos under the given names, one a minute from noon of
    // 1 May 2024 (UTC), each with bytes of its own; stored in the cache.
    void addPhotos(const QStringList& names, qint64 startMs = kExportMay1st2024)
    {
        // Later calls add to the library, so only the photos from this index on are named, routed
        // and stored. The index also keeps the bytes different between calls.
        const int first = int(library.photos.size());
        library.generatePhotos(int(names.size()), startMs, 60000);
        Json records = Json::array();
        for (int i = first; i < library.photos.size(); ++i) {
            FakeCloudKitLibrary::Photo& photo = library.photos[i];
            photo.filename = names.at(i - first);
            // Both length and letter follow the index: photo 0 is 100 bytes of 'a', photo 3 is 103
            // bytes of 'd'. As no two lengths are equal, swapped contents can't pass a comparison.
            // Name and content must be set before the records below are built from the photo.
            photo.content = QByteArray(100 + i, char('a' + i % 26));
            // The route keeps its own copy, so its answer doesn't depend on the photo list, which
            // may grow and move its elements in a later call.
            const QByteArray content = photo.content;
            server.route("GET", library.filePath(photo.master), [content](const FakeHttpServer::Request&) {
                return FakeHttpServer::Response::text(content, 200, "application/octet-stream");
            });
            records.push_back(library.assetRecord(photo));
            records.push_back(library.masterRecord(photo));
        }
        // Waited for, so a listing made after addPhotos returns finds the new photos.
        awaitTask(cache.upsertAssets(RecordParser::parseAssets(records), LibraryType::personal));
    }

    // The day's photos as the explorer lists them.
    QList<FileItem> listedDay()
    {
        QList<FileItem> photos;
        for (const FileItem& item : awaitTask(adapter->listDirectory(s("All Photos/2024/05/01"))))
            if (!item.isDir)
                photos.append(item);
        return photos;
    }

    // The listed name of each photo, with the bytes the fake sent for it.
    QMap<QString, QByteArray> expectedFiles(const QList<FileItem>& listed)
    {
        // Matched by record id, since the listed name may differ from the fake's filename when
        // several photos share one. Two items listed under the same name would fall into one map
        // entry, so the size of the map also shows whether the names are distinct.
        QMap<QString, QByteArray> files;
        for (const FileItem& item : listed)
            for (const FakeCloudKitLibrary::Photo& photo : std::as_const(library.photos))
                if (photo.recordName == item.id)
                    files.insert(item.name, photo.content);
        return files;
    }

    // Hidden files are included, so a leftover under a dotted name would spoil a comparison. A
    // folder that doesn't exist yet gives an empty map, which lets a test poll before the copy has
    // created it; a file that can't be opened appears with empty bytes.
    static QMap<QString, QByteArray> filesIn(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(folder + QLatin1Char('/') + name);
            files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

    // Every file below folder, by its path below it, with its bytes.
    static QMap<QString, QByteArray> filesBelow(const QString& folder)
    {
        QMap<QString, QByteArray> files;
        // Only files are visited, so an empty subfolder doesn't show in the result.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            files.insert(QDir(folder).relativeFilePath(file.fileName()),
                         file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

    // The folder entry of that name as the explorer lists it under parent.
    FileItem listedFolder(const QString& parent, const QString& name)
    {
        for (const FileItem& item : awaitTask(adapter->listDirectory(parent)))
            if (item.isDir && item.name == name)
                return item;
        // A non-fatal failure, because the fatal assertions can't be used in a function that
        // returns a value. The caller goes on with a default item and the test is still marked as
        // failed.
        ADD_FAILURE() << "no folder " << name.toStdString() << " in " << parent.toStdString();
        return {};
    }

    // Gives the first match, so it suits tests whose filenames are unique; with four photos named
    // IMG_7.HEIC it would give the bytes of the first. An unknown name gives empty bytes.
    QByteArray contentOf(const QString& filename) const
    {
        for (const FakeCloudKitLibrary::Photo& photo : std::as_const(library.photos))
            if (photo.filename == filename)
                return photo.content;
        return {};
    }

    // The copy's working folders in the temp folder, found by their name pattern. An empty list
    // means that the copies have cleaned up after themselves.
    static QStringList copyFolders()
    {
        return QDir(Global::tempFolder()).entryList({ s("photo_copy_*") }, QDir::Dirs | QDir::Hidden);
    }

    RcloneDaemonFixture daemon;
    FakeHttpServer server;
    // Holds on to server, so it is declared after it and destroyed before it.
    FakeCloudKitLibrary library { server };
    QNetworkAccessManager network;
    ICloudSession session;
    // Optional so that a test can take the session away with reset().
    std::optional<PhotosService> service;
    // The cache is given a function for its folder, not a fixed path, so the test environment's
    // root is read when the function is called.
    ICloudPhotoCacheDb cache { [this] { return environment.root() + s("/photos"); } };
    std::shared_ptr<ICloudRemoteAdapter> adapter;
    FetchRemoteList remoteList;
    ICloudSyncJobSettings savedSettings;
    ExportRecordingPrompts prompts;
};

TEST_F(ICloudPhotoExportTest, FourSameNamePhotosAreCopiedIntoALocalFolderAndARemoteUnderTheirListedNames)
{
    addPhotos({ s("IMG_7.HEIC"), s("IMG_7.HEIC"), s("IMG_7.HEIC"), s("IMG_7.HEIC") });
    const QList<FileItem> listed = listedDay();
    ASSERT_EQ(listed.size(), 4);
    const QMap<QString, QByteArray> expected = expectedFiles(listed);
    ASSERT_EQ(expected.size(), 4) << "the listing gives each photo a name of its own";

    // Into a local folder (the local disk's panel) and into a folder of a
    // remote of the daemon.
    const QString localFolder = environment.root() + s("/out/local");
    ASSERT_TRUE(QDir().mkpath(localFolder));
    // The two targets are addressed differently: the local one has "/" as remote and an absolute
    // path, the other names a remote and a path that ends up below the daemon's localRoot().
    FileItem localTarget;
    localTarget.remote = s("/");
    localTarget.path = localFolder;
    localTarget.isDir = true;
    FileItem remoteTarget;
    remoteTarget.remote = s("local");
    remoteTarget.path = s("photos/may");
    remoteTarget.isDir = true;

    for (const FileItem& target : { localTarget, remoteTarget }) {
        const qint64 last = awaitTask(FileOperation::copyFileItems(QPointer<QObject>(), listed, target));
        EXPECT_GE(last, 0) << target.remote.toStdString();
    }
    const QString remoteFolder = daemon.localRoot() + s("/photos/may");
    // The result of the copy doesn't prove that the files have landed, so the test polls for them.
    // The working folders must be gone too, so that cleanup is covered as well as the transfer.
    EXPECT_TRUE(waitUntil([&] {
        return filesIn(localFolder) == expected && filesIn(remoteFolder) == expected && copyFolders().isEmpty();
    }, 30000)) << filesIn(localFolder).keys().join(u' ').toStdString() << " / "
               << filesIn(remoteFolder).keys().join(u' ').toStdString() << " / "
               << copyFolders().join(u' ').toStdString();
    EXPECT_TRUE(prompts.alerts.isEmpty()) << prompts.alerts.join(u'\n').toStdString();

    // A move out of the read-only library is a copy: the photos stay listed.
    const QString moved = daemon.localRoot() + s("/moved");
    FileItem movedTarget = remoteTarget;
    movedTarget.path = s("moved");
    awaitTask(FileOperation::moveFileItems(QPointer<QObject>(), listed.mid(0, 1), movedTarget));
    EXPECT_TRUE(waitUntil([&] { return filesIn(moved).size() == 1; }, 30000));
    EXPECT_EQ(listedDay().size(), 4);
}

// Unlike the copy, the download is checked without polling: its task may end only when the files
// are complete on disk.
TEST_F(ICloudPhotoExportTest, FourSameNamePhotosAreDownloadedIntoThePickedFolder)
{
    addPhotos({ s("IMG_7.HEIC"), s("IMG_7.HEIC"), s("IMG_7.HEIC"), s("IMG_7.HEIC") });
    const QList<FileItem> listed = listedDay();
    const QString folder = environment.root() + s("/downloads");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Answers the folder question at once, so no dialog is needed.
    FileOperation::pickDownloadFolder = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };

    awaitTask(FileOperation::downloadFilesLocalRclone(QPointer<QObject>(), listed));
    EXPECT_EQ(filesIn(folder), expectedFiles(listed));
    EXPECT_TRUE(prompts.alerts.isEmpty()) << prompts.alerts.join(u'\n').toStdString();
}

TEST_F(ICloudPhotoExportTest, EveryPhotoThatCannotBeTransferredIsShownAndTheOthersStillGo)
{
    addPhotos({ s("good.jpg"), s("gone.jpg"), s("uncached.jpg") });
    QList<FileItem> listed = listedDay();
    ASSERT_EQ(listed.size(), 3);
    // The service no longer has one original; one photo left the cache; an
    // album folder is in the selection too.
    for (const FakeCloudKitLibrary::Photo& photo : std::as_const(library.photos)) {
        // This path already has a route from addPhotos; the test relies on the later one taking
        // over and answering 404.
        if (photo.filename == s("gone.jpg"))
            server.route("GET", library.filePath(photo.master),
                         [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("gone", 404); });
    }
    for (FileItem& item : listed)
        if (item.name == s("uncached.jpg"))
            item.id = s("A-not-cached");
    FileItem album;
    album.remote = s("icloud-photos");
    album.path = s("Albums/Trip");
    album.name = s("Trip");
    album.isDir = true;
    listed.append(album);

    const QString folder = environment.root() + s("/partial");
    ASSERT_TRUE(QDir().mkpath(folder));
    FileOperation::pickDownloadFolder = [folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
    awaitTask(FileOperation::downloadFilesLocalRclone(QPointer<QObject>(), listed));
    EXPECT_EQ(filesIn(folder).keys(), QStringList { s("good.jpg") });
    // The failures are gathered into a single alert for the whole operation, not one for each
    // photo.
    ASSERT_EQ(prompts.alerts.size(), 1);
    // The album folder is walked: it names no album, so it holds no photo.
    for (const char* name : { "gone.jpg", "uncached.jpg" })
        EXPECT_TRUE(prompts.alerts[0].contains(s(name))) << name << ": " << prompts.alerts[0].toStdString();
    EXPECT_FALSE(prompts.alerts[0].contains(s("good.jpg")));

    // The copy tells the same, and copies the good one.
    prompts.alerts.clear();
    FileItem target;
    target.remote = s("local");
    target.path = s("partial");
    // Still a non-negative result although two photos fail: a partly successful copy counts as
    // started, and the alert carries the failures.
    EXPECT_GE(awaitTask(FileOperation::copyFileItems(QPointer<QObject>(), listed, target)), 0);
    EXPECT_TRUE(waitUntil([&] { return filesIn(daemon.localRoot() + s("/partial")).size() == 1; }, 30000));
    ASSERT_EQ(prompts.alerts.size(), 1);
    EXPECT_TRUE(prompts.alerts[0].contains(s("gone.jpg")));

    // Without a session nothing is tried, and the user is told.
    prompts.alerts.clear();
    // From here current() gives nothing and restore() gives false, so the copy ends with -1 and
    // one alert.
    service.reset();
    EXPECT_EQ(awaitTask(FileOperation::copyFileItems(QPointer<QObject>(), listed, target)), -1);
    EXPECT_EQ(prompts.alerts.size(), 1);
}

TEST_F(ICloudPhotoExportTest, MonthAndDayFoldersGoAsTheirPhotosToADownloadAndToARemote)
{
    // 86,400,000 ms, which puts b1.jpg at noon on 2 May. As the third photo in the library it has
    // index 2 and therefore 102 bytes of 'c'.
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    addPhotos({ s("a1.jpg"), s("a2.jpg") });
    addPhotos({ s("b1.jpg") }, kExportMay1st2024 + kDay);
    const FileItem month = listedFolder(s("All Photos/2024"), s("05"));
    const FileItem day = listedFolder(s("All Photos/2024/05"), s("02"));

    const QString downloads = environment.root() + s("/downloads");
    ASSERT_TRUE(QDir().mkpath(downloads));
    FileOperation::pickDownloadFolder = [downloads]() -> QCoro::Task<std::optional<QString>> { co_return downloads; };
    awaitTask(FileOperation::downloadFilesLocalRclone(QPointer<QObject>(), { month }));
    // Paths start at the selected folder's own name: choosing month 05 gives 05/01/a1.jpg, without
    // the "All Photos/2024" above it.
    const QMap<QString, QByteArray> monthFiles { { s("05/01/a1.jpg"), contentOf(s("a1.jpg")) },
                                                 { s("05/01/a2.jpg"), contentOf(s("a2.jpg")) },
                                                 { s("05/02/b1.jpg"), contentOf(s("b1.jpg")) } };
    EXPECT_EQ(filesBelow(downloads), monthFiles);
    EXPECT_TRUE(prompts.alerts.isEmpty()) << prompts.alerts.join(u'\n').toStdString();
    // The download told how far it got, and its notice went at the end.
    ASSERT_FALSE(prompts.notices.isEmpty());
    // The total counts the photos found inside the folder, not the selected items: one folder was
    // chosen and the count is 3.
    EXPECT_EQ(prompts.notices.first(), s("Downloading photos from iCloud Photos: 0 / 3"));
    EXPECT_EQ(prompts.notices.last(), s("Downloading photos from iCloud Photos: 3 / 3"));
    ASSERT_TRUE(prompts.noticeAction);
    EXPECT_EQ(prompts.noticeAction->label, s("Cancel"));
    EXPECT_TRUE(prompts.notice.isNull());

    // Dragged onto a folder of a remote, the day goes there as its photos.
    FileItem target;
    target.remote = s("local");
    target.path = s("dragged");
    target.isDir = true;
    EXPECT_GE(awaitTask(FileOperation::copyFileItems(QPointer<QObject>(), { day }, target)), 0);
    const QString dragged = daemon.localRoot() + s("/dragged");
    EXPECT_TRUE(waitUntil([&] { return filesBelow(dragged).size() == 1; }, 30000));
    // With the day itself selected, the path starts at 02 and the month doesn't appear.
    EXPECT_EQ(filesBelow(dragged), (QMap<QString, QByteArray> { { s("02/b1.jpg"), contentOf(s("b1.jpg")) } }));
    EXPECT_TRUE(prompts.alerts.isEmpty()) << prompts.alerts.join(u'\n').toStdString();
}

TEST_F(ICloudPhotoExportTest, CancelStopsADownloadAndLeavesNoPartialFile)
{
    addPhotos({ s("first.jpg"), s("second.jpg"), s("third.jpg") });
    const QList<FileItem> listed = listedDay();
    ASSERT_EQ(listed.size(), 3);
    // The second photo in listing order starts coming and then stalls.
    QString heldPath;
    // The paths are looked up by the ids of the listed items, so the test holds in whatever order
    // the listing puts the photos.
    for (const FakeCloudKitLibrary::Photo& photo : std::as_const(library.photos))
        if (photo.recordName == listed[1].id)
            heldPath = library.filePath(photo.master);
    QString thirdPath;
    for (const FakeCloudKitLibrary::Photo& photo : std::as_const(library.photos))
        if (photo.recordName == listed[2].id)
            thirdPath = library.filePath(photo.master);
    // The handler never calls the responder it is given, so the request arrives and stays
    // unanswered. That holds the download at its second photo for as long as the test needs.
    server.routeLater("GET", heldPath, [](const FakeHttpServer::Request&, std::function<void(const FakeHttpServer::Response&)>) {});

    const QString downloads = environment.root() + s("/cancelled");
    ASSERT_TRUE(QDir().mkpath(downloads));
    FileOperation::pickDownloadFolder = [downloads]() -> QCoro::Task<std::optional<QString>> { co_return downloads; };
    // Shared with the coroutine below, so the flag stays valid if a failed assertion ends the test
    // while the download is still waiting.
    auto done = std::make_shared<bool>(false);
    // Started without waiting, as the test has to act while the download is under way. The lambda
    // captures nothing and takes its data as parameters, because the closure is gone after this
    // statement while parameters live on in the coroutine's frame.
    [](QList<FileItem> items, std::shared_ptr<bool> ended) -> QCoro::Task<void> {
        co_await FileOperation::downloadFilesLocalRclone(QPointer<QObject>(), std::move(items));
        *ended = true;
    }(listed, done);
    // Once the held request has reached the server, the first photo is finished and the second is
    // under way, which gives the 1 / 3 below.
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo(heldPath).isEmpty(); }, 30000));
    EXPECT_FALSE(*done);
    ASSERT_TRUE(prompts.noticeAction);
    EXPECT_EQ(prompts.notices.last(), s("Downloading photos from iCloud Photos: 1 / 3"));
    prompts.noticeAction->onPressed();
    // The held request never gets an answer, so the download can end here only if the cancel
    // breaks off the wait for it.
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30000));

    // The photo that had arrived stays; nothing of the one under way, and the
    // one after it was not asked for.
    EXPECT_EQ(filesBelow(downloads), (QMap<QString, QByteArray> { { listed[0].name, contentOf(listed[0].name) } }));
    EXPECT_TRUE(server.requestsTo(thirdPath).isEmpty());
    // A cancel is the user's own choice and isn't reported as a failed transfer.
    EXPECT_TRUE(prompts.alerts.isEmpty()) << prompts.alerts.join(u'\n').toStdString();
    EXPECT_TRUE(prompts.notice.isNull());
}

} // namespace
