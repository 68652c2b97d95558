#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class ConnectionInfo;
class Preferences;

// One rejected sign-in. The reason has already passed sanitizeSignInReason.
struct RemoteSignInFailure {
    QString reason;
    QDateTime at;     // local time (or UTC when read so), millisecond part
    int microseconds; // 0..999 below the milliseconds

    bool sameAs(const RemoteSignInFailure& other) const;
};

using RemoteSignInFailurePtr = std::shared_ptr<const RemoteSignInFailure>;
// Connection key -> remote name -> failure.
using SignInFailureMap = QMap<QString, QMap<QString, RemoteSignInFailurePtr>>;

// The text as scrubSecrets leaves it, with the user names and passwords
// written into URLs removed, cut to 300 characters.
QString sanitizeSignInReason(const QString& text);
// "embedded" for the built-in connection or none; else the address without
// surrounding blanks and trailing "/".
QString signInConnectionKey(const ConnectionInfo* connection);

// Which password-login remotes rejected a sign-in, per rclone connection. The
// record lives in the preferences under one key, so every window process
// shares it; each process answers queries from its memory copy and re-reads
// the preferences before it writes and, at most every few seconds, when asked.
class RemoteSignInStore : public QObject {
    Q_OBJECT
public:
    static const QString kKey;       // "remote_sign_in_failures_v2"
    static const QString kLegacyKey; // "remote_sign_in_failures_v1"

    // The installed store (AppServices), else the process-wide one over the
    // process-wide preferences.
    static RemoteSignInStore& instance();
    // Installs a store owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(RemoteSignInStore* store);

    // preferences: answers the store to use; may throw when it is unusable.
    explicit RemoteSignInStore(std::function<Preferences*()> preferences, QObject* parent = nullptr);
    ~RemoteSignInStore() override;

    QCoro::Task<void> load();
    QCoro::Task<void> markFailed(QString remote, QString reason);
    QCoro::Task<void> clear(QString remote);
    bool isFailed(const QString& remote) const;
    RemoteSignInFailurePtr failureOf(const QString& remote) const;
    QCoro::Task<void> refreshFromDisk();
    void notifyListeners() { emit changed(); }

    // The connection whose failures the queries answer; the selected one.
    std::function<QString()> currentConnectionKey;
    std::chrono::milliseconds refreshThrottle { std::chrono::seconds(5) };

    const SignInFailureMap& memory() const { return _memory; }
    const SignInFailureMap& unsaved() const { return _unsaved; }

    static bool sameMaps(const SignInFailureMap& a, const SignInFailureMap& b);
    static SignInFailureMap decode(const QString& text, bool* isObject = nullptr);
    static QString encode(const SignInFailureMap& map);
    static QString formatTime(const RemoteSignInFailure& failure);

signals:
    void changed();

private:
    std::optional<SignInFailureMap> readDisk();
    SignInFailureMap withUnsaved(const SignInFailureMap& read) const;
    void mutate(const QString& key, const std::function<void(QMap<QString, RemoteSignInFailurePtr>&)>& change);
    void replaceMemory(const SignInFailureMap& map);
    static void dropEmpty(SignInFailureMap& map);

    std::function<Preferences*()> _preferences;
    SignInFailureMap _memory;
    SignInFailureMap _unsaved;
    std::optional<std::chrono::steady_clock::time_point> _lastRead;
};

} // namespace cirrodesk
