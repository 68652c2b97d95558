/*
 * Wraps a web handler in stages that each either answer a request themselves or await the next
 * handler. The functions at the end build the stages: each returns a plain lambda that starts one
 * of the coroutines above with copies of the handler and, where needed, the address policy. The
 * log and CORS coroutines work again once the inner answer is back, so a refusal made further in
 * is logged and gets its CORS headers too. The security headers are not a stage; they are set by a
 * separate call.
 */
#include "web_server/web_pipeline.h"

#include "base/dprint.h"
#include "base/secret_scrubber.h"
#include "web_server/auth_routes.h"
#include "web_server/session_manager.h"

#include <QElapsedTimer>

namespace cirrodesk {

namespace {

QCoro::Task<WebAnswer> runRequestLogStage(WebHandler next, WebRequest request)
{
    QElapsedTimer timer;
    timer.start();
    // Taken before the co_await, since the request is moved into the next handler there.
    const QString line = QString::fromLatin1(request.method) + u' ' + scrubSecrets(request.path);
    const QString peer = request.peerAddress;
    WebAnswer answer = co_await next(std::move(request));
    appLogInfo(QStringLiteral("WebServer: %1 %2 -> %3 (%4 ms)").arg(peer, line).arg(answer.status).arg(timer.elapsed()));
    co_return answer;
}

void setCorsHeaders(WebAnswer& answer, const QString& origin, bool allowed)
{
    // Nothing to allow: no origin header at all (an empty one is no answer).
    if (allowed) {
        answer.setHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), origin.toUtf8());
        answer.setHeader(QByteArrayLiteral("Access-Control-Allow-Credentials"), QByteArrayLiteral("true"));
    } else {
        // Also drops what an inner handler may have set, so the decision made here is the one that
        // goes out.
        answer.removeHeader(QByteArrayLiteral("Access-Control-Allow-Origin"));
        answer.removeHeader(QByteArrayLiteral("Access-Control-Allow-Credentials"));
    }
    answer.setHeader(QByteArrayLiteral("Access-Control-Allow-Methods"), QByteArrayLiteral("GET, POST, PUT, DELETE, OPTIONS"));
    answer.setHeader(QByteArrayLiteral("Access-Control-Allow-Headers"), QByteArrayLiteral("Origin, Content-Type, Accept, Authorization"));
    // The answer differs by Origin, so a cache must not hand one origin's copy to another.
    answer.setHeader(QByteArrayLiteral("Vary"), QByteArrayLiteral("Origin"));
}

QCoro::Task<WebAnswer> runCorsStage(WebHandler next, WebServerAddressPolicy policy, WebRequest request)
{
    const QString origin = QString::fromUtf8(request.header("Origin"));
    const bool allowed = !origin.isEmpty() && policy.originAllowed(origin);
    WebAnswer answer;
    // A browser's preflight carries no session cookie, so behind the auth stage it would get 401
    // on API paths. A foreign origin gets 200 as well, but without Allow-Origin the browser stops
    // there.
    if (request.method == "OPTIONS")
        answer.status = 200;
    else
        answer = co_await next(std::move(request));
    setCorsHeaders(answer, origin, allowed);
    co_return answer;
}

bool unsafeMethod(const QByteArray& method)
{
    return method == "POST" || method == "PUT" || method == "DELETE";
}

bool jsonContentType(const QByteArray& value)
{
    // "Application/JSON; charset=utf-8" becomes "application/json". A missing header gives one
    // empty part, which does not match.
    const QByteArray mediaType = value.split(';').constFirst().trimmed().toLower();
    return mediaType == "application/json";
}

// A path that names anything but plain segments: "." or "..", an encoded
// "/" or "\", a NUL, or percent-encoding left after one decoding (an
// encoding twice over).
bool suspiciousPath(const WebRequest& request)
{
    // "%252e" is "%2e" after one decoding and matches; a lone "%", as in "100%", does not.
    static const QRegularExpression encodedTwice(QStringLiteral("%[0-9A-Fa-f]{2}"));
    if (request.encodedPath.isEmpty() || !request.encodedPath.startsWith(u'/'))
        return true;
    for (const QString& segment : request.segments()) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return true;
        if (segment.contains(u'/') || segment.contains(u'\\') || segment.contains(QChar(u'\0')))
            return true;
        if (segment.contains(encodedTwice))
            return true;
    }
    return false;
}

