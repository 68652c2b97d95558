/*
 * Exercises the calls that ask rclone about itself and its remotes, and pins what they give back
 * when the daemon answers, refuses or is gone. A test builds a connection record or selects a
 * daemon, waits for a coroutine to finish, then compares the result with the connection and the
 * app log. Some tests run a real rclone daemon; others use a loopback HTTP server where the reply
 * has to be fixed, such as an error text holding a secret. The fixture opens the sign-in hook
 * before a test body runs, and a test may replace it midway.
 */
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "rc/api_mount.h"
#include "rc/rc_call_error.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "rc/rclone_options_info.h"
#include "base/secure_storage.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QObject>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

using test::appLogMessages;

// Every remote passes the sign-in guard.
class InfoTest : public test::ApiTest {
protected:
    void SetUp() override
    {
        test::ApiTest::SetUp();
        // Assigned after the base set-up, so this hook is the one in force when the test body
        // starts. A default-built gate admits; a test that needs a refusal assigns
        // SignInGate::blocked instead.
        API::SignInHooks::admit = [](QString, bool) -> QCoro::Task<SignInGate> { co_return SignInGate(); };
    }
    // The record starts with a known system, so a version read that cleared or replaced it would
    // show up in os().
    static ConnectionPtr record(const QString& address, const QString& user, const QString& password)
    {
        ConnectionPtr connection = connectionRecord(address, user, password);
        connection->setOs(s("linux"));
        return connection;
    }
};

TEST_F(InfoTest, VersionReadsAndTheirFailuresKeepTheSystem)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();

    auto good = record(daemon.address().chopped(1), daemon.user(), daemon.password());
    const GetVersionResult ok = QCoro::waitFor(API::getVersion(good));
    EXPECT_TRUE(ok.answered);
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_TRUE(ok.version.startsWith(s("v1."))) << ok.version.toStdString();
    EXPECT_EQ(good->rcloneVersion(), ok.version);
    EXPECT_EQ(good->os(), s("linux"));
    EXPECT_TRUE(QCoro::waitFor(probeConnectionVersion(good, false)));

    auto wrong = record(daemon.address().chopped(1), daemon.user(), s("wrong-pass-987"));
    // A rejected login still counts as an answer: answered is true with status 401, while the
    // stopped daemon below gives false with status 0. The version reads N/A in both cases.
    const GetVersionResult rejected = QCoro::waitFor(API::getVersion(wrong));
    EXPECT_TRUE(rejected.answered);
    EXPECT_EQ(rejected.statusCode, 401);
    EXPECT_EQ(rejected.version, s("N/A"));
    EXPECT_EQ(wrong->os(), s("linux")) << "a failed read must not re-key the saved mounts";
    EXPECT_TRUE(appLogMessages().filter(s("wrong-pass-987")).isEmpty());

    // Taken while the daemon still runs, so that the next record points at the port that has just
    // closed.
    const QString address = daemon.address().chopped(1);
    daemon.stop();
    auto gone = record(address, daemon.user(), daemon.password());
    const GetVersionResult none = QCoro::waitFor(API::probeVersion(gone, s("nothing listens")));
    EXPECT_FALSE(none.answered);
    EXPECT_EQ(none.statusCode, 0);
    EXPECT_EQ(none.version, s("N/A"));
    EXPECT_EQ(gone->rcloneVersion(), s("N/A"));
    EXPECT_EQ(gone->os(), s("linux"));
    EXPECT_TRUE(appLogMessages().contains(s("nothing listens")));
    // The calls differ in the flag alone. With nothing listening, true still lets the probe pass
    // and false makes it fail, although false passed above while the daemon was answering.
    EXPECT_TRUE(QCoro::waitFor(probeConnectionVersion(gone, true)));
    EXPECT_FALSE(QCoro::waitFor(probeConnectionVersion(gone, false)));
}

