// The usage data collector against a fake analytics server on the loopback:
// what an upload carries, how refusals and broken connections are retried,
// what stays queued, and that nothing leaves without an endpoint.
#include "usage/usage_data_collector.h"

#include "base/global.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/text.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;
using cirrodesk::test::FakeHttpServer;
using cirrodesk::test::s;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The body unpacked by the system's gzip, so that the format is checked by a
// decoder other than ours.
QByteArray gunzipWithSystemTool(const QByteArray& body)
{
    // Feeds the body to gzip through its standard input and returns what it prints. A missing tool
    // or a refused body throws, which fails the calling test with the reason instead of an empty
    // result.
    QProcess gzip;
    gzip.start(s("gzip"), { s("-dc") });
    if (!gzip.waitForStarted())
        throw std::runtime_error("gzip is missing");
    gzip.write(body);
    // gzip reads to the end of its input, so without closing the channel it would wait for more
    // and the wait below would run into its time limit.
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    if (gzip.exitCode() != 0)
        throw std::runtime_error("gzip refused the body: " + gzip.readAllStandardError().toStdString());
    return gzip.readAllStandardOutput();
}

// Each queued record is a JSON text of its own. An uploaded body, which the next function reads,
// is one gzipped array of such records.
QStringList recordEvents(const QStringList& records)
{
    QStringList events;
    for (const QString& record : records)
        events.append(QString::fromStdString(Json::parse(record.toStdString()).at("event").get<std::string>()));
    return events;
}

QStringList uploadedEvents(const FakeHttpServer::Request& request)
{
    QStringList events;
    for (const Json& record : Json::parse(gunzipWithSystemTool(request.body).toStdString()))
        events.append(QString::fromStdString(record.at("event").get<std::string>()));
    return events;
}

class UsageDataCollectorTest : public ::testing::Test {
protected:
    // The server must listen before a test calls options(), which builds the endpoints from its
    // address.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Starts from the addresses the collector derives itself and replaces what a test must
    // control: a short pause, a request limit, a fixed installation id and the remote names. The
    // blank name is there beside a real one to check that it replaces nothing in the scrubbed
    // texts.
    UsageDataCollector::Options options(std::chrono::milliseconds pauseUnit = 50ms) const
    {
        UsageDataCollector::Options result = UsageDataCollector::optionsForSite(server.url());
        result.retryPauseUnit = pauseUnit;
        result.requestLimit = 5s;
        result.installationId = [] { return s("install-1"); };
        result.remoteNames = [] { return QStringList { s("work"), s("   ") }; };
        return result;
    }

    // The times of the requests to the analytics path, from the first.
    QList<qint64> requestTimes() const { return times; }

    void recordTimes()
    {
        // Started before the connection is made, so the first request already finds a running
        // clock. The recorded values are milliseconds since this start, and the tests mostly
        // compare the gaps between them.
        clock.start();
        QObject::connect(&server, &FakeHttpServer::requestReceived, &server,
                         [this](const FakeHttpServer::Request&) { times.append(clock.elapsed()); });
    }

    FakeHttpServer server;
    QElapsedTimer clock;
    QList<qint64> times;
};

TEST_F(UsageDataCollectorTest, AnAcceptedUploadCarriesTheQueueAsGzippedJsonInKeyOrder)
{
    UsageDataCollector collector(options());
    server.route("POST", s("/analytics"), [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("ok"); });
    collector.queueEvent(s("click_about"));
    // "viewCount" is put before "a" on purpose: a JSON type that sorts its keys would swap them,
    // and the comparison of the dumped text below would fail.
    collector.queueEvent(s("on_toggle_view_count"), Json { { "viewCount", "2" }, { "a", 1 } });
    collector.queueEvent(s("show_settings_dialog"), Json::object());

    awaitTask(collector.sendData());

    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request request = server.requests().constFirst();
    EXPECT_EQ(request.header("content-encoding"), QByteArray("gzip"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    // The hash covers the compressed bytes as they travel, not the JSON inside, so it has to be
    // computed after packing.
    EXPECT_EQ(request.header("x-security-hash"), QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex());
    const Json records = Json::parse(gunzipWithSystemTool(request.body).toStdString());
    ASSERT_EQ(records.size(), 3u);

    std::vector<std::string> keys;
    for (auto it = records[1].begin(); it != records[1].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "uniqueId", "sessionId", "timestamp", "event", "parameters" }));
    EXPECT_EQ(records[1]["uniqueId"], "install-1");
    EXPECT_EQ(records[1]["sessionId"], Global::sessionId().toStdString());
    // The closing Z marks the time as UTC.
    EXPECT_TRUE(QString::fromStdString(records[1]["timestamp"].get<std::string>()).endsWith(u'Z'));
    EXPECT_EQ(records[1]["parameters"].dump(), R"({"viewCount":"2","a":1})");
    // Without parameters no key; with an empty map an empty object.
    EXPECT_FALSE(records[0].contains("parameters"));
    EXPECT_EQ(records[2]["parameters"].dump(), "{}");
    // The queue is emptied once the server has accepted the upload.
    EXPECT_EQ(collector.queuedCount(), 0);
}

