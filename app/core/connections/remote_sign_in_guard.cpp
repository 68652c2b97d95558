/*
 * Decides whether a call to an rclone remote may be sent, so that a server that rejected a
 * password login is not tried again automatically. A text such as a path on a remote is resolved
 * through wrapper remotes to the password-login remote behind it. admit() then refuses on a stored
 * failure, allows on a sign-in already verified, or runs a probe with a time limit. Real calls
 * report their failures back through hooks, which withdraw the verification so that the next
 * admit() probes again. The verified set, own failures, generation and epoch counters are shared
 * between suspended coroutines, so code resuming after a wait checks the alive token before it
 * touches the guard.
 */
#include "connections/remote_sign_in_guard.h"

#include "base/detached_task.h"
#include "rc/api_listings.h"
#include "rc/rc_call_error.h"
#include "connections/connection_controller.h"
#include "rc/remote_list_access.h"
#include "connections/remote_sign_in_store.h"
#include "base/dprint.h"
#include "base/service_slot.h"
#include "rc/remote_error_kind.h"

#include <QRegularExpression>


#include <stdexcept>

namespace cirrodesk {

namespace {

// Remotes of other types yield no sign-in target, so admit() lets their calls through without a
// probe.
const QSet<QString> kPasswordLoginTypes { QStringLiteral("sftp"), QStringLiteral("ftp"), QStringLiteral("webdav"),
                                          QStringLiteral("smb") };
// Types whose "remote" option is followed to the remote they wrap.
const QSet<QString> kWrapperTypes { QStringLiteral("alias"),   QStringLiteral("crypt"),  QStringLiteral("chunker"),
                                    QStringLiteral("compress"), QStringLiteral("hasher"), QStringLiteral("cache") };
// Counts the names looked at in one walk, the first one included: a login remote behind five
// wrappers is still found, one behind six is not.
constexpr int kMaxChain = 6;

// Extracts the remote name that starts an rclone path, or nothing for a local path. With bare set,
// a text without a colon counts as a name, so "nas" gives "nas"; the chain walks pass false for a
// wrapper's target, where such a text is a local path.
std::optional<QString> remoteNameIn(const QString& text, bool bare, bool hostIsWindows)
{
    // A leading colon is rclone's syntax for a remote defined on the spot, which has no configured
    // name to look up.
    if (text.isEmpty() || text.startsWith(QLatin1Char(':')))
        return std::nullopt;
    if (text.contains(QLatin1Char(':'))) {
        static const QRegularExpression nameEnd(QStringLiteral("[:,]"));
        // The name ends at the first colon or comma, as a comma starts connection string options:
        // "nas,port=22:dir" gives "nas".
        const qsizetype end = text.indexOf(nameEnd);
        const QString name = text.left(end);
        // A slash before the colon means that the colon belongs to a local path: "/tmp/a:b" would
        // otherwise give "/tmp/a".
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            return std::nullopt;
        static const QRegularExpression oneLetter(QStringLiteral("^[A-Za-z]$"));
        // On a Windows host "C:\data" is a drive, elsewhere "C:" is a remote. The test for the
        // colon keeps "C,opt=1:" a remote on Windows too, as a drive letter is not followed by a
        // comma.
        if (text.at(end) == QLatin1Char(':') && oneLetter.match(name).hasMatch() && hostIsWindows)
            return std::nullopt;
        return name;
    }
    if (bare && !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\'))
        && !text.contains(QLatin1Char(',')))
        return text;
    return std::nullopt;
}

QString signInErrorText(const std::exception& error)
{
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(QStringLiteral("Exception: ")))
        text.remove(0, 11);
    return text;
}

// Shared by a running probe and the coroutine waiting for it, because the probe can outlast the
// wait.
struct ProbeRun {
    bool done = false;
    bool timedOut = false;
    std::optional<QString> error;
    bool daemonUnreachable = false;
};

// Takes its arguments by value, so they live in the coroutine frame after the caller has returned.
// Failures end up in run instead of being thrown, as nobody may be waiting any more.
QCoro::Task<void> runProbe(std::function<QCoro::Task<void>(QString)> probe, QString remote,
                           std::shared_ptr<ProbeRun> run, std::function<void(std::optional<QString>)> late)
{
    try {
        co_await probe(remote);
    } catch (const RcloneCallError& error) {
        // This handler must stay ahead of the one for std::exception, which would also match and
        // lose the daemonUnreachable flag.
        run->error = signInErrorText(error);
        run->daemonUnreachable = error.daemonUnreachable();
    } catch (const std::exception& error) {
        run->error = signInErrorText(error);
    }
    run->done = true;
    // A probe that ended after its caller gave up reports its failure late.
    if (run->timedOut && run->error)
        late(run->error);
}

// A check whose guard went away while it waited: it neither sends the call
// nor answers for the remote.
[[noreturn]] void throwSignInGuardGone()
{
    throw std::runtime_error("the sign-in check was abandoned: its guard went away");
}

} // namespace

