#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/rc_body_reader.h"
#include "rc/rc_cancellation.h"
#include "rc/embedded_daemon_state.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "rc/remote_error_kind.h"
#include "base/secure_storage.h"

#include "support/api_test_fixture.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QObject>

#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <QNetworkReply>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

using cirrodesk::test::s;

using test::appLogMessages;

// The listing waits are recorded instead of slept.
class ApiTest : public test::ApiTest {
protected:
    void SetUp() override
    {
        test::ApiTest::SetUp();
        savedWait = API::ListingHooks::wait.function();
        API::ListingHooks::wait = [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            waits.append(delay);
            co_return;
        };
        APICallLogWriter::mainPageContext = [this] { return QPointer<QObject>(&view); };
    }

    QList<std::chrono::milliseconds> waits;
    decltype(API::ListingHooks::wait)::Function savedWait; // the real pause
};

// ---- the real daemon --------------------------------------------------------

class ApiDaemonTest : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }
    // Stops the daemon and keeps its port bound without listening, so that
    // no other test's server can take it while this one expects a refusal.
    void stopDaemonAndHoldItsPort()
    {
        const quint16 port = daemon.port();
        daemon.stop();
        portHolder.bind(QHostAddress::LocalHost, port, QAbstractSocket::ReuseAddressHint);
    }

    test::RcloneDaemonFixture daemon;
    QTcpSocket portHolder;
};

TEST_F(ApiDaemonTest, AnswersWithTheRightCredential)
{
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    const auto version = QCoro::waitFor(API::callJson(s("getVersion"), s("get version"), s("core/version")));
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->contains("version"));
    EXPECT_TRUE(version->contains("os"));
}

TEST_F(ApiDaemonTest, AWrongPasswordIsAStatusFailureNotATransportError)
{
    select(daemon.address().chopped(1), daemon.user(), s("wrong-password-123"));
    const RcResponse response = QCoro::waitFor(API::post(s("core/version")));
    EXPECT_EQ(response.statusCode, 401);
    EXPECT_FALSE(response.transportFailed());

    const auto version = QCoro::waitFor(API::callJson(s("getVersion"), s("get version"), s("core/version")));
    EXPECT_FALSE(version);
    EXPECT_TRUE(appLogMessages().contains(s("Failed to get version. Status Code: 401")));
    EXPECT_TRUE(appLogMessages().filter(s("wrong-password-123")).isEmpty());
}

TEST_F(ApiDaemonTest, AStoppedDaemonIsARefusedConnection)
{
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    ASSERT_TRUE(QCoro::waitFor(API::post(s("core/version"))).isOk());
    stopDaemonAndHoldItsPort();

    const RcResponse response = QCoro::waitFor(API::post(s("core/version")));
    EXPECT_TRUE(response.transportFailed());
    EXPECT_TRUE(response.connectionRefused());
    EXPECT_EQ(classifyRemoteError(response.errorText), RemoteErrorKind::connectionRefused) << response.errorText.toStdString();

    EXPECT_FALSE(QCoro::waitFor(API::callJson(s("getVersion"), s("get version"), s("core/version"))));
    EXPECT_FALSE(appLogMessages().filter(s("getVersion - Error: ")).isEmpty());
}

