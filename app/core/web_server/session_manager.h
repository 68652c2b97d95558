#pragma once

#include "base/hook.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace cirrodesk {

// One open session of the web server.
struct SessionInfo {
    QString username;
    QDateTime lastUsed;
};

// The web server's open sessions, in memory only: they survive a stop and
// start of the server but not the end of the process. A session stays valid
// while it has been idle for at most sessionLifetimeSeconds; every successful
// check slides that limit. Tokens are kept only as their SHA-256 digests.
// Interface thread only.
class SessionManager {
public:
    static constexpr qint64 sessionLifetimeSeconds = 86400;

    // The process's one store.
    static SessionManager& instance();

    // Makes a session for username; answers its token: 32 random bytes as 64
    // lower-case hexadecimal digits.
    QString createSession(const QString& username);
    // The session of token, none for no token or an unknown one; a known one
    // idle for longer than the lifetime is removed and answers none. A valid
    // one is marked as used now.
    std::optional<SessionInfo> validateSession(const std::optional<QString>& token);
    void removeSession(const QString& token);
    // Removes every session idle for longer than the lifetime.
    void cleanExpiredSessions();
    // Ends every session (the user name or password changed).
    void endAllSessions();
    int sessionCount() const { return static_cast<int>(_sessions.size()); }

    // The present time. Replaceable in tests.
    static inline Hook<QDateTime()> now { "SessionManager::now", realDefault, [] { return QDateTime::currentDateTimeUtc(); } };

private:
    SessionManager() = default;
    static QByteArray digestOf(const QString& token);
    static bool expired(const SessionInfo& session, const QDateTime& at);

    QHash<QByteArray, SessionInfo> _sessions;
};

} // namespace cirrodesk
