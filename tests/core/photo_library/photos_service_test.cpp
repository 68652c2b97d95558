/*
 * Runs the photo library client, service and downloader against a fake HTTP server and checks the
 * requests they send as well as the results they return. Each test starts with a fresh fixture,
 * puts photos or albums into the fake library or queues fixed answers for a path, then awaits a
 * task and reads the server's request log. Queued answers are used up in order before the
 * library's own answers for that path. Clients take their address from the running server, so they
 * are built after the setup has made it listen. Many expected values are start ranks, which count
 * photos, while a page is measured in records, two for a photo.
 */
#include "photo_library/cloudkit_client.h"
#include "photo_library/icloud_download_service.h"
#include "photo_library/photos_service.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "support/await_task.h"
#include "support/fake_cloudkit_library.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;
using CkResponse = FakeHttpServer::Response;

namespace {

// Holds the server, the library on top of it and the network manager that the clients of a test
// share. GoogleTest builds a new fixture for every test, so queued answers and request logs do not
// carry over.
class PhotoLibraryService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT here keeps the test body from running, since without a listening server each
        // request would fail for the wrong reason.
        ASSERT_TRUE(server.listen());
        session.clientId = QStringLiteral("auth-client");
        // The lookup test expects this number again as the dsid item of the request address.
        session.dsid = QStringLiteral("42");
    }

    // Builds a client for the address of the running server. The first argument scales the waits
    // between attempts and the second bounds a request, so tests of retries and stalls can shorten
    // them to milliseconds. The client keeps using the fixture's network manager through the
    // pointer, so it must not outlive the fixture.
    CloudKitClient client(std::chrono::milliseconds backoff = std::chrono::milliseconds(20),
                          std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        CloudKitSettings settings;
        settings.backoffUnit = backoff;
        settings.requestLimit = limit;
        return CloudKitClient(library.databaseUrl(), session, &network, settings);
    }

    // Reads the asset stream to its end and returns the pages that succeeded. A failure goes to
    // the optional out parameter, which is also reset to empty after a clean run, so one variable
    // can serve several calls.
    QList<QList<PhotoAsset>> readAll(PhotosService& service, std::optional<ICloudError>* failure = nullptr,
                                     LibraryType type = LibraryType::personal)
    {
        // The lambda captures nothing and takes its arguments by value, because a coroutine keeps
        // its parameters in its own frame while captures stay in the lambda object. The service is
        // therefore a copy here, yet the caller's object reports the sync token afterwards, so
        // copies have to share that state.
        auto collect = [](PhotosService service, LibraryType type) -> QCoro::Task<std::pair<QList<QList<PhotoAsset>>, std::optional<ICloudError>>> {
            QList<QList<PhotoAsset>> pages;
            std::optional<ICloudError> error;
            PhotoFetchOptions options;
            options.library = type;
            auto generator = service.fetchAllAssets(options);
            // Both begin and the increment are awaited, as each may have to wait for an answer
            // from the server.
            for (auto it = co_await generator.begin(); it != generator.end(); co_await ++it) {
                if ((*it).isFailure())
                    error = (*it).error();
                else
                    pages.append((*it).value());
            }
            co_return std::pair {pages, error};
        };
        auto [pages, error] = awaitTask(collect(service, type));
        if (failure)
            *failure = error;
        return pages;
    }

    // The server is declared before the library that is constructed from it. Members are destroyed
    // in reverse order, so the network manager and the library go before the server.
    FakeHttpServer server;
    FakeCloudKitLibrary library {server};
    QNetworkAccessManager network;
    ICloudSession session;
};

// Finds the photo index a query starts from by searching its filters for startRank. The body must
// contain query.filterBy, as a const json object does not create missing keys. A query without
// that filter gives -1, which cannot be mistaken for a rank, as those start at 0.
qint64 requestRank(const FakeHttpServer::Request& request)
{
    const Json body = request.json();
    for (const Json& filter : body["query"]["filterBy"])
        if (filter["fieldName"] == "startRank")
            return filter["fieldValue"]["value"].get<qint64>();
    return -1;
}

} // namespace

