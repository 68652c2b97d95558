/*
 * Checks what a signed-in photo library requests, publishes and stores while it syncs. A session
 * in the secure store leads through an account login to the address of the fake photo server;
 * records read there go into the cache database, and progress comes out through
 * icloudSyncStateProvider. Tests steer the server by editing its photos, albums and token or by
 * queueing single answers. The sync token links one run to the next: a full read stores it, and an
 * incremental sync sends it back to ask for changes. Two tests of the progress helpers need no
 * server.
 */
#include "photo_library/icloud_library.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "support/await_task.h"
#include "support/fake_cloudkit_library.h"
#include "support/fake_http_server.h"
#include "support/temp_environment.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;
using LibResponse = FakeHttpServer::Response;

namespace {

// Goes to the sign-in process as an argument and to the library through authSettings(); the two
// must agree.
const QString kLibraryWebClientKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// The history belongs to the application's logger, so it may also hold lines written before the
// present test.
QStringList libraryLogMessages()
{
    QStringList out;
    for (const auto& record : Global::appLogger().history())
        out.append(record.message);
    return out;
}

// Every state the library published, in order.
class StateRecorder {
public:
    // States published before construction are not seen, so a test creates the recorder right
    // before the operation it watches.
    explicit StateRecorder(ICloudLibrary& library)
        : _library(library)
    {
        // The signal carries no value, so the handler reads the provider at that moment. It
        // captures this: the connection must be cut before the recorder goes away, which the
        // destructor does.
        _connection = QObject::connect(&library.icloudSyncStateProvider, &ObservableNotifier::changed,
                                       [this] { states.append(_library.icloudSyncStateProvider.value()); });
    }
    ~StateRecorder() { QObject::disconnect(_connection); }
    // A state without a message becomes "-", so plain progress steps keep their place in the list.
    QStringList messages() const
    {
        QStringList out;
        for (const ICloudSyncState& state : states)
            out.append(state.message.value_or(QStringLiteral("-")));
        return out;
    }
    QList<ICloudSyncState> states;

private:
    ICloudLibrary& _library;
    QMetaObject::Connection _connection;
};

// The signed-in photo library against local stand-ins: the sign-in service
// (a Python process) whose account login hands out the address of a fake
// CloudKit library, a private encrypted store and a real cache file.
class PhotoLibrarySync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The server must listen before the sign-in process starts, because its address is passed
        // on as an argument and later handed out by the account login.
        ASSERT_TRUE(server.listen());
        _signIn.setProcessChannelMode(QProcess::SeparateChannels);
        _signIn.start(QStringLiteral(CIRRODESK_PYTHON),
                      { QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/photo_library/fake_apple_signin.py"),
                        kLibraryWebClientKey, photos.databaseUrl() });
        ASSERT_TRUE(_signIn.waitForStarted(10000));
        ASSERT_TRUE(_signIn.waitForReadyRead(20000)) << _signIn.readAllStandardError().toStdString();
        _port = QString::fromLatin1(_signIn.readLine().trimmed()).toInt();
        ASSERT_GT(_port, 0);

        ICloudLibraryOptions options;
        options.cache = &cache;
        // Handed over as a function that returns a reference, so the library and the tests work on
        // the same store.
        options.secureStore = [this]() -> SecureSharedPreferences& { return secure; };
        options.authSettings = authSettings();
        // Waits between repeated requests are counted in this unit; 10 ms keeps the tests with
        // throttled or failing answers short.
        options.cloudKitSettings.backoffUnit = std::chrono::milliseconds(10);
        options.cloudKitSettings.requestLimit = std::chrono::seconds(20);
        // The lock file of a running sync lies in this folder, where a test can take it to play
        // another window.
        options.lockFolder = folder.path();
        options.lockPoll = std::chrono::milliseconds(20);
        library = std::make_unique<ICloudLibrary>(options);
        // currentICloudAdapter() takes no library, so it depends on the instance set here.
        ICloudLibrary::setInstance(library.get());
    }

    // The order matters: the global pointer is cleared before the library is destroyed, and the
    // library goes before the cache it points to is closed.
    void TearDown() override
    {
        ICloudLibrary::setInstance(nullptr);
        library.reset();
        awaitTask(cache.close());
        _signIn.closeWriteChannel();
        if (!_signIn.waitForFinished(5000)) {
            _signIn.kill();
            _signIn.waitForFinished(5000);
        }
    }

    ICloudAuthSettings authSettings() const
    {
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(_port);
        ICloudAuthSettings s;
        s.origins = AppleServiceOrigins { origin, origin, origin };
        s.webClientKey = kLibraryWebClientKey;
        return s;
    }

    // Signs in and stores the session as the sign-in wizard does.
    // An account whose sign-in stops at a gate (new terms) still leaves a
    // session behind.
    ICloudSession storeSignedInSession(const char* account = "user@example.com", const char* password = "hunter2",
                                       bool gated = false)
    {
        // A separate client signs in, so the library under test learns of the session only through
        // the secure store.
        ICloudAuth auth(QStringLiteral("com"), std::nullopt, authSettings());
        const auto login = awaitTask(auth.login(QString::fromUtf8(account), QString::fromUtf8(password)));
        // A second factor being asked for counts as success here; only a gate such as new terms
        // makes the login fail.
        EXPECT_EQ(login.isSuccess(), !gated);
        const ICloudSession session = auth.getSession();
        EXPECT_TRUE(secure.setString(QStringLiteral("icloud_session"), session.toJsonText()));
        return session;
    }

    // A stored session the service no longer accepts.
    ICloudSession storeExpiredSession(const char* account = "user@example.com")
    {
        // Signs in for real first, so that only the session token is wrong and the rest of the
        // stored session is valid.
        ICloudSession session = storeSignedInSession(account, account == std::string("user@example.com") ? "hunter2" : "pw");
        session.sessionToken = QStringLiteral("tok-unknown");
        EXPECT_TRUE(secure.setString(QStringLiteral("icloud_session"), session.toJsonText()));
        return session;
    }

    // How many requests of the sign-in service's path it received.
    int signInRequests(const std::string& pathStart)
    {
        // The sign-in process keeps its own log, which server.clearRequests() does not touch.
        // Counts therefore run from the start of the test, and callers compare two of them.
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/_requests").arg(_port))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const nlohmann::json all = nlohmann::json::parse(reply->readAll().toStdString());
        reply->deleteLater();
        int count = 0;
        for (const auto& request : all)
            count += request["path"].get<std::string>().rfind(pathStart, 0) == 0 ? 1 : 0;
        return count;
    }

    // A QPointer turns null once the library is destroyed, so an operation that outlives it can
    // notice.
    QPointer<ICloudLibrary> holders() { return QPointer<ICloudLibrary>(library.get()); }
    // Counts personal photos; shared ones are left out, as the shared library test shows.
    qint64 cachedCount() { return awaitTask(cache.getSyncedCount()); }
    std::optional<QString> cachedToken() { return awaitTask(cache.getSyncToken()); }
    // Counts from the last clearRequests().
    int changeRequests() const { return int(server.requestsTo(photos.changesPath()).size()); }

    // Signs in, reads the whole library once and forgets the requests.
    void syncOnce()
    {
        // No separate restore is needed: the re-sync restores the stored session itself.
        // Afterwards the cache holds the library and its token, "token-1" unless the test changed
        // it.
        storeSignedInSession();
        ASSERT_TRUE(awaitTask(resyncICloudPhotos(holders())));
        server.clearRequests();
    }

    // One answer of the change feed. With more set, the client asks again before it finishes; the
    // token of the last answer is the one that gets stored.
    Json changeAnswer(Json records, const char* token, bool more = false)
    {
        return Json { { "records", std::move(records) }, { "syncToken", token }, { "moreComing", more } };
    }

    // The order of the members matters: preferences needs environment, secure needs preferences,
    // cache needs folder and photos needs server. They are destroyed in reverse, so each goes
    // before what it uses.
    QTemporaryDir folder;
    TempEnvironment environment;
    Preferences preferences { environment.root() + QStringLiteral("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    ICloudPhotoCacheDb cache { [this] { return folder.path(); } };
    FakeHttpServer server;
    FakeCloudKitLibrary photos { server };
    std::unique_ptr<ICloudLibrary> library;

private:
    QProcess _signIn;
    int _port = 0;
};

} // namespace