TEST_F(UsageDataCollectorTest, ThreeRefusalsMakeThreeAttemptsWithGrowingPausesAndKeepTheQueue)
{
    // With a unit of 200 ms the pauses are 200 and then 400 ms. The lower limits below are 95 % of
    // these, 190 and 380.
    UsageDataCollector collector(options(200ms));
    for (int i = 0; i < 3; ++i)
        server.enqueue("POST", s("/analytics"), FakeHttpServer::Response::text("busy", 500));
    recordTimes();
    collector.queueEvent(s("click_about"));
    collector.queueEvent(s("click_feedback"));

    awaitTask(collector.sendData());

    // Three attempts and then the upload gives up without throwing. This must hold before the gaps
    // between the times are read.
    ASSERT_EQ(times.size(), 3);
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(times[1] - times[0], 190);
    EXPECT_LT(times[1] - times[0], 380);
    EXPECT_GE(times[2] - times[1], 380);
    EXPECT_EQ(recordEvents(collector.queuedRecords()), (QStringList { s("click_about"), s("click_feedback") }));
}

// The pauses at their real length, once.
TEST_F(UsageDataCollectorTest, RefusalsPauseTwoThenFourSeconds)
{
    UsageDataCollector::Options real = options();
    // Takes the default from fresh options, so this test follows the real value while the others
    // use a short one. The limits of 1900 and 3800 ms are 95 % of 2 and 4 seconds.
    real.retryPauseUnit = UsageDataCollector::Options {}.retryPauseUnit;
    UsageDataCollector collector(real);
    for (int i = 0; i < 3; ++i)
        server.enqueue("POST", s("/analytics"), FakeHttpServer::Response::text("busy", 503));
    recordTimes();
    collector.queueEvent(s("click_about"));

    awaitTask(collector.sendData());

    ASSERT_EQ(times.size(), 3);
    EXPECT_GE(times[1] - times[0], 1900);
    EXPECT_LT(times[1] - times[0], 3000);
    EXPECT_GE(times[2] - times[1], 3800);
    EXPECT_LT(times[2] - times[1], 5000);
    EXPECT_EQ(collector.queuedCount(), 1);
}

TEST_F(UsageDataCollectorTest, BrokenConnectionsAreRetriedAtOnce)
{
    // A pause unit far longer than the test: any pause would show.
    UsageDataCollector collector(options(20s));
    FakeHttpServer::Response dropped;
    dropped.dropConnection = true;
    // More broken connections than the network layer resends on its own, so
    // that the upload's first attempt ends with the socket error.
    for (int i = 0; i < 3; ++i)
        server.enqueue("POST", s("/analytics"), dropped);
    // Queued answers are used up first, in order; the route answers whatever comes after them.
    // Here that means three broken connections and then an accepted upload.
    server.route("POST", s("/analytics"), [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("ok"); });
    recordTimes();
    collector.queueEvent(s("click_about"));

    awaitTask(collector.sendData());

    // Three broken connections and one accepted request make four. More are allowed because the
    // network layer may resend on its own.
    EXPECT_GE(times.size(), 4);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(collector.queuedCount(), 0);

    // Connections that always break: three attempts, no pause, the queue kept.
    server.route("POST", s("/analytics"), [](const FakeHttpServer::Request&) {
        FakeHttpServer::Response broken;
        broken.dropConnection = true;
        return broken;
    });
    collector.queueEvent(s("click_feedback"));
    // Measures the second upload by itself; a single pause of 20 s would break the limit of 10 s.
    clock.restart();
    awaitTask(collector.sendData());
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(collector.queuedCount(), 1);
}