TEST_F(ApiDaemonTest, ListsARealFolder)
{
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    QFile file(daemon.localRoot() + s("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();

    nlohmann::ordered_json body = { { "fs", "local:" }, { "remote", "" } };
    body["opt"] = API::_buildOptions(false, false);
    auto status = std::make_shared<ListingStatus>();
    const auto items = QCoro::waitFor(API::_retryRequest(s("operations/list"), body, folder(s("local"), s("")), 3,
                                                         std::nullopt, QString(), status));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().name, s("a.txt"));
    EXPECT_EQ(items.first().size, 5);
    EXPECT_EQ(items.first().remote, s("local"));
    EXPECT_FALSE(status->failed);
}

// An answer of several megabytes arrives in many pieces that are joined on a
// worker: every entry comes back, in the daemon's order.
TEST_F(ApiDaemonTest, AListingOfSeveralMegabytesArrivesWhole)
{
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    constexpr int kEntries = 12000;
    const QDir root(daemon.localRoot());
    ASSERT_TRUE(root.mkpath(s("many")));
    QStringList expected;
    for (int i = 0; i < kEntries; ++i) {
        const QString name = QStringLiteral("entry_with_a_longish_name_%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        QFile entry(root.filePath(s("many/") + name));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        expected.append(name);
    }
    nlohmann::ordered_json body = { { "fs", "local:" }, { "remote", "many" } };
    body["opt"] = API::_buildOptions(false, false);
    const RcResponse raw = QCoro::waitFor(API::post(s("operations/list"), body));
    ASSERT_TRUE(raw.isOk());
    ASSERT_GT(raw.body.size(), 1536 * 1024) << "large enough to be read in many pieces";
    const auto items = QCoro::waitFor(API::_retryRequest(s("operations/list"), body, folder(s("local"), s("many")), 1,
                                                         std::nullopt, QString(), std::make_shared<ListingStatus>()));
    QStringList names;
    for (const FileItem& item : items)
        names.append(item.name);
    names.sort();
    EXPECT_EQ(names, expected);
}

namespace {

// Takes an answer while it arrives and holds back after every piece, as a
// reader whose workers are slower than the daemon: a worker lets it go and
// wakes the transport up, or, when it never lets go, nothing does.
class HoldingBackReader final : public RcBodyReader {
public:
    explicit HoldingBackReader(bool letsGo)
        : _letsGo(letsGo)
    {
    }
    void take(QByteArray piece) override
    {
        taken.append(piece);
        const std::lock_guard<std::mutex> held(_lock);
        _holding = true;
    }
    bool holdsBack() override
    {
        const std::lock_guard<std::mutex> held(_lock);
        if (!_holding)
            return false;
        ++holds;
        if (_letsGo && !_letGoQueued) {
            _letGoQueued = true;
            QThreadPool::globalInstance()->start([this] {
                const std::lock_guard<std::mutex> held(_lock);
                _holding = false;
                _letGoQueued = false;
                if (_wakeUp)
                    _wakeUp();
            });
        }
        return true;
    }
    void setWakeUp(std::function<void()> wakeUp) override
    {
        const std::lock_guard<std::mutex> held(_lock);
        _wakeUp = std::move(wakeUp);
    }

    QByteArray taken; // on the request's thread only
    int holds = 0;

private:
    const bool _letsGo;
    std::mutex _lock;
    bool _holding = false;
    bool _letGoQueued = false;
    std::function<void()> _wakeUp;
};

} // namespace

// Answers on either side of the size from which they are read on a worker
// thread arrive whole: the answer itself, and rclone's error text of a failed
// call (rc/error puts its input in the error).
TEST_F(ApiDaemonTest, LargeAndSmallAnswersAndErrorsReadAlike)
{
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    for (const qsizetype size : { qsizetype(1) << 10, (qsizetype(256) << 10) - 200, qsizetype(256) << 10, qsizetype(3) << 20 }) {
        SCOPED_TRACE(size);
        const nlohmann::ordered_json body = { { "filler", std::string(std::size_t(size), 'x') }, { "n", 7 } };
        RcRequestOptions options;
        options.limit = RcTimeLimit::none;
        const RcReply echoed = QCoro::waitFor(API::call(s("rc/noop"), body, options));
        ASSERT_TRUE(echoed.isOk()) << echoed.errorText.toStdString();
        EXPECT_FALSE(echoed.error);
        EXPECT_EQ(echoed.json(), body);

        const RcReply failed = QCoro::waitFor(API::call(s("rc/error"), body, options));
        EXPECT_EQ(failed.statusCode, 500);
        ASSERT_TRUE(failed.error);
        EXPECT_TRUE(failed.error->contains(QStringLiteral("xxxxxxxx"))) << failed.error->left(200).toStdString();
    }
}

// A reader that holds back gets the whole answer, in order, once it takes
// more again, also what is still unread when the answer has ended; one that
// never takes more leaves the request to its cancellation.
TEST_F(ApiDaemonTest, AReaderThatHoldsBackGetsTheWholeAnswer)
{
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    // Echoed back: larger than the network layer holds for a reader, and
    // small enough to end with most of it still unread.
    for (const qsizetype size : { qsizetype(6) << 20, qsizetype(256) << 10 }) {
        SCOPED_TRACE(size);
        const std::string filler(std::size_t(size), 'x');
        const nlohmann::ordered_json body = { { "filler", filler } };
        RcRequestOptions options;
        options.limit = RcTimeLimit::none;
        const auto reader = std::make_shared<HoldingBackReader>(true);
        options.bodyReader = reader;
        const RcResponse response = QCoro::waitFor(API::post(s("rc/noop"), body, options));
        ASSERT_TRUE(response.isOk()) << response.errorText.toStdString();
        EXPECT_GT(reader->holds, 0);
        const nlohmann::ordered_json echoed = nlohmann::ordered_json::parse(reader->taken.toStdString());
        EXPECT_EQ(echoed, body);
    }

    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    options.cancellation = std::make_shared<RcCancellation>();
    const auto stuck = std::make_shared<HoldingBackReader>(false);
    options.bodyReader = stuck;
    QObject watcher;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &watcher, [&stuck, &options] {
        if (stuck->holds > 0)
            options.cancellation->cancel();
    });
    poll.start(5);
    const RcResponse cancelled = QCoro::waitFor(
        API::post(s("rc/noop"), { { "filler", std::string(std::size_t(6) << 20, 'x') } }, options));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_LT(stuck->taken.size(), qsizetype(6) << 20);
}

// One test with the real waits: an unreachable daemon is tried three times,
// 1 s and then 2 s apart.
TEST_F(ApiDaemonTest, AListingOfAStoppedDaemonRetriesWithTheRealWaits)
{
    API::ListingHooks::wait = savedWait;
    select(daemon.address().chopped(1), daemon.user(), daemon.password());
    stopDaemonAndHoldItsPort();

    auto status = std::make_shared<ListingStatus>();
    QElapsedTimer clock;
    clock.start();
    const auto items = QCoro::waitFor(API::_retryRequest(s("operations/list"), { { "fs", "mem:" }, { "remote", "x" } },
                                                         folder(s("mem"), s("x")), 3, std::nullopt, QString(), status));
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(status->errorText, s("Connection refused"));
    EXPECT_GE(elapsed, 2700); // coarse timers may fire up to 5 % early
    EXPECT_LT(elapsed, 6000);
    EXPECT_TRUE(status->failed);
    EXPECT_FALSE(status->errorKind); // no HTTP answer: no kind
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().text, s("Failed to fetch file items after 3 attempts: mem:x"));
}

