#pragma once

#include "base/hook.h"
#include "web_server/web_exchange.h"
#include "web_server/web_server_config.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class WebRouter;

// The login routes under /api/auth/ (login, logout, session) and their
// throttle of failed logins. A new one, with an empty throttle table, is made
// at each start of the server. Interface thread only.
class AuthRoutes : public std::enable_shared_from_this<AuthRoutes> {
public:
    static constexpr int kThrottleWindowSeconds = 300;
    static constexpr int kMaxFailures = 4;  // the fifth failure closes the door
    static inline const QString kCookieName = QStringLiteral("kx_session");

    using ConfigReader = std::function<WebServerConfig()>;
    explicit AuthRoutes(ConfigReader config);

    // Adds the three routes to router; the routes keep this object alive.
    void addRoutes(WebRouter& router);

    QCoro::Task<WebAnswer> login(WebRequest request);
    static QCoro::Task<WebAnswer> logout(WebRequest request);
    static QCoro::Task<WebAnswer> session(WebRequest request);

    // The session token of a Cookie header; none when absent.
    static std::optional<QString> extractSessionToken(const QByteArray& cookieHeader);
    // Equal texts, in time that depends only on the length of presented.
    static bool constantTimeEquals(const QString& presented, const QString& expected);

    bool isRateLimited(const QString& key);
    void recordFailedAttempt(const QString& key);

    // The present time. Replaceable in tests.
    static inline Hook<QDateTime()> now { "AuthRoutes::now", realDefault, [] { return QDateTime::currentDateTimeUtc(); } };

private:
    struct RateLimitInfo {
        int count = 0;
        QDateTime firstAttempt;
    };

    ConfigReader _config;
    QHash<QString, RateLimitInfo> _failures;
    // Logins of a client being checked now: they count against its limit
    // until their outcome is known, so parallel guesses cannot pass it.
    QHash<QString, int> _pending;
};

} // namespace cirrodesk