TEST_F(UsageDataCollectorTest, ARecordLoggedDuringAnUploadGoesWithTheNextOne)
{
    UsageDataCollector collector(options());
    FakeHttpServer::Response slow = FakeHttpServer::Response::text("ok");
    // The answer takes 300 ms and the second event is logged after 100 ms, so it falls while the
    // first upload is still waiting.
    slow.delayMs = 300;
    server.enqueue("POST", s("/analytics"), slow);
    server.route("POST", s("/analytics"), [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("ok"); });
    collector.queueEvent(s("click_about"));

    // The collector is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures live in the lambda object and are gone if that ends first.
    auto uploadThenLog = [](UsageDataCollector* c) -> QCoro::Task<void> {
        // A QCoro task starts running when it is called, so the request is under way before the
        // sleep begins. Awaiting it here would finish the upload first and leave no overlap to
        // test.
        QCoro::Task<void> upload = c->sendData();
        co_await QCoro::sleepFor(100ms);
        c->queueEvent(s("click_feedback"));
        co_await std::move(upload);
    };
    awaitTask(uploadThenLog(&collector));

    // A finished upload may remove just the records it carried. Clearing the whole queue would
    // lose the event logged in between.
    EXPECT_EQ(recordEvents(collector.queuedRecords()), QStringList { s("click_feedback") });
    awaitTask(collector.sendData());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(uploadedEvents(server.requests().at(0)), QStringList { s("click_about") });
    EXPECT_EQ(uploadedEvents(server.requests().at(1)), QStringList { s("click_feedback") });
    EXPECT_EQ(collector.queuedCount(), 0);
}