TEST_F(PhotoLibrarySync, ASavedSessionIsRestoredAndSetsUpTheLibrary)
{
    // Nothing saved: false, without a request.
    EXPECT_FALSE(awaitTask(restoreICloudSession(holders())));
    EXPECT_EQ(signInRequests("/appleauth") + signInRequests("/setup"), 0);
    // Each operation that needs the service attempts the restore first and gives false when there
    // is no session.
    EXPECT_FALSE(awaitTask(resyncICloudPhotos(holders())));
    EXPECT_EQ(library->icloudSyncStateProvider.value().message, QStringLiteral("Session restore failed"));
    EXPECT_FALSE(awaitTask(loadSmartFolder(holders(), SmartFolderType::favorites)));
    EXPECT_FALSE(awaitTask(loadSharedLibrary(holders())));

    const ICloudSession stored = storeSignedInSession();
    ASSERT_TRUE(awaitTask(restoreICloudSession(holders())));
    ASSERT_TRUE(library->icloudAuthProvider.value());
    ASSERT_TRUE(library->icloudPhotosServiceStateProvider.value());
    // The photo database address is not configured in the library; it came with the answer to the
    // account login.
    EXPECT_EQ(library->icloudPhotosServiceStateProvider.value()->client().databaseUrl(), photos.databaseUrl());
    const std::shared_ptr<ICloudRemoteAdapter> adapter = currentICloudAdapter();
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter, library->icloudAdapterProvider.value());
    EXPECT_EQ(adapter->remoteItem().displayName.value_or(QString()), QStringLiteral("iCloud Photos (user@example.com)"));
    // The stored session is not rewritten by a restore that worked.
    EXPECT_EQ(secure.getString(QStringLiteral("icloud_session")), stored.toJsonText());
}

// Runs two restores per row. The count of sign-ins shows whether the saved password was used and
// that a refused one is not sent twice.
TEST_F(PhotoLibrarySync, AnExpiredSessionSignsInWithTheSavedPasswordOnce)
{
    struct Case {
        const char* account;
        const char* password; // saved; null: none
        bool restored;
        int passwordTries;    // sign-ins with the saved password over two restores
    };
    const Case cases[] = {
        { "user@example.com", "hunter2", true, 1 },
        { "user@example.com", nullptr, false, 0 },
        // A refused password is not tried again in this process.
        { "user@example.com", "wrong", false, 1 },
        // New terms to accept: the password would not help.
        { "terms@example.com", "pw", false, 0 },
        // A second factor is asked for: the user must sign in.
        { "twofa@example.com", "pw", false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " " + (c.password ? c.password : "(none)"));
        // The first row leaves a working photo service behind, while the failing rows expect none,
        // so it has to go.
        library->forgetLibrary();
        const bool terms = c.account == std::string("terms@example.com");
        // The terms account cannot finish a login, so its session is stored as the gate left it.
        // The others get a session with an unknown token.
        const ICloudSession expired = terms ? storeSignedInSession(c.account, "pw", true) : storeExpiredSession(c.account);
        // Written for each row, also when there is no password, so that the one from the row
        // before does not stay.
        secure.setString(QStringLiteral("icloud_password"), c.password ? QString::fromUtf8(c.password) : QString());
        // Taken after the session was stored, because storing it signs in too and would be
        // counted.
        const int before = signInRequests("/appleauth/auth/signin/init");
        EXPECT_EQ(awaitTask(restoreICloudSession(holders())), c.restored);
        EXPECT_EQ(awaitTask(restoreICloudSession(holders())), c.restored);
        const int tries = signInRequests("/appleauth/auth/signin/init") - before;
        if (c.restored) {
            // The first restore stored the new session; the second restored it.
            EXPECT_EQ(tries, 1);
            const ICloudSession saved = ICloudSession::fromJsonText(*secure.getString(QStringLiteral("icloud_session")));
            // A different token proves that the session from the password sign-in replaced the
            // expired one in the store.
            EXPECT_NE(saved.sessionToken, expired.sessionToken);
            EXPECT_TRUE(library->icloudPhotosServiceStateProvider.value());
        } else {
            // The number covers both restores: 1 for "wrong" means that the second restore did not
            // send the password again.
            EXPECT_EQ(tries, c.passwordTries);
            EXPECT_FALSE(library->icloudPhotosServiceStateProvider.value());
        }
    }
}

TEST_F(PhotoLibrarySync, ASessionWithoutAPhotoDatabaseGivesFalse)
{
    // The sign-in itself works, as storeSignedInSession expects. The restore still gives false,
    // and no adapter is left behind.
    storeSignedInSession("nodb@example.com", "pw");
    EXPECT_FALSE(awaitTask(restoreICloudSession(holders())));
    EXPECT_FALSE(currentICloudAdapter());
}

