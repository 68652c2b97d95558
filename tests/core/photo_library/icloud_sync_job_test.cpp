// Jobs whose source is the photo library, end to end: a real daemon, a real
// job database and photo cache, the photo remote's real listing, and the
// photo service answered by the CloudKit fake on the loopback.
#include "core/jobs/job_monitor_support.h"
#include "support/api_test_fixture.h"
#include "support/fake_cloudkit_library.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include "base/secure_storage.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "db/history.h"
#include "db/job.h"
#include "job_manager/job_manager_operations.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_maintenance.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "photo_library/cloudkit_client.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/icloud_remote_adapter.h"
#include "photo_library/icloud_sync_job.h"
#include "photo_library/record_parser.h"
#include "rc/api_listings.h"
#include "rc/rclone_values.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "transfers/transfer_actions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <iostream>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

constexpr qint64 kMay1st2024 = 1714564800000; // 2024-05-01 12:00 UTC

class ICloudSyncJobTest : public JobMonitorTest {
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

        savedSettings = icloudSyncJobSettings();
        icloudSyncJobSettings().download.allowLoopbackHttp = true;

        adapter = std::make_shared<ICloudRemoteAdapter>(cache, RemoteItem::createSynthetic(s("iCloud Photos")));
        API::PhotoLibraryHooks::adapterPresent = [] { return true; };
        API::PhotoLibraryHooks::listDirectory = [this](QString path) { return adapter->listDirectory(path); };
        JobRunHooks::logSyncResult = [this](const JobRunResultEvent& event) { completions.append(event); };
        // The remote list offers the photo remote once a session is saved.
        ASSERT_TRUE(SecureSharedPreferences::instance().setString(s("icloud_session"), s(R"({"appleId":"me@example.com"})")));
        FetchRemoteList::setInstance(&remoteList);
        ASSERT_TRUE(awaitTask(remoteList.fetchAllRemoteDetails()));
        ASSERT_TRUE(remoteList.isPhotoLibrary(s("icloud-photos")));
        JobRunHooks::runPhotoLibraryJob = [this](Job job, bool scheduled, JobRefusalCallback onRefused) {
            return runICloudSyncJob(std::move(job), scheduled, std::move(onRefused), jobSession());
        };
    }

    void TearDown() override
    {
        icloudSyncJobSettings() = savedSettings;
        FetchRemoteList::setInstance(nullptr);
        SecureSharedPreferences::resetInstance();
        awaitTask(cache.close());
    }

    enum class StopDuring { copy, download };
    enum class StopFrom { jobManager, transferList };
    void stopTheRun(StopDuring during, StopFrom from);

    ICloudJobSession jobSession()
    {
        ICloudJobSession photos;
        photos.current = [this]() -> std::optional<PhotosService> { return service; };
        photos.restore = []() -> QCoro::Task<bool> { co_return false; };
        photos.cache = &cache;
        return photos;
    }

    // The fake's photos, one a minute from noon of 1 May 2024 (UTC), under
    // the given names, each with bytes of its own; stored in the cache.
    void addPhotos(const QStringList& names, qsizetype contentSize = 0)
    {
        const int first = int(library.photos.size());
        library.generatePhotos(int(names.size()), kMay1st2024, 60000);
        Json records = Json::array();
        for (int i = first; i < library.photos.size(); ++i) {
            FakeCloudKitLibrary::Photo& photo = library.photos[i];
            photo.filename = names.at(i - first);
            if (contentSize > 0)
                photo.content = QByteArray(contentSize, char('a' + i % 26));
            const QByteArray content = photo.content;
            server.route("GET", library.filePath(photo.master), [content](const FakeHttpServer::Request&) {
                return FakeHttpServer::Response::text(content, 200, "application/octet-stream");
            });
            records.push_back(library.assetRecord(photo));
            records.push_back(library.masterRecord(photo));
        }
        awaitTask(cache.upsertAssets(RecordParser::parseAssets(records), LibraryType::personal));
    }

    Job saveJob(int type, const QString& srcPath, const QString& dst, const QString& dstPath,
                const QString& title = s("Photos out"))
    {
        Job job;
        job.title = title;
        job.type = qint64(type);
        job.srcRemote = s("icloud-photos");
        job.srcPath = srcPath;
        job.dstRemote = dst;
        job.dstPath = dstPath;
        job.configJson = QString::fromStdString(Json { { "createEmptyDir", true } }.dump());
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // The job's one history row once its run has ended. A peer that refuses
    // a sign-in takes about ten seconds to say so on an idle machine, and
    // several times that on a loaded one.
    History finishedRow(qint64 jobId)
    {
        QList<History> rows;
        EXPECT_TRUE(waitUntil([&] {
            rows = awaitTask(History::getHistoryOfJob(jobId));
            return !rows.isEmpty() && *rows.last().status != s("running") && !completions.isEmpty();
        }, 180000));
        EXPECT_EQ(rows.size(), 1);
        if (!rows.isEmpty() && *rows.last().status != s("completed"))
            std::cerr << appLogMessages().filter(s("photo"), Qt::CaseInsensitive).join(u'\n').toStdString() << "\n";
        return rows.isEmpty() ? History {} : rows.last();
    }

    // Every file below a folder, by its path relative to it.
    static QMap<QString, QByteArray> filesBelow(const QString& root)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            files.insert(QDir(root).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return files;
    }

    // The private download folders the runs left in the temporary folder.
    static QStringList downloadFolders()
    {
        return QDir(Global::tempFolder()).entryList({ s("photo_job_*") }, QDir::Dirs | QDir::Hidden);
    }

    RcloneDaemonFixture daemon;
    FakeHttpServer server;
    FakeCloudKitLibrary library { server };
    QNetworkAccessManager network;
    ICloudSession session;
    std::optional<PhotosService> service;
    ICloudPhotoCacheDb cache { [this] { return environment.root() + s("/photos"); } };
    std::shared_ptr<ICloudRemoteAdapter> adapter;
    FetchRemoteList remoteList;
    ICloudSyncJobSettings savedSettings;
    QList<JobRunResultEvent> completions;
};