// Gives for example "SignInCheck.failed(some text)"; a missing message leaves the parentheses
// empty.
QString SignInCheck::toString() const
{
    // Indexed by the numeric value of kind, so the order has to follow SignInCheckKind.
    static const char* names[] = { "ok", "authFailed", "unreachable", "failed" };
    if (kind == SignInCheckKind::ok)
        return QStringLiteral("SignInCheck.ok");
    return QStringLiteral("SignInCheck.") + QString::fromLatin1(names[int(kind)]) + QLatin1Char('(')
        + message.value_or(QString()) + QLatin1Char(')');
}

// Returns one name or an empty set. For "secret:docs", where "secret" is a crypt remote over
// "nas:dir" and "nas" is sftp, the walk goes from "secret" to "nas" and returns "nas".
QSet<QString> passwordLoginRemotesBehind(const QString& text, const RemoteTypeOf& typeOf,
                                         const RemoteTypeOf& wrappedRemoteOf, bool hostIsWindows)
{
    std::optional<QString> name = remoteNameIn(text, true, hostIsWindows);
    QSet<QString> seen;
    for (int step = 0; name && step < kMaxChain; ++step) {
        // Wrappers that point back at each other have no login remote at the end.
        if (seen.contains(*name))
            return {};
        seen.insert(*name);
        const std::optional<QString> type = typeOf(*name);
        if (type && kPasswordLoginTypes.contains(*type))
            return { *name };
        if (!type || !kWrapperTypes.contains(*type))
            return {};
        const std::optional<QString> wrapped = wrappedRemoteOf(*name);
        name = wrapped ? remoteNameIn(*wrapped, false, hostIsWindows) : std::nullopt;
    }
    return {};
}

// Walks like passwordLoginRemotesBehind, but stops at the first remote that is not a wrapper,
// whatever its type. An unknown type also ends the walk and is returned unset. A cycle, a chain
// that is too long or a wrapper over a local path gives nothing.
std::optional<RemoteBehind> remoteBehind(const QString& text, const RemoteTypeOf& typeOf,
                                         const RemoteTypeOf& wrappedRemoteOf, bool hostIsWindows)
{
    std::optional<QString> name = remoteNameIn(text, true, hostIsWindows);
    QSet<QString> seen;
    for (int step = 0; name && step < kMaxChain; ++step) {
        if (seen.contains(*name))
            return std::nullopt;
        seen.insert(*name);
        const std::optional<QString> type = typeOf(*name);
        if (!type || !kWrapperTypes.contains(*type))
            return RemoteBehind { *name, type };
        const std::optional<QString> wrapped = wrappedRemoteOf(*name);
        name = wrapped ? remoteNameIn(*wrapped, false, hostIsWindows) : std::nullopt;
    }
    return std::nullopt;
}

// An empty answer has two meanings: no remote was found at the end of the chain, or one was found
// whose type is unknown.
std::optional<QString> backendTypeBehind(const QString& text, const RemoteTypeOf& typeOf,
                                         const RemoteTypeOf& wrappedRemoteOf)
{
    const auto behind = remoteBehind(text, typeOf, wrappedRemoteOf);
    return behind ? behind->type : std::nullopt;
}

std::optional<QString> backendTypeBehindRemote(const QString& text)
{
    const RemoteSignInGuard& guard = RemoteSignInGuard::instance();
    return backendTypeBehind(text, guard.typeOf, guard.wrappedRemoteOf);
}

QString newSignInProbeTag()
{
    static quint64 counter = 0;
    // Tells apart two tags made at the same clock reading.
    ++counter;
    return QStringLiteral("cirrodesk-sign-in-probe-") + QString::number(api_detail::defaultNowUs(), 36)
        + QString::number(counter, 36);
}