// ---- the envelope and the limits (loopback fake) ----------------------------

class ApiFakeTest : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        ASSERT_TRUE(server.listen());
    }
    test::FakeHttpServer server;
};

TEST_F(ApiFakeTest, EnvelopeHeadersAndBody)
{
    server.route("POST", s("/operations/list"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "list", nlohmann::ordered_json::array() } }); });

    select(server.url(), s("me"), s("p:w"));
    nlohmann::ordered_json body;
    body["zeta"] = 1;
    body["alpha"] = 2;
    QCoro::waitFor(API::post(s("operations/list"), body));
    select(server.url(), QString(), QString());
    QCoro::waitFor(API::post(s("operations/list")));
    select(server.url(), s("me"), s("p:w"), false);
    QCoro::waitFor(API::post(s("operations/list")));

    const auto requests = server.requestsTo(s("/operations/list"));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Basic ") + QByteArray("me:p:w").toBase64());
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].body, QByteArray(R"({"zeta":1,"alpha":2})")); // insertion order kept
    EXPECT_EQ(requests[1].header("Authorization"), QByteArray("Basic Og==")); // ":" also when both are empty
    EXPECT_EQ(requests[1].body, QByteArray("{}"));
    // The header's trailing blank is dropped by the server's parser; the
    // envelope itself carries "Basic " with nothing after it.
    EXPECT_EQ(requests[2].header("Authorization").trimmed(), QByteArray("Basic"));
}