TEST_F(ICloudSyncJobTest, PhotosLandBelowTheDestinationUnderTheirPathBelowTheSource)
{
    addPhotos({ s("IMG_1.HEIC"), s("IMG_2.HEIC") });
    // A saved sync job: from the photo library it is a copy, and nothing at
    // the destination is deleted.
    const QString dst = daemon.localRoot() + s("/backup");
    QDir().mkpath(dst);
    QFile kept(dst + s("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();

    const Job job = saveJob(7, s("All Photos/2024"), s("local"), s("backup"));
    ASSERT_TRUE(awaitTask(runJob(job)));
    const History row = finishedRow(*job.id);
    EXPECT_EQ(*row.status, s("completed"));
    EXPECT_EQ(row.numFiles.valueOr(-1), 2);
    EXPECT_EQ(row.numBytes.valueOr(-1), library.photos[0].content.size() + library.photos[1].content.size());
    const QMap<QString, QByteArray> expected {
        { s("05/01/IMG_1.HEIC"), library.photos[0].content },
        { s("05/01/IMG_2.HEIC"), library.photos[1].content },
        { s("kept.txt"), QByteArray("kept") },
    };
    EXPECT_EQ(filesBelow(dst), expected);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions[0].files, 2);
    EXPECT_EQ(completions[0].result, s("success"));
    // The job's last run is stamped after its row is completed.
    EXPECT_TRUE(waitUntil([&] { return awaitTask(Job::get(*job.id)).lastExecution.hasValue(); }, 10000));
    // Every downloaded file was deleted, and the run's folder with them.
    EXPECT_TRUE(downloadFolders().isEmpty()) << downloadFolders().join(u' ').toStdString();

    // An empty source path keeps each photo's whole path; to memory this time.
    completions.clear();
    const Job whole = saveJob(9, s(""), s("mem"), s("all"), s("Everything"));
    ASSERT_TRUE(awaitTask(runJob(whole)));
    EXPECT_EQ(*finishedRow(*whole.id).status, s("completed"));
    const auto listed = daemon.call(s("operations/list"), { { "fs", "mem:" }, { "remote", "all/All Photos/2024/05/01" } });
    ASSERT_TRUE(listed.ok());
    QStringList names;
    for (const Json& item : listed.body["list"])
        names.append(QString::fromStdString(item["Name"].get<std::string>()));
    names.sort();
    EXPECT_EQ(names, QStringList({ s("IMG_1.HEIC"), s("IMG_2.HEIC") }));
}

TEST_F(ICloudSyncJobTest, SameNamePhotosOfOneDayBecomeTwoFiles)
{
    addPhotos({ s("IMG_1.HEIC"), s("IMG_1.HEIC") });
    const Job job = saveJob(9, s("All Photos/2024/05/01"), s("local"), s("twins"));
    ASSERT_TRUE(awaitTask(runJob(job)));
    const History row = finishedRow(*job.id);
    EXPECT_EQ(*row.status, s("completed"));
    EXPECT_EQ(row.numFiles.valueOr(-1), 2);
    const QMap<QString, QByteArray> files = filesBelow(daemon.localRoot() + s("/twins"));
    ASSERT_EQ(files.size(), 2) << files.keys().join(u' ').toStdString();
    EXPECT_TRUE(files.contains(s("IMG_1.HEIC")));
    QList<QByteArray> contents = files.values();
    std::sort(contents.begin(), contents.end());
    QList<QByteArray> sent { library.photos[0].content, library.photos[1].content };
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(contents, sent);
}

TEST_F(ICloudSyncJobTest, OneMissingPhotoOfTenFailsThatPhotoOnly)
{
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names.append(QStringLiteral("IMG_%1.JPG").arg(i));
    addPhotos(names);
    // The photo service no longer has one original.
    server.route("GET", library.filePath(library.photos[4].master),
                 [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("gone", 404); });

    const Job job = saveJob(9, s("All Photos"), s("local"), s("ten"));
    ASSERT_TRUE(awaitTask(runJob(job)));
    const History row = finishedRow(*job.id);
    EXPECT_EQ(*row.status, s("error"));
    EXPECT_EQ(row.numFiles.valueOr(-1), 9);
    qint64 bytes = 0;
    for (int i = 0; i < 10; ++i) {
        if (i != 4)
            bytes += library.photos[i].content.size();
    }
    EXPECT_EQ(row.numBytes.valueOr(-1), bytes);
    const QMap<QString, QByteArray> files = filesBelow(daemon.localRoot() + s("/ten"));
    EXPECT_EQ(files.size(), 9);
    EXPECT_FALSE(files.contains(s("2024/05/01/IMG_4.JPG")));
    EXPECT_EQ(files.value(s("2024/05/01/IMG_5.JPG")), library.photos[5].content);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions[0].result, s("failed"));
    EXPECT_EQ(completions[0].files, 9);
    EXPECT_TRUE(downloadFolders().isEmpty()) << downloadFolders().join(u' ').toStdString();
}

