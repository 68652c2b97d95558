// Creating and verifying a new remote through the wizard's remote service:
// against the real daemon with real sftp and WebDAV servers that ask for a
// password (right, wrong, stopped, untrusted certificate), a taken name and a
// name rclone refuses; OAuth creation against the loopback fake answering as a
// newer rclone does; and a provider cloned from the real provider list.
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "rc/api_config.h"
#include "rc/sftp_error_kind.h"
#include "rc/webdav_error_kind.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_form_rules.h"
#include "remotes/remote_list_hooks.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_remote_service.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// An `rclone serve sftp|webdav` with a user and password on a free loopback
// port, stopped with the test.
class WizardPasswordPeer {
public:
    // Runs on every way out of a test, including the early return of a failed ASSERT, so no rclone
    // process outlives the object.
    ~WizardPasswordPeer() { stop(); }

    // Returns true only after a TCP connection to the port has succeeded, so a caller can use the
    // server at once. The log and the config path are siblings of the served folder, which keeps
    // them out of the tree being served: for "served/files" and sftp the log is
    // "served/serve-sftp.log".
    bool start(const QString& protocol, const QString& folder, const QString& password,
               const QStringList& extra = {})
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Picking a port does not reserve it, so each attempt picks a new one. The member
            // changes with every attempt and is meaningful to callers once start() has returned
            // true.
            port = test::pickFreeLoopbackPort();
            process = std::make_unique<QProcess>();
            // Both redirections have to be set before start(), since QProcess applies them when it
            // launches the child. With no pipe to drain, a talkative server cannot block on output
            // nobody reads.
            process->setStandardOutputFile(QProcess::nullDevice());
            // Append keeps the messages of earlier attempts, and of a second peer of the same
            // protocol serving the same folder.
            process->setStandardErrorFile(folder + QStringLiteral("/../serve-%1.log").arg(protocol), QIODevice::Append);
            process->start(test::RcloneDaemonFixture::rcloneExecutable(),
                           QStringList { s("serve"), protocol, folder, s("--addr"),
                                         QStringLiteral("127.0.0.1:%1").arg(port), s("--user"), s("me"), s("--pass"),
                                         password, s("--config"), folder + s("/../none.conf") }
                               + extra);
            // An executable that cannot be launched would fail on any port, so this gives up
            // instead of trying the next one.
            if (!process->waitForStarted(10000))
                return false;
            // Until it listens, or it ended (the port was taken meanwhile, say).
            bool listening = false;
            (void)QTest::qWaitFor([&] {
                // A fresh socket for each poll, so a refused connection leaves no state behind for
                // the next try.
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                listening = socket.waitForConnected(200);
                // Ending the wait when the process has exited saves the rest of the 30 seconds.
                // The wait therefore also succeeds for a dead server, which is why its result is
                // dropped and the separate flag decides.
                return listening || process->state() != QProcess::Running;
            }, 30000);
            if (listening)
                return true;
            stop(); // the port was taken meanwhile, or rclone failed: try another
        }
        return false;
    }

    // May be called repeatedly: a test stops the server itself and the destructor calls this
    // again, which then finds no process.
    void stop()
    {
        if (!process)
            return;
        process->kill();
        // Waiting matters to the caller as well: once the process is gone its port no longer
        // answers, and a test that goes on to expect a connection failure depends on that.
        process->waitForFinished(10000);
        process.reset();
    }

    // Keeps its value after stop(), so a test can still build an entry that points at the server
    // that is gone.
    quint16 port = 0;
    // Null before the first start() and after stop().
    std::unique_ptr<QProcess> process;
};

// What one createAndVerify call produced: its return value, every call of the created callback,
// and every report in order. Each report is a full set of rows, not a difference, so the last one
// is the final state.
struct WizardRun {
    WizardRemoteCreation result;
    QList<WizardRemoteCreation> created;
    QList<QList<WizardCheck>> reports;
    QList<WizardCheck> last() const { return reports.isEmpty() ? QList<WizardCheck>() : reports.last(); }
};

// An absent row gives nullopt, which equals no status, so an expectation on a missing or
// misspelled id fails instead of passing by accident.
std::optional<WizardCheckStatus> wizardStatusOf(const QList<WizardCheck>& checks, const char* id)
{
    for (const WizardCheck& check : checks) {
        if (check.id == s(id))
            return check.status;
    }
    return std::nullopt;
}

