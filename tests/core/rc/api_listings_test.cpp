/*
 * Checks folder listings, existence tests and the connection probe of the API, some against a real
 * rclone daemon and some against a scripted HTTP server. The fixture puts its own lambdas into the
 * shared listing and sign-in hooks, so a listing first meets the gate held by the test, then goes
 * to the selected daemon, and reports how it ended through a shared ListingStatus. Tests change
 * the gate or the scripted answers between calls to steer the next one. One status often serves
 * several listings in a row, and logs and requests are cleared before they are counted, so the
 * steps inside a test depend on their order.
 */
#include "rc/api_call_log.h"
#include "rc/api_listings.h"
#include "rc/rc_call_error.h"
#include "rc/rc_cancellation.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

// Listings on the main page's view, without pauses between attempts, through
// a sign-in guard that answers what the test says and notes what it was asked.
class ListingTest : public test::ApiTest {
protected:
    // The hooks are shared by the whole process, while the lambdas put into them capture this
    // fixture; they may only be called while it is alive.
    void SetUp() override
    {
        test::ApiTest::SetUp();
        APICallLogWriter::mainPageContext = [this] { return QPointer<QObject>(&view); };
        // The pause ends at once, so a listing that uses up its attempts costs no real waiting
        // time.
        API::ListingHooks::wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        API::ListingHooks::statsGroupError = [](QString group) { return API::listingErrorOfStatsGroup(group); };
        // The gate is copied at the moment of the call, so assigning `gate` in the middle of a
        // test takes effect from the next request for admission.
        API::SignInHooks::admit = [this](QString text, bool) -> QCoro::Task<SignInGate> {
            admitted.append(text);
            co_return gate;
        };
    }
    // Blocks in a nested event loop until the listing ends. Failures are read from the status
    // afterwards, which the caller shares with the listing through the pointer.
    QList<FileItem> list(const QString& remote, const QString& path, std::shared_ptr<ListingStatus> status,
                         int maxRetries = 3)
    {
        API::ListingOptions options;
        options.status = status;
        options.maxRetries = maxRetries;
        return QCoro::waitFor(API::fetchChildFileItems(folder(remote, path), false, options));
    }

    // What the sign-in hook was asked, in call order, so last() is the latest request.
    QStringList admitted;
    // Left as constructed, it lets listings through; a test assigns a blocked or unreachable gate
    // to hold them back.
    SignInGate gate;
};

// Adds a real daemon, started after the hooks are in place. If it does not start, the fatal
// assertion leaves SetUp and GoogleTest skips the test body.
class ListingDaemonTest : public ListingTest {
protected:
    void SetUp() override
    {
        ListingTest::SetUp();
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        selectDaemon(daemon);
    }
    test::RcloneDaemonFixture daemon;
};

// An empty folder, a missing one and a remote that cannot be opened all give an empty list, so
// only the flags tell them apart: none set, failed with notFound, and failed alone.
TEST_F(ListingDaemonTest, EmptyMissingAndFailedFoldersAreToldApart)
{
    ASSERT_TRUE(QDir().mkpath(daemon.localRoot() + s("/empty")));
    ASSERT_TRUE(QDir().mkpath(daemon.localRoot() + s("/full")));
    QFile file(daemon.localRoot() + s("/full/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    auto status = std::make_shared<ListingStatus>();
    status->failed = true; // reset by the listing
    const auto items = list(s("local"), s("full"), status);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().name, s("a.txt"));
    EXPECT_EQ(items.first().remote, s("local"));
    EXPECT_FALSE(status->failed);

    EXPECT_TRUE(list(s("local"), s("empty"), status).isEmpty());
    EXPECT_FALSE(status->failed);
    EXPECT_FALSE(status->notFound);

    // A missing folder: one request and "not found".
    calls.clear();
    EXPECT_TRUE(list(s("local"), s("nowhere"), status).isEmpty());
    EXPECT_TRUE(status->failed);
    EXPECT_TRUE(status->notFound);
    ASSERT_TRUE(status->errorText);
    EXPECT_TRUE(status->errorText->contains(s("directory not found"))) << status->errorText->toStdString();
    // The helper allows three attempts by default. One entry with this wording, and none about
    // attempts, shows that "not found" ends the listing early.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().text, s("Directory not found: local:nowhere"));

    // A remote rclone cannot open: the attempts are used up.
    calls.clear();
    // The limit of 2 comes back in the message below as "after 2 attempts", and the empty path
    // leaves nothing after the colon of the remote.
    EXPECT_TRUE(list(s("nosuchremote"), s(""), status, 2).isEmpty());
    EXPECT_TRUE(status->failed);
    EXPECT_FALSE(status->notFound);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().text, s("Failed to fetch file items after 2 attempts: nosuchremote:"));

    // The memory backend: an empty root is an empty folder.
    EXPECT_TRUE(list(s("mem"), s(""), status).isEmpty());
    EXPECT_FALSE(status->failed) << status->errorText.value_or(QString()).toStdString();
}

