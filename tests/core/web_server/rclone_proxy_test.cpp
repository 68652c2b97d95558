// The web server's rclone route against a real daemon: reading and job
// commands pass with the connection's credential, everything else (and any
// body that builds a backend or sets options) is refused before the daemon
// hears of it.
#include "web_server_fixture.h"

#include "support/api_test_fixture.h"

#include "web_server/rclone_proxy_routes.h"

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The fixture restarts the daemon with debug logging, starts a web server on a free loopback port
// and logs in, in that order, because the login needs a running server. Tests then send commands
// with the session cookie and compare the answer with what the daemon logged. The iteration count
// and the sessions outlive a single test, so TearDown resets both.
class WebRcloneProxy : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // Every call the daemon gets is in its log.
        daemon.stop();
        QString error;
        ASSERT_TRUE(daemon.start(&error, { QStringLiteral("--log-level"), QStringLiteral("DEBUG") })) << error.toStdString();
        selectDaemon(daemon);
        _savedIterations = AppLockPassword::iterations;
        // Must be lowered before hash() runs below, so that hashing the password and checking it
        // at login stay quick.
        AppLockPassword::iterations = 1000;
        SessionManager::instance().endAllSessions();
        WebServerConfig config;
        config.enabled = true;
        config.port = pickFreeLoopbackPort();
        config.username = QStringLiteral("admin");
        config.password = AppLockPassword::hash(QStringLiteral("pass"));
        server.setConfig(config);
        // The only candidate is a path under the test's own root, so a front end installed on the
        // machine is not picked up.
        WebServer::frontEndCandidates = [this] { return QStringList { environment.root() + QStringLiteral("/none") }; };
        ASSERT_TRUE(awaitTask(server.start()));
        const CurlAnswer login = runCurl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                           QStringLiteral("-d"), QStringLiteral("{\"username\":\"admin\",\"password\":\"pass\"}"),
                                           url(QStringLiteral("/api/auth/login")) });
        // "name=value; Path=/" becomes "name=value", the form curl's -b sends as a cookie; an
        // argument without "=" would be read as a file name. A failed login leaves the cookie
        // empty, and the next check stops the test.
        cookie = QString::fromLatin1(login.header("Set-Cookie").split(';').constFirst());
        ASSERT_FALSE(cookie.isEmpty());
    }
    void TearDown() override
    {
        awaitTask(server.stop());
        SessionManager::instance().endAllSessions();
        AppLockPassword::iterations = _savedIterations;
        ApiDaemonTest::TearDown();
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1").arg(server.config().port) + path; }
    CurlAnswer command(const QString& name, const QByteArray& body = "{}")
    {
        // Without --path-as-is curl would resolve "core/../core/command" to "core/command" itself,
        // and the server would never see the dotted path. The name goes into the URL unescaped, so
        // "%2F" also arrives as written.
        return runCurl({ QStringLiteral("--path-as-is"), QStringLiteral("-b"), cookie, QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                         QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"), QString::fromUtf8(body),
                         url(QStringLiteral("/api/rclone/") + name) });
    }
    QString daemonLog() const
    {
        // A log that can't be opened reads as empty, so a test for missing words also has to find
        // one that must be there.
        QFile log(daemon.logPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    WebServer server;
    QString cookie;

private:
    int _savedIterations = 0;
};

TEST_F(WebRcloneProxy, AReadingCommandReachesTheDaemonWithTheConnectionsCredential)
{
    // The body is empty here, not the default "{}", and must be accepted too. The request carries
    // only the session cookie, so the daemon's credential has to be added by the server.
    const CurlAnswer version = command(QStringLiteral("core/version"), "");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(version.json().contains("version")) << version.body.toStdString();

    const CurlAnswer listing = command(QStringLiteral("operations/list"), "{\"fs\":\"local:\",\"remote\":\"\"}");
    EXPECT_EQ(listing.status, 200);
    EXPECT_TRUE(listing.json().contains("list"));
    // The daemon's own error answers pass through unchanged.
    EXPECT_EQ(command(QStringLiteral("operations/list"), "{\"fs\":\"nosuchremote:\",\"remote\":\"\"}").status, 500);
    // GET is not taken by the proxy.
    EXPECT_FALSE(runCurl({ QStringLiteral("-b"), cookie, url(QStringLiteral("/api/rclone/core/version")) }).json().contains("version"));
}

TEST_F(WebRcloneProxy, EverythingElseIsRefusedBeforeTheDaemonHearsOfIt)
{
    struct Case {
        const char* command;
        const char* body;
    };
    // The first seven are refused by name, the next five are other spellings of refused names, and
    // the last three are an allowed kind of command with a refused body.
    // "core/version/../../core/quit" begins like an allowed command but resolves to "core/quit".
    const Case cases[] = {
        { "core/command", "{\"command\":\"version\"}" },
        { "config/dump", "{}" },
        { "config/create", "{\"name\":\"x\",\"type\":\"local\",\"parameters\":{}}" },
        { "config/get", "{\"name\":\"secret\"}" },
        { "options/set", "{\"main\":{\"LogLevel\":\"DEBUG\"}}" },
        { "backend/command", "{\"command\":\"noop\",\"fs\":\"local:\"}" },
        { "core/quit", "{}" },
        { "CORE/command", "{\"command\":\"version\"}" },
        { "core/command/", "{\"command\":\"version\"}" },
        { "core%2Fcommand", "{\"command\":\"version\"}" },
        { "core/../core/command", "{\"command\":\"version\"}" },
        { "core/version/../../core/quit", "{}" },
        { "operations/list", "{\"fs\":\":local:/etc\",\"remote\":\"\"}" },
        { "operations/list", "{\"fs\":\"local,links=true:\",\"remote\":\"\"}" },
        { "operations/size", "{\"fs\":\"local:\",\"_config\":{\"DryRun\":false}}" },
    };
    // Marks where the log ends now, so that the calls made by SetUp are left out of the search
    // below.
    const QString logBefore = daemonLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.body);
        const CurlAnswer answer = command(QString::fromLatin1(c.command), c.body);
        EXPECT_EQ(answer.status, 403);
    }
    EXPECT_EQ(command(QStringLiteral("core/quit")).json(), (nlohmann::ordered_json { { "error", "Command not allowed" } }));
    // The daemon heard none of them (it logs every call at this level) and
    // still runs.
    EXPECT_EQ(command(QStringLiteral("core/version")).status, 200);
    // The allowed call just made must show up in this part; otherwise an empty log would pass
    // every check for absence that follows.
    const QString calls = daemonLog().mid(logBefore.size());
    EXPECT_TRUE(calls.contains(QStringLiteral("core/version"))) << calls.toStdString();
    // "config/" covers the three config commands, while "_config", ":local:" and "links" come from
    // the bodies of the last three cases.
    for (const char* word : { "core/command", "config/", "options/set", "backend/command", "core/quit", "_config", ":local:", "links" })
        EXPECT_FALSE(calls.contains(QString::fromLatin1(word))) << word;
}

TEST_F(WebRcloneProxy, TransportFailuresMapTo502And503AndTheDaemons401PassesThrough)
{
    // Only the password is wrong and the browser session is still valid, so this 401 comes from
    // the daemon.
    select(daemon.address(), daemon.user(), QStringLiteral("wrong password"));
    const CurlAnswer refused = command(QStringLiteral("core/version"));
    EXPECT_EQ(refused.status, 401);

    // The right credential is put back first, leaving the stopped daemon as the only cause of the
    // 502.
    selectDaemon(daemon);
    daemon.stop();
    const CurlAnswer gone = command(QStringLiteral("core/version"));
    EXPECT_EQ(gone.status, 502);
    EXPECT_EQ(gone.json(), (nlohmann::ordered_json { { "error", "Failed to proxy request to rclone" } }));

    // The daemon is still stopped, so 503 instead of 502 shows that the missing connection is
    // noticed before a request is tried.
    controller.setSelectedConnection(nullptr);
    const CurlAnswer none = command(QStringLiteral("core/version"));
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.json(), (nlohmann::ordered_json { { "error", "No rclone connection configured" } }));
}

} // namespace