// Queues five throttled answers, so the first attempt and four retries fail and the sixth request
// reaches the library's own answer.
TEST_F(PhotoLibraryService, ThrottledRequestsBackOffAndThenSucceed)
{
    const QString path = library.privatePath(QStringLiteral("/records/lookup"));
    for (int i = 0; i < 5; ++i)
        server.enqueue("POST", path, CkResponse::json({{"serverErrorCode", "THROTTLED"}}, 429));
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    // Records the arrival of any request, not just lookups, so the count of 6 also shows that
    // nothing else was sent in between.
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&](const FakeHttpServer::Request&) { arrivals.append(clock.elapsed()); });
    library.generatePhotos(1);
    const auto result = awaitTask(client(std::chrono::milliseconds(40)).lookupRecords({QStringLiteral("M0")}));
    ASSERT_TRUE(result.isSuccess()) << result.error().toString().toStdString();
    ASSERT_EQ(arrivals.size(), 6);
    // Waits of 1, 2, 4, 8 and 16 units between the attempts.
    for (int i = 1; i < 6; ++i) {
        // With a unit of 40 ms the waits are 40, 80, 160, 320 and 640 ms. The lower bounds are 95
        // % of that, 38 ms for the first and 608 ms for the last, and the 400 ms on top leave room
        // for a slow machine.
        const qint64 wait = arrivals[i] - arrivals[i - 1];
        // Qt's coarse timers may fire up to 5 % early.
        EXPECT_GE(wait, 40 * (1 << (i - 1)) * 95 / 100) << i;
        EXPECT_LT(wait, 40 * (1 << (i - 1)) + 400) << i;
    }
    // The lookup names the master once and always the private database.
    const auto sent = server.requestsTo(path);
    EXPECT_EQ(sent.last().json()["records"], Json::parse(R"([{"recordName":"M0"}])"));
    EXPECT_EQ(sent.last().json()["desiredKeys"].size(), 55u);
    EXPECT_EQ(sent.last().query.queryItemValue(QStringLiteral("dsid")), QStringLiteral("42"));
    EXPECT_EQ(sent.last().header("Content-Type"), QByteArray("text/plain"));
    EXPECT_EQ(sent.last().header("Origin"), QByteArray("https://www.icloud.com"));
}

