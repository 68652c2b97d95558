#pragma once

#include "base/alive_flag.h"
#include "base/single_flight.h"
#include "rc/sign_in_gate.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class RemoteSignInStore;

enum class SignInCheckKind { ok, authFailed, unreachable, failed };

struct SignInCheck {
    SignInCheckKind kind = SignInCheckKind::ok;
    std::optional<QString> message;
    bool operator==(const SignInCheck&) const = default;
    QString toString() const;
};

using RemoteTypeOf = std::function<std::optional<QString>(const QString& name)>;

struct RemoteBehind {
    QString name;
    std::optional<QString> type;
};

// The password-login remote reached through text (at most one name).
QSet<QString> passwordLoginRemotesBehind(const QString& text, const RemoteTypeOf& typeOf,
                                         const RemoteTypeOf& wrappedRemoteOf, bool hostIsWindows = false);
std::optional<RemoteBehind> remoteBehind(const QString& text, const RemoteTypeOf& typeOf,
                                         const RemoteTypeOf& wrappedRemoteOf, bool hostIsWindows = false);
std::optional<QString> backendTypeBehind(const QString& text, const RemoteTypeOf& typeOf,
                                         const RemoteTypeOf& wrappedRemoteOf);
std::optional<QString> backendTypeBehindRemote(const QString& text);
QString newSignInProbeTag();

// Stands before every call that reaches a remote signing in with a password
// (sftp, ftp, webdav, smb, directly or behind wrapping remotes): probes it once
// per process, records a rejected sign-in in the sign-in store and then holds
// calls back until the user retries. One per window process.
class RemoteSignInGuard {
public:
    struct ProbeOutcome {
        std::optional<QString> error;
        SignInGate gate;
        bool serverUnreachable = false;
    };

    // The installed guard (AppServices), else the process-wide one.
    static RemoteSignInGuard& instance();
    // Installs a guard owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(RemoteSignInGuard* guard);

    RemoteSignInGuard();
    ~RemoteSignInGuard();
    RemoteSignInGuard(const RemoteSignInGuard&) = delete;
    RemoteSignInGuard& operator=(const RemoteSignInGuard&) = delete;

    // Collaborators.
    std::function<QCoro::Task<void>(QString remote)> probe;
    std::function<RemoteSignInStore&()> store;
    std::function<bool()> hostIsWindows;
    RemoteTypeOf typeOf;
    RemoteTypeOf wrappedRemoteOf;
    std::function<QCoro::Task<void>()> remoteListReady;
    std::chrono::milliseconds probeTimeout { std::chrono::seconds(90) };

    QCoro::Task<SignInGate> admit(QString text, bool sendOnConnectionFailure = false, bool userInitiated = false);
    // Throws std::invalid_argument for a name that is no password-login remote.
    QCoro::Task<SignInCheck> checkNow(QString remote);
    bool isVerified(const QString& text) const;
    QSet<QString> signInTargetsOf(const QString& text) const;
    QSet<QString> noteRealCallAuthFailure(const QString& text, const std::optional<QString>& error);
    QSet<QString> noteRealCallConnectionFailure(const QString& text, const std::optional<QString>& error);
    void forgetVerified(const QString& text);
    void forgetAllVerified();

private:
    struct OwnFailure {
        QString at;
        QString error;
    };

    std::optional<QString> nameOf(const QString& text) const;
    QCoro::Task<void> refreshFailures();
    QCoro::Task<ProbeOutcome> admitOne(QString remote, bool userInitiated);
    // The probe of remote as a flight's operation.
    std::function<QCoro::Task<std::optional<ProbeOutcome>>()> probeOperation(const QString& remote);
    QCoro::Task<std::optional<ProbeOutcome>> probeRemote(QString remote);
    void settleLate(const QString& remote, int generation, int epoch, const QString& error);
    QString recordFailure(const QString& remote, const QString& error);

    QSet<QString> _verified;
    // The probe of each remote in flight; its outcome is none when it went
    // stale (the remote or every remote was forgotten meanwhile).
    KeyedSingleFlight<QString, std::optional<ProbeOutcome>> _flights;
    QHash<QString, int> _generation;
    QHash<QString, OwnFailure> _ownFailures;
    int _epoch = 0;
    // Cleared when the guard goes away: its coroutines copy it and touch
    // nothing of the guard after a co_await once it is false.
    AliveFlag _alive;
};

} // namespace cirrodesk