WebAnswer forbidden(const WebRequest& request, const QString& text)
{
    if (isApiRequest(request))
        return WebAnswer::error(403, text);
    return WebAnswer::text(403, QStringLiteral("Access denied"));
}

QCoro::Task<WebAnswer> runChecksStage(WebHandler next, WebServerAddressPolicy policy, WebRequest request)
{
    // A foreign name that resolves to this server's address still shows in Host, so this comes
    // before everything else.
    if (!policy.hostAllowed(request.header("Host"))) {
        appLogWarning(QStringLiteral("WebServer: refused a request for a foreign host from ") + request.peerAddress);
        co_return WebAnswer::error(403, QStringLiteral("Host not allowed"));
    }
    if (suspiciousPath(request))
        co_return forbidden(request, QStringLiteral("Access denied"));
    const QByteArray origin = request.header("Origin");
    // Presence counts, not content: an empty Origin is still put to the policy, and Referer is
    // consulted only when the header is absent.
    if (request.hasHeader("Origin")) {
        if (!policy.originAllowed(QString::fromUtf8(origin)))
            co_return WebAnswer::error(403, QStringLiteral("Origin not allowed"));
    } else if (unsafeMethod(request.method) && request.hasHeader("Referer")) {
        if (!policy.refererAllowed(QString::fromUtf8(request.header("Referer"))))
            co_return WebAnswer::error(403, QStringLiteral("Origin not allowed"));
    }
    // An HTML form cannot send this type, and a script on a foreign page needs a preflight for it.
    // A DELETE without a body must name it too.
    if (unsafeMethod(request.method) && !jsonContentType(request.header("Content-Type")))
        co_return WebAnswer::error(403, QStringLiteral("Content-Type must be application/json"));
    co_return co_await next(std::move(request));
}

QCoro::Task<WebAnswer> runAuthStage(WebHandler next, WebRequest request)
{
    const QStringList segments = request.segments();
    // "/api/auth/login" is open, since login comes before any session; "/api" alone has one
    // segment and needs a session.
    const bool open = !isApiRequest(request) || (segments.size() >= 2 && segments.at(1) == QLatin1String("auth"));
    if (!open) {
        const std::optional<QString> token = AuthRoutes::extractSessionToken(request.header("Cookie"));
        if (!SessionManager::instance().validateSession(token))
            co_return WebAnswer::error(401, QStringLiteral("Unauthorized"));
    }
    co_return co_await next(std::move(request));
}

} // namespace

bool isApiRequest(const WebRequest& request)
{
    const QStringList segments = request.segments();
    // Compares the whole segment: "/api" counts, "/apiary" does not.
    return !segments.isEmpty() && segments.constFirst() == QLatin1String("api");
}

WebHandler requestLogStage(WebHandler next)
{
    return [next = std::move(next)](WebRequest request) { return runRequestLogStage(next, std::move(request)); };
}

WebHandler corsMiddleware(WebHandler next, WebServerAddressPolicy policy)
{
    return [next = std::move(next), policy](WebRequest request) { return runCorsStage(next, policy, std::move(request)); };
}

WebHandler requestChecksStage(WebHandler next, WebServerAddressPolicy policy)
{
    return [next = std::move(next), policy](WebRequest request) { return runChecksStage(next, policy, std::move(request)); };
}

WebHandler authMiddleware(WebHandler next)
{
    return [next = std::move(next)](WebRequest request) { return runAuthStage(next, std::move(request)); };
}

void applySecurityHeaders(WebAnswer& answer, bool apiPath)
{
    answer.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    // frame-ancestors is named because default-src does not cover it.
    answer.setHeader(QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("default-src 'self'; frame-ancestors 'none'"));
    answer.setHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    if (apiPath)
        answer.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
}

} // namespace cirrodesk
