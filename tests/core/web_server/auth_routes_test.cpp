// Logging in to the web server over real sockets: the session cookie, the
// throttle of failed logins by peer address, the end of sessions when the
// credentials change, and the CORS answers.
#include "web_server_fixture.h"

#include "base/app_logger.h"
#include "web_server/auth_routes.h"

#include <QRegularExpression>
#include <QTest>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

TEST(WebSessionToken, IsFoundOnlyAsAWholeNameValuePair)
{
    struct Case {
        const char* header;
        std::optional<QString> token;
    };
    // The header is split at semicolons, and spaces around name and value are dropped. A value
    // holding a second equals sign is refused whole, not cut to abc, and kx_sessionx shows that
    // the name is compared to its end.
    const Case cases[] = {
        { "kx_session=abc", QStringLiteral("abc") },
        { "theme=dark; kx_session=abc", QStringLiteral("abc") },
        { "theme=dark ;  kx_session = abc  ; x=1", QStringLiteral("abc") },
        { "kx_session=abc=def", std::nullopt },
        { "kx_sessionx=abc", std::nullopt },
        { "", std::nullopt },
        { "kx_session", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(AuthRoutes::extractSessionToken(c.header), c.token);
    }
}

TEST(WebSessions, SlideWhileUsedAndEndAfterADayIdle)
{
    // The session store is one object for the whole process, so sessions left by other tests are
    // cleared before the count is checked below.
    SessionManager& sessions = SessionManager::instance();
    sessions.endAllSessions();
    QDateTime clock = QDateTime::currentDateTimeUtc();
    // The manager reads its time from this hook; the lambda holds clock by reference, so moving
    // the variable moves the time of later calls.
    SessionManager::now = [&clock] { return clock; };
    const QString first = sessions.createSession(QStringLiteral("admin"));
    const QString second = sessions.createSession(QStringLiteral("admin"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first).hasMatch());
    EXPECT_NE(first, second);

    // Exactly 86400 s idle still counts as alive; the end comes one second later. The successful
    // check also restarts the idle time of first, but not of second.
    clock = clock.addSecs(SessionManager::sessionLifetimeSeconds);
    EXPECT_TRUE(sessions.validateSession(first));  // slides to now
    clock = clock.addSecs(1);
    EXPECT_FALSE(sessions.validateSession(second));  // 86401 s idle: removed
    EXPECT_EQ(sessions.sessionCount(), 1);
    // first was last used at 86400 s and the clock stands at 86401 s; this moves it to 172802 s,
    // which is 86402 s idle. No check comes before the clean-up, so the removal is the clean-up's
    // own work.
    clock = clock.addSecs(SessionManager::sessionLifetimeSeconds + 1);
    sessions.cleanExpiredSessions();
    EXPECT_EQ(sessions.sessionCount(), 0);
}

using WebLogin = WebServerFixture;

TEST_F(WebLogin, OpensASessionWithAHttpOnlyCookieAndLogoutEndsIt)
{
    ASSERT_TRUE(startServer());
    const CurlAnswer ok = login();
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.json(), (nlohmann::ordered_json { { "success", true }, { "username", "admin" } }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kx_session=[0-9a-f]{64}; HttpOnly; Path=/; SameSite=Strict; Max-Age=86400$"))
                    .match(QString::fromLatin1(ok.header("Set-Cookie")))
                    .hasMatch())
        << ok.header("Set-Cookie").toStdString();
    EXPECT_EQ(ok.header("Cache-Control"), "no-store");
    const QStringList withCookie { QStringLiteral("-b"), QStringLiteral("theme=dark; ") + sessionCookie(ok) };

    const CurlAnswer session = get(QStringLiteral("/api/auth/session"), withCookie);
    EXPECT_EQ(session.status, 200);
    EXPECT_EQ(session.json(), (nlohmann::ordered_json { { "authenticated", true }, { "username", "admin" } }));

    // A restart keeps the session.
    awaitTask(server->restart());
    // The same token is sent without a new login: sessions live in the process-wide
    // SessionManager, not in the listening server.
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), withCookie).status, 200);

    const CurlAnswer out = post(QStringLiteral("/api/auth/logout"), "{}", withCookie);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.header("Set-Cookie"), "kx_session=; HttpOnly; Path=/; SameSite=Strict; Max-Age=0");
    // The old cookie is sent on purpose: Max-Age=0 only tells the client to forget it, so the
    // token must be dead on the server as well.
    const CurlAnswer after = get(QStringLiteral("/api/auth/session"), withCookie);
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.json(), (nlohmann::ordered_json { { "authenticated", false } }));
    EXPECT_EQ(get(QStringLiteral("/api/system/info"), withCookie).json(), (nlohmann::ordered_json { { "error", "Unauthorized" } }));

    // Logout without a cookie still expires it.
    const CurlAnswer bare = post(QStringLiteral("/api/auth/logout"), "{}");
    EXPECT_EQ(bare.status, 200);
    EXPECT_EQ(bare.header("Set-Cookie"), "kx_session=; HttpOnly; Path=/; SameSite=Strict; Max-Age=0");
}