// An absent row, a row without an error and a row with an empty error all give an empty string.
// Where the absence of an error is the point, look at the row's error field itself.
QString wizardErrorOf(const QList<WizardCheck>& checks, const char* id)
{
    for (const WizardCheck& check : checks) {
        if (check.id == s(id))
            return check.error.value_or(QString());
    }
    return QString();
}

// A real daemon selected as an external connection, the real provider list,
// the remote list and a sign-in guard of the test's own.
class WizardRemoteServiceDaemonTest : public test::ApiDaemonTest {
protected:
    // Loads everything entry() and run() rely on: the singletons point at the fixture's members,
    // then the provider list and the remote list are fetched from the daemon through them.
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before the daemon is used.
        if (HasFatalFailure())
            return;
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        // A fixed key, so the store does not need the application's own way of naming the current
        // connection.
        store.currentConnectionKey = [] { return s("external"); };
        store.refreshThrottle = std::chrono::milliseconds(0);
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        installRemoteListHooks();
        // Pins the guard's platform question to one answer, so the tests behave the same on
        // whichever system runs them.
        guard.hostIsWindows = [] { return false; };
        test::awaitTask(providers.init());
        // entry() clones from this list. Stopping here gives one clear failure instead of a
        // missing provider in every test.
        ASSERT_FALSE(providers.providerList().isEmpty());
        test::awaitTask(list.fetchAllRemoteDetails());
        // Two levels deep on purpose: the peer writes its log to the parent of the served folder,
        // which this way is still inside the test's own environment.
        served = environment.makeDir(s("served/files"));
    }
    // Clears the singletons while the members they point at still exist, in the reverse of the
    // order they were set, and before the base fixture takes the daemon down. googletest calls
    // this even after a fatal failure in SetUp, when some of them may never have been set.
    void TearDown() override
    {
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        Providers::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    // Builds a form as if the user had typed the given values into a fresh clone of the provider.
    // An unknown key is recorded as a failure and yields an empty item, because a function that
    // returns a value cannot use ASSERT.
    NewRemoteProviderItem entry(const char* key, const QList<std::pair<const char*, QString>>& values)
    {
        std::optional<NewRemoteProviderItem> item = service.cloneProvider(s(key));
        if (!item) {
            ADD_FAILURE() << "no provider " << key;
            return {};
        }
        for (const auto& [name, value] : values) {
            bool found = false;
            // No break after a match: a provider may list the same option name more than once, and
            // then each of them takes the value.
            for (Option& option : item->options) {
                if (option.name == s(name)) {
                    option.value = value;
                    option.modified = true;
                    found = true;
                }
            }
            // Without this a misspelled name would go unnoticed and the remote would be created
            // with the option's default.
            EXPECT_TRUE(found) << "no option " << name;
        }
        return *item;
    }

    // Creates and checks one remote with no question handler. The callbacks hold a reference to
    // the local result, which is valid because awaitTask returns only when the task has ended.
    WizardRun run(const QString& name, const NewRemoteProviderItem& provider, bool allowOverwrite = false)
    {
        WizardRun out;
        out.result = test::awaitTask(service.createAndVerify(
            name, provider, allowOverwrite, [&out](WizardRemoteCreation c) { out.created.append(c); },
            [&out](QList<WizardCheck> checks) { out.reports.append(checks); }, nullptr));
        // Collected from every report, not just the last, and across all runs of the test, so that
        // expectNoSecretLeft also sees an error a later report replaced.
        for (const QList<WizardCheck>& report : out.reports) {
            for (const WizardCheck& check : report)
                rowErrors.append(check.error.value_or(QString()));
        }
        return out;
    }

    // Asks the daemon directly, not through the service under test, so it shows what was really
    // stored.
    json configDump() const { return daemon.call(s("config/dump")).body; }

    // No secret in the application log, the API call log or any check row.
    void expectNoSecretLeft(const QStringList& secrets)
    {
        // Looks at what has been gathered so far, so it belongs at the end of a test, after the
        // last run.
        QStringList texts = test::appLogMessages() + rowErrors;
        for (const test::LoggedApiCall& call : calls)
            texts.append(call.text);
        // An empty secret would be found in every text; the callers pass random values, which also
        // cannot turn up in a log by coincidence.
        for (const QString& secret : secrets) {
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(secret)) << "secret in: " << text.toStdString();
        }
    }

    FetchRemoteList list;
    Providers providers;
    // Reads the preferences through the callback at the time of use, so it follows the base
    // fixture's object.
    RemoteSignInStore store { [this] { return &preferences; } };
    RemoteSignInGuard guard;
    WizardRemoteServiceImpl service;
    QString served;
    QStringList rowErrors;
};