TEST_F(PhotoLibrarySync, AFullResyncPublishesItsProgressAndStoresTheTokenLast)
{
    // 500 photos are read in pages of 200, 200 and 100, which gives the steps 200, 400 and 500
    // below.
    photos.generatePhotos(500);
    // F1 is a folder and has no members of its own; AL1 names it as its parent.
    photos.albums = {
        { QStringLiteral("F1"), QStringLiteral("Trips"), std::nullopt, true, {} },
        { QStringLiteral("AL1"), QStringLiteral("Rome"), QStringLiteral("F1"), false, { QStringLiteral("A1"), QStringLiteral("A2") } },
        { QStringLiteral("AL2"), QStringLiteral("Pets"), std::nullopt, false, { QStringLiteral("A3") } },
    };
    storeSignedInSession();
    // The second round repeats the read over the filled cache with the count query failing, which
    // must cost only the total.
    for (const bool countWorks : { true, false }) {
        SCOPED_TRACE(countWorks ? "with a count" : "count failing");
        // What the cache held before is gone, smart folders and shared photos
        // included; they are offered for loading again.
        ASSERT_TRUE(awaitTask(loadSmartFolder(holders(), SmartFolderType::favorites)));
        ASSERT_TRUE(awaitTask(loadSharedLibrary(holders())));
        EXPECT_FALSE(isLazySmartFolder(*library, SmartFolderType::favorites));
        EXPECT_TRUE(library->sharedLibraryLoaded());
        // The next batch query is the one that counts the assets. Refused, it leaves the total at
        // -1 while the pages are still read.
        if (!countWorks)
            server.enqueue("POST", photos.privatePath(QStringLiteral("/internal/records/query/batch")),
                           LibResponse::json({ { "serverErrorCode", "BAD_REQUEST" } }, 400));

        // Created after the two loads, so that only the states of the re-sync are recorded.
        StateRecorder recorder(*library);
        const qint64 raisedBefore = library->icloudSyncProgressNotifier.value();
        ASSERT_TRUE(awaitTask(resyncICloudPhotos(holders())));
        const qint64 total = countWorks ? 500 : -1;
        // One state for the start, three for the pages and one for the end. The total arrives
        // together with the first page and is not published alone.
        ASSERT_EQ(recorder.states.size(), 5);
        EXPECT_EQ(recorder.states[0], (ICloudSyncState { true, 0, -1, std::nullopt }));
        EXPECT_EQ(recorder.states[1], (ICloudSyncState { true, 200, total, std::nullopt }));
        EXPECT_EQ(recorder.states[2], (ICloudSyncState { true, 400, total, std::nullopt }));
        EXPECT_EQ(recorder.states[3], (ICloudSyncState { true, 500, total, std::nullopt }));
        // The end state resets the numbers to 0 of -1 and carries only the message.
        EXPECT_EQ(recorder.states[4], (ICloudSyncState { false, 0, -1, QStringLiteral("Sync complete") }));
        // Once per page, and once when the read replaced the cache.
        EXPECT_EQ(library->icloudSyncProgressNotifier.value() - raisedBefore, 4);
        EXPECT_EQ(cachedCount(), 500);
        EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
        EXPECT_TRUE(isLazySmartFolder(*library, SmartFolderType::favorites));
        EXPECT_FALSE(library->sharedLibraryLoaded());
        EXPECT_EQ(awaitTask(cache.queryBySmartFolder(SmartFolderType::favorites, LibraryType::personal)).size(), 0);
        EXPECT_EQ(awaitTask(cache.getSyncedCount()), 500);
        // Albums and the members of albums that are no folders.
        EXPECT_EQ(awaitTask(cache.getAlbums(LibraryType::personal)).size(), 3);
        EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("AL1"), LibraryType::personal)).size(), 2);
        EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("AL2"), LibraryType::personal)).size(), 1);
    }
    EXPECT_FALSE(libraryLogMessages().filter(QStringLiteral("iCloud: asset count lookup failed — ")).isEmpty());
}