TEST_F(InfoTest, ReadsOfARealDaemon)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    select(daemon.address().chopped(1), daemon.user(), daemon.password());

    QStringList remotes = QCoro::waitFor(API::fetchRemoteItems());
    // Sorted because the order in which the daemon names its remotes is not part of what is
    // tested.
    remotes.sort();
    EXPECT_EQ(remotes, (QStringList { s("local"), s("mem"), s("secret") }));
    const auto details = QCoro::waitFor(API::fetchRemoteDetails(s("local")));
    EXPECT_EQ(details["type"], "alias");
    EXPECT_EQ(details["remoteName"], "local");
    // An unknown remote may come back as an empty object or as one without a type; either is
    // accepted.
    EXPECT_TRUE(QCoro::waitFor(API::fetchRemoteDetails(s("nosuch"))).empty()
                || !QCoro::waitFor(API::fetchRemoteDetails(s("nosuch"))).contains("type"));
    const auto dump = test::awaitTask(API::fetchConfigDump());
    EXPECT_TRUE(dump.contains("mem"));
    EXPECT_FALSE(QCoro::waitFor(API::fetchProviders()).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(API::clearFsCache()));

    const auto fsInfo = QCoro::waitFor(API::getFsInfo(s("mem")));
    ASSERT_TRUE(fsInfo);
    EXPECT_TRUE(fsInfo->contains("Features"));
    // This name is not among the three remotes listed above, so the daemon refuses the call and
    // the result holds no value.
    EXPECT_FALSE(QCoro::waitFor(API::getFsInfo(s("icloud-photos"))));

    // The memory backend has no quota: no about call, all -1.
    const RemoteAbout about = test::awaitTask(API::fetchRemoteAbout(s("mem")));
    EXPECT_TRUE(about.isEmpty());
    const auto size = QCoro::waitFor(API::getSize(s("mem"), s("/")));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->value(s("count")), 0);

    // rclone 1.60.1 lacks config/paths and core/du: they fail as any call would.
    const auto paths = QCoro::waitFor(API::getRcloneConfigPaths());
    const auto usage = QCoro::waitFor(API::getDiskUsage(daemon.root()));
    if (!paths) {
        EXPECT_FALSE(usage);
        EXPECT_TRUE(QCoro::waitFor(API::getConfigPath()).isEmpty()); // not the embedded daemon
    }

    // From here the guard blocks every remote while the daemon keeps running. The same two reads
    // of mem that worked above now fail in different ways: the about read throws, the fs info read
    // returns no value.
    API::SignInHooks::admit = [](QString text, bool) -> QCoro::Task<SignInGate> {
        co_return SignInGate::blocked(text, s("rejected"));
    };
    EXPECT_THROW(test::awaitTask(API::fetchRemoteAbout(s("mem"))), SignInGateException);
    EXPECT_FALSE(QCoro::waitFor(API::getFsInfo(s("mem"))));
}

TEST_F(InfoTest, CommandsMissingFromOlderDaemonsAgainstANewerOne)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    auto selected = select(server.url(), s("u"), s("p"));
    server.route("POST", s("/config/paths"), [](const auto&) {
        return test::FakeHttpServer::Response::json(
            { { "cache", "/c" }, { "config", "/x/rclone.conf" }, { "temp", "/t" } });
    });
    server.route("POST", s("/core/du"), [](const auto&) {
        return test::FakeHttpServer::Response::json(
            { { "dir", "/d" }, { "info", { { "Free", 10 }, { "Total", 20 } } } });
    });
    // The call succeeds but its answer holds no link, which has to come out as no value and not as
    // an empty string.
    server.route("POST", s("/operations/publiclink"), [](const auto&) {
        return test::FakeHttpServer::Response::json(nlohmann::ordered_json::object());
    });
    server.route("POST", s("/operations/size"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "count", 3 }, { "bytes", 9 } });
    });
    EXPECT_EQ(QCoro::waitFor(API::getConfigPath()), s("/x/rclone.conf"));
    const auto paths = QCoro::waitFor(API::getRcloneConfigPaths());
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->cache, s("/c"));
    const auto usage = QCoro::waitFor(API::getDiskUsage(s("/d")));
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->info().value(s("Total")), 20);
    EXPECT_EQ(QCoro::waitFor(API::getPublicLink(s("box"), s("a"))), std::nullopt);

    // The local root is joined without a colon, so "/" and "Users/me" are sent as "//Users/me". A
    // named remote gets its colon and the path loses its leading slash: "gdrive" and "/Photos"
    // become "gdrive:Photos".
    QCoro::waitFor(API::getSize(s("/"), s("Users/me")));
    EXPECT_EQ(server.requestsTo(s("/operations/size")).last().json()["fs"], "//Users/me");
    QCoro::waitFor(API::getSize(s("gdrive"), s("/Photos")));
    EXPECT_EQ(server.requestsTo(s("/operations/size")).last().json()["fs"], "gdrive:Photos");

    // The embedded daemon without config/paths: its settings still name the file.
    server.route("POST", s("/config/paths"), [](const auto&) {
        // Routing the same path again replaces the successful answer used above.
        return test::FakeHttpServer::Response::json({ { "error", "couldn't find method" } }, 404);
    });
    selectedIsEmbedded();
    // The setting is written to a fresh Preferences instance, and the reset at the end keeps that
    // instance from reaching a later test.
    Preferences::resetInstance();
    Preferences::instance().setString(s("tovir.rcloneConfigLocation"), s("/home/me/rclone.conf"));
    EXPECT_EQ(QCoro::waitFor(API::getConfigPath()), s("/home/me/rclone.conf"));
    EXPECT_TRUE(appLogMessages().contains(s("Failed to fetch config path. Status Code: 404")));
    Preferences::resetInstance();
}