// Goes through answers that are retried, answers that are reported at once, a malformed success
// and three kinds of broken connection. All of it uses one path, so answers left in the queue by
// one step would disturb the next.
TEST_F(PhotoLibraryService, FailuresAreReportedByTheirKind)
{
    const QString path = library.privatePath(QStringLiteral("/records/query"));
    struct Case {
        QList<CkResponse> answers;
        ICloudErrorType type;
        QString message;
        int requests;
    };
    // Throttling and TRY_AGAIN use up all six attempts, while 401, 421 and 400 end after one. The
    // message is built from the status, then a code, then the reason after a colon, and absent
    // parts are left out. Where both are present the error field wins over serverErrorCode, so the
    // second case reads AUTH and not X.
    const Case cases[] = {
        {QList<CkResponse>(6, CkResponse::json({{"serverErrorCode", "TRY_AGAIN"}, {"reason", "busy"}}, 503)),
         ICloudErrorType::unknown, QStringLiteral("HTTP 503 TRY_AGAIN: busy"), 6},
        {{CkResponse::json({{"error", "AUTH"}, {"serverErrorCode", "X"}}, 401)}, ICloudErrorType::sessionExpired,
         QStringLiteral("HTTP 401 AUTH"), 1},
        {{CkResponse::text("<html>gone</html>", 421, "text/html")}, ICloudErrorType::sessionExpired, QStringLiteral("HTTP 421"), 1},
        {QList<CkResponse>(6, CkResponse::json({}, 429)), ICloudErrorType::rateLimited, QStringLiteral("HTTP 429"), 6},
        {{CkResponse::json({{"reason", "bad filter"}}, 400)}, ICloudErrorType::unknown, QStringLiteral("HTTP 400: bad filter"), 1},
    };
    for (const Case& c : cases) {
        // The log is emptied so that the request count belongs to this case. Each case queues
        // exactly as many answers as it expects requests, so none is left for the next one.
        server.clearRequests();
        for (const CkResponse& answer : c.answers)
            server.enqueue("POST", path, answer);
        // A unit of 1 ms keeps a full series of retries at 1 + 2 + 4 + 8 + 16 = 31 ms of waiting.
        const auto result = awaitTask(client(std::chrono::milliseconds(1)).queryRecords(std::nullopt, LibraryType::personal, QStringLiteral("T"), 1));
        ASSERT_TRUE(result.isFailure()) << c.message.toStdString();
        EXPECT_EQ(result.error().type, c.type) << c.message.toStdString();
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(server.requestsTo(path).size(), c.requests) << c.message.toStdString();
    }

    // A 2xx body that is no JSON object is a protocol fault, not a failure value.
    server.enqueue("POST", path, CkResponse::text("[1, 2]", 200));
    EXPECT_THROW(awaitTask(client().queryRecords(std::nullopt, LibraryType::personal, QStringLiteral("T"), 1)), std::runtime_error);

    // A stalled answer, a cut-off body and a closed port end as network errors within the limit.
    CkResponse stalled = CkResponse::json({}, 200);
    // The answer comes after 5 s but the client's limit is 300 ms, so finishing in under 3 s shows
    // that the limit ended the request and not the late answer.
    stalled.delayMs = 5000;
    server.enqueue("POST", path, stalled);
    QElapsedTimer timer;
    timer.start();
    auto stall = awaitTask(client(std::chrono::milliseconds(1), std::chrono::milliseconds(300)).queryRecords(std::nullopt, LibraryType::personal, QStringLiteral("T"), 1));
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_TRUE(stall.isFailure());
    EXPECT_EQ(stall.error().type, ICloudErrorType::networkError);
    CkResponse cut = CkResponse::text("{\"records\": [", 200, "application/json");
    // The server's own length header is left out so that the one added below stands alone. It
    // announces 500 bytes for a body of 13, so Qt sees the connection end too early.
    cut.omitContentLength = true;
    cut.headers.append({QByteArray("Content-Length"), QByteArray("500")});
    server.enqueue("POST", path, cut);
    auto truncated = awaitTask(client().queryRecords(std::nullopt, LibraryType::personal, QStringLiteral("T"), 1));
    ASSERT_TRUE(truncated.isFailure());
    EXPECT_EQ(truncated.error().type, ICloudErrorType::networkError);
    CkResponse dropped;
    dropped.dropConnection = true;
    // Qt sends a request again once when the connection closes unanswered.
    for (int i = 0; i < 3; ++i)
        server.enqueue("POST", path, dropped);
    // This step stands last because a dropped answer still in the queue would be met by the next
    // query on this path.
    auto gone = awaitTask(client().queryRecords(std::nullopt, LibraryType::personal, QStringLiteral("T"), 1));
    ASSERT_TRUE(gone.isFailure());
    EXPECT_EQ(gone.error().type, ICloudErrorType::networkError);
}