TEST_F(PhotoLibrarySync, AFullReadReplacesTheCacheOnlyOnceItHasReadTheWholeLibrary)
{
    photos.generatePhotos(3);
    photos.albums = { { QStringLiteral("AL1"), QStringLiteral("Pets"), std::nullopt, false, { QStringLiteral("A0") } } };
    syncOnce();
    // Built on the cache without the library or its service, so its listings show what is stored
    // and cause no request.
    const ICloudRemoteAdapter adapter(cache, buildICloudRemoteItem(std::nullopt));
    const auto listed = [&adapter](const QString& path) {
        QStringList names;
        for (const FileItem& item : awaitTask(adapter.listDirectory(path)))
            names.append(item.name);
        return names;
    };
    const QStringList day = listed(QStringLiteral("All Photos/2024/01/01"));
    ASSERT_EQ(day.size(), 3);
    ASSERT_EQ(listed(QStringLiteral("Albums/Pets")).size(), 1);

    // Meanwhile the library gained 497 photos, lost its first one and its
    // album, and its token moved on.
    photos.generatePhotos(497);
    // 3 + 497 - 1 leaves 499 photos, A1 to A499. The removed A0 was also the one member of the
    // album.
    photos.photos.removeFirst();
    photos.albums.clear();
    photos.syncToken = QStringLiteral("token-2");
    // A full read collects its records in this file beside the cache. It must be gone after a
    // broken read as well as after a finished one.
    const QString staging = folder.filePath(ICloudPhotoCacheDb::kStagingFileName);

    // A read broken off at its third page: the cache lists what the last
    // whole read stored, and keeps its token.
    photos.failPhotoQueryFromRank = 400;
    StateRecorder recorder(*library);
    EXPECT_FALSE(awaitTask(resyncICloudPhotos(holders())));
    // last() needs an element, so an empty list has to end the test here.
    ASSERT_FALSE(recorder.states.isEmpty());
    EXPECT_TRUE(recorder.states.last().message.value_or(QString()).startsWith(QStringLiteral("Sync failed: ")))
        << recorder.messages().join(u'|').toStdString();
    // Two pages had arrived before the failure, yet the count is still 3: pages of a re-sync do
    // not reach the cache one by one.
    EXPECT_EQ(cachedCount(), 3);
    EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
    EXPECT_EQ(listed(QStringLiteral("All Photos/2024/01/01")), day);
    EXPECT_EQ(listed(QStringLiteral("Albums/Pets")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(staging));

    // A read that ends replaces all of it.
    photos.failPhotoQueryFromRank.reset();
    EXPECT_TRUE(awaitTask(resyncICloudPhotos(holders())));
    EXPECT_EQ(cachedCount(), 499);
    // Photos, albums and token change together. An old token on new photos, or the reverse, would
    // make the next incremental sync ask for the wrong changes.
    EXPECT_EQ(cachedToken(), QStringLiteral("token-2"));
    EXPECT_FALSE(awaitTask(cache.getAssetByRecordName(QStringLiteral("A0"))));
    EXPECT_TRUE(awaitTask(cache.getAssetByRecordName(QStringLiteral("A499"))));
    EXPECT_TRUE(awaitTask(cache.getAlbums(LibraryType::personal)).isEmpty());
    // Midnight UTC at the end of 1 January 2024, used as an exclusive bound. There is no lower
    // bound, so the count relies on the generated photos not being older than that day.
    const qint64 dayEnds = QDateTime(QDate(2024, 1, 2), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    const auto onTheDay = std::count_if(photos.photos.cbegin(), photos.photos.cend(),
                                        [dayEnds](const auto& photo) { return photo.assetDateMs < dayEnds; });
    EXPECT_EQ(listed(QStringLiteral("All Photos/2024/01/01")).size(), onTheDay);
    EXPECT_FALSE(QFileInfo::exists(staging));
}

// The cache file turned into something that is no database: the photo
// listing says that it was kept aside and that the next sync builds the
// cache again, and that sync does. A second damaged file replaces the first
// aside copy.
TEST_F(PhotoLibrarySync, ADamagedCacheFileIsKeptAsideAndTheNextSyncBuildsTheCacheAgain)
{
    photos.generatePhotos(3);
    syncOnce();
    const ICloudRemoteAdapter adapter(cache, buildICloudRemoteItem(std::nullopt));
    const QString file = cache.path();
    const QString aside = file + QStringLiteral(".damaged");
    // Two contents of different kind, so that in the second round the aside copy can be told from
    // the first one.
    const QByteArray damages[] = { QByteArray("no database, only words\n").repeated(300), QByteArray(8192, 'Z') };
    for (const QByteArray& damage : damages) {
        SCOPED_TRACE(damage.left(8).toStdString());
        // The database must be closed before its file is overwritten, or the open connection would
        // go on with its old state.
        awaitTask(cache.close());
        // Left in place, the write-ahead log could be applied to the new file, and the damage
        // would not be what the test wrote.
        for (const QString& side : { file + QStringLiteral("-wal"), file + QStringLiteral("-shm") })
            QFile::remove(side);
        QFile garbage(file);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(damage);
        garbage.close();

        // Listing again (Retry) says the same until a sync has run.
        for (int listing = 0; listing < 2; ++listing) {
            QString error;
            // awaitTask passes the listing's failure on as an exception. If nothing is thrown,
            // error stays empty and the check below fails.
            try {
                awaitTask(adapter.listDirectory(QStringLiteral("All Photos")));
            } catch (const std::exception& thrown) {
                error = QString::fromUtf8(thrown.what());
            }
            EXPECT_TRUE(error.startsWith(QStringLiteral("The photo cache was damaged"))) << error.toStdString();
            EXPECT_TRUE(error.contains(aside)) << error.toStdString();
        }
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file is moved aside byte for byte, so what was in it can still be examined.
        EXPECT_EQ(kept.readAll(), damage);
        // The copy must not be readable by other users of the machine.
        EXPECT_EQ(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        // The wide pattern would also find numbered copies or side files; exactly one file may
        // remain after either round.
        EXPECT_EQ(QDir(folder.path()).entryList({ QStringLiteral("*.damaged*") }, QDir::Files | QDir::Hidden),
                  QStringList { QFileInfo(aside).fileName() });

        // The sync the explorer starts when it shows or reloads the library.
        EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
        // The rebuilt cache starts with neither token nor photos, yet this incremental sync reads
        // the whole library. An empty cache that was not damaged is left alone, as the next test
        // shows.
        EXPECT_EQ(cachedCount(), 3);
        EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
        // One entry, the folder of the year: the three photos share the day 2024/01/01.
        EXPECT_EQ(awaitTask(adapter.listDirectory(QStringLiteral("All Photos"))).size(), 1);
    }
}

// Unlike a re-sync, the first sync stores each page as it comes, so a failure leaves a partly
// filled cache. The missing token is what marks it as incomplete.
TEST_F(PhotoLibrarySync, AFirstSyncFailingAtPageThreeLeavesNoTokenAndTheNextSyncCompletesIt)
{
    photos.generatePhotos(500);
    storeSignedInSession();
    ASSERT_TRUE(awaitTask(restoreICloudSession(holders())));
    // The pages starting at 0 and 200 arrive and the one starting at 400 fails, which leaves 400
    // photos in the cache.
    photos.failPhotoQueryFromRank = 400;
    StateRecorder recorder(*library);
    EXPECT_FALSE(awaitTask(firstSyncICloudPhotos(holders(), library->syncProgress())));
    ASSERT_FALSE(recorder.states.isEmpty());
    EXPECT_FALSE(recorder.states.last().isSyncing);
    EXPECT_TRUE(recorder.states.last().message.value_or(QString()).startsWith(QStringLiteral("Sync failed: ")))
        << recorder.messages().join(u'|').toStdString();
    EXPECT_EQ(cachedCount(), 400);
    EXPECT_FALSE(cachedToken());

    // Photos without a token: the next sync reads the whole library again,
    // never "Up to date".
    photos.failPhotoQueryFromRank.reset();
    server.clearRequests();
    EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    // Without a token there is nothing to ask the change feed, so the sync goes straight to the
    // full read.
    EXPECT_EQ(changeRequests(), 0);
    EXPECT_EQ(cachedCount(), 500);
    EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
    EXPECT_EQ(library->icloudSyncStateProvider.value().message, QStringLiteral("Sync complete"));

    // An empty cache without a token is left to the first sync, and the log
    // says why nothing was read.
    awaitTask(cache.clearAll());
    // The cache now has neither photos nor a token. The sync below must give false without sending
    // anything.
    server.clearRequests();
    EXPECT_FALSE(awaitTask(incrementalSyncICloudPhotos(holders())));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(libraryLogMessages().filter(QStringLiteral("no sync token and no cached photo")).isEmpty());
}

TEST_F(PhotoLibrarySync, ARefusedChangeFeedFallsBackToAFullResync)
{
    photos.generatePhotos(3);
    syncOnce();
    // A 410 is the answer that makes the client give up its token; the next test lists failures
    // that must not.
    server.enqueue("POST", photos.changesPath(), LibResponse::json({ { "serverErrorCode", "GONE" } }, 410));
    StateRecorder recorder(*library);
    EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    // After the two messages come two plain states, the start of the full read and its single page
    // of three photos, and then the end.
    EXPECT_EQ(recorder.messages(), (QStringList { "Checking for updates...", "Sync token expired. Re-syncing...", "-", "-",
                                                  "Sync complete" }));
    EXPECT_EQ(cachedCount(), 3);
}

// Reading the whole library again is costly and discards loaded folders, so a passing fault must
// not be taken for an expired token.
TEST_F(PhotoLibrarySync, AChangeFeedFailingForAnotherReasonFailsTheSyncAndKeepsTheCache)
{
    photos.generatePhotos(3);
    syncOnce();
    // The connection closes without a response, so the client sees a network error and has no
    // status to go by.
    LibResponse noAnswer;
    noAnswer.dropConnection = true;
    struct Case {
        const char* what;
        LibResponse answer;
    };
    // The last row arrives with status 200: the body has to be checked too, or a page from a busy
    // server would pass for an answer without changes.
    const Case cases[] = {
        { "throttled", LibResponse::json({ { "serverErrorCode", "THROTTLED" } }, 429) },
        { "server error", LibResponse::json({ { "serverErrorCode", "INTERNAL_ERROR" } }, 500) },
        { "unavailable", LibResponse::json({ { "serverErrorCode", "TRY_AGAIN_LATER" } }, 503) },
        { "bad request", LibResponse::json({ { "serverErrorCode", "BAD_REQUEST" } }, 400) },
        { "no answer", noAnswer },
        { "not a JSON object", LibResponse::text("<html>busy</html>", 200, "text/html") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        server.enqueue("POST", photos.changesPath(), c.answer);
        StateRecorder recorder(*library);
        EXPECT_FALSE(awaitTask(incrementalSyncICloudPhotos(holders())));
        ASSERT_FALSE(recorder.states.isEmpty());
        EXPECT_EQ(recorder.states.first().message, QStringLiteral("Checking for updates..."));
        EXPECT_FALSE(recorder.states.last().isSyncing);
        EXPECT_TRUE(recorder.states.last().message.value_or(QString()).startsWith(QStringLiteral("Sync failed: ")))
            << recorder.messages().join(u'|').toStdString();
        EXPECT_FALSE(recorder.messages().contains(QStringLiteral("Sync token expired. Re-syncing...")));
        // Nothing was read again and nothing was emptied.
        EXPECT_TRUE(server.requestsTo(photos.privatePath(QStringLiteral("/records/query"))).isEmpty());
        // Photos and token are both as before, so the next sync can ask for the same changes
        // again.
        EXPECT_EQ(cachedCount(), 3);
        EXPECT_EQ(cachedToken(), QStringLiteral("token-1"));
    }
    // The kept token still serves the next sync.
    server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(Json::array(), "token-2")));
    EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    // The request still carries the old token; the new one is stored once the answer has been
    // worked in.
    EXPECT_EQ(server.requestsTo(photos.changesPath()).last().json()["syncToken"], "token-1");
    EXPECT_EQ(library->icloudSyncStateProvider.value().message, QStringLiteral("Up to date"));
    EXPECT_EQ(cachedToken(), QStringLiteral("token-2"));
}

TEST_F(PhotoLibrarySync, SyncsReadThroughTheHeldServiceAndRestoreARefusedSession)
{
    photos.generatePhotos(3);
    syncOnce();
    const std::string login = "/setup/ws/1/accountLogin";
    // Holding this pointer keeps the old service alive, so a new one cannot get the same address
    // and the comparisons below are sound.
    const std::shared_ptr<PhotosService> held = library->icloudPhotosServiceStateProvider.value();
    ASSERT_TRUE(held);

    // A working service: the full re-sync signs in to nothing.
    int logins = signInRequests(login);
    ASSERT_TRUE(awaitTask(resyncICloudPhotos(holders())));
    // No further account login: the held service is used as long as the server accepts it.
    EXPECT_EQ(signInRequests(login), logins);
    EXPECT_EQ(library->icloudPhotosServiceStateProvider.value(), held);
    EXPECT_EQ(cachedCount(), 3);

    // The library no longer lets the held session in (421): the session is
    // restored once, before anything is emptied, and the sync goes on.
    struct Case {
        const char* what;
        QString path;
        bool full;
    };
    // Each kind of sync meets the refusal at its first request: the full one at the asset count,
    // the incremental one at the change feed.
    const Case cases[] = {
        { "full re-sync", photos.privatePath(QStringLiteral("/internal/records/query/batch")), true },
        { "incremental sync", photos.changesPath(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<PhotosService> before = library->icloudPhotosServiceStateProvider.value();
        logins = signInRequests(login);
        // The queued refusal serves one request. The repeat after the restore gets a normal
        // answer.
        server.enqueue("POST", c.path, LibResponse::json({ { "serverErrorCode", "AUTHENTICATION_REQUIRED" } }, 421));
        // The repeated feed request needs an answer of its own, queued behind the refusal. The
        // full read is answered from the fake library.
        if (!c.full)
            server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(Json::array(), "token-2")));
        EXPECT_TRUE(awaitTask(c.full ? resyncICloudPhotos(holders()) : incrementalSyncICloudPhotos(holders())));
        // Exactly one account login: the session is restored once, without a loop of attempts.
        EXPECT_EQ(signInRequests(login) - logins, 1);
        EXPECT_NE(library->icloudPhotosServiceStateProvider.value(), before);
        EXPECT_EQ(library->icloudSyncStateProvider.value().message,
                  QString::fromLatin1(c.full ? "Sync complete" : "Up to date"));
        EXPECT_EQ(cachedCount(), 3);
    }
}

TEST_F(PhotoLibrarySync, AlbumsGoneFromTheLibraryLeaveTheCacheWithTheirMembers)
{
    photos.generatePhotos(4);
    photos.albums = {
        { QStringLiteral("F1"), QStringLiteral("Trips"), std::nullopt, true, {} },
        { QStringLiteral("AL1"), QStringLiteral("Rome"), QStringLiteral("F1"), false, { QStringLiteral("A1") } },
        { QStringLiteral("AL2"), QStringLiteral("Pets"), std::nullopt, false, { QStringLiteral("A2"), QStringLiteral("A3") } },
    };
    syncOnce();
    // Sorted, so that the checks do not depend on the order in which the cache returns albums.
    const auto albumNames = [this] {
        QStringList names;
        for (const PhotoAlbum& album : awaitTask(cache.getAlbums(LibraryType::personal)))
            names.append(album.recordName);
        names.sort();
        return names;
    };
    ASSERT_EQ(albumNames(), (QStringList { "AL1", "AL2", "F1" }));

    // A failed album list leaves the cached albums as they are.
    photos.albums.removeAt(2);
    server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(Json::array(), "token-2")));
    // In an incremental sync the album list is the next record query after the feed, so it is the
    // one that takes this refusal.
    server.enqueue("POST", photos.privatePath(QStringLiteral("/records/query")),
                   LibResponse::json({ { "serverErrorCode", "BAD_REQUEST" } }, 400));
    // The sync still counts as successful: the photos are up to date even if the albums could not
    // be refreshed.
    ASSERT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    EXPECT_EQ(albumNames(), (QStringList { "AL1", "AL2", "F1" }));

    // Pets deleted, Dogs added: the refresh drops Pets and its members and
    // reads the new album's.
    photos.albums.append({ QStringLiteral("AL3"), QStringLiteral("Dogs"), std::nullopt, false, { QStringLiteral("A0") } });
    server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(Json::array(), "token-3")));
    ASSERT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    EXPECT_EQ(albumNames(), (QStringList { "AL1", "AL3", "F1" }));
    EXPECT_TRUE(awaitTask(cache.queryByAlbum(QStringLiteral("AL2"), LibraryType::personal)).isEmpty());
    EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("AL1"), LibraryType::personal)).size(), 1);
    EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("AL3"), LibraryType::personal)).size(), 1);
    // Pets went with its two memberships, but A2 and A3 themselves stay in the cache.
    EXPECT_EQ(cachedCount(), 4);
}