// The places that report to the guard reach whichever guard is current.
static void installGuardHooks()
{
    ConnectionController::Hooks::forgetAllVerifiedSignIns.install([] { RemoteSignInGuard::instance().forgetAllVerified(); });
    API::ListingHooks::noteRealCallAuthFailure.install([](const QString& remote, const QString& error) {
        return RemoteSignInGuard::instance().noteRealCallAuthFailure(remote, error).values();
    });
    API::ListingHooks::noteRealCallConnectionFailure.install([](const QString& remote,
                                                          const std::optional<QString>& error) {
        return RemoteSignInGuard::instance().noteRealCallConnectionFailure(remote, error).values();
    });
    API::ListingHooks::signInTargetsOf.install([](const QString& remote) {
        return RemoteSignInGuard::instance().signInTargetsOf(remote).values();
    });
}

namespace {
ServiceSlot<RemoteSignInGuard> g_remoteSignInGuardSlot([] {
    auto* created = new RemoteSignInGuard();
    installGuardHooks();
    return created;
});
} // namespace

RemoteSignInGuard& RemoteSignInGuard::instance() { return g_remoteSignInGuardSlot.get(); }

// With nullptr the hooks are left as they are, since they look up instance() at each report and
// hold no pointer to a guard.
void RemoteSignInGuard::setInstance(RemoteSignInGuard* guard)
{
    g_remoteSignInGuardSlot.install(guard);
    if (guard)
        installGuardHooks();
}

RemoteSignInGuard::~RemoteSignInGuard()
{
    // Comes first, so that coroutines and late probe reports that outlive the guard find their
    // token false and leave its members alone.
    _alive.clear();
    g_remoteSignInGuardSlot.uninstall(this);
}

RemoteSignInGuard::RemoteSignInGuard()
{
    probe = [](QString remote) { return API::checkRemoteConnection(std::move(remote), 1, newSignInProbeTag()); };
    store = []() -> RemoteSignInStore& { return RemoteSignInStore::instance(); };
    hostIsWindows = [] { return ConnectionController::instance().isWindows(); };
    // An empty type means that the list has no such remote, which admit() takes as a reason to
    // wait for the list.
    typeOf = [](const QString& name) -> std::optional<QString> {
        const auto item = RemoteListAccess::getRemoteItem(name);
        return item ? std::optional(item->remoteType) : std::nullopt;
    };
    wrappedRemoteOf = [](const QString& name) -> std::optional<QString> {
        const auto item = RemoteListAccess::getRemoteItem(name);
        return item ? item->remoteOption : std::nullopt;
    };
    remoteListReady = []() -> QCoro::Task<void> { co_return; };
}

std::optional<QString> RemoteSignInGuard::nameOf(const QString& text) const
{
    return remoteNameIn(text, true, hostIsWindows());
}

QSet<QString> RemoteSignInGuard::signInTargetsOf(const QString& text) const
{
    return passwordLoginRemotesBehind(text, typeOf, wrappedRemoteOf, hostIsWindows());
}

// Answers from present knowledge without probing. A local path and a remote without password login
// count as verified, a name missing from the remote list does not.
bool RemoteSignInGuard::isVerified(const QString& text) const
{
    const auto name = nameOf(text);
    if (!name)
        return true;
    if (!typeOf(*name))
        return false;
    // A stored failure outweighs an earlier successful probe.
    for (const QString& target : signInTargetsOf(text))
        if (!_verified.contains(target) || const_cast<RemoteSignInGuard*>(this)->store().isFailed(target))
            return false;
    return true;
}

// A failed refresh is logged and swallowed, so the check goes on with the failures the store
// already has.
QCoro::Task<void> RemoteSignInGuard::refreshFailures()
{
    try {
        co_await store().refreshFromDisk();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("sign-in check: refreshing failures failed: ") + QString::fromUtf8(error.what()));
    }
}