TEST_F(ApiFakeTest, TheEmbeddedConnectionReachesOnlyTheDaemonProvenOursAndLateAnswersAreDropped)
{
    server.route("POST", s("/core/version"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "version", "v1.60.1" } });
    });
    const ConnectionPtr embedded = connectionRecord(server.url());
    embedded->isInternal = true;
    const ConnectionPtr external = connectionRecord(server.url());
    RcRequestOptions toEmbedded;
    toEmbedded.connection = embedded;
    RcRequestOptions toExternal;
    toExternal.connection = external;
    const int otherPort = server.port() == 65535 ? 1 : server.port() + 1;

    struct Case {
        const char* what;
        std::function<void()> state;
        bool embeddedSent;
    };
    const QList<Case> cases {
        { "proven on its port", [this] { EmbeddedDaemonState::proven(server.port()); }, true },
        { "moved to another port", [otherPort] { EmbeddedDaemonState::proven(otherPort); }, false },
        { "lost", [] { EmbeddedDaemonState::lost(); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.state();
        server.clearRequests();
        const RcResponse answer = QCoro::waitFor(API::post(s("core/version"), {}, toEmbedded));
        EXPECT_EQ(answer.isOk(), c.embeddedSent);
        EXPECT_EQ(server.requests().size(), c.embeddedSent ? 1 : 0);
        if (!c.embeddedSent) {
            EXPECT_TRUE(answer.connectionRefused());
            EXPECT_TRUE(answer.errorText.contains(server.url())) << answer.errorText.toStdString();
        }
        // Another daemon's connection is never held back.
        EXPECT_TRUE(QCoro::waitFor(API::post(s("core/version"), {}, toExternal)).isOk());
    }

    // An answer that arrives after the daemon it was sent to stopped being
    // ours is not believed, even though something answered at the address.
    EmbeddedDaemonState::proven(server.port());
    auto late = test::FakeHttpServer::Response::json({ { "version", "v9.9.9" } });
    late.delayMs = 400;
    server.enqueue("POST", s("/core/version"), late);
    QObject::connect(&server, &test::FakeHttpServer::requestReceived, &server,
                     [otherPort] { EmbeddedDaemonState::proven(otherPort); }, Qt::SingleShotConnection);
    const RcResponse dropped = QCoro::waitFor(API::post(s("core/version"), {}, toEmbedded));
    EXPECT_TRUE(dropped.transportFailed());
    EXPECT_TRUE(dropped.body.isEmpty());
    EXPECT_TRUE(dropped.errorText.contains(s("answer is dropped"))) << dropped.errorText.toStdString();
}

// Before the daemon's owner has said where its daemon is, a request to the
// embedded connection is held: it goes once the port is proven, fails when
// the daemon is lost, and gives up after its own limit without being sent.
TEST_F(ApiFakeTest, TheEmbeddedConnectionWaitsForItsOwnerBeforeAnythingIsSent)
{
    server.route("POST", s("/core/version"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "version", "v1.60.1" } });
    });
    const ConnectionPtr embedded = connectionRecord(server.url());
    embedded->isInternal = true;
    RcRequestOptions toEmbedded;
    toEmbedded.connection = embedded;
    API::timeLimits.standard = 1500ms;

    struct Case {
        const char* what;
        std::function<void()> ownerSays; // nullptr: the owner says nothing
        bool sent;
    };
    const QList<Case> cases {
        { "proven while it waits", [this] { EmbeddedDaemonState::proven(server.port()); }, true },
        { "lost while it waits", [] { EmbeddedDaemonState::lost(); }, false },
        { "no word within its limit", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmbeddedDaemonState::resetForTests();
        server.clearRequests();
        QTimer owner;
        owner.setSingleShot(true);
        if (c.ownerSays) {
            QObject::connect(&owner, &QTimer::timeout, &server, c.ownerSays);
            owner.start(300ms);
        }
        QElapsedTimer clock;
        clock.start();
        const RcResponse answer = QCoro::waitFor(API::post(s("core/version"), {}, toEmbedded));
        EXPECT_EQ(answer.isOk(), c.sent) << answer.errorText.toStdString();
        EXPECT_EQ(server.requests().size(), c.sent ? 1 : 0);
        if (c.ownerSays) {
            EXPECT_GE(clock.elapsed(), 250); // it waited for the word
            EXPECT_LT(clock.elapsed(), 1500);
        } else {
            EXPECT_TRUE(answer.timedOut);
            EXPECT_TRUE(answer.errorText.contains(s("was not started within 1500 ms"))) << answer.errorText.toStdString();
        }
    }
}