TEST_F(PhotoLibrarySync, ASmartFolderLoadReplacesItsMembers)
{
    photos.generatePhotos(12); // favourites: A0 and A10
    syncOnce();
    const auto favourites = [this] {
        QStringList names;
        for (const PhotoAsset& photo : awaitTask(cache.queryBySmartFolder(SmartFolderType::favorites, LibraryType::personal)))
            names.append(photo.recordName);
        names.sort();
        return names;
    };
    // Lazy means that the folder's members have not been loaded yet; the flag turns false with the
    // load.
    EXPECT_TRUE(isLazySmartFolder(*library, SmartFolderType::favorites));
    ASSERT_TRUE(awaitTask(loadSmartFolder(holders(), SmartFolderType::favorites)));
    EXPECT_FALSE(isLazySmartFolder(*library, SmartFolderType::favorites));
    EXPECT_EQ(favourites(), (QStringList { "A0", "A10" }));

    // A10 is no favourite any more, A5 is one now.
    photos.photos[10].favorite = false;
    photos.photos[5].favorite = true;
    // A folder that is already loaded is read from the server again when asked for, which is how
    // new favourites are noticed.
    ASSERT_TRUE(awaitTask(loadSmartFolder(holders(), SmartFolderType::favorites)));
    EXPECT_EQ(favourites(), (QStringList { "A0", "A5" }));
}