// Returns the first gate that forbids sending, or an allowed one when there is nothing to check.
QCoro::Task<SignInGate> RemoteSignInGuard::admit(QString text, bool sendOnConnectionFailure, bool userInitiated)
{
    const auto name = nameOf(text);
    if (!name)
        co_return SignInGate::allowedGate();
    const AliveToken alive = _alive.token();
    QSet<QString> targets = signInTargetsOf(text);
    static const QRegularExpression oneLetter(QStringLiteral("^[A-Za-z]$"));
    // No targets can also mean that the remote list is not loaded yet, so an unknown name is
    // looked up again after waiting. A single letter is exempt, as it may be a drive.
    if (targets.isEmpty() && !typeOf(*name) && !oneLetter.match(*name).hasMatch()) {
        try {
            co_await remoteListReady();
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("sign-in check: waiting for the remote list failed: ")
                          + QString::fromUtf8(error.what()));
        }
        if (!*alive)
            throwSignInGuardGone();
        targets = signInTargetsOf(text);
    }
    if (targets.isEmpty())
        co_return SignInGate::allowedGate();
    co_await refreshFailures();
    for (const QString& target : targets) {
        // Both the refresh above and the previous round may have suspended, so the guard can be
        // gone by now.
        if (!*alive)
            throwSignInGuardGone();
        const ProbeOutcome outcome = co_await admitOne(target, userInitiated);
        // admitOne() allows sending after a refused or timed-out connection, and this is where a
        // caller who does not want that gets a refusal. When the probe itself runs over its limit,
        // the gate is already unreachable, and sendOnConnectionFailure does not override it.
        if (!sendOnConnectionFailure && outcome.gate.isAllowed() && outcome.serverUnreachable && outcome.error)
            co_return SignInGate::unreachable(target, *outcome.error);
        if (!outcome.gate.isAllowed())
            co_return outcome.gate;
    }
    co_return SignInGate::allowedGate();
}

// Loops until there is a valid answer for one login remote, in the order stored failure, verified
// set, probe.
QCoro::Task<RemoteSignInGuard::ProbeOutcome> RemoteSignInGuard::admitOne(QString remote, bool userInitiated)
{
    const AliveToken alive = _alive.token();
    while (true) {
        if (const RemoteSignInFailurePtr failure = store().failureOf(remote)) {
            if (!userInitiated)
                co_return ProbeOutcome { std::nullopt, SignInGate::blocked(remote, failure->reason), false };
            appLogInfo(QStringLiteral("sign-in check: retrying \"%1\" at the user's request").arg(remote));
            co_await store().clear(remote);
            if (!*alive)
                throwSignInGuardGone();
            // Without this, an old verification would answer below and the retry the user asked
            // for would not take place.
            _verified.remove(remote);
        }
        if (_verified.contains(remote))
            co_return ProbeOutcome { std::nullopt, SignInGate::allowedGate(), false };
        const std::optional<ProbeOutcome> outcome = co_await _flights.run(remote, probeOperation(remote));
        if (outcome)
            co_return *outcome;
        if (!*alive)
            throwSignInGuardGone();
        // An empty outcome means the state was reset during the probe, so the loop starts over.
        // The user's request covers one retry: a failure stored since then blocks instead of being
        // cleared again.
        userInitiated = false;
    }
}

std::function<QCoro::Task<std::optional<RemoteSignInGuard::ProbeOutcome>>()>
RemoteSignInGuard::probeOperation(const QString& remote)
{
    // Built here, not inside the co_await that runs it: GCC 12 destroys a
    // closure with a non-trivial capture (the QString) twice when it is a
    // temporary of a co_await expression.
    return [this, remote] { return probeRemote(remote); };
}