TEST_F(ApiFakeTest, NothingSelectedFailsAsAnUnusableAddress)
{
    const RcResponse response = QCoro::waitFor(API::post(s("core/version")));
    EXPECT_TRUE(response.transportFailed());
    EXPECT_EQ(API::serverURL(), QString());
    EXPECT_EQ(API::getCredential(), QString());
}

TEST_F(ApiFakeTest, HeaderLimitIdleLimitAndCancellation)
{
    API::timeLimits.standard = 150ms;
    select(server.url());

    auto slow = test::FakeHttpServer::Response::json({ { "ok", true } });
    slow.delayMs = 600;
    server.enqueue("POST", s("/core/stats"), slow);
    const RcResponse limited = QCoro::waitFor(API::post(s("core/stats")));
    EXPECT_TRUE(limited.timedOut);
    EXPECT_EQ(classifyRemoteError(limited.errorText), RemoteErrorKind::timeout);

    // A command without a limit of its own waits, up to the idle limit.
    server.enqueue("POST", s("/operations/size"), slow);
    RcRequestOptions none;
    none.limit = RcTimeLimit::none;
    EXPECT_TRUE(QCoro::waitFor(API::post(s("operations/size"), {}, none)).isOk());

    server.enqueue("POST", s("/operations/size"), slow);
    none.idleLimit = 150ms;
    const RcResponse idle = QCoro::waitFor(API::post(s("operations/size"), {}, none));
    EXPECT_TRUE(idle.timedOut);
    EXPECT_EQ(classifyRemoteError(idle.errorText), RemoteErrorKind::timeout);

    auto hung = test::FakeHttpServer::Response::json({});
    hung.delayMs = 5000;
    server.enqueue("POST", s("/operations/rmdirs"), hung);
    RcRequestOptions cancellable;
    cancellable.limit = RcTimeLimit::none;
    cancellable.cancellation = std::make_shared<RcCancellation>();
    QTimer::singleShot(100, cancellable.cancellation.get(), &RcCancellation::cancel);
    QElapsedTimer clock;
    clock.start();
    const RcResponse cancelled = QCoro::waitFor(API::post(s("operations/rmdirs"), {}, cancellable));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(ApiFakeTest, AMalformedReplyIsAnErrorOfTheOperation)
{
    select(server.url());
    server.enqueue("POST", s("/config/listremotes"), test::FakeHttpServer::Response::text("<html>proxy</html>"));
    EXPECT_FALSE(QCoro::waitFor(API::callJson(s("getRemotes"), s("list remotes"), s("config/listremotes"))));
    EXPECT_FALSE(appLogMessages().filter(s("getRemotes - Error: ")).isEmpty());

    // A dropped connection is no HTTP answer at all.
    server.route("POST", s("/config/listremotes"), [](const auto&) {
        auto dropped = test::FakeHttpServer::Response::json({});
        dropped.dropConnection = true;
        return dropped;
    });
    const RcResponse response = QCoro::waitFor(API::post(s("config/listremotes")));
    EXPECT_TRUE(response.transportFailed());
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_FALSE(response.isOk());
}

// An answer nested without end, followed by one more member, fails the
// call with the reason, as an answer that is no JSON does, whatever its status.
TEST_F(ApiFakeTest, AnAnswerNestedTooDeepIsAnErrorOfTheOperation)
{
    select(server.url());
    const QByteArray deep = "{\"remotes\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + ",\"error\":\"x\"}";
    for (const int status : { 200, 500 }) {
        SCOPED_TRACE(status);
        server.enqueue("POST", s("/config/listremotes"), test::FakeHttpServer::Response::text(deep, status, "application/json"));
        EXPECT_FALSE(QCoro::waitFor(API::callJson(s("getRemotes"), s("list remotes"), s("config/listremotes"))));
    }
    server.enqueue("POST", s("/config/listremotes"), test::FakeHttpServer::Response::text(deep, 200, "application/json"));
    const RcReply reply = QCoro::waitFor(API::call(s("config/listremotes")));
    EXPECT_EQ(reply.answerRefused, s("nested deeper than 64 levels"));
    try {
        reply.json();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "the daemon's answer to config/listremotes is not read: nested deeper than 64 levels");
    }
}