TEST_F(ListingDaemonTest, AHeldBackRemoteSendsNothing)
{
    // The gate names "box" although "local" is listed, so the check on heldBackRemote proves that
    // the name is taken from the gate and not from the folder.
    gate = SignInGate::blocked(s("box"), s("bad password"));
    auto status = std::make_shared<ListingStatus>();
    EXPECT_TRUE(list(s("local"), s(""), status).isEmpty());
    EXPECT_TRUE(status->failed);
    EXPECT_TRUE(status->blocked);
    EXPECT_EQ(status->heldBackRemote, s("box"));
    EXPECT_EQ(status->errorText, s("bad password"));
    // A blocked sign-in gets no error kind; the kinds below are derived from the text of an
    // unreachable gate.
    EXPECT_FALSE(status->errorKind);

    // Cleared first, so that nothing from the listing above remains. The second heldBackBy() then
    // runs without a reset and must replace the kind set by the first, from connectionRefused to
    // timeout.
    status->reset();
    status->heldBackBy(SignInGate::unreachable(s("box"), s("connection refused")));
    EXPECT_FALSE(status->blocked);
    EXPECT_EQ(status->errorKind, RemoteErrorKind::connectionRefused);
    status->heldBackBy(SignInGate::unreachable(s("box"), s("No answer within 90 seconds.")));
    EXPECT_EQ(status->errorKind, RemoteErrorKind::timeout);
}