// One server, three remotes. The order counts: the stopped server comes last because nothing
// restarts it.
TEST_F(WizardRemoteServiceDaemonTest, SftpPasswordRightWrongAndAStoppedServer)
{
    const QString password = s("pw-") + test::randomToken(16);
    const QString wrong = s("wrong-") + test::randomToken(12);
    WizardPasswordPeer sftp;
    ASSERT_TRUE(sftp.start(s("sftp"), served, password));
    // Captures the peer by reference and reads its port on each call, so the same lambda also
    // serves the run after the stop.
    const auto sftpEntry = [&](const QString& pass) {
        return entry("sftp", { { "host", s("127.0.0.1") },
                               { "port", QString::number(sftp.port) },
                               { "user", s("me") },
                               { "pass", pass } });
    };

    // The right password passes every check, reported one change at a time.
    const WizardRun good = run(s("good"), sftpEntry(password));
    // The first flag says that the remote was created, the second that one of that name existed
    // before.
    EXPECT_EQ(good.result, (WizardRemoteCreation { true, false }));
    EXPECT_EQ(good.created, (QList<WizardRemoteCreation> { { true, false } }));
    // One report with all rows pending, then two for each of the three checks, running and ok: 1 +
    // 3 * 2 = 7.
    ASSERT_EQ(good.reports.size(), 1 + 3 * 2);
    EXPECT_EQ(good.reports.first(),
              (QList<WizardCheck> { { s("connect"), WizardCheckStatus::pending, std::nullopt },
                                    { s("authenticate"), WizardCheckStatus::pending, std::nullopt },
                                    { s("list_root"), WizardCheckStatus::pending, std::nullopt } }));
    EXPECT_EQ(wizardStatusOf(good.reports.at(1), "connect"), WizardCheckStatus::running);
    for (const char* id : { "connect", "authenticate", "list_root" })
        EXPECT_EQ(wizardStatusOf(good.last(), id), WizardCheckStatus::ok) << id;
    // The password is stored obscured.
    EXPECT_NE(QString::fromStdString(configDump()["good"].value("pass", "")), password);

    // A wrong password fails the sign-in; the listing is not tried.
    const WizardRun bad = run(s("bad"), sftpEntry(wrong));
    // Creation and verification are separate outcomes: the remote is made and stays in the config
    // even though a check fails.
    EXPECT_TRUE(bad.result.created);
    // The server did answer, so a refused password must not count against the connection.
    EXPECT_EQ(wizardStatusOf(bad.last(), "connect"), WizardCheckStatus::ok);
    EXPECT_EQ(wizardStatusOf(bad.last(), "authenticate"), WizardCheckStatus::failed);
    EXPECT_EQ(wizardStatusOf(bad.last(), "list_root"), WizardCheckStatus::pending);
    // Compared by kind, the way the application classifies the text, so the test does not hang on
    // rclone's exact wording. The text itself is printed when the kind is wrong.
    EXPECT_EQ(sftpErrorKindOf(wizardErrorOf(bad.last(), "authenticate")), SftpErrorKind::authFailed)
        << wizardErrorOf(bad.last(), "authenticate").toStdString();

    // A stopped server is the connection's failure: "connect" shows it and
    // the later rows stay pending.
    sftp.stop();
    const WizardRun gone = run(s("gone"), sftpEntry(password));
    EXPECT_TRUE(gone.result.created);
    EXPECT_EQ(wizardStatusOf(gone.last(), "connect"), WizardCheckStatus::failed);
    EXPECT_EQ(wizardStatusOf(gone.last(), "authenticate"), WizardCheckStatus::pending);
    EXPECT_EQ(wizardStatusOf(gone.last(), "list_root"), WizardCheckStatus::pending);
    // Row 1 is "authenticate". The field is read directly because wizardErrorOf would give the
    // same empty string for an error that is set but empty.
    EXPECT_FALSE(gone.last().at(1).error);
    EXPECT_TRUE(isServerUnreachableError(wizardErrorOf(gone.last(), "connect")))
        << wizardErrorOf(gone.last(), "connect").toStdString();

    expectNoSecretLeft({ password, wrong });
}