// Reads 450 photos as pages of 200, 200 and 50, then lets a second reading fail after its first
// page.
TEST_F(PhotoLibraryService, AllPhotosArriveInPagesAndKeepTheFirstToken)
{
    library.generatePhotos(450);
    PhotosService service(client());
    // The library changes while it is read: the token of the first answer stays.
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [this](const FakeHttpServer::Request&) {
        // The log already contains the request being announced, so the first answer carries
        // token-1, the second token-2 and so on. Taking the token from a later page would lose the
        // changes made between the first page and that one.
        library.syncToken = QStringLiteral("token-%1").arg(server.requests().size());
    });
    std::optional<ICloudError> failure;
    const auto pages = readAll(service, &failure);
    EXPECT_FALSE(failure);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0].size(), 200);
    EXPECT_EQ(pages[2].size(), 50);
    EXPECT_EQ(pages[2].last().recordName, QStringLiteral("A449"));
    const auto queries = server.requestsTo(library.privatePath(QStringLiteral("/records/query")));
    // The ranks are 0, 200, 400 and 450. The last query finds no photos, which ends the stream
    // without adding an empty page.
    ASSERT_EQ(queries.size(), 4);
    // 400 records make 200 photos: the rank moves by 200.
    EXPECT_EQ(requestRank(queries[1]), 200);
    EXPECT_EQ(requestRank(queries[3]), 450);
    EXPECT_EQ(service.syncToken(), QStringLiteral("token-1"));
    // Tokens are kept per library type, so reading the personal library leaves the shared one
    // without a token.
    EXPECT_FALSE(service.syncToken(LibraryType::shared));

    // A failing page ends the stream with its error after the pages before it.
    server.clearRequests();
    // A null slot removes all connections of this signal to that receiver, so the library's token
    // stops changing with each request.
    QObject::disconnect(&server, &FakeHttpServer::requestReceived, &server, nullptr);
    const QString path = library.privatePath(QStringLiteral("/records/query"));
    // The page holds one complete pair, so the reader gets one photo before the 401 meant for the
    // following query arrives.
    server.enqueue("POST", path, CkResponse::json({{"records", Json::array({library.assetRecord(library.photos[0]), library.masterRecord(library.photos[0])})}, {"syncToken", "t"}}));
    server.enqueue("POST", path, CkResponse::json({{"error", "AUTH"}}, 401));
    const auto partial = readAll(service, &failure);
    EXPECT_EQ(partial.size(), 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->type, ICloudErrorType::sessionExpired);
}

// While the reader stores a page the library is already asked for the next
// one; a reader that stops there leaves that request to end by itself.
TEST_F(PhotoLibraryService, TheNextPageIsAskedForWhileAPageIsStored)
{
    library.generatePhotos(450);
    PhotosService service(client());
    const QString path = library.privatePath(QStringLiteral("/records/query"));
    // The size is -1 if the first page failed, so the comparison with 200 fails without touching a
    // value that is not there.
    auto firstPage = [](PhotosService service, FakeHttpServer* server, QString path) -> QCoro::Task<std::pair<qint64, bool>> {
        auto generator = service.fetchAllAssets();
        auto it = co_await generator.begin();
        const qint64 size = (*it).isSuccess() ? (*it).value().size() : -1;
        // The reader is still at the first page.
        const bool askedAhead = QTest::qWaitFor([&] { return server->requestsTo(path).size() == 2; }, 10000);
        co_return std::pair {size, askedAhead};
    };
    const auto [size, askedAhead] = awaitTask(firstPage(service, &server, path));
    EXPECT_EQ(size, 200);
    EXPECT_TRUE(askedAhead);
    const auto queries = server.requestsTo(path);
    // Exactly two requests show that the service asks one page ahead and no further while the
    // reader stands still.
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(requestRank(queries[1]), 200);
}

// The next page is asked for from the end of the pairs of a page; a pair that
// proves unreadable moves that start back, so that no photo is skipped.
TEST_F(PhotoLibraryService, AnUnreadablePairMovesTheNextPageBack)
{
    const QString path = library.privatePath(QStringLiteral("/records/query"));
    Json records = Json::array();
    for (int i = 0; i < 3; ++i) {
        FakeCloudKitLibrary::Photo photo;
        photo.recordName = QStringLiteral("A%1").arg(i);
        photo.master = QStringLiteral("M%1").arg(i);
        photo.filename = QStringLiteral("IMG_%1.HEIC").arg(i);
        photo.content = "bytes";
        Json master = library.masterRecord(photo);
        if (i == 1)
            master["fields"]["resOriginalWidth"]["value"] = "wide";
        records.push_back(library.assetRecord(photo));
        records.push_back(std::move(master));
    }
    // The library itself has no photos, so queries after this queued page find nothing and the
    // stream ends.
    server.enqueue("POST", path, CkResponse::json({{"records", records}, {"syncToken", "t"}}));
    PhotosService service(client());
    std::optional<ICloudError> failure;
    const auto pages = readAll(service, &failure);
    EXPECT_FALSE(failure);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages[0].size(), 2);
    EXPECT_EQ(pages[0][0].recordName, QStringLiteral("A0"));
    EXPECT_EQ(pages[0][1].recordName, QStringLiteral("A2"));
    // The request from the end of the pairs is dropped for one after the
    // two photos read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(path).size() == 3; }, 10000));
    QList<qint64> ranks;
    for (const auto& request : server.requestsTo(path))
        ranks.append(requestRank(request));
    EXPECT_EQ(ranks, (QList<qint64> {0, 3, 2}));
}

