/*
 * Keeps the open sessions in a hash keyed by the digest of their tokens, so making, checking and
 * removing a session all go through digestOf. A lapsed session leaves when its token is next
 * checked or when cleanExpiredSessions sweeps the hash, both by the same expired test.
 */
#include "web_server/session_manager.h"

#include "base/random_secret.h"

#include <QCryptographicHash>

namespace cirrodesk {

SessionManager& SessionManager::instance()
{
    static SessionManager manager;
    return manager;
}

QByteArray SessionManager::digestOf(const QString& token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

bool SessionManager::expired(const SessionInfo& session, const QDateTime& at)
{
    // Idle for exactly 86400 s is still valid, 86401 s is not. A lastUsed later than at gives a
    // negative count, which does not expire.
    return session.lastUsed.secsTo(at) > sessionLifetimeSeconds;
}

QString SessionManager::createSession(const QString& username)
{
    const QString token = QString::fromLatin1(secureRandomBytes(32).toHex());
    _sessions.insert(digestOf(token), SessionInfo { username, now() });
    return token;
}

std::optional<SessionInfo> SessionManager::validateSession(const std::optional<QString>& token)
{
    if (!token || token->isEmpty())
        return std::nullopt;
    const QByteArray key = digestOf(*token);
    auto found = _sessions.find(key);
    if (found == _sessions.end())
        return std::nullopt;
    const QDateTime at = now();
    if (expired(found.value(), at)) {
        _sessions.erase(found);
        return std::nullopt;
    }
    found->lastUsed = at;
    return found.value();
}

void SessionManager::removeSession(const QString& token)
{
    _sessions.remove(digestOf(token));
}

void SessionManager::cleanExpiredSessions()
{
    const QDateTime at = now();
    _sessions.removeIf([&at](const QHash<QByteArray, SessionInfo>::iterator& entry) { return expired(entry.value(), at); });
}

void SessionManager::endAllSessions() { _sessions.clear(); }

} // namespace cirrodesk