// Two servers over the same folder: a plain one for the password cases and a TLS one for the
// certificate case.
TEST_F(WizardRemoteServiceDaemonTest, WebDavUnauthorizedAndAnUntrustedCertificate)
{
    const QString password = s("pw-") + test::randomToken(16);
    const QString wrong = s("wrong-") + test::randomToken(12);
    WizardPasswordPeer plain;
    ASSERT_TRUE(plain.start(s("webdav"), served, password));
    const auto webdavEntry = [&](const QString& url, const QString& pass) {
        return entry("webdav", { { "url", url }, { "vendor", s("other") }, { "user", s("me") }, { "pass", pass } });
    };
    // Read only after the peer has started, since start() may have moved on to another port.
    const QString plainUrl = QStringLiteral("http://127.0.0.1:%1/").arg(plain.port);

    const WizardRun good = run(s("dav"), webdavEntry(plainUrl, password));
    for (const char* id : { "connect", "authenticate", "list_root" })
        EXPECT_EQ(wizardStatusOf(good.last(), id), WizardCheckStatus::ok) << id << ' '
                                                                           << wizardErrorOf(good.last(), id).toStdString();

    const WizardRun bad = run(s("davbad"), webdavEntry(plainUrl, wrong));
    EXPECT_EQ(wizardStatusOf(bad.last(), "authenticate"), WizardCheckStatus::failed);
    EXPECT_EQ(wizardStatusOf(bad.last(), "list_root"), WizardCheckStatus::pending);
    // WebDAV has its own classifier; the sftp one used in the test before is not meant for these
    // texts.
    EXPECT_EQ(webDavErrorKindOf(wizardErrorOf(bad.last(), "authenticate")), WebDavErrorKind::unauthorized)
        << wizardErrorOf(bad.last(), "authenticate").toStdString();

    // Over TLS with a certificate nobody trusts: a secure-connection failure,
    // shown on "connect".
    const QString certDir = environment.makeDir(s("tls"));
    QProcess openssl;
    // A self-signed certificate made for this run. "-nodes" leaves the key unencrypted, so rclone
    // can load it without a passphrase prompt.
    openssl.start(s("openssl"), { s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-keyout"),
                                  certDir + s("/key.pem"), s("-out"), certDir + s("/cert.pem"), s("-days"), s("1"),
                                  s("-subj"), s("/CN=127.0.0.1") });
    // Also false when openssl is not installed, so that case stops here and not at the exit code.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    WizardPasswordPeer tls;
    ASSERT_TRUE(tls.start(s("webdav"), served, password,
                          { s("--cert"), certDir + s("/cert.pem"), s("--key"), certDir + s("/key.pem") }));
    // The password is the right one, which leaves the certificate as the only reason for the
    // checks to fail.
    const WizardRun untrusted = run(s("davtls"), webdavEntry(QStringLiteral("https://127.0.0.1:%1/").arg(tls.port), password));
    EXPECT_EQ(wizardStatusOf(untrusted.last(), "connect"), WizardCheckStatus::failed);
    EXPECT_EQ(wizardStatusOf(untrusted.last(), "authenticate"), WizardCheckStatus::pending);
    EXPECT_EQ(wizardStatusOf(untrusted.last(), "list_root"), WizardCheckStatus::pending);
    EXPECT_EQ(webDavErrorKindOf(wizardErrorOf(untrusted.last(), "connect")), WebDavErrorKind::secureConnection)
        << wizardErrorOf(untrusted.last(), "connect").toStdString();

    expectNoSecretLeft({ password, wrong });
}