// Gives no outcome when the guard went away or the sign-in state was forgotten meanwhile;
// admitOne() tells the two apart by its own token.
QCoro::Task<std::optional<RemoteSignInGuard::ProbeOutcome>> RemoteSignInGuard::probeRemote(QString remote)
{
    // Taken before the probe starts. If forgetVerified() raises the generation from 0 to 1
    // meanwhile, the result belongs to the former state and is dropped.
    const int generation = _generation.value(remote);
    const int epoch = _epoch;
    const AliveToken alive = _alive.token();
    auto run = std::make_shared<ProbeRun>();
    // The probe goes on after a time-out, and may end after the guard.
    std::function<void(std::optional<QString>)> late = [this, alive, remote, generation,
                                                         epoch](std::optional<QString> error) {
        if (*alive)
            settleLate(remote, generation, epoch, *error);
    };
    QCoro::Task<void> probing = runProbe(probe, remote, run, late);
    const bool inTime = co_await finishWithin(std::move(probing), probeTimeout);
    if (!*alive)
        co_return std::nullopt;
    // If the probe fails after timedOut is set, runProbe() calls late itself; if it had already
    // ended, it saw the flag unset and the call is made here. Either way late is called once.
    if (!inTime) {
        run->timedOut = true;
        // Ended between the limit and this line: reported late all the same.
        if (run->done && run->error)
            late(run->error);
    }

    // Must precede any change to the verified set or the store, or an answer obtained before a
    // reset would count for the connection in use now.
    if (_generation.value(remote) != generation || _epoch != epoch)
        co_return std::nullopt;
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(probeTimeout).count();
    // Silence proves nothing about the password, so nothing is stored and the next call probes
    // again.
    if (run->timedOut) {
        appLogWarning(QStringLiteral("sign-in check: \"%1\" did not answer within %2s, not sending calls this time")
                          .arg(remote)
                          .arg(seconds));
        co_return ProbeOutcome { std::nullopt,
                                 SignInGate::unreachable(remote, QStringLiteral("No answer within %1 seconds.").arg(seconds)),
                                 true };
    }
    if (!run->error) {
        _verified.insert(remote);
        appLogInfo(QStringLiteral("sign-in check: \"%1\" ok").arg(remote));
        co_return ProbeOutcome { std::nullopt, SignInGate::allowedGate(), false };
    }
    const QString error = *run->error;
    const RemoteErrorKind kind = classifyRemoteError(error);
    // The one kind of error that is stored and keeps blocking later automatic calls.
    if (kind == RemoteErrorKind::authFailed) {
        const QString reason = recordFailure(remote, error);
        co_return ProbeOutcome { error, SignInGate::blocked(remote, reason), false };
    }
    // If the daemon itself could not be reached, a refusal or time-out says nothing about the
    // remote's server.
    const bool serverUnreachable = !run->daemonUnreachable
        && (kind == RemoteErrorKind::connectionRefused || kind == RemoteErrorKind::timeout);
    appLogInfo(QStringLiteral("sign-in check: \"%1\" could not be verified, not recording: ").arg(remote)
               + sanitizeSignInReason(error));
    // Allowed but not added to the verified set, so the next call is preceded by another probe.
    co_return ProbeOutcome { error, SignInGate::allowedGate(), serverUnreachable };
}

// Handles a failure that arrives after probeRemote() gave up waiting. It counts if it is a
// rejected sign-in and nothing newer is known: no reset, no probe under way, no verification and
// no stored failure.
void RemoteSignInGuard::settleLate(const QString& remote, int generation, int epoch, const QString& error)
{
    if (classifyRemoteError(error) != RemoteErrorKind::authFailed)
        return;
    if (_generation.value(remote) != generation || _epoch != epoch || _flights.inFlight(remote)
        || _verified.contains(remote) || store().isFailed(remote))
        return;
    recordFailure(remote, error);
}

QString RemoteSignInGuard::recordFailure(const QString& remote, const QString& error)
{
    // The lambda captures nothing on purpose: captures would die with the closure at the end of
    // this statement, while parameters are kept in the coroutine frame. The store is passed as a
    // pointer and must outlive the write.
    runDetached([](RemoteSignInStore* target, QString name, QString text) -> QCoro::Task<void> {
        try {
            co_await target->markFailed(name, text);
        } catch (const std::exception& failure) {
            appLogWarning(QStringLiteral("sign-in check: recording the failure of \"%1\" failed: ").arg(name)
                          + QString::fromUtf8(failure.what()));
        }
    }(&store(), remote, error), QStringLiteral("recording a sign-in failure"));
    QString reason = sanitizeSignInReason(error);
    // Prefers the store's wording when the failure can already be read back; otherwise the locally
    // cleaned text is returned.
    if (const RemoteSignInFailurePtr stored = store().failureOf(remote)) {
        // Keeps the full error next to the stored time, by which checkNow() recognises whether the
        // store still holds this same failure.
        _ownFailures.insert(remote, { RemoteSignInStore::formatTime(*stored), error });
        reason = stored->reason;
    }
    appLogWarning(QStringLiteral("sign-in check: \"%1\" rejected the sign-in, stopping automatic access: ").arg(remote)
                  + reason);
    return reason;
}