// The next page is asked for when an answer arrives, from half its records on;
// a page whose records do not pair one to one starts the following page
// elsewhere, and the request from the guessed place is dropped for one from
// there, so that every photo arrives once and in order.
TEST_F(PhotoLibraryService, APageThatPairsUnevenlyMovesTheNextPageToItsEnd)
{
    library.generatePhotos(450);
    // Two masters without their asset: the first page holds 199 photos in 400 records.
    library.strayMastersAfter = {10, 20};
    PhotosService service(client());
    std::optional<ICloudError> failure;
    const auto pages = readAll(service, &failure);
    EXPECT_FALSE(failure);
    QStringList names;
    for (const QList<PhotoAsset>& page : pages)
        for (const PhotoAsset& photo : page)
            names.append(photo.recordName);
    QStringList expected;
    for (int i = 0; i < 450; ++i)
        expected.append(QStringLiteral("A%1").arg(i));
    EXPECT_EQ(names, expected);
    // The pages hold 199, 200 and 51 photos, which adds up to 450.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0].size(), 199);
    // One request more than pages: the guess after the first page, from 200.
    const QString path = library.privatePath(QStringLiteral("/records/query"));
    // Waited for because the stream can end before the server has logged the request that was
    // dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(path).size() >= 5; }, 10000));
    QList<qint64> ranks;
    for (const auto& request : server.requestsTo(path))
        ranks.append(requestRank(request));
    // Sorted so that the check does not depend on whether the dropped guess or its replacement
    // reaches the server first. The correct starts are 0, 199 and 399, the wrong guess is 200, and
    // 450 is the query that finds nothing.
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, (QList<qint64> {0, 199, 200, 399, 450}));
}

TEST_F(PhotoLibraryService, AlbumTreeMembersSmartFoldersAndCount)
{
    library.generatePhotos(30);
    // A folder chain 20 deep, an album in each folder, with base64 names.
    std::optional<QString> parent;
    // Each round puts a folder and an album side by side under the current parent and then goes
    // down into that folder. F0 and L0 are at the top, and F17 and L17 both lie in F16.
    for (int depth = 0; depth < 20; ++depth) {
        const QString folder = QStringLiteral("F%1").arg(depth);
        library.albums.append({folder, QStringLiteral("Folder %1/ü").arg(depth), parent, true, {}});
        library.albums.append({QStringLiteral("L%1").arg(depth), QStringLiteral("Album %1").arg(depth), parent, false,
                               {QStringLiteral("A%1").arg(depth)}});
        parent = folder;
    }
    // The name consists of two dots, which would mean the parent directory if it were used in a
    // path. It has to come back as an underscore, while the slash in the folder names is kept.
    library.albums.append({QStringLiteral("Big"), QStringLiteral(".."), std::nullopt, false, {}});
    for (int i = 0; i < 30; ++i)
        library.albums.last().members.append(QStringLiteral("A%1").arg(i));

    PhotosService service(client());
    const auto albums = awaitTask(service.fetchAlbums());
    ASSERT_TRUE(albums.isSuccess()) << albums.error().toString().toStdString();
    QStringList names;
    for (const PhotoAlbum& album : albums.value())
        names.append(album.recordName);
    // Folders down to level 17 are listed; the content of F16 (depth 17) is not read.
    EXPECT_TRUE(names.contains(QStringLiteral("F16")));
    EXPECT_FALSE(names.contains(QStringLiteral("F17")));
    EXPECT_FALSE(names.contains(QStringLiteral("L17")));
    EXPECT_EQ(albums.value()[0].name, QStringLiteral("Folder 0/ü"));
    EXPECT_TRUE(albums.value()[0].isFolder);
    const auto big = std::find_if(albums.value().begin(), albums.value().end(), [](const PhotoAlbum& a) { return a.recordName == u"Big"; });
    ASSERT_NE(big, albums.value().end());
    EXPECT_EQ(big->name, QStringLiteral("_"));
    bool depthLine = false;
    // The log is not owned by this test and may hold other entries, so the whole history is
    // searched for the line instead of looking at a fixed position.
    for (const AppLogRecord& record : Global::appLogger().history())
        depthLine |= record.message.contains(QStringLiteral("max depth 16 exceeded below parent F16"));
    EXPECT_TRUE(depthLine);

    const auto members = awaitTask(service.fetchAlbumAssetIds(QStringLiteral("Big")));
    ASSERT_TRUE(members.isSuccess());
    EXPECT_EQ(members.value().size(), 30);
    const auto favorites = awaitTask(service.fetchSmartFolderAssetIds(SmartFolderType::favorites));
    ASSERT_TRUE(favorites.isSuccess());
    EXPECT_EQ(favorites.value(), (QStringList {QStringLiteral("A0"), QStringLiteral("A10"), QStringLiteral("A20")}));

    const auto count = awaitTask(service.getAssetCount());
    ASSERT_TRUE(count.isSuccess());
    EXPECT_EQ(count.value(), 30);
    // The count may arrive as a floating point number and is still returned as an integer.
    EXPECT_EQ(parseAssetCount(Json::parse(R"({"batch":[{"records":[{"fields":{"itemCount":{"value":1234.0}}}]}]})")), 1234);
    try {
        parseAssetCount(Json::parse(R"({"a":1,"b":2})"));
        // Reached if nothing was thrown, which would otherwise let the test pass without checking
        // the message.
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "no batch in response; keys: [a, b]");
    }
}