TEST_F(WebLogin, BadBodiesAreRefusedWithoutCountingAsFailures)
{
    ASSERT_TRUE(startServer());
    // Kept in a named string that outlives the cases, because they hold only its c_str pointer.
    const std::string deepBody
        = "{\"username\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"password\":\"x\"}";
    struct Case {
        const char* body;
        const char* error;
    };
    // A member of the wrong type spoils the body, while null is treated like a member left out.
    const Case cases[] = {
        { "not json", "Invalid request body" },
        { "[1,2]", "Invalid request body" },
        { "{\"username\":\"admin\",\"password\":7}", "Invalid request body" },
        { "{\"username\":\"admin\"}", "Missing username or password" },
        { "{\"username\":null,\"password\":\"x\"}", "Missing username or password" },
        // 200 KB of nesting before one more member, from someone not signed in.
        { deepBody.c_str(), "Invalid request body" },
    };
    // Two rounds of six bodies make 12 refusals, more than the five failures that close the login;
    // had they been counted, the answers would turn into 429 and the login at the end would fail.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.body);
            const CurlAnswer answer = post(QStringLiteral("/api/auth/login"), c.body);
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.json(), (nlohmann::ordered_json { { "error", c.error } }));
        }
    }
    EXPECT_EQ(login().status, 200);
}

TEST_F(WebLogin, TheFifthFailureClosesTheDoorForThatPeerOnly)
{
    QDateTime clock = QDateTime::currentDateTimeUtc();
    AuthRoutes::now = [&clock] { return clock; };
    ASSERT_TRUE(startServer());

    // Each attempt claims another origin in X-Forwarded-For. If the header chose the peer, these
    // would be five peers with one failure each and the next login would pass.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        const CurlAnswer wrong = login(QStringLiteral("wrong %1").arg(attempt),
                                       { QStringLiteral("-H"), QStringLiteral("X-Forwarded-For: 10.0.0.%1").arg(attempt) });
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.json(), (nlohmann::ordered_json { { "error", "Invalid credentials" } }));
    }
    // Even the right password, from the same peer under another forwarded name.
    const CurlAnswer throttled = login(QString::fromLatin1(kPassword), { QStringLiteral("-H"), QStringLiteral("X-Forwarded-For: 10.9.9.9") });
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.json(), (nlohmann::ordered_json { { "error", "Too many login attempts. Try again later." } }));
    EXPECT_TRUE(throttled.header("Set-Cookie").isEmpty());

    // Another peer address is not affected.
    EXPECT_EQ(login(QString::fromLatin1(kPassword), { QStringLiteral("--interface"), QStringLiteral("127.0.0.2") }).status, 200);

    // Throttled attempts do not extend the window: 301 s after the first
    // failure the peer may try again, with a fresh count.
    clock = clock.addSecs(300);
    // The clock did not move during the failures, so the window is exactly 300 s old here and
    // still closed.
    EXPECT_EQ(login().status, 429);
    clock = clock.addSecs(1);
    // 401 and not 429 shows that the password is checked again; the login after it shows that one
    // new failure does not close the window.
    EXPECT_EQ(login(QStringLiteral("wrong again")).status, 401);
    EXPECT_EQ(login().status, 200);
}