// Follows names through their whole life: refused as taken, refused by rclone, made again over
// itself, then removed. Both refusals are compared with a dump of the config taken beforehand.
TEST_F(WizardRemoteServiceDaemonTest, ATakenNameIsNeverOverwrittenAndRcloneRefusesAnAt)
{
    const QString password = s("pw-") + test::randomToken(16);
    ASSERT_TRUE(daemon.call(s("config/create"), json { { "name", "taken" },
                                                       { "type", "alias" },
                                                       { "parameters", { { "remote", "/tmp" } } } })
                    .ok());
    // The remote was made by calling the daemon directly, so the list loaded in SetUp does not
    // have it until this second fetch.
    test::awaitTask(list.fetchAllRemoteDetails(true));
    // Holds "taken" already; an unchanged dump after each refusal proves that nothing was added or
    // rewritten.
    const json before = configDump();

    // The port does not have to answer: these cases look at the creation, and the results of the
    // checks are not examined.
    const NewRemoteProviderItem sftp = entry(
        "sftp", { { "host", s("127.0.0.1") }, { "port", s("1") }, { "user", s("me") }, { "pass", password } });
    const WizardRun taken = run(s("taken"), sftp);
    // A default result means neither created nor existing before, and the created callback must
    // not have run either.
    EXPECT_EQ(taken.result, WizardRemoteCreation {});
    EXPECT_TRUE(taken.created.isEmpty());
    // The complete sequence is compared: a single report with a single row, in place of the three
    // check rows, which never appear when nothing was created.
    EXPECT_EQ(taken.reports,
              (QList<QList<WizardCheck>> { { { s("create_remote"), WizardCheckStatus::failed,
                                               s("A remote with the same name already exists.") } } }));
    EXPECT_EQ(configDump(), before);

    // The name rules admit "@"; rclone 1.60.1 does not, and says why.
    const WizardRun at = run(s("me@host"), sftp);
    // Here the name gets past the application and the refusal comes from the daemon, so the row
    // carries rclone's own message.
    EXPECT_FALSE(at.result.created);
    ASSERT_EQ(at.reports.size(), 1);
    ASSERT_EQ(at.last().size(), 1);
    EXPECT_EQ(at.last().first().id, s("create_remote"));
    EXPECT_TRUE(wizardErrorOf(at.last(), "create_remote").contains(s("invalid characters")))
        << wizardErrorOf(at.last(), "create_remote").toStdString();
    EXPECT_EQ(configDump(), before);

    // A remote this session made may be made again over itself (a retry);
    // the creation then reports that it existed before.
    const WizardRun first = run(s("again"), sftp);
    EXPECT_EQ(first.result, (WizardRemoteCreation { true, false }));
    NewRemoteProviderItem changed = sftp;
    // Changing the value is enough, because the copy already has the modified flag that entry()
    // set.
    for (Option& option : changed.options) {
        if (option.name == s("port"))
            option.value = s("2");
    }
    const WizardRun retried = run(s("again"), changed, true);
    // The same name is now accepted because overwriting was allowed, and the second flag turns
    // true.
    EXPECT_EQ(retried.result, (WizardRemoteCreation { true, true }));
    EXPECT_EQ(retried.created, (QList<WizardRemoteCreation> { { true, true } }));
    // The new port proves that the retry replaced the stored settings and did not merely report
    // success.
    EXPECT_EQ(configDump()["again"].value("port", ""), "2");
    EXPECT_EQ(configDump()["taken"], before["taken"]);

    // The remote list knows the taken name; removal notes its type for the
    // cache decision and leaves the list as it was until asked to refresh.
    EXPECT_FALSE(service.isValidRemoteName(s(" taken ")));
    // Blanks alone are no name, and the line before shows that blanks around a taken name do not
    // make it free.
    EXPECT_FALSE(service.isValidRemoteName(s("  ")));
    EXPECT_TRUE(service.isValidRemoteName(s("fresh")));
    EXPECT_TRUE(test::awaitTask(service.deleteRemote(s("taken"))));
    // The type has to be noted during the removal, since afterwards the config no longer has it.
    EXPECT_EQ(service.typesBeforeRemoval().value(s("taken")), s("alias"));
    // Still listed although the daemon has dropped it; the list catches up only at the refresh
    // below.
    EXPECT_TRUE(list.getRemoteItem(s("taken")).has_value());
    test::awaitTask(service.refreshRemoteList());
    EXPECT_FALSE(list.getRemoteItem(s("taken")).has_value());
    EXPECT_TRUE(test::awaitTask(service.clearFsCacheAfterRemoving({ s("taken") })));
    // Clearing the cache uses up the noted types, so a later removal starts from an empty map.
    EXPECT_TRUE(service.typesBeforeRemoval().isEmpty());

    expectNoSecretLeft({ password });
}