// Queues four answers for four calls: a mixed page, an empty page, an expired token and a body
// that is not JSON. The calls must keep this order, as the answers are handed out one by one.
TEST_F(PhotoLibraryService, ChangeFeedKeepsLoneHalvesAndMoreComing)
{
    library.generatePhotos(4);
    const auto& p = library.photos;
    server.enqueue("POST", library.changesPath(),
                   CkResponse::json({{"records", Json::array({library.assetRecord(p[0]), library.masterRecord(p[0]),
                                                            library.assetRecord(p[1]),   // master comes later
                                                            library.masterRecord(p[2]),  // asset unchanged
                                                            Json {{"recordName", "A3"}, {"deleted", true}},
                                                            Json {{"recordName", "M3"}, {"deleted", true}}})},
                                   {"syncToken", "token-2"},
                                   {"moreComing", true}}));
    server.enqueue("POST", library.changesPath(), CkResponse::json({{"records", Json::array()}}));
    server.enqueue("POST", library.changesPath(), CkResponse::json({{"serverErrorCode", "GONE"}}, 410));
    server.enqueue("POST", library.changesPath(), CkResponse::text("not json", 200));
    PhotosService service(client());

    const auto first = awaitTask(service.fetchUpdatedAssets(QStringLiteral("token-1")));
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value().changed.size(), 1);
    // Deleted records are reported by name in the order of the feed, asset and master alike,
    // without being paired.
    EXPECT_EQ(first.value().deletedRecordNames, (QStringList {QStringLiteral("A3"), QStringLiteral("M3")}));
    EXPECT_TRUE(first.value().moreComing);
    EXPECT_EQ(first.value().syncToken, QStringLiteral("token-2"));
    ASSERT_EQ(first.value().unpaired.size(), 2);
    // The lone master comes first although the lone asset A1 stood before it in the feed, so
    // masters are listed ahead of assets.
    EXPECT_EQ(first.value().unpaired[0].recordName, QStringLiteral("M2"));
    EXPECT_EQ(first.value().unpaired[1].recordName, QStringLiteral("A1"));
    EXPECT_EQ(service.syncToken(), QStringLiteral("token-2"));
    const Json sent = server.requestsTo(library.changesPath()).first().json();
    EXPECT_EQ(sent["syncToken"], "token-1");
    EXPECT_EQ(sent["zoneID"]["zoneName"], "PrimarySync");

    const auto second = awaitTask(service.fetchUpdatedAssets(QStringLiteral("token-2")));
    ASSERT_TRUE(second.isSuccess());
    // The second answer has neither a token nor moreComing. The token that was passed in is kept,
    // so the next call can go on from the same place, and the missing flag counts as false.
    EXPECT_EQ(second.value().syncToken, QStringLiteral("token-2"));
    EXPECT_FALSE(second.value().moreComing);

    const auto expired = awaitTask(service.fetchUpdatedAssets(QStringLiteral("token-2")));
    ASSERT_TRUE(expired.isFailure());
    // A 410 asks for a full reading rather than a retry, and callers can tell it from other
    // expired sessions by the fixed message checked next.
    EXPECT_EQ(expired.error().type, ICloudErrorType::sessionExpired);
    EXPECT_EQ(expired.error().message, QStringLiteral("Sync token expired, full re-sync required"));
    const auto garbled = awaitTask(service.fetchUpdatedAssets(QStringLiteral("token-2")));
    ASSERT_TRUE(garbled.isFailure());
    // Unlike a direct query on the client, which throws on a malformed success, the change feed
    // turns it into a failure value.
    EXPECT_EQ(garbled.error().type, ICloudErrorType::unknown);
    EXPECT_TRUE(garbled.error().message.startsWith(QStringLiteral("Incremental sync failed: ")));
}