TEST_F(PhotoLibrarySync, ChangesAreCountedAndForgetLoadedSmartFolders)
{
    photos.generatePhotos(6);
    syncOnce();
    // The library as it is after the changes: three new photos, two gone.
    photos.generatePhotos(3);
    // A0 to A5 were synced before, so the photos from index 6 on are the three new ones, A6 to A8.
    const QList<FakeCloudKitLibrary::Photo> added = photos.photos.mid(6);
    Json changed = Json::array();
    // A photo arrives as two records, an asset and a master. Six records for three photos must
    // still be counted as +3.
    for (const auto& photo : added) {
        changed.push_back(photos.assetRecord(photo));
        changed.push_back(photos.masterRecord(photo));
    }
    changed.push_back(Json { { "recordName", "A0" }, { "deleted", true } });
    changed.push_back(Json { { "recordName", "A1" }, { "deleted", true } });

    struct Case {
        Json records;
        const char* message;
        qint64 count;
        bool smartFoldersKept;
    };
    // 6 + 3 - 2 gives the 7 photos of the second row. Loaded smart folders survive only if nothing
    // changed, because a change may alter their members.
    const Case cases[] = {
        { Json::array(), "Up to date", 6, true },
        { changed, "Updated: +3 -2", 7, false },
    };
    int step = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Loaded anew for each row, so that the check after the sync can tell a kept folder from a
        // forgotten one.
        ASSERT_TRUE(awaitTask(loadSmartFolder(holders(), SmartFolderType::favorites)));
        // The first row stores token-2 and must send token-1; the second stores token-3 and must
        // send token-2.
        const std::string token = "token-" + std::to_string(step++);
        server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(c.records, token.c_str())));
        const qint64 raised = library->icloudSyncProgressNotifier.value();
        EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
        EXPECT_EQ(library->icloudSyncStateProvider.value(), (ICloudSyncState { false, 0, -1, QString::fromUtf8(c.message) }));
        // One notification per incremental sync, even when nothing changed.
        EXPECT_EQ(library->icloudSyncProgressNotifier.value() - raised, 1);
        EXPECT_EQ(cachedCount(), c.count);
        EXPECT_EQ(cachedToken(), QString::fromStdString(token));
        EXPECT_EQ(isLazySmartFolder(*library, SmartFolderType::favorites), !c.smartFoldersKept);
        // The token sent is the one stored before.
        EXPECT_EQ(server.requestsTo(photos.changesPath()).last().json()["syncToken"],
                  step == 3 ? "token-1" : "token-2");
    }
    EXPECT_FALSE(awaitTask(cache.getAssetByRecordName(QStringLiteral("A0"))));
    EXPECT_TRUE(awaitTask(cache.getAssetByRecordName(QStringLiteral("A8"))));
}

// A photo is stored from an asset and a master record together. The three steps cover where a
// missing half comes from: a later answer of the feed, a lookup, or the cache.
TEST_F(PhotoLibrarySync, HalvesOfAChangeAreCompletedAcrossAnswersByLookupAndFromTheCache)
{
    photos.generatePhotos(3);
    syncOnce();

    // A new photo whose asset and master come in two answers of the feed.
    photos.generatePhotos(1);
    const auto fresh = photos.photos.last();
    // The first answer holds the asset alone and announces more, so the client must keep this half
    // until the next answer.
    server.enqueue("POST", photos.changesPath(),
                   LibResponse::json(changeAnswer(Json::array({ photos.assetRecord(fresh) }), "token-2", true)));
    server.enqueue("POST", photos.changesPath(),
                   LibResponse::json(changeAnswer(Json::array({ photos.masterRecord(fresh) }), "token-3")));
    EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    // Two records in two answers are still one photo.
    EXPECT_EQ(library->icloudSyncStateProvider.value().message, QStringLiteral("Updated: +1 -0"));
    const auto stored = awaitTask(cache.getAssetByRecordName(fresh.recordName));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->filename, fresh.filename);
    EXPECT_EQ(cachedToken(), QStringLiteral("token-3"));
    EXPECT_TRUE(server.requestsTo(photos.privatePath(QStringLiteral("/records/lookup"))).isEmpty());

    // An edit of the asset alone (its date): the master is looked up.
    photos.photos[0].assetDateMs += 86400000;
    server.enqueue("POST", photos.changesPath(),
                   LibResponse::json(changeAnswer(Json::array({ photos.assetRecord(photos.photos[0]) }), "token-4")));
    EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    const auto edited = awaitTask(cache.getAssetByRecordName(QStringLiteral("A0")));
    ASSERT_TRUE(edited);
    // The date, moved on by one day, came with the feed; the file name below came with the
    // looked-up master.
    EXPECT_EQ(edited->assetDate.toMSecsSinceEpoch(), photos.photos[0].assetDateMs);
    EXPECT_EQ(edited->filename, photos.photos[0].filename);

    // An edit of the master alone (its name): the asset is the cached one's.
    photos.photos[1].filename = QStringLiteral("RENAMED.HEIC");
    server.enqueue("POST", photos.changesPath(),
                   LibResponse::json(changeAnswer(Json::array({ photos.masterRecord(photos.photos[1]) }), "token-5")));
    EXPECT_TRUE(awaitTask(incrementalSyncICloudPhotos(holders())));
    const auto renamed = awaitTask(cache.getAssetByRecordName(QStringLiteral("A1")));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->filename, QStringLiteral("RENAMED.HEIC"));
    // An edit of a photo that is already cached is counted as +1 too.
    EXPECT_EQ(library->icloudSyncStateProvider.value().message, QStringLiteral("Updated: +1 -0"));
    EXPECT_EQ(cachedToken(), QStringLiteral("token-5"));
}