// The hourly upload and the flush at quit overlap: the flush waits for the
// upload in flight and sends only what that one did not carry.
TEST_F(UsageDataCollectorTest, TheFlushAtQuitNeverSendsARecordTwice)
{
    UsageDataCollector collector(options());
    FakeHttpServer::Response slow = FakeHttpServer::Response::text("ok");
    slow.delayMs = 300;
    server.enqueue("POST", s("/analytics"), slow);
    server.route("POST", s("/analytics"), [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("ok"); });
    collector.queueEvent(s("click_about"));
    ASSERT_TRUE(collector.uploadTimerActive());

    auto hourlyThenQuit = [](UsageDataCollector* c) -> QCoro::Task<void> {
        // The hourly task is kept and awaited last, so the flush at quit starts while its request
        // is still open.
        QCoro::Task<void> hourly = c->sendData();
        co_await QCoro::sleepFor(100ms);
        c->queueEvent(s("on_process_main_app_quit"));
        co_await c->sendDataOnClose();
        co_await std::move(hourly);
    };
    awaitTask(hourlyThenQuit(&collector));

    // Sending without waiting would put "click_about" into both requests, since it stays queued
    // until the first one is accepted.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(uploadedEvents(server.requests().at(0)), QStringList { s("click_about") });
    EXPECT_EQ(uploadedEvents(server.requests().at(1)), QStringList { s("on_process_main_app_quit") });
    // The flush at quit also stops the timer, so no hourly upload can start afterwards.
    EXPECT_FALSE(collector.uploadTimerActive());
    // An empty queue makes no request.
    awaitTask(collector.sendDataOnClose());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(UsageDataCollectorTest, WithoutAnEndpointNothingIsQueuedOrSent)
{
    UsageDataCollector::Options none = options();
    // Both addresses are emptied because uploads and the startup record each have their own. The
    // server keeps listening, so a request sent by mistake would be seen.
    none.analyticsUrl = QUrl();
    none.telemetryUrl = QUrl();
    UsageDataCollector collector(none);
    collector.queueEvent(s("click_about"));
    collector.queueEvent(s("click_feedback"), Json { { "a", 1 } });
    EXPECT_EQ(collector.queuedCount(), 0);
    EXPECT_FALSE(collector.uploadTimerActive());

    awaitTask(collector.sendData());
    awaitTask(collector.sendDataOnClose());
    awaitTask(collector.sendStartupEvent());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(collector.queuedCount(), 0);
}

TEST_F(UsageDataCollectorTest, ThisBuildHasNoEndpoint)
{
    const UsageDataCollector::Options build = UsageDataCollector::buildOptions();
    EXPECT_TRUE(build.analyticsUrl.isEmpty());
    EXPECT_TRUE(build.telemetryUrl.isEmpty());
    // The site is given with a closing slash, and the joined addresses must not contain a double
    // one.
    const UsageDataCollector::Options site = UsageDataCollector::optionsForSite(s("https://usage.example.invalid/"));
    EXPECT_EQ(site.analyticsUrl.toString(), s("https://usage.example.invalid/analytics"));
    EXPECT_EQ(site.telemetryUrl.toString(), s("https://usage.example.invalid/telemetry"));
}

TEST_F(UsageDataCollectorTest, QueuedTextsAreScrubbedOfSecretsAndPersonalData)
{
    UsageDataCollector collector(options());
    // One entry for each kind of text: a path, a mail address, a remote's name, a password inside
    // a connection string, a source location, a key whose name gives it away, and a secret inside
    // an array.
    collector.queueEvent(s("app_error"), Json {
        { "msg", "open /home/ann/notes.txt" },
        { "who", "mail to ann@example.com" },
        { "remote", "work:docs" },
        { "cmd", "rclone lsd :sftp,pass=hunter2:" },
        { "where", "app/core/x.cpp:12" },
        { "api_key", "k-123" },
        { "nested", Json::array({ "token=abc" }) },
    });
    // Read from the queue and not from an upload: the texts have to be scrubbed before they are
    // stored.
    const Json parameters = Json::parse(collector.queuedRecords().constFirst().toStdString()).at("parameters");
    // Only the event's own texts: the record's random ids may hold "abc" by chance.
    const std::string scrubbed = parameters.dump();
    for (const char* leak : { "ann", "hunter2", "k-123", "abc", "work:" })
        EXPECT_EQ(scrubbed.find(leak), std::string::npos) << leak << " in " << scrubbed;
    EXPECT_EQ(parameters["msg"], "open <path>");
    EXPECT_EQ(parameters["who"], "mail to <email>");
    EXPECT_EQ(parameters["remote"], "<remote>:docs");
    // Source locations keep their segments.
    EXPECT_EQ(parameters["where"], "app/core/x.cpp:12");
    // The value has nothing telling about it, so the name of its key is what gets it masked.
    EXPECT_EQ(parameters["api_key"], "***");
}

TEST_F(UsageDataCollectorTest, AFullQueueDropsItsOldestRecords)
{
    UsageDataCollector::Options small = options();
    // With room for three, the fourth event pushes out e1 and the fifth e2. The newest records
    // stay, in their order.
    small.queueLimit = 3;
    UsageDataCollector collector(small);
    for (const char* event : { "e1", "e2", "e3", "e4", "e5" })
        collector.queueEvent(s(event));
    EXPECT_EQ(recordEvents(collector.queuedRecords()), (QStringList { s("e3"), s("e4"), s("e5") }));
}

TEST_F(UsageDataCollectorTest, TheStartupRecordGoesOnceAsPlainJsonWithItsHash)
{
    UsageDataCollector::Options withRemotes = options();
    // "drive" appears twice and is expected twice in the joined text: the types are listed per
    // remote, without merging equal ones.
    withRemotes.remoteTypes = [] { return QStringList { s("drive"), s("s3"), s("drive") }; };
    UsageDataCollector collector(withRemotes);
    // A refusal with status 500 leads to no second attempt and no exception, unlike the queue's
    // upload, which tries three times.
    server.route("POST", s("/telemetry"), [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("no", 500); });

    awaitTask(collector.sendStartupEvent());

    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request request = server.requests().constFirst();
    EXPECT_EQ(request.path, s("/telemetry"));
    Json record = Json::parse(request.body.toStdString());
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "event", "uniqueId", "version", "os", "remotes", "security_request_hash" }));
    EXPECT_EQ(record["event"], "startup");
    EXPECT_EQ(record["remotes"], "drive,s3,drive");
    const std::string hash = record["security_request_hash"];
    // The hash was taken over the record without its own field, so that field has to go before
    // hashing again. The ordered JSON type keeps the other keys in place; sorted keys would give a
    // different text and a different hash.
    record.erase("security_request_hash");
    EXPECT_EQ(hash, QCryptographicHash::hash(QByteArray::fromStdString(record.dump()), QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(UsageDataCollectorTest, AStartupRecordThatCannotBeSentThrows)
{
    UsageDataCollector collector(options());
    FakeHttpServer::Response dropped;
    dropped.dropConnection = true;
    server.route("POST", s("/telemetry"), [dropped](const FakeHttpServer::Request&) { return dropped; });
    // A broken connection is reported to the caller, while a refusal by the server, as in the test
    // above, is not.
    EXPECT_THROW(awaitTask(collector.sendStartupEvent()), std::runtime_error);
}

} // namespace