TEST_F(PhotoLibraryService, AddressesAndDownloads)
{
    library.generatePhotos(3);
    PhotosService service(client());
    const auto photos = RecordParser::parseAssets(Json::array({library.assetRecord(library.photos[0]), library.masterRecord(library.photos[0]),
                                                               library.assetRecord(library.photos[1]), library.masterRecord(library.photos[1])}));
    ASSERT_EQ(photos.size(), 2);
    const auto url = awaitTask(service.getDownloadUrl(photos[0], PhotoVersion::original));
    ASSERT_TRUE(url.isSuccess());
    EXPECT_EQ(url.value(), server.url() + QStringLiteral("/files/M0"));
    const auto missing = awaitTask(service.getDownloadUrl(photos[0], PhotoVersion::adjusted));
    ASSERT_TRUE(missing.isFailure());
    EXPECT_EQ(missing.error().message, QStringLiteral("downloadURL not available for version PhotoVersion.adjusted"));

    // Two photos of one master: one lookup naming it once.
    server.clearRequests();
    PhotoAsset twin = photos[0];
    // The twin differs from the first photo in its own record name and still points to the same
    // master M0.
    twin.recordName = QStringLiteral("A0-twin");
    const auto thumbs = awaitTask(service.getBatchThumbUrls({photos[0], twin, photos[1]}));
    ASSERT_TRUE(thumbs.isSuccess());
    EXPECT_EQ(thumbs.value().size(), 3);
    // There is one result for each photo asked for, in the order of the request, so the twin gets
    // its own entry although M0 is looked up once. The lookup names two records, M0 and M1.
    EXPECT_EQ(thumbs.value()[1].first, QStringLiteral("A0-twin"));
    const auto lookups = server.requestsTo(library.privatePath(QStringLiteral("/records/lookup")));
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups[0].json()["records"].size(), 2u);

    // A database address that is plain http off the loopback is refused, and
    // so are such download addresses.
    EXPECT_THROW(CloudKitClient(QStringLiteral("http://example.com"), session, &network), std::invalid_argument);
    EXPECT_TRUE(isAllowedPhotoAddress(QStringLiteral("https://cvws.icloud-content.com/x"), false));
    // The flag lifts the https rule for the loopback alone, so plain http to another host and a
    // file address are refused even when it is set.
    EXPECT_FALSE(isAllowedPhotoAddress(QStringLiteral("http://cvws.icloud-content.com/x"), true));
    EXPECT_FALSE(isAllowedPhotoAddress(QStringLiteral("http://127.0.0.1:1/x"), false));
    EXPECT_FALSE(isAllowedPhotoAddress(QStringLiteral("file:///etc/passwd"), true));
}