// The loopback fake answers config/create with questions, as a newer rclone
// does for OAuth backends, and every check's command.
class WizardRemoteServiceOAuthTest : public test::ApiFakeServerTest {
protected:
    // Gives each path the checks use a standing answer. "/config/create" gets none: each test
    // queues exactly the answers it wants, in the order of the requests. A queued answer goes
    // before a standing one, which lets a test make a single listing fail.
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        if (HasFatalFailure())
            return;
        server.route("POST", s("/config/get"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        server.route("POST", s("/core/version"),
                     [](const auto&) { return test::FakeHttpServer::Response::json({ { "version", "v1.70.0" }, { "os", "linux" } }); });
        // One directory is enough for the listing to succeed; a directory's size is given as -1,
        // as rclone does.
        server.route("POST", s("/operations/list"), [](const auto&) {
            return test::FakeHttpServer::Response::json(
                { { "list", json::array({ { { "Path", "docs" }, { "Name", "docs" }, { "Size", -1 }, { "MimeType", "inode/directory" },
                                            { "ModTime", "2026-01-01T00:00:00Z" }, { "IsDir", true }, { "ID", "d1" } } }) } });
        });
        server.route("POST", s("/config/dump"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        server.route("POST", s("/core/stats"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        server.route("POST", s("/core/stats-delete"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        server.route("POST", s("/config/listremotes"),
                     [](const auto&) { return test::FakeHttpServer::Response::json({ { "remotes", json::array() } }); });
    }

    // Built by hand, because this fixture does not load a provider list. The client id stays empty
    // and only the secret is filled in and marked as modified. The secret must remain the second
    // option, as a test reads it by index.
    static NewRemoteProviderItem oauthItem(const char* backend)
    {
        NewRemoteProviderItem item;
        item.name = s(backend);
        item.providerInfo.remoteType = s(backend);
        item.providerInfo.provider = s(backend);
        Option clientId;
        clientId.name = s("client_id");
        clientId.help = s("OAuth Client Id. Leave blank normally.");
        Option secret;
        secret.name = s("client_secret");
        secret.help = s("OAuth Client Secret.");
        // Random on each call, so a test that searches for the secret has to take it from the item
        // it passed on.
        secret.value = s("cs-") + test::randomToken(12);
        secret.modified = true;
        item.options = { clientId, secret };
        return item;
    }

    WizardRemoteServiceImpl service;
};

// Four creations in a row with different rules about questions. Embedded or external is state of
// the selected connection and carries over from one step to the next until it is changed.
TEST_F(WizardRemoteServiceOAuthTest, DriveOnTheEmbeddedDaemonAsksAndOneDriveDoesNot)
{
    selectedIsEmbedded();

    // Drive: rclone's questions come to the handler; the answer continues the run.
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json(
                       { { "State", "*oauth-islocal,teamdrive,," },
                         { "Option", { { "Name", "config_is_local" }, { "Help", "Use web browser?" }, { "Default", true },
                                       { "Type", "bool" }, { "Required", false }, { "IsPassword", false } } },
                         { "Error", "" } }));
    // An empty State ends the exchange; the non-empty one before it meant that a question was
    // open.
    server.enqueue("POST", s("/config/create"), test::FakeHttpServer::Response::json({ { "State", "" } }));
    auto asked = std::make_shared<QStringList>();
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // handler has to outlive every call. As a local of the test it does, and the shared list can
    // be read after the runs.
    const API::QuestionHandler answer = [asked](RcloneConfigQuestion question,
                                                std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        asked->append(question.name());
        co_return QStringLiteral("true");
    };
    const NewRemoteProviderItem drive = oauthItem("drive");
    QList<QList<WizardCheck>> reports;
    const WizardRemoteCreation made = test::awaitTask(service.createAndVerify(
        s("gd"), drive, false, nullptr, [&reports](QList<WizardCheck> checks) { reports.append(checks); }, answer));
    EXPECT_EQ(made, (WizardRemoteCreation { true, false }));
    // Exactly one call, for the one question the fake asked.
    EXPECT_EQ(*asked, QStringList { s("config_is_local") });
    const auto creates = server.requestsTo(s("/config/create"));
    // The first request opens the creation, the second brings the answer.
    ASSERT_EQ(creates.size(), 2);
    const json first = creates.at(0).json();
    // With either of these two set, rclone would not be left to ask: the first turns the questions
    // off and the second answers this one in advance.
    EXPECT_FALSE(first["opt"].contains("nonInteractive")) << first.dump();
    EXPECT_FALSE(first["parameters"].contains("config_is_local"));
    // The answer goes back as the text the handler returned, not as a JSON boolean.
    EXPECT_EQ(creates.at(1).json()["opt"]["result"], "true");
    EXPECT_EQ(creates.at(1).json()["opt"]["continue"], true);
    ASSERT_FALSE(reports.isEmpty());
    for (const char* id : { "connect", "authenticate", "list_root" })
        EXPECT_EQ(wizardStatusOf(reports.last(), id), WizardCheckStatus::ok)
            << id << ' ' << wizardErrorOf(reports.last(), id).toStdString();

    // OneDrive on the embedded daemon: no questions, the browser sign-in on
    // this machine.
    server.clearRequests();
    server.enqueue("POST", s("/config/create"), test::FakeHttpServer::Response::json({ { "State", "" } }));
    const WizardRemoteCreation one = test::awaitTask(
        service.createAndVerify(s("od"), oauthItem("onedrive"), false, nullptr, nullptr, answer));
    EXPECT_TRUE(one.created);
    // Still the one question from Drive: the handler was passed this time too but never called.
    EXPECT_EQ(asked->size(), 1);
    const auto oneCreates = server.requestsTo(s("/config/create"));
    ASSERT_EQ(oneCreates.size(), 1);
    const json body = oneCreates.first().json();
    EXPECT_EQ(body["opt"]["nonInteractive"], true);
    // The setting is sent along with the first request as text, which leaves nothing to ask.
    EXPECT_EQ(body["parameters"]["config_is_local"], "true");
    EXPECT_EQ(body["type"], "onedrive");

    // Drive on an external daemon is created without questions.
    controller.selectedConnection()->isInternal = false;
    server.clearRequests();
    server.enqueue("POST", s("/config/create"), test::FakeHttpServer::Response::json({ { "State", "" } }));
    EXPECT_TRUE(test::awaitTask(service.createAndVerify(s("gd2"), drive, false, nullptr, nullptr, nullptr)).created);
    const json external = server.requestsTo(s("/config/create")).first().json();
    EXPECT_EQ(external["opt"]["nonInteractive"], true);
    // Unlike OneDrive above, the choice of browser is not made for an external daemon.
    EXPECT_FALSE(external["parameters"].contains("config_is_local"));

    // A question without a handler fails the creation with the one row.
    selectedIsEmbedded();
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json(
                       { { "State", "s1" }, { "Option", { { "Name", "config_is_local" }, { "Type", "bool" } } } }));
    // Still holds the reports of the first Drive run, which would spoil the count below.
    reports.clear();
    // No handler means no way to continue, so the open question ends as a failed creation with the
    // default result.
    EXPECT_EQ(test::awaitTask(service.createAndVerify(s("gd3"), drive, false, nullptr,
                                                      [&reports](QList<WizardCheck> checks) { reports.append(checks); },
                                                      nullptr)),
              WizardRemoteCreation {});
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(wizardStatusOf(reports.first(), "create_remote"), WizardCheckStatus::failed);
    EXPECT_TRUE(wizardErrorOf(reports.first(), "create_remote").contains(s("interactive configuration")));
}

// Shows that the checks look up the connection anew instead of keeping the one the creation used.
TEST_F(WizardRemoteServiceOAuthTest, NoConnectionFailsConnect)
{
    server.enqueue("POST", s("/config/create"), test::FakeHttpServer::Response::json({ { "State", "" } }));
    QList<WizardCheck> last;
    // The connection goes away between the creation and the checks.
    const WizardRemoteService::CreatedCallback dropConnection = [this](WizardRemoteCreation) {
        controller.setSelectedConnection(nullptr);
    };
    test::awaitTask(service.createAndVerify(s("gd"), oauthItem("drive"), false, dropConnection,
                                            [&last](QList<WizardCheck> checks) { last = checks; }, nullptr));
    EXPECT_EQ(wizardStatusOf(last, "connect"), WizardCheckStatus::failed);
    // The application's own text: with no connection there is no daemon that could have supplied
    // one.
    EXPECT_EQ(wizardErrorOf(last, "connect"), s("No active rclone connection."));
    EXPECT_EQ(wizardStatusOf(last, "authenticate"), WizardCheckStatus::pending);
}

// A daemon whose error texts repeat what it was sent: the typed secrets and a
// masked answer never reach a check row.
TEST_F(WizardRemoteServiceOAuthTest, SecretsEchoedByRcloneAreKeptOutOfTheRows)
{
    const NewRemoteProviderItem drive = oauthItem("drive");
    // Index 1 is the secret in the options oauthItem() builds.
    const QString clientSecret = drive.options.at(1).value;
    const QString answered = s("ans-") + test::randomToken(12);
    // IsPassword makes the answer a secret too, so it has to be masked along with the client
    // secret although it is not part of the form.
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json(
                       { { "State", "s1" },
                         { "Option", { { "Name", "token" }, { "Type", "string" }, { "IsPassword", true } } } }));
    // First way to fail: the call itself returns an error whose text repeats both secrets.
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json(
                       { { "error", ("cannot use " + clientSecret + " with " + answered).toStdString() },
                         { "status", 500 } },
                       500));
    const API::QuestionHandler answer = [answered](RcloneConfigQuestion,
                                                   std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        co_return answered;
    };
    QList<WizardCheck> last;
    const auto keep = [&last](QList<WizardCheck> checks) { last = checks; };
    selectedIsEmbedded();
    EXPECT_FALSE(test::awaitTask(service.createAndVerify(s("gd"), drive, false, nullptr, keep, answer)).created);
    ASSERT_EQ(last.size(), 1);
    const QString createError = wizardErrorOf(last, "create_remote");
    // Only the start is compared, since more text may follow rclone's message; both secrets show
    // as "***".
    EXPECT_TRUE(createError.startsWith(s("cannot use *** with ***"))) << createError.toStdString();

    // An error at the end of a run is logged, without the secrets.
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json(
                       { { "State", "s1" },
                         { "Option", { { "Name", "token" }, { "Type", "string" }, { "IsPassword", true } } } }));
    // Second way to fail: the HTTP call succeeds and the empty State ends the run, but the
    // non-empty Error still makes the creation a failure.
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json(
                       { { "State", "" }, { "Error", ("rejected " + answered + " and " + clientSecret).toStdString() } }));
    EXPECT_FALSE(test::awaitTask(service.createAndVerify(s("gd"), drive, false, nullptr, keep, answer)).created);
    EXPECT_EQ(wizardErrorOf(last, "create_remote"), s("rejected *** and ***"));
    // Fetched after both failed creations, so the search below covers what either of them logged.
    const QStringList logged = test::appLogMessages();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const QString& line) {
        return line.contains(s("finished with a non-empty Error: rejected *** and ***"));
    })) << logged.join(u'\n').toStdString();
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(clientSecret) || line.contains(answered)) << line.toStdString();

    // The same for a check's failure.
    controller.selectedConnection()->isInternal = false;
    // On an external connection Drive is created without questions, so one answer is enough and no
    // handler is needed.
    server.enqueue("POST", s("/config/create"), test::FakeHttpServer::Response::json({ { "State", "" } }));
    // Goes before the standing listing from SetUp, so the creation succeeds and the first listing
    // is refused.
    server.enqueue("POST", s("/operations/list"),
                   test::FakeHttpServer::Response::json(
                       { { "error", ("401 Unauthorized: client secret " + clientSecret).toStdString() } }, 401));
    EXPECT_TRUE(test::awaitTask(service.createAndVerify(s("gd"), drive, false, nullptr, keep, nullptr)).created);
    EXPECT_EQ(wizardStatusOf(last, "authenticate"), WizardCheckStatus::failed);
    const QString authError = wizardErrorOf(last, "authenticate");
    EXPECT_FALSE(authError.contains(clientSecret)) << authError.toStdString();
    // Masking must leave the rest of the message alone, because the user needs the reason to
    // understand the failed row.
    EXPECT_TRUE(authError.contains(s("401 Unauthorized"))) << authError.toStdString();
}