TEST_F(ApiFakeTest, OneClientPerThreadAndPolicy)
{
    QNetworkAccessManager* checking = API::getHttpClient(false);
    EXPECT_EQ(API::getHttpClient(false), checking);
    EXPECT_NE(API::getHttpClient(true), checking);
    EXPECT_EQ(API::getHttpClient(), checking); // nothing selected: certificates are checked
}

TEST_F(ApiFakeTest, CallOutcomesReachTheApiCallLogWithoutCredentials)
{
    select(server.url());
    server.enqueue("POST", s("/sync/copy"), test::FakeHttpServer::Response::json({ { "jobid", 7 } }));
    server.enqueue("POST", s("/sync/copy"), test::FakeHttpServer::Response::json({ { "error", "x" } }, 500));
    for (int i = 0; i < 2; ++i)
        API::logCallOutcome(&view, s("Copy"), QCoro::waitFor(API::call(s("sync/copy"))));
    RcResponse failed;
    failed.errorText = s("dial sftp://bob:hunter2@host: refused, pass=hunter2");
    API::logCallOutcome(&view, s("Copy"), failed);
    // A view that is gone or hidden gets nothing.
    API::logCallOutcome(nullptr, s("Copy"), failed);
    QObject hidden; // a view that is not shown
    hidden.setProperty("visible", false);
    API::logCallOutcome(&hidden, s("Copy"), failed);

    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].level, s("INFO"));
    EXPECT_EQ(calls[0].status, OperationStatus::success);
    EXPECT_EQ(calls[0].text, s(R"({"jobid":7})"));
    EXPECT_EQ(calls[1].text, s("Status Code: 500"));
    EXPECT_EQ(calls[1].status, OperationStatus::failed);
    EXPECT_TRUE(calls[1].dialog);
    EXPECT_EQ(calls[2].status, OperationStatus::exception);
    EXPECT_FALSE(calls[2].text.contains(s("hunter2")));

    API::logOperationError(s("copyFile"), s("token=abc123 failed"));
    EXPECT_TRUE(appLogMessages().filter(s("abc123")).isEmpty());
}

TEST_F(ApiFakeTest, TooManyOpenFilesOpensTheNotice)
{
    int shown = 0;
    const auto saved = API::showTooManyOpenFilesDialog.function();
    API::showTooManyOpenFilesDialog = [&] { ++shown; };
    EXPECT_TRUE(API::handleTooManyOpenFiles(s("getCoreStats"), s("open /x: Too many open files")));
    EXPECT_FALSE(API::handleTooManyOpenFiles(s("getCoreStats"), s("other")));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(appLogMessages().contains(s("getCoreStats - Error: Too many open files")));
    API::showTooManyOpenFilesDialog = saved;
}

// ---- the listing engine -----------------------------------------------------

TEST_F(ApiFakeTest, ANotFoundListingFailsAtOnce)
{
    select(server.url());
    server.route("POST", s("/operations/list"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "error", "directory not found" }, { "status", 404 } }, 404);
    });
    auto status = std::make_shared<ListingStatus>();
    const auto items = QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 3,
                                                         std::nullopt, QString(), status));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 1);
    EXPECT_TRUE(status->failed);
    EXPECT_TRUE(status->notFound);
    EXPECT_EQ(status->errorText, s("directory not found"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].text, s("Directory not found: gd:x"));
    EXPECT_TRUE(appLogMessages().contains(s("fetchChildFileItems - directory not found: gd:x")));
}