TEST_F(WebLogin, ParallelGuessesCannotPassTheLimit)
{
    ASSERT_TRUE(startServer());
    // Twelve wrong logins at once: the checks overlap on the worker, and
    // still no more than five are checked.
    QStringList arguments;
    // One curl process makes all the requests. --next starts a new request whose options begin
    // anew, which is why method, header and output are repeated for each.
    for (int i = 0; i < 12; ++i) {
        if (i > 0)
            arguments << QStringLiteral("--next");
        // Bodies go to /dev/null and -w prints each status with a space, so the output is nothing
        // but a list of codes.
        arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w") << QStringLiteral("%{http_code} ") << QStringLiteral("-X")
                  << QStringLiteral("POST") << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json") << QStringLiteral("-d")
                  << QStringLiteral("{\"username\":\"admin\",\"password\":\"guess%1\"}").arg(i) << url(QStringLiteral("/api/auth/login"));
    }
    const CurlAnswer answers = runCurl(QStringList { QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate") } + arguments);
    const QStringList codes = QString::fromLatin1(answers.body).split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(codes.size(), 12);
    // Which guess gets which answer depends on timing, so only the totals are checked: 5 checked
    // and 7 turned away make 12.
    EXPECT_EQ(codes.count(QStringLiteral("401")), 5);
    EXPECT_EQ(codes.count(QStringLiteral("429")), 7);
}

TEST_F(WebLogin, ANewUserNameOrPasswordEndsEverySessionAtOnce)
{
    settings->updateWebServerUsername(QStringLiteral("admin"));
    settings->updateWebServerPassword(server->config().password);
    server->followCredentialSettings(*settings);
    ASSERT_TRUE(startServer());
    const QStringList withCookie { QStringLiteral("-b"), sessionCookie(login()) };
    ASSERT_EQ(get(QStringLiteral("/api/auth/session"), withCookie).status, 200);

    // The password is set in plain form (as an earlier version kept it): the
    // stored value becomes its hash and the running server takes it.
    settings->updateWebServerPassword(QStringLiteral("new password"));
    // The hash is made on a worker thread: wait for it, not for a number of
    // event-loop turns.
    ASSERT_TRUE(QTest::qWaitFor([this] { return AppLockPassword::isHashed(settings->state().webServerPassword()); }, 10000));
    // A hash carries its own salt, so two hashes of one password differ; the server has to take
    // over the stored text itself.
    EXPECT_EQ(server->config().password, settings->state().webServerPassword());
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), withCookie).status, 401);
    EXPECT_EQ(login().status, 401);
    const QStringList renewed { QStringLiteral("-b"), sessionCookie(login(QStringLiteral("new password"))) };
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), renewed).status, 200);

    settings->updateWebServerUsername(QStringLiteral("someone"));
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), renewed).status, 401);
    // The password is the current one; it is the user name admin that no longer fits.
    EXPECT_EQ(login(QStringLiteral("new password")).status, 401);
}