TEST_F(WizardRemoteServiceDaemonTest, CloneProviderFillsTheCatalogueValues)
{
    // An unknown key gives nullopt instead of an empty item; entry() relies on that to report it.
    EXPECT_FALSE(service.cloneProvider(s("no such key")));
    // A row of an S3 vendor: the provider option takes the key.
    std::optional<QString> vendorKey;
    // The vendors share the backend name "s3" and differ in the provider key. The first one is
    // taken from the live list, so the test does not depend on which vendors this rclone knows.
    for (const NewRemoteProviderItem& item : providers.getNewRemoteProviderItems()) {
        if (item.name == s("s3") && item.providerInfo.provider != s("s3")) {
            vendorKey = item.providerInfo.provider;
            break;
        }
    }
    // Guards the dereference below when the list has no such row.
    ASSERT_TRUE(vendorKey);
    const std::optional<NewRemoteProviderItem> clone = service.cloneProvider(*vendorKey);
    ASSERT_TRUE(clone);
    // The type read back from the clone is the vendor's key, not the plain backend name.
    EXPECT_EQ(catalogProviderType(*clone), *vendorKey);
    // The clone's fields are its own.
    const std::optional<NewRemoteProviderItem> again = service.cloneProvider(*vendorKey);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->options.isEmpty());
}

} // namespace