TEST_F(ICloudSyncJobTest, ANameThatClimbsStaysInsideTheDestination)
{
    addPhotos({ s("../../evil.jpg"), s("..") });
    const Job job = saveJob(9, s("All Photos/2024/05/01"), s("local"), s("in/side"));
    ASSERT_TRUE(awaitTask(runJob(job)));
    finishedRow(*job.id);
    // Whatever name each photo ends up with, both are files inside the
    // destination folder, and nothing is written anywhere else.
    const QMap<QString, QByteArray> inside = filesBelow(daemon.localRoot() + s("/in/side"));
    for (const QString& name : inside.keys())
        EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
    EXPECT_EQ(filesBelow(daemon.localRoot()).size(), inside.size());
    EXPECT_TRUE(inside.values().contains(library.photos[0].content));
    EXPECT_FALSE(QFile::exists(daemon.root() + s("/evil.jpg")));
    EXPECT_FALSE(QFile::exists(daemon.localRoot() + s("/evil.jpg")));
    EXPECT_FALSE(QFile::exists(daemon.localRoot() + s("/in/evil.jpg")));
}

// Stopped while the daemon copies the first photo (slowed by its bandwidth
// limit) or while the photo service still sends it, from the job manager
// (which stops every run of the job) or from the copy's row in the transfer
// list: the run ends at once, no further photo is fetched, the row ends as a
// stopped run with nothing counted, and the private folder is gone.
//
// At 20 KiB/s a 4 MiB copy takes more than three minutes, also after the
// burst that rclone's limiter gathers while a busy machine prepares the copy
// (a stop itself waits for the limiter's current chunk, under two seconds),
// and the download never ends: a run that ends within the stop's budget (a
// minute, far below the copy's time and the run's five-minute wait for a
// copy) was ended by the stop.
void ICloudSyncJobTest::stopTheRun(StopDuring during, StopFrom from)
{
    addPhotos({ s("a.jpg"), s("b.jpg"), s("c.jpg") }, 4 * 1024 * 1024);
    int downloadsAsked = 0;
    if (during == StopDuring::download) {
        // The service never finishes sending whichever photo comes first.
        for (const auto& photo : std::as_const(library.photos)) {
            server.routeLater("GET", library.filePath(photo.master),
                              [&downloadsAsked](const FakeHttpServer::Request&,
                                                std::function<void(const FakeHttpServer::Response&)>) {
                                  ++downloadsAsked;
                              });
        }
    } else {
        ASSERT_TRUE(daemon.call(s("core/bwlimit"), { { "rate", "20k" } }).ok());
    }

    const Job job = saveJob(9, s("All Photos"), s("local"), s("stopped"));
    ASSERT_TRUE(awaitTask(runJob(job)));
    if (during == StopDuring::download)
        ASSERT_TRUE(waitUntil([&] { return downloadsAsked > 0; }, 60000));
    else
        ASSERT_TRUE(waitUntil([&] { return !jobManagerRunningRcloneJobIds(job, { job }).isEmpty(); }, 60000));
    // The copy (or download) is under way, not over, and the job manager
    // sees the job running.
    EXPECT_EQ(awaitTask(History::getHistoryOfJob(*job.id)).value(0).status.valueOr(QString()), s("running"));
    EXPECT_TRUE(jobManagerHasTrackedRun(job, {}));

    const QList<qint64> copies = jobManagerRunningRcloneJobIds(job, { job });
    if (from == StopFrom::jobManager) {
        std::function<QCoro::Task<bool>(qint64)> stop
            = [](qint64 rcloneJobId) { return cancelJobForRerun(rcloneJobId); };
        const StopRunningJobsTiming aMinute { std::chrono::milliseconds(300), 200 };
        EXPECT_TRUE(awaitTask(stopRunningJobs(std::move(stop), { *job.id }, copies, aMinute)));
    } else {
        ASSERT_EQ(copies.size(), 1);
        const std::shared_ptr<JobGroupInfo> group
            = awaitTask(JobGroupManager::instance().getJobGroupInfo(statsGroupOfJob(copies[0])));
        ASSERT_TRUE(group);
        const QList<TransferJob> rows = buildTransferRows({ group });
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(awaitTask(TransferActions::cancel(rows.first())), TransferCancelOutcome::stopped);
    }

    const History row = finishedRow(*job.id);
    EXPECT_EQ(*row.status, s("error"));
    EXPECT_EQ(row.numFiles.valueOr(-1), 0);
    EXPECT_EQ(row.numBytes.valueOr(-1), 0);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions[0].result, s("failed"));
    EXPECT_EQ(completions[0].files, 0);
    // No further photo was fetched.
    int fetched = 0;
    for (const auto& photo : std::as_const(library.photos))
        fetched += int(server.requestsTo(library.filePath(photo.master)).size());
    EXPECT_EQ(fetched, 1);
    EXPECT_TRUE(waitUntil([] { return downloadFolders().isEmpty(); }, 60000)) << downloadFolders().join(u' ').toStdString();
    // The run lets its handle go once it has stamped the job's last run.
    EXPECT_TRUE(waitUntil([&] { return !jobManagerHasTrackedRun(job, {}); }, 60000));
    EXPECT_TRUE(daemon.call(s("core/bwlimit"), { { "rate", "off" } }).ok());
}