// Lets downloads fail in four ways over an existing file, then lets one succeed, and checks the
// target and its folder after each.
TEST_F(PhotoLibraryService, DownloadsReplaceTheTargetOnlyWhenWhole)
{
    library.generatePhotos(1);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("photo.heic"));
    // ASSERT macros return from the function they stand in, so this lambda returns nothing, and a
    // failure in it does not by itself end the test.
    const auto writeTarget = [&] {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("previous");
    };
    ICloudDownloadSettings settings;
    // The fake server speaks plain http on the loopback, which the service refuses unless this is
    // set.
    settings.allowLoopbackHttp = true;
    settings.stallLimit = std::chrono::milliseconds(400);
    ICloudDownloadService downloads(settings);
    // A target that cannot be opened reads as empty, so a deleted file also fails the comparison
    // with the earlier content.
    const auto readTarget = [&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    CkResponse shortBody = CkResponse::text("0123", 200, "application/octet-stream");
    // Announces 100 bytes and sends 4, with the server's own length left out so that the two do
    // not contradict each other.
    shortBody.omitContentLength = true;
    shortBody.headers.append({QByteArray("Content-Length"), QByteArray("100")});
    CkResponse stalled = CkResponse::text("x", 200);
    // The 5 s are well beyond the stall limit of 400 ms, so the limit ends this download.
    stalled.delayMs = 5000;
    struct Case {
        const char* what;
        QString path;
        std::optional<CkResponse> answer;
        std::optional<qint64> maxBytes;
        ICloudErrorType type;
        std::optional<int> status;
    };
    // Cases without an answer are served by the fake itself: the unknown path gives 404, and the
    // photo's file is longer than the limit of 5 bytes. That last case fails with status 200, as
    // the server did nothing wrong. Where no status is given it is not compared.
    const Case cases[] = {
        {"404", QStringLiteral("/missing"), std::nullopt, std::nullopt, ICloudErrorType::networkError, 404},
        {"short", QStringLiteral("/short"), shortBody, std::nullopt, ICloudErrorType::networkError, std::nullopt},
        {"stalled", QStringLiteral("/stalled"), stalled, std::nullopt, ICloudErrorType::networkError, std::nullopt},
        {"too long", library.filePath(QStringLiteral("M0")), std::nullopt, 5, ICloudErrorType::unknown, 200},
    };
    for (const Case& c : cases) {
        // Restored before each case so that damage done by one download does not show up as a
        // fault of the next.
        writeTarget();
        if (c.answer)
            server.enqueue("GET", c.path, *c.answer);
        ICloudDownloadOptions options;
        options.maxBytes = c.maxBytes;
        const auto result = awaitTask(downloads.downloadFile(server.url() + c.path, target, options));
        ASSERT_TRUE(result.isFailure()) << c.what;
        EXPECT_EQ(result.error().type, c.type) << c.what;
        if (c.status) {
            EXPECT_EQ(result.error().statusCode, c.status) << c.what;
        }
        EXPECT_FALSE(result.error().message.contains(server.url())) << c.what;
        EXPECT_EQ(readTarget(), QByteArray("previous")) << c.what;
        // The target must be the single file listed, so a partial download left beside it under a
        // visible name would fail here.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList {QStringLiteral("photo.heic")}) << c.what;
    }

    qint64 reported = 0;
    ICloudDownloadOptions options;
    // The limit equals the size of the file, so a download of exactly that many bytes must still
    // be accepted.
    options.maxBytes = library.photos[0].content.size();
    options.onProgress = [&reported](qint64 received, qint64) { reported = received; };
    const auto done = awaitTask(downloads.downloadFile(server.url() + library.filePath(QStringLiteral("M0")), target, options));
    ASSERT_TRUE(done.isSuccess()) << done.error().toString().toStdString();
    EXPECT_EQ(readTarget(), library.photos[0].content);
    // Each report overwrites the one before, so this is the last one, which has to cover the whole
    // file.
    EXPECT_EQ(reported, library.photos[0].content.size());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList {QStringLiteral("photo.heic")});

    // Plain http is refused unless the loopback is allowed.
    ICloudDownloadService strict;
    const auto refused = awaitTask(strict.downloadFile(server.url() + library.filePath(QStringLiteral("M0")), target));
    ASSERT_TRUE(refused.isFailure());
    // The refused download leaves the file from the successful one as it was.
    EXPECT_EQ(readTarget(), library.photos[0].content);
}