// rclone's error text can carry what the call was sent (an on-the-fly
// remote's password, a URL with its user-info): neither the caller nor the
// log gets it unscrubbed.
TEST_F(InfoTest, SecretsInRcloneErrorTextsReachNeitherCallerNorLog)
{
    // The random part makes the secret unique to this run, so finding it in a text can only mean
    // that it leaked from this error.
    const QString secret = s("hunter2-") + test::randomToken(8);
    // The secret stands in two places, as the password of a URL and as the value of pass=, so
    // scrubbing just one form would not be enough.
    const QString error = s("couldn't connect to sftp://me:") + secret + s("@127.0.0.1/ with pass=") + secret;
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    select(server.url(), s("u"), s("p"));
    for (const char* path : { "/operations/fsinfo", "/operations/about", "/vfs/refresh" }) {
        server.route("POST", QString::fromLatin1(path), [error](const auto&) {
            return test::FakeHttpServer::Response::json({ { "error", error.toStdString() } }, 500);
        });
    }
    bool refused = false;
    QStringList noted;
    // Both captured locals are read at call time, so setting refused later changes the answer for
    // the next read. Returning the remote's name marks it as refused.
    API::ListingHooks::noteRealCallAuthFailure = [&](const QString& remote, const QString& text) {
        noted.append(text);
        return refused ? QStringList { remote } : QStringList();
    };

    // fsinfo, then about: both failures are noted.
    EXPECT_TRUE(test::awaitTask(API::fetchRemoteAbout(s("box"))).unavailable);
    // A refused sign-in ends the read with the error text itself.
    refused = true;
    QString thrown;
    try {
        test::awaitTask(API::fetchRemoteAbout(s("box")));
    } catch (const RcloneCallError& failure) {
        thrown = QString::fromUtf8(failure.what());
    }
    const std::optional<QString> reason = test::awaitTask(API::refreshVfs(s("box:")));

    // Two notes come from the first read (fsinfo and about) and one from the second, which ends at
    // the refused fsinfo. The vfs refresh adds none; its text comes back as the reason.
    ASSERT_EQ(noted.size(), 3);
    ASSERT_TRUE(reason);
    QStringList received = noted;
    received << thrown << *reason;
    for (const QString& text : std::as_const(received)) {
        // The harmless part has to survive, which shows that the text was scrubbed and not
        // dropped. It also fails if nothing was thrown, since thrown would then be empty.
        EXPECT_TRUE(text.contains(s("couldn't connect to sftp://"))) << text.toStdString();
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }
    const QString log = appLogMessages().join(u'\n');
    EXPECT_TRUE(log.contains(s("couldn't connect to sftp://"))) << log.toStdString();
    EXPECT_FALSE(log.contains(secret)) << log.toStdString();
}

TEST_F(InfoTest, RcloneHelpFromTheExecutable)
{
    Preferences::resetInstance();
    const QList<RcloneCommand> commands = QCoro::waitFor(API::getRcloneCommands());
    ASSERT_FALSE(commands.isEmpty());
    bool sawCopy = false;
    for (const auto& command : commands)
        sawCopy |= command.name == s("copy") && !command.description.isEmpty();
    EXPECT_TRUE(sawCopy);
    EXPECT_TRUE(QCoro::waitFor(API::getCommandHelp(s("copy"))).contains(s("rclone copy")));
    EXPECT_TRUE(QCoro::waitFor(API::getCommandHelp(s("no-such-command-xyz"))).isEmpty());

    // The heading is matched in either case and opens a list, which ends after beta, so gamma is
    // skipped although it is indented like a command. The upper-case heading opens a second list
    // with delta. A name without a description gets an empty one.
    const auto parsed = API::parseRcloneCommands(
        s("intro\nAvailable commands:\n  alpha   First second third\n  beta\n\nUse \"rclone [command] --help\"\n"
          "  gamma ignored\nAVAILABLE COMMANDS:\n  delta d\n"));
    EXPECT_EQ(parsed, (QList<RcloneCommand> { { s("alpha"), s("First second third") }, { s("beta"), s("") },
                                              { s("delta"), s("d") } }));
}

} // namespace