// Checks one remote at the user's request and reports the result in more detail than a gate does.
QCoro::Task<SignInCheck> RemoteSignInGuard::checkNow(QString remote)
{
    const auto name = nameOf(remote);
    // The remote itself must use a password login. A crypt remote "secret" over "nas" has the
    // target "nas", not "secret", and is rejected with an exception.
    if (!name || !signInTargetsOf(*name).contains(*name))
        throw std::invalid_argument("remote: not a password-login remote");
    const AliveToken alive = _alive.token();
    co_await refreshFailures();
    if (!*alive)
        throwSignInGuardGone();
    const RemoteSignInFailurePtr stored = store().failureOf(*name);
    // This guard has already seen the stored rejection, so it is repeated with its full text and
    // the password is not sent again. A failure with another time is cleared by admitOne() and
    // probed afresh.
    if (_ownFailures.contains(*name) && stored
        && _ownFailures.value(*name).at == RemoteSignInStore::formatTime(*stored))
        co_return SignInCheck { SignInCheckKind::authFailed, _ownFailures.value(*name).error };
    const ProbeOutcome outcome = co_await admitOne(*name, true);
    switch (outcome.gate.kind) {
    case SignInGateKind::blocked:
        co_return SignInCheck { SignInCheckKind::authFailed, outcome.error ? outcome.error : outcome.gate.reason };
    // Comes from a probe that exceeded its limit. A connection refused within the limit has an
    // allowed gate with an error and is reported as failed below.
    case SignInGateKind::unreachable:
        co_return SignInCheck { SignInCheckKind::unreachable, outcome.gate.reason };
    case SignInGateKind::allowed:
        break;
    }
    if (outcome.error)
        co_return SignInCheck { SignInCheckKind::failed, outcome.error };
    co_return SignInCheck();
}

// Withdraws the verification without storing a failure; the probe before the next call decides
// whether the remote gets blocked. The result names the targets behind text even if they were not
// verified, and is empty for other kinds of error.
QSet<QString> RemoteSignInGuard::noteRealCallAuthFailure(const QString& text, const std::optional<QString>& error)
{
    if (classifyRemoteError(error) != RemoteErrorKind::authFailed)
        return {};
    const QSet<QString> targets = signInTargetsOf(text);
    for (const QString& target : targets) {
        if (_verified.remove(target))
            appLogWarning(QStringLiteral("sign-in check: a call to \"%1\" was rejected at sign-in, checking it again "
                                         "before the next one: ")
                              .arg(target)
                          + sanitizeSignInReason(error.value_or(QString())));
    }
    return targets;
}

// Counterpart for a server that could not be reached; errors other than a refused connection or a
// time-out change nothing.
QSet<QString> RemoteSignInGuard::noteRealCallConnectionFailure(const QString& text,
                                                               const std::optional<QString>& error)
{
    const RemoteErrorKind kind = classifyRemoteError(error);
    if (kind != RemoteErrorKind::connectionRefused && kind != RemoteErrorKind::timeout)
        return {};
    const QSet<QString> targets = signInTargetsOf(text);
    for (const QString& target : targets) {
        if (_verified.remove(target))
            appLogInfo(QStringLiteral("sign-in check: a call to \"%1\" could not reach the server, checking it again "
                                      "before the next one: ")
                           .arg(target)
                       + sanitizeSignInReason(error.value_or(QString())));
    }
    return targets;
}

// Works on the name written in text and does not follow wrappers. Failures in the store stay, so a
// blocked remote remains blocked.
void RemoteSignInGuard::forgetVerified(const QString& text)
{
    const auto name = nameOf(text);
    if (!name)
        return;
    _verified.remove(*name);
    _flights.forget(*name);
    _ownFailures.remove(*name);
    // Makes a probe still running for this remote stale, both for its waiter and for a late
    // report.
    _generation[*name] = _generation.value(*name) + 1;
}

void RemoteSignInGuard::forgetAllVerified()
{
    _verified.clear();
    _flights.forgetAll();
    _ownFailures.clear();
    // One step invalidates the running probes of all remotes, including those without an entry in
    // _generation.
    ++_epoch;
}

QCoro::Task<SignInGate> api_detail::defaultAdmit(QString text, bool sendOnConnectionFailure)
{
    co_return co_await RemoteSignInGuard::instance().admit(std::move(text), sendOnConnectionFailure);
}

} // namespace cirrodesk