TEST_F(WebLogin, APlainStoredPasswordAskedForByTwoCallersAtOnceIsHashedOnce)
{
    // Following the settings and starting from them both need the hash of a
    // password stored in plain form; two hashes with different salts left
    // the start with no password, and every login failed.
    settings->updateWebServerUsername(QStringLiteral("admin"));
    // The server starts from the settings here, so the port of the fixture's configuration has to
    // be stored there.
    settings->updateWebServerPort(server->config().port);
    settings->updateWebServerPassword(QStringLiteral("plain secret"));
    server->followCredentialSettings(*settings);
    const bool started = awaitTask(server->startFromSettings(*settings));
    ASSERT_TRUE(started);
    // Hashing may still be under way when the start returns. The loop runs events for at most 100
    // turns of up to 50 ms and stops as soon as both sides agree.
    for (int i = 0; i < 100 && server->config().password != settings->state().webServerPassword(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Needed beside the comparison: two equal plain texts would also end the loop.
    ASSERT_TRUE(AppLockPassword::isHashed(settings->state().webServerPassword()));
    EXPECT_EQ(server->config().password, settings->state().webServerPassword());
    EXPECT_EQ(login(QStringLiteral("plain secret")).status, 200);
}

TEST_F(WebLogin, CorsEchoesOnlyThisServersOwnOrigins)
{
    ASSERT_TRUE(startServer());
    const QString port = QString::number(server->config().port);
    struct Case {
        QString origin;
        bool allowed;
    };
    // Scheme, host and port all have to match. The two evil hosts merely begin with an own name,
    // which a comparison by prefix would let through, and null is what browsers send for pages
    // without an origin of their own.
    const QList<Case> cases {
        { QStringLiteral("http://127.0.0.1:") + port, true },
        { QStringLiteral("http://localhost:") + port, true },
        { QStringLiteral("http://localhost:1"), false },
        { QStringLiteral("http://127.0.0.1:1"), false },
        { QStringLiteral("http://localhost.evil.example:") + port, false },
        { QStringLiteral("http://127.0.0.1.evil.example:") + port, false },
        { QStringLiteral("https://127.0.0.1:") + port, false },
        { QStringLiteral("null"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        // A preflight to a protected route needs no cookie.
        const CurlAnswer preflight = runCurl({ QStringLiteral("-X"), QStringLiteral("OPTIONS"), QStringLiteral("-H"), QStringLiteral("Origin: ") + c.origin,
                                               url(QStringLiteral("/api/system/info")) });
        EXPECT_EQ(preflight.status, 200);
        EXPECT_TRUE(preflight.body.isEmpty());
        // A foreign origin is allowed nothing: the header is left out.
        EXPECT_EQ(preflight.hasHeader("Access-Control-Allow-Origin"), c.allowed);
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), c.allowed ? c.origin.toUtf8() : QByteArray());
        // Methods and headers are listed for foreign origins as well; without the allowed origin a
        // browser still refuses them.
        EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
        EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "Origin, Content-Type, Accept, Authorization");
        EXPECT_EQ(preflight.hasHeader("Access-Control-Allow-Credentials"), c.allowed);
    }
    // The login guard's 401 carries them too.
    const CurlAnswer guarded = runCurl({ QStringLiteral("-H"), QStringLiteral("Origin: http://127.0.0.1:") + port, url(QStringLiteral("/api/system/info")) });
    EXPECT_EQ(guarded.status, 401);
    // Without these headers a browser would hide the 401 from the page, which could then not tell
    // a missing login from a network failure.
    EXPECT_EQ(guarded.header("Access-Control-Allow-Origin"), QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    EXPECT_EQ(guarded.header("Access-Control-Allow-Credentials"), "true");
}

TEST_F(WebLogin, PasswordsAndTokensNeverReachTheLog)
{
    // The log is shared by the process; only messages from this position on belong to this test.
    const qsizetype first = Global::appLogger().history().size();
    ASSERT_TRUE(startServer());
    const CurlAnswer ok = login();
    login(QStringLiteral("a wrong one"));
    // The text after the equals sign is the bare token. It is sent below in the query as well as
    // in the cookie, so a log line that kept the query would show it.
    const QString token = sessionCookie(ok).section(u'=', 1);
    get(QStringLiteral("/api/auth/session?kx_session=") + token, { QStringLiteral("-b"), sessionCookie(ok) });
    const auto history = Global::appLogger().history();
    // Guards against an empty log, in which no secret would be found either.
    bool sawRequestLine = false;
    for (qsizetype i = first; i < history.size(); ++i) {
        const QString& message = history.at(i).message;
        EXPECT_FALSE(message.contains(QString::fromLatin1(kPassword)));
        EXPECT_FALSE(message.contains(QStringLiteral("a wrong one")));
        EXPECT_FALSE(message.contains(token)) << message.toStdString();
        sawRequestLine = sawRequestLine || message.contains(QStringLiteral("POST /api/auth/login -> 200"));
    }
    EXPECT_TRUE(sawRequestLine);
}

} // namespace