TEST_F(PhotoLibrarySync, SyncsAtTheSameTimeReadOnceAndWaitForAnotherWindow)
{
    photos.generatePhotos(3);
    syncOnce();

    // Another window's sync holds the lock: this one waits for it.
    QLockFile other(folder.filePath(QStringLiteral(".skyalbum_sync.lock")));
    // A second QLockFile on the same path is refused even within one process, so it can play the
    // other window.
    ASSERT_TRUE(other.tryLock(0));
    server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(Json::array(), "token-2")));
    // Each slot stays empty until its sync has ended. Shared ownership keeps it alive for the
    // detached coroutine.
    QList<std::shared_ptr<std::optional<bool>>> outcomes;
    for (int i = 0; i < 3; ++i) {
        auto outcome = std::make_shared<std::optional<bool>>();
        outcomes.append(outcome);
        // The pointers are passed as parameters, not captured: parameters are copied into the
        // coroutine's frame, while captures would end with the temporary lambda at the first
        // suspension.
        runDetached([](QPointer<ICloudLibrary> holders, std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<void> {
            *into = co_await incrementalSyncICloudPhotos(holders);
        }(holders(), outcome), QStringLiteral("test sync"));
    }
    // 300 ms are many rounds of the 20 ms lock poll, so a sync that ignored the lock would have
    // sent its request by now.
    awaitTask([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(300)); }());
    EXPECT_EQ(changeRequests(), 0);
    other.unlock();
    // Gives up after 500 rounds of 20 ms, about ten seconds. A sync that has not ended by then
    // shows as an empty slot below.
    awaitTask([](QList<std::shared_ptr<std::optional<bool>>> all) -> QCoro::Task<void> {
        for (int i = 0; i < 500 && !std::all_of(all.begin(), all.end(), [](const auto& o) { return o->has_value(); }); ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }(outcomes));
    for (const auto& outcome : outcomes)
        EXPECT_EQ(*outcome, std::optional<bool>(true));
    // The three calls shared one read and got the same result.
    EXPECT_EQ(changeRequests(), 1);

    // A full re-sync asked for during an incremental one follows it; a
    // second one joins it.
    server.clearRequests();
    server.enqueue("POST", photos.changesPath(), LibResponse::json(changeAnswer(Json::array(), "token-3")));
    // A QCoro task starts running when it is created, so the three syncs overlap although they are
    // awaited one after the other.
    QCoro::Task<bool> incremental = incrementalSyncICloudPhotos(holders());
    QCoro::Task<bool> full = resyncICloudPhotos(holders());
    QCoro::Task<bool> joined = resyncICloudPhotos(holders());
    EXPECT_TRUE(awaitTask(std::move(incremental)));
    EXPECT_TRUE(awaitTask(std::move(full)));
    EXPECT_TRUE(awaitTask(std::move(joined)));
    EXPECT_EQ(changeRequests(), 1);
    // The count query is sent once per full read, so a single one shows that the second re-sync
    // joined the first.
    EXPECT_EQ(server.requestsTo(photos.privatePath(QStringLiteral("/internal/records/query/batch"))).size(), 1);
}

TEST_F(PhotoLibrarySync, TheSharedLibraryIsLoadedOnDemand)
{
    // The fake serves the same 250 photos in its shared zone, which takes two pages, 200 and 50.
    photos.generatePhotos(250);
    storeSignedInSession();
    QList<std::pair<qint64, qint64>> progress;
    ASSERT_TRUE(awaitTask(loadSharedLibrary(holders(), [&progress](qint64 loaded, qint64 total) {
        progress.append({ loaded, total });
    })));
    // One report per stored page.
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>> { { 200, 250 }, { 250, 250 } }));
    EXPECT_TRUE(library->sharedLibraryLoaded());
    // The range from the epoch to now takes in the dates of the generated photos, so the size is
    // the number of shared ones.
    EXPECT_EQ(awaitTask(cache.queryByDateRange(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()),
                                               QDateTime::currentDateTimeUtc(), LibraryType::shared)).size(), 250);
    // Shared photos are no personal photos.
    EXPECT_EQ(cachedCount(), 0);

    // No shared zone: marked loaded without reading anything.
    library->forgetLibrary();
    // A route answers each such request from here on, whereas enqueue() serves a single one.
    server.route("POST", photos.sharedPath(QStringLiteral("/zones/list")),
                 [](const FakeHttpServer::Request&) { return LibResponse::json({ { "zones", Json::array() } }); });
    server.clearRequests();
    ASSERT_TRUE(awaitTask(loadSharedLibrary(holders())));
    EXPECT_TRUE(library->sharedLibraryLoaded());
    // Neither the photos nor their count may be asked for when there is no zone to read.
    EXPECT_TRUE(server.requestsTo(photos.sharedPath(QStringLiteral("/records/query"))).isEmpty());
    EXPECT_TRUE(server.requestsTo(photos.sharedPath(QStringLiteral("/internal/records/query/batch"))).isEmpty());
}

TEST(PhotoLibraryProgress, OperationsWriteWholeStates)
{
    ICloudSyncStateHolder holder;
    // Progress writes into the holder it points to, so the holder has to outlive it.
    ICloudSyncProgress progress { &holder };
    EXPECT_EQ(progress.abandon(), (ICloudSyncState { false, 0, -1, std::nullopt })); // nothing runs
    EXPECT_EQ(progress.begin(), (ICloudSyncState { true, 0, -1, std::nullopt }));
    EXPECT_EQ(progress.setTotal(10), (ICloudSyncState { true, 0, 10, std::nullopt }));
    EXPECT_EQ(progress.setFetched(4), (ICloudSyncState { true, 4, 10, std::nullopt }));
    // complete() keeps the counts it reached, while fail() and abandon() go back to 0 of -1.
    EXPECT_EQ(progress.complete(), (ICloudSyncState { false, 4, 10, QStringLiteral("Sync complete") }));
    // The operations return the state they have just written, so the return value and the holder
    // must agree.
    EXPECT_EQ(holder.value(), progress._current());
    EXPECT_EQ(progress.fail(QStringLiteral("boom")), (ICloudSyncState { false, 0, -1, QStringLiteral("Sync failed: boom") }));
    // begin() also clears the failure message left by the line above.
    progress.begin();
    progress.setFetched(3);
    EXPECT_EQ(progress.abandon(), (ICloudSyncState { false, 0, -1, std::nullopt }));
    EXPECT_EQ(holder.value(), (ICloudSyncState { false, 0, -1, std::nullopt }));
}

