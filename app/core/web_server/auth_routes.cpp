/*
 * Checks a web client's user name and password, hands out a session cookie, and later reads or
 * ends that session. A login passes the throttle, the body check and the credential check on a
 * worker thread, in that order; then the failure tables are updated and the session is made. The
 * sessions live in SessionManager, so logout and the session query need only the cookie and no
 * AuthRoutes object. The two throttle tables have no lock and are touched only outside the
 * worker's lambda.
 */
#include "web_server/auth_routes.h"

#include "base/dprint.h"
#include "lifecycle/app_lock_password.h"
#include "web_server/session_manager.h"
#include "web_server/web_body_json.h"
#include "web_server/web_router.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Max-Age is 24 hours in seconds (24 * 3600 = 86400). HttpOnly keeps page scripts from reading the
// token.
QByteArray loginCookie(const QString& token)
{
    return AuthRoutes::kCookieName.toLatin1() + '=' + token.toLatin1()
        + QByteArrayLiteral("; HttpOnly; Path=/; SameSite=Strict; Max-Age=86400");
}

// A browser replaces a cookie only when name and path match, so both must stay the same as in
// loginCookie; Max-Age=0 then deletes it.
QByteArray expiredLoginCookie()
{
    return AuthRoutes::kCookieName.toLatin1() + QByteArrayLiteral("=; HttpOnly; Path=/; SameSite=Strict; Max-Age=0");
}

struct LoginFields {
    QString username;
    QString password;
};

// The login body's two members, or the answer that refuses it.
std::variant<LoginFields, WebAnswer> readLoginBody(const QByteArray& body)
{
    const WebAnswer invalid = WebAnswer::error(400, QStringLiteral("Invalid request body"));
    const nlohmann::ordered_json parsed = webBodyJson(body);
    if (parsed.is_discarded() || !parsed.is_object())
        return invalid;
    const auto username = parsed.find("username");
    const auto password = parsed.find("password");
    // A null member counts as missing, one of another type as an invalid body: {"username":"a"}
    // gets the first text, {"username":"a","password":5} the second.
    if (username == parsed.end() || password == parsed.end() || username->is_null() || password->is_null())
        return WebAnswer::error(400, QStringLiteral("Missing username or password"));
    if (!username->is_string() || !password->is_string())
        return invalid;
    return LoginFields { QString::fromStdString(username->get<std::string>()), QString::fromStdString(password->get<std::string>()) };
}

} // namespace

AuthRoutes::AuthRoutes(ConfigReader config)
    : _config(std::move(config))
{
}

void AuthRoutes::addRoutes(WebRouter& router)
{
    // Needs an object already owned by a shared_ptr; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    std::shared_ptr<AuthRoutes> self = shared_from_this();
    router.add("POST", QStringLiteral("/api/auth/login"), [self](WebRequest request, QStringList) { return self->login(std::move(request)); });
    router.add("POST", QStringLiteral("/api/auth/logout"), [](WebRequest request, QStringList) { return logout(std::move(request)); });
    router.add("GET", QStringLiteral("/api/auth/session"), [](WebRequest request, QStringList) { return session(std::move(request)); });
}

std::optional<QString> AuthRoutes::extractSessionToken(const QByteArray& cookieHeader)
{
    if (cookieHeader.isEmpty())
        return std::nullopt;
    // For "theme=dark; kx_session=abc" the second piece is trimmed and yields "abc". The first
    // match wins.
    for (const QByteArray& piece : cookieHeader.split(';')) {
        const QList<QByteArray> parts = piece.trimmed().split('=');
        // A piece with a second "=" is skipped whole, so a token must not contain that character.
        if (parts.size() != 2)
            continue;
        if (parts.at(0).trimmed() == kCookieName.toLatin1())
            return QString::fromLatin1(parts.at(1).trimmed());
    }
    return std::nullopt;
}

bool AuthRoutes::constantTimeEquals(const QString& presented, const QString& expected)
{
    const qsizetype length = presented.size();
    const bool sameLength = length == expected.size();
    // The same pass over the presented text whatever the other one holds.
    char16_t difference = sameLength ? 0 : 1;
    for (qsizetype i = 0; i < length; ++i) {
        // With unequal lengths the text is compared with itself, which avoids reading past the end
        // of expected; the starting difference of 1 still makes the result false.
        const char16_t other = sameLength ? expected.at(i).unicode() : presented.at(i).unicode();
        // Bits are only ever added, so one mismatch survives to the end: "abc" against "abd"
        // leaves 0x63 ^ 0x64 = 7.
        difference |= presented.at(i).unicode() ^ other;
    }
    return sameLength && difference == 0;
}