TEST_F(ApiFakeTest, FailedAttemptsWaitLongerEachTime)
{
    select(server.url());
    server.route("POST", s("/operations/list"), [](const auto&) {
        return test::FakeHttpServer::Response::text("backend exploded", 500);
    });
    auto status = std::make_shared<ListingStatus>();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 3, std::nullopt, QString(),
                                      status));
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 3);
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds> { 1s, 2s }));
    EXPECT_EQ(status->errorText, s("HTTP 500")); // the body is no rclone error reply
    EXPECT_EQ(status->errorKind, RemoteErrorKind::other);
    EXPECT_EQ(calls.last().text, s("Failed to fetch file items after 3 attempts: gd:x"));

    waits.clear();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 6));
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds> { 1s, 2s, 4s, 5s, 5s }));

    server.clearRequests();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 0, std::nullopt, QString(),
                                      status));
    EXPECT_TRUE(server.requestsTo(s("/operations/list")).isEmpty());
    EXPECT_TRUE(status->failed);
}

TEST_F(ApiFakeTest, SignInAndUnreachableFailuresStopRetrying)
{
    select(server.url());
    server.route("POST", s("/operations/list"), [](const auto& request) {
        const auto json = request.json();
        const std::string fs = json.value("fs", "");
        if (fs == "box:")
            return test::FakeHttpServer::Response::json(
                { { "error", "couldn't connect SSH: ssh: handshake failed: ssh: unable to authenticate" } }, 500);
        return test::FakeHttpServer::Response::json({ { "error", "dial tcp 10.0.0.9:22: connect: connection refused" } },
                                                    500);
    });
    API::ListingHooks::noteRealCallAuthFailure = [](const QString& remote, const QString&) { return QStringList { remote + s("-inner") }; };
    API::ListingHooks::noteRealCallConnectionFailure = [](const QString& remote, const std::optional<QString>& error) {
        // Only remotes that sign in with a password are concerned.
        if (remote == s("sftpbox") && error && classifyRemoteError(*error) == RemoteErrorKind::connectionRefused)
            return QStringList { remote };
        return QStringList();
    };

    auto status = std::make_shared<ListingStatus>();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), { { "fs", "box:" } }, folder(s("box"), s("")), 3,
                                      std::nullopt, QString(), status));
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 1);
    EXPECT_EQ(status->errorKind, RemoteErrorKind::authFailed);
    EXPECT_EQ(status->heldBackRemote, s("box-inner"));

    server.clearRequests();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), { { "fs", "sftpbox:" } }, folder(s("sftpbox"), s("")), 3));
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 1);

    server.clearRequests();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), { { "fs", "plain:" } }, folder(s("plain"), s("")), 3));
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 3);
}

TEST_F(ApiFakeTest, AnEmptyListingWithAGroupErrorIsAFailure)
{
    select(server.url());
    server.route("POST", s("/operations/list"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "list", nlohmann::ordered_json::array() } });
    });
    API::ListingHooks::statsGroupError = [](QString group) -> QCoro::Task<std::optional<QString>> {
        if (group == s("kxlist/1-1"))
            co_return s("permission denied");
        co_return std::nullopt;
    };
    auto status = std::make_shared<ListingStatus>();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 3, std::nullopt,
                                      s("kxlist/1-1"), status));
    EXPECT_TRUE(status->failed);
    EXPECT_EQ(status->errorText, s("permission denied"));
    EXPECT_EQ(calls.last().text, s("Failed to list gd:x: permission denied"));

    auto emptyStatus = std::make_shared<ListingStatus>();
    QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 3, std::nullopt,
                                      s("kxlist/1-2"), emptyStatus));
    EXPECT_FALSE(emptyStatus->failed); // a really empty folder
}

TEST_F(ApiFakeTest, CachedListingsLiveThreeSeconds)
{
    select(server.url());
    server.route("POST", s("/operations/list"), [](const auto&) {
        nlohmann::ordered_json entry = { { "Path", "x/a" }, { "Name", "a" }, { "Size", 1 }, { "MimeType", "text/plain" },
                                         { "ModTime", "2024-01-01T00:00:00Z" }, { "IsDir", false } };
        return test::FakeHttpServer::Response::json({ { "list", { entry } } });
    });
    qint64 now = 1'000'000'000;
    API::ListingHooks::nowUs = [&] { return now; };
    const QString key = s("gd:x:false:false");
    const auto list = [&]() -> QList<FileItem> {
        if (auto cached = API::cachedListingRows(key))
            return cached->toItems();
        return QCoro::waitFor(API::_retryRequest(s("operations/list"), {}, folder(s("gd"), s("x")), 1, key)).toItems();
    };
    const auto first = list();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().id, s("x/a")); // no ID in the reply: the path
    now += 2'000'000;
    EXPECT_EQ(list().size(), 1);
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 1);
    now += 2'000'000;
    EXPECT_EQ(list().size(), 1);
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 2);
}