TEST(PhotoLibraryProgress, TheInitialTotalIsTheCountOrMinusOne)
{
    ICloudSyncStateHolder holder;
    ICloudSyncProgress progress { &holder };
    progress.begin();
    // Checks use EXPECT here because ASSERT contains a plain return, which a coroutine does not
    // allow.
    const ICloudCountOperation counted = [](LibraryType library, QString zone) -> QCoro::Task<ICloudResult<qint64>> {
        EXPECT_EQ(library, LibraryType::personal);
        EXPECT_EQ(zone, QStringLiteral("PrimarySync"));
        co_return ICloudSuccess<qint64> { 1234 };
    };
    EXPECT_EQ(awaitTask(resolveInitialSyncTotal(counted, progress)), 1234);
    EXPECT_EQ(holder.value().total, 1234);
    EXPECT_TRUE(libraryLogMessages().contains(QStringLiteral("iCloud: library total = 1234 assets")));

    const ICloudCountOperation slow = [](LibraryType, QString) -> QCoro::Task<ICloudResult<qint64>> {
        // Two seconds against the limit of 50 ms below, so the wait has to be given up; the sync
        // then starts with an unknown total.
        co_await QCoro::sleepFor(std::chrono::seconds(2));
        co_return ICloudSuccess<qint64> { 5 };
    };
    const ICloudCountOperation failing = [](LibraryType, QString) -> QCoro::Task<ICloudResult<qint64>> {
        co_return ICloudFailure { { ICloudErrorType::rateLimited, QStringLiteral("slow down"), 429 } };
    };
    // Resets the total from 1234 to -1. Without this the last check on the holder would see the
    // earlier count.
    progress.begin();
    EXPECT_EQ(awaitTask(resolveInitialSyncTotal(slow, progress, std::chrono::milliseconds(50))), -1);
    EXPECT_EQ(awaitTask(resolveInitialSyncTotal(failing, progress)), -1);
    EXPECT_EQ(holder.value().total, -1);
    const QStringList log = libraryLogMessages();
    // A timeout is logged in the same form as a refusal, with the type unknown, so both can be
    // found by the same text.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "iCloud: asset count lookup failed — ICloudErrorType.unknown: timed out before the sync started")));
    EXPECT_TRUE(log.contains(QStringLiteral("iCloud: asset count lookup failed — ICloudErrorType.rateLimited: slow down")));
}

namespace {

// Waits for the event loop until condition holds (at most ten seconds).
bool librarySettles(const std::function<bool()>& condition)
{
    // The condition is passed as a parameter so that it lives in the coroutine's frame. It is
    // tested before the first wait, so one that already holds costs no time.
    return awaitTask([](std::function<bool()> check) -> QCoro::Task<bool> {
        for (int i = 0; i < 500; ++i) {
            if (check())
                co_return true;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
        // One more look after the last wait, since the condition may have come true during it.
        co_return check();
    }(condition));
}

TEST_F(PhotoLibrarySync, ASyncOfThePreviousAccountStoresNothingIntoTheCacheEmptiedForTheNextOne)
{
    photos.generatePhotos(3);
    syncOnce();
    // The previous account's sync is under way: its change feed answers
    // only once the cache was to be emptied for another Apple ID.
    std::function<void(const LibResponse&)> answerFeed;
    // The handler keeps the reply function and answers nothing yet, which holds the sync open at
    // its feed request until the test calls answerFeed.
    server.routeLater("POST", photos.changesPath(),
                      [&answerFeed](const FakeHttpServer::Request&, std::function<void(const LibResponse&)> reply) {
                          answerFeed = std::move(reply);
                      });
    auto synced = std::make_shared<std::optional<bool>>();
    runDetached([](QPointer<ICloudLibrary> holders, std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<void> {
        *into = co_await incrementalSyncICloudPhotos(holders);
    }(holders(), synced), QStringLiteral("test sync"));
    // The emptying may start only once the feed request has arrived; earlier, the sync might not
    // have been under way and nothing would be tested.
    ASSERT_TRUE(librarySettles([&] { return bool(answerFeed); }));

    auto cleared = std::make_shared<bool>(false);
    // This cannot simply be awaited: it waits for the running sync, which in turn waits for the
    // answer given further down.
    runDetached([](QPointer<ICloudLibrary> holders, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await clearICloudCacheForNewAccount(holders);
        *done = true;
    }(holders(), cleared), QStringLiteral("test clear"));
    // A sync asked for meanwhile joins the emptying.
    auto joined = std::make_shared<std::optional<bool>>();
    runDetached([](QPointer<ICloudLibrary> holders, std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<void> {
        *into = co_await incrementalSyncICloudPhotos(holders);
    }(holders(), joined), QStringLiteral("test sync"));

    photos.generatePhotos(1);
    // A complete photo with both records and a new token, so a sync that was still allowed to
    // store would leave visible traces.
    const FakeCloudKitLibrary::Photo late = photos.photos.last();
    answerFeed(LibResponse::json(changeAnswer(Json::array({ photos.assetRecord(late), photos.masterRecord(late) }),
                                              "token-old")));
    ASSERT_TRUE(librarySettles([&] { return synced->has_value() && *cleared && joined->has_value(); }));
    // The overtaken sync reports false even though its answer was good, because its result was
    // discarded.
    EXPECT_EQ(*synced, std::optional<bool>(false));
    EXPECT_EQ(*joined, std::optional<bool>(false));
    EXPECT_EQ(cachedCount(), 0);
    EXPECT_FALSE(cachedToken());
    EXPECT_TRUE(awaitTask(cache.getAlbums(LibraryType::personal)).isEmpty());
    // The one request is that of the first sync; the one that joined the emptying sent none.
    EXPECT_EQ(changeRequests(), 1);

    // The next account's syncs store as before.
    server.clearRequests();
    EXPECT_TRUE(awaitTask(resyncICloudPhotos(holders())));
    // The fake now holds four photos, the three from the start and the late one, here read as the
    // next account's own.
    EXPECT_EQ(cachedCount(), 4);
}

} // namespace

namespace {

TEST_F(PhotoLibrarySync, SigningInAgainWithTheSavedPasswordSendsTheTrustTokenOfTheFirstSignIn)
{
    // The first sign-in: a code from a device, which trusted this one.
    ICloudAuth first(QStringLiteral("com"), std::nullopt, authSettings());
    ASSERT_EQ(awaitTask(first.login(QStringLiteral("twofa@example.com"), QStringLiteral("pw"))).value(),
              ICloudAuthState::needs2FA);
    ASSERT_TRUE(awaitTask(first.submit2FACode(QStringLiteral("123456"))).isSuccess());
    ICloudSession session = first.getSession();
    ASSERT_TRUE(session.trustToken);
    // Later the service no longer accepts the stored session.
    session.sessionToken = QStringLiteral("tok-unknown");
    // Only the session token was replaced. The trust token stays in the stored session, from where
    // the new sign-in has to take it.
    ASSERT_TRUE(secure.setString(QStringLiteral("icloud_session"), session.toJsonText()));
    ASSERT_TRUE(secure.setString(QStringLiteral("icloud_password"), QStringLiteral("pw")));

    // Success here means that no code was asked for, which this account gets only if the trust
    // token went along with the password.
    EXPECT_TRUE(awaitTask(restoreICloudSession(holders())));
    EXPECT_TRUE(library->icloudPhotosServiceStateProvider.value());
    const ICloudSession saved = ICloudSession::fromJsonText(*secure.getString(QStringLiteral("icloud_session")));
    EXPECT_NE(saved.sessionToken, session.sessionToken);
}

} // namespace