bool AuthRoutes::isRateLimited(const QString& key)
{
    int count = _pending.value(key);
    auto found = _failures.find(key);
    if (found != _failures.end()) {
        // An entry exactly 300 seconds old still counts, matching the test in recordFailedAttempt.
        if (found->firstAttempt.secsTo(now()) > kThrottleWindowSeconds)
            _failures.erase(found);
        else
            count += found->count;
    }
    // The request being asked about is not in the count. Four failures still admit a login (4 > 4
    // is false), and a fifth failure shuts the client out. Three failures and two checks under way
    // also make 5 and refuse the next.
    return count > kMaxFailures;
}

void AuthRoutes::recordFailedAttempt(const QString& key)
{
    const QDateTime at = now();
    auto found = _failures.find(key);
    // The window runs from the first failure and is not extended by later ones: failures at 0, 100
    // and 301 seconds leave a new entry with a count of 1.
    if (found != _failures.end() && found->firstAttempt.secsTo(at) <= kThrottleWindowSeconds)
        ++found->count;
    else
        _failures.insert(key, RateLimitInfo { 1, at });
}

QCoro::Task<WebAnswer> AuthRoutes::login(WebRequest request)
{
    // Keeps the table alive when the server restarts during the check.
    std::shared_ptr<AuthRoutes> self = shared_from_this();
    const QString key = request.peerAddress;
    if (self->isRateLimited(key))
        co_return WebAnswer::error(429, QStringLiteral("Too many login attempts. Try again later."));

    std::variant<LoginFields, WebAnswer> read = readLoginBody(request.body);
    // An unreadable body returns before anything is counted, so it does not use up an attempt.
    if (WebAnswer* refused = std::get_if<WebAnswer>(&read))
        co_return *refused;
    const LoginFields fields = std::get<LoginFields>(read);

    const WebServerConfig config = self->_config();
    // Must come before the co_await: other logins can run while this one is suspended, and they
    // have to see it.
    ++self->_pending[key];
    // The password check derives a PBKDF2 key: on a worker, always run (also
    // for a wrong name) so that the answer's time tells nothing.
    QFuture<bool> check = QtConcurrent::run([fields, config] {
        // Both results are computed before they are combined; a single && expression would skip
        // the password check for a wrong name. The lambda works on copies and touches no member.
        const bool nameMatches = constantTimeEquals(fields.username, config.username);
        const bool passwordMatches = !config.password.isEmpty() && AppLockPassword::matches(config.password, fields.password);
        return nameMatches && passwordMatches;
    });
    const bool accepted = co_await check;
    // Dropping the entry at zero keeps the table to clients with a check under way. Nothing
    // suspends between here and recordFailedAttempt, so no other login sees the attempt uncounted.
    if (--self->_pending[key] <= 0)
        self->_pending.remove(key);

    if (!accepted) {
        self->recordFailedAttempt(key);
        appLogWarning(QStringLiteral("WebServer: failed login from ") + key);
        co_return WebAnswer::error(401, QStringLiteral("Invalid credentials"));
    }
    // A successful login wipes the client's earlier failures.
    self->_failures.remove(key);
    const QString token = SessionManager::instance().createSession(fields.username);
    WebAnswer answer = WebAnswer::json(200, nlohmann::ordered_json { { "success", true }, { "username", fields.username.toStdString() } });
    answer.setHeader(QByteArrayLiteral("Set-Cookie"), loginCookie(token));
    appLogInfo(QStringLiteral("WebServer: login from ") + key);
    co_return answer;
}

QCoro::Task<WebAnswer> AuthRoutes::logout(WebRequest request)
{
    // Without a session cookie the answer is the same success, so logging out twice does no harm.
    if (std::optional<QString> token = extractSessionToken(request.header("Cookie")))
        SessionManager::instance().removeSession(*token);
    WebAnswer answer = WebAnswer::json(200, nlohmann::ordered_json { { "success", true } });
    answer.setHeader(QByteArrayLiteral("Set-Cookie"), expiredLoginCookie());
    co_return answer;
}

QCoro::Task<WebAnswer> AuthRoutes::session(WebRequest request)
{
    const std::optional<SessionInfo> session = SessionManager::instance().validateSession(extractSessionToken(request.header("Cookie")));
    if (!session)
        co_return WebAnswer::json(401, nlohmann::ordered_json { { "authenticated", false } });
    co_return WebAnswer::json(200, nlohmann::ordered_json { { "authenticated", true }, { "username", session->username.toStdString() } });
}

} // namespace cirrodesk