TEST_F(ListingDaemonTest, ProbesExistenceTestsAndExistingFiles)
{
    ASSERT_TRUE(QDir().mkpath(daemon.localRoot() + s("/dir/sub")));
    QFile file(daemon.localRoot() + s("/dir/f.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The probe has no value to compare: returning without an exception is the pass, and the
    // unknown remote must throw.
    test::awaitTask(API::checkRemoteConnection(s("local"), 1, s("cirrodesk-sign-in-probe-x1")));
    EXPECT_THROW(test::awaitTask(API::checkRemoteConnection(s("nosuchremote"))), RcloneCallError);

    // The answer has three states: true, false, and no value when nothing could be found out, as
    // in the last checks of this test.
    EXPECT_EQ(QCoro::waitFor(API::pathExists(s("local"), s("dir/f.txt"))), std::optional<bool>(true));
    EXPECT_EQ(QCoro::waitFor(API::pathExists(s("local"), s("dir/none.txt"))), std::optional<bool>(false));
    const auto folderItem = QCoro::waitFor(API::checkFolderExists(s("local"), s("dir/sub")));
    ASSERT_TRUE(folderItem);
    EXPECT_TRUE(folderItem->isDir);
    EXPECT_EQ(folderItem->remote, s("local"));
    EXPECT_FALSE(QCoro::waitFor(API::checkFolderExists(s("local"), s("dir/none"))));
    // A file is no folder.
    EXPECT_FALSE(QCoro::waitFor(API::checkFolderExists(s("local"), s("dir/f.txt"))));

    // The folder holds "f.txt" and the folder "sub", yet only the file is returned, with its path
    // relative to "dir". A missing folder gives an empty list and no exception.
    const QStringList paths = test::awaitTask(
        API::listExistingFilePaths(s("local:dir"), nlohmann::ordered_json::object(), nullptr, s("mem:")));
    EXPECT_EQ(paths, QStringList { s("f.txt") });
    EXPECT_TRUE(test::awaitTask(API::listExistingFilePaths(s("local:gone"), nlohmann::ordered_json::object(),
                                                           nullptr, s("mem:")))
                    .isEmpty());

    // The two calls report a closed gate differently: pathExists() returns no value, while
    // checkFolderExists() throws, since its empty result already stands for "no such folder".
    gate = SignInGate::unreachable(s("local"), s("timeout"));
    EXPECT_EQ(QCoro::waitFor(API::pathExists(s("local"), s("dir/f.txt"))), std::nullopt);
    EXPECT_THROW(test::awaitTask(API::checkFolderExists(s("local"), s("dir/sub"))), SignInGateException);

    daemon.stop();
    // The gate is opened again, so the missing answer below comes from the stopped daemon and not
    // from the sign-in.
    gate = SignInGate();
    EXPECT_EQ(QCoro::waitFor(API::pathExists(s("local"), s("dir/f.txt"))), std::nullopt);
}

// A listing its caller cancels is not a failure: nothing in the log or the
// call log, no retry, and the remote is not held to be unreachable.
TEST_F(ListingTest, ACancelledListingIsNoFailure)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    select(server.url(), s("u"), s("p"));
    server.route("POST", s("/operations/list"), [](const auto&) {
        auto response = test::FakeHttpServer::Response::json({ { "list", nlohmann::ordered_json::array() } });
        // Holds the answer for five seconds, so the listing is still waiting when the cancellation
        // arrives; an immediate answer could finish it first.
        response.delayMs = 5000;
        return response;
    });
    QStringList unreachableNotes;
    API::ListingHooks::noteRealCallConnectionFailure = [&](QString remote, std::optional<QString>) {
        unreachableNotes.append(remote);
        return QStringList();
    };
    auto status = std::make_shared<ListingStatus>();
    auto cancellation = std::make_shared<RcCancellation>();
    // Cancelled once the daemon has the request, while the answer is held.
    QObject::connect(&server, &test::FakeHttpServer::requestReceived, cancellation.get(),
                     [held = cancellation.get()](const test::FakeHttpServer::Request& request) {
                         // The zero timer moves the cancellation to a later turn of the event
                         // loop, out of the server's signal handler. The cancellation is also the
                         // context of the connection and the timer, so Qt drops both if it is
                         // destroyed.
                         if (request.path == s("/operations/list"))
                             QTimer::singleShot(0, held, [held] { held->cancel(); });
                     });
    const ListingRows items = QCoro::waitFor(API::_retryRequest(s("operations/list"), nlohmann::ordered_json::object(),
                                                                   folder(s("box"), s("a")), 3, std::nullopt, QString(),
                                                                   status, cancellation));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_TRUE(status->cancelled);
    EXPECT_FALSE(status->failed);
    EXPECT_EQ(server.requestsTo(s("/operations/list")).size(), 1);
    EXPECT_TRUE(unreachableNotes.isEmpty());
    EXPECT_TRUE(calls.isEmpty());
    // The application log is shared, so the check searches for the listing's name instead of
    // expecting an empty history.
    for (const AppLogRecord& record : Global::appLogger().history())
        EXPECT_FALSE(record.message.contains(s("fetchChildFileItems"))) << record.message.toStdString();
}

// The statistics group read and the probe's fs, against a scripted daemon.
TEST_F(ListingTest, GroupErrorsAndTheProbeTag)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    select(server.url(), s("u"), s("p"));
    server.route("POST", s("/operations/list"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "list", nlohmann::ordered_json::array() } });
    });
    // The list request itself succeeds with an empty array, which would pass for an empty folder.
    // The count of 2 read here is what turns it into a failure, and the number reappears in the
    // error text.
    server.route("POST", s("/core/stats"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "errors", 2 } });
    });

    auto status = std::make_shared<ListingStatus>();
    EXPECT_TRUE(list(s("box"), s("a"), status).isEmpty());
    EXPECT_TRUE(status->failed);
    EXPECT_EQ(status->errorText, s("rclone counted 2 error(s) listing it"));

    // Caught by hand, because the text and the flag are checked too: the daemon did answer, so it
    // must not count as unreachable.
    try {
        test::awaitTask(API::checkRemoteConnection(s("box"), 1, s("tag1")));
        FAIL() << "the probe should fail";
    } catch (const RcloneCallError& error) {
        EXPECT_STREQ(error.what(), "rclone counted 2 error(s) listing it");
        EXPECT_FALSE(error.daemonUnreachable());
    }
    const auto probe = server.requestsTo(s("/operations/list")).last().json();
    // The tag becomes a parameter of the remote, "box" with "tag1" giving "box,description=tag1:".
    // The group name is copied from the request, since only its prefix is fixed, and parsing then
    // dumping removes the line break of the literal.
    EXPECT_EQ(probe.dump(), nlohmann::ordered_json::parse(R"({"fs":"box,description=tag1:","remote":"","opt":{},
        "_config":{"LowLevelRetries":1},"_group":")" + probe["_group"].get<std::string>() + R"("})").dump());
    EXPECT_TRUE(QString::fromStdString(probe["_group"].get<std::string>()).startsWith(s("kxlist/")));
    // The group's deletion may reach the server after the probe has returned, so the test keeps
    // the event loop running for up to five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(s("/core/stats-delete")).isEmpty(); }, 5000));

    // The listing body and the cache.
    server.route("POST", s("/core/stats"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "errors", 0 } });
    });
    server.clearRequests();
    API::ListingOptions options;
    options.useCache = true;
    options.hashType = s("md5");
    options.filesOnly = true;
    // Folder and options are the same both times, so the second call must be answered from the
    // cache and the server sees one request.
    QCoro::waitFor(API::fetchChildFileItems(folder(s("box"), s("p")), false, options));
    QCoro::waitFor(API::fetchChildFileItems(folder(s("box"), s("p")), false, options));
    const auto lists = server.requestsTo(s("/operations/list"));
    ASSERT_EQ(lists.size(), 1);
    const auto body = lists.first().json();
    EXPECT_EQ(body["fs"], "box:");
    EXPECT_EQ(body["remote"], "p");
    // The hash type sets both showHash and hashTypes, while showOrigIDs is sent without being
    // asked for here.
    EXPECT_EQ(body["opt"].dump(), R"({"showOrigIDs":true,"showHash":true,"filesOnly":true,"hashTypes":["md5"]})");
    EXPECT_EQ(admitted.last(), s("box"));

    // No remote name: no call, no failure.
    server.clearRequests();
    // The status still says failed from the first listing of this test, so the false below shows
    // that it is reset even when no request is sent.
    EXPECT_TRUE(list(s(""), s("x"), status).isEmpty());
    EXPECT_FALSE(status->failed);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