// ---- certificate policy -----------------------------------------------------

// A one-route HTTPS server with a fresh self-signed certificate.
class TinyHttpsServer : public QObject {
public:
    bool start(const QString& folder)
    {
        const QString key = folder + s("/key.pem");
        const QString cert = folder + s("/cert.pem");
        QProcess openssl;
        openssl.start(s("openssl"), { s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-keyout"), key,
                                      s("-out"), cert, s("-days"), s("1"), s("-subj"), s("/CN=127.0.0.1") });
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile keyFile(key);
        QFile certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        config.setLocalCertificate(QSslCertificate(certFile.readAll()));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(config);
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = server.nextPendingConnection()) {
                connect(socket, &QIODevice::readyRead, socket, [socket] {
                    const QByteArray data = socket->readAll();
                    if (!data.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                });
            }
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return s("https://127.0.0.1:") + QString::number(server.serverPort()); }

    QSslServer server;
};

TEST_F(ApiTest, IgnoringCertificateErrorsIsLimitedToTheConnectionThatAsksForIt)
{
    TinyHttpsServer https;
    ASSERT_TRUE(https.start(environment.makeDir(s("tls"))));

    ConnectionPtr insecure = select(https.url());
    insecure->disableSSLVerification = true;
    const RcResponse accepted = QCoro::waitFor(API::post(s("core/version")));
    EXPECT_TRUE(accepted.isOk()) << accepted.errorText.toStdString();

    // Same server, another connection record that checks certificates: the
    // connection kept alive for the first one must not be reused.
    select(https.url());
    const RcResponse checked = QCoro::waitFor(API::post(s("core/version")));
    EXPECT_FALSE(checked.isOk());
    EXPECT_TRUE(checked.transportFailed());
    EXPECT_EQ(checked.networkError, QNetworkReply::SslHandshakeFailedError);

    // A request for a given record uses that record's policy.
    RcRequestOptions forRecord;
    forRecord.connection = insecure;
    EXPECT_TRUE(QCoro::waitFor(API::post(s("core/version"), {}, forRecord)).isOk());
}

// ---- helpers ----------------------------------------------------------------

TEST(ApiHelpers, JobIdsBodiesAndOptions)
{
    EXPECT_EQ(API::extractJobId(5), 5);
    EXPECT_EQ(API::extractJobId({ { "jobId", -1 } }), -1);
    EXPECT_EQ(API::extractJobId({ { "jobid", 3 } }), std::nullopt);
    EXPECT_EQ(API::extractJobId("5"), std::nullopt);

    EXPECT_EQ(API::_truncateBodyForLog(QString(500, QLatin1Char('x'))), QString(500, QLatin1Char('x')));
    EXPECT_EQ(API::_truncateBodyForLog(QString(501, QLatin1Char('x'))), QString(500, QLatin1Char('x')) + s("..."));
    EXPECT_EQ(API::_truncateBodyForLog(s("a\nb")), s("a b"));

    RcResponse response;
    response.statusCode = 500;
    EXPECT_EQ(API::_readRawBody(response), s("(empty body)"));
    response.body = "  {\"error\":\"x\"}\n";
    EXPECT_EQ(API::_readRawBody(response), s("{\"error\":\"x\"}"));
    response.errorText = s("reset");
    EXPECT_EQ(API::_readRawBody(response), s("(body unreadable: reset)"));

    EXPECT_EQ(API::_buildOptions(true, true, true, s("md5")).dump(),
              R"({"showOrigIDs":true,"showHash":true,"dirsOnly":true,"filesOnly":true,"hashTypes":["md5"]})");
    EXPECT_EQ(API::_buildOptions(false, false).dump(), R"({"showOrigIDs":true,"showHash":false})");
}

} // namespace