TEST_F(ICloudSyncJobTest, AStopDuringACopyEndsTheRun)
{
    stopTheRun(StopDuring::copy, StopFrom::jobManager);
}

TEST_F(ICloudSyncJobTest, AStopDuringADownloadEndsTheRun)
{
    stopTheRun(StopDuring::download, StopFrom::jobManager);
}

TEST_F(ICloudSyncJobTest, AStopOfTheCopyInTheTransferListEndsTheRun)
{
    stopTheRun(StopDuring::copy, StopFrom::transferList);
}

TEST(ICloudJobDestinationPath, KeepsEveryPhotoInsideTheDestination)
{
    auto photo = [](const QString& path, const QString& name) {
        FileItem item;
        item.id = s("A1");
        item.path = path;
        item.name = name;
        return item;
    };
    const struct {
        const char* what;
        FileItem entry;
        QString srcPath;
        QString dstPath;
        std::optional<QString> expected;
    } cases[] = {
        { "below the source", photo(s("All Photos/2024/05/01/IMG_1.HEIC"), s("IMG_1.HEIC")), s("All Photos/2024"),
          s("backup"), s("backup/05/01/IMG_1.HEIC") },
        { "empty source", photo(s("All Photos/2024/05/01/IMG_1.HEIC"), s("IMG_1.HEIC")), s(""), s("backup"),
          s("backup/All Photos/2024/05/01/IMG_1.HEIC") },
        { "source typed with slashes", photo(s("All Photos/2024/05/01/a.jpg"), s("a.jpg")), s("/All Photos//2024/"),
          s(""), s("05/01/a.jpg") },
        { "a source that is only a prefix of a folder name", photo(s("All Photos/2024/05/01/a.jpg"), s("a.jpg")),
          s("All Photos/20"), s("d"), s("d/All Photos/2024/05/01/a.jpg") },
        { "slashes in the name", photo(s("Favorites/../../evil.jpg"), s("../../evil.jpg")), s("Favorites"), s("d"),
          QStringLiteral("d/..\uFF0F..\uFF0Fevil.jpg") },
        { "a name of two dots", photo(s("Favorites/.."), s("..")), s("Favorites"), s("d"), std::nullopt },
        { "a name of one dot", photo(s("Favorites/."), s(".")), s(""), s("d"), std::nullopt },
        { "an empty name", photo(s("Favorites/"), s("")), s(""), s("d"), std::nullopt },
        { "an album called ..", photo(s("Albums/../x.jpg"), s("x.jpg")), s(""), s("d"), std::nullopt },
        { "a destination that climbs", photo(s("Favorites/x.jpg"), s("x.jpg")), s("Favorites"), s("d/../.."),
          std::nullopt },
        { "a destination with a trailing slash", photo(s("Favorites/x.jpg"), s("x.jpg")), s("Favorites"), s("d/"),
          s("d/x.jpg") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(icloudJobDestinationPath(c.entry, c.srcPath, c.dstPath), c.expected) << c.what;
}

// A real sftp server that refuses the destination's password.
TEST_F(ICloudSyncJobTest, ADestinationThatRefusesItsSignInStopsTheRun)
{
    const quint16 port = pickFreeLoopbackPort();
    const QString served = environment.makeDir(s("served"));
    QProcess sftp;
    ASSERT_TRUE(startSftpPeer(sftp, served, port, s("me"), randomToken(16), environment.root() + s("/none.conf")));
    ASSERT_TRUE(daemon.call(s("config/create"),
                            { { "name", "box" },
                              { "type", "sftp" },
                              { "parameters",
                                { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() },
                                  { "user", "me" }, { "pass", ("wrong-" + randomToken(8)).toStdString() } } },
                              { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());
    RemoteSignInStore store([this] { return &preferences; });
    store.currentConnectionKey = [] { return s("test"); };
    RemoteSignInGuard guard;
    guard.store = [&store]() -> RemoteSignInStore& { return store; };
    guard.hostIsWindows = [] { return false; };
    guard.typeOf = [](const QString& name) -> std::optional<QString> {
        return name == s("box") ? std::optional<QString>(s("sftp")) : std::nullopt;
    };
    guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    RemoteSignInStore::setInstance(&store);
    RemoteSignInGuard::setInstance(&guard);

    addPhotos({ s("a.jpg"), s("b.jpg"), s("c.jpg") });
    const Job job = saveJob(9, s("All Photos"), s("box"), s("in"));
    // Started past the start's own sign-in check, as when the server began
    // refusing during the run.
    bool refused = false;
    ASSERT_TRUE(awaitTask(runICloudSyncJob(job, false, [&refused](const JobStartRefusal&) { refused = true; }, jobSession())));
    const History row = finishedRow(*job.id);
    EXPECT_FALSE(refused);
    EXPECT_EQ(*row.status, s("error"));
    EXPECT_EQ(row.numFiles.valueOr(-1), 0);
    // After the first refusal no further photo was fetched.
    int downloads = 0;
    for (const auto& photo : std::as_const(library.photos))
        downloads += int(server.requestsTo(library.filePath(photo.master)).size());
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(downloadFolders().isEmpty()) << downloadFolders().join(u' ').toStdString();

    RemoteSignInGuard::setInstance(nullptr);
    RemoteSignInStore::setInstance(nullptr);
    sftp.kill();
    sftp.waitForFinished();
}

TEST_F(ICloudSyncJobTest, AStartWithoutSessionOrOnAnotherMachinesDaemonIsRefusedAndWritesNothing)
{
    addPhotos({ s("a.jpg") });
    const Job job = saveJob(9, s("All Photos"), s("local"), s("out"));
    const struct {
        const char* what;
        bool hasSession;
        QString daemonAddress;
    } cases[] = {
        { "no photo session", false, daemon.address().chopped(1) },
        // Not contacted: the start is refused before any request.
        { "a daemon on another machine", true, s("http://192.0.2.10:5572") },
    };
    for (const auto& c : cases) {
        select(c.daemonAddress, daemon.user(), daemon.password());
        if (!c.hasSession)
            service.reset();
        std::optional<JobStartRefusal> refusal;
        RunJobOptions options;
        options.onNotStarted = [&refusal](const JobStartRefusal& r) { refusal = r; };
        EXPECT_FALSE(awaitTask(runJob(job, options))) << c.what;
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->kind, JobStartRefusalKind::other) << c.what;
        EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*job.id)).isEmpty()) << c.what;
        EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id)) << c.what;
        service = PhotosService(CloudKitClient(library.databaseUrl(), session, &network));
    }
    EXPECT_TRUE(server.requestsTo(library.filePath(library.photos[0].master)).isEmpty());
    EXPECT_TRUE(downloadFolders().isEmpty());
}

} // namespace
