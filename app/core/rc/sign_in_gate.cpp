/*
 * Builds the outcomes of the sign-in check and turns them into text, an exception or the state of
 * a listing. The two held-back kinds carry a remote and a reason, and the texts made here put an
 * empty string where one is missing.
 */
#include "rc/sign_in_gate.h"

#include "rc/listing_status.h"

namespace cirrodesk {

QString toString(SignInGateKind kind)
{
    switch (kind) {
    case SignInGateKind::allowed:
        return QStringLiteral("allowed");
    case SignInGateKind::blocked:
        return QStringLiteral("blocked");
    case SignInGateKind::unreachable:
        return QStringLiteral("unreachable");
    }
    return QString();
}

const SignInGate& SignInGate::allowedGate()
{
    static const SignInGate gate;
    return gate;
}

SignInGate SignInGate::blocked(const QString& remote, const QString& reason)
{
    return { SignInGateKind::blocked, remote, reason };
}

SignInGate SignInGate::unreachable(const QString& remote, const QString& reason)
{
    return { SignInGateKind::unreachable, remote, reason };
}

QString SignInGate::toString() const
{
    if (kind == SignInGateKind::allowed)
        return QStringLiteral("SignInGate.allowed");
    return QStringLiteral("SignInGate.") + cirrodesk::toString(kind) + QLatin1Char('(') + remote.value_or(QString())
        + QStringLiteral(": ") + reason.value_or(QString()) + QLatin1Char(')');
}

QString SignInGateException::messageFor(const SignInGate& gate)
{
    const QString remote = gate.remote.value_or(QString());
    const QString reason = gate.reason.value_or(QString());
    if (gate.kind == SignInGateKind::blocked)
        return QStringLiteral("Sign-in to \"%1\" failed: %2").arg(remote, reason);
    // Both values are filled in at once, so a "%2" inside the remote's name stays as it is.
    return QStringLiteral("Could not reach \"%1\" to check its sign-in: %2").arg(remote, reason);
}

// The message is made before the gate is moved: the base class is initialised ahead of _gate, so
// messageFor still sees the full values.
SignInGateException::SignInGateException(SignInGate gate)
    : std::runtime_error(messageFor(gate).toStdString())
    , _gate(std::move(gate))
{
}

void ListingStatus::heldBackBy(const SignInGate& gate)
{
    failed = true;
    blocked = gate.kind == SignInGateKind::blocked;
    heldBackRemote = gate.remote;
    errorText = gate.reason;
    // A blocked gate leaves errorKind as it was. An unreachable one ends as one of two kinds: "no
    // route to host" gives connectionRefused, and anything else, a missing reason included, gives
    // timeout.
    if (gate.kind == SignInGateKind::unreachable) {
        errorKind = classifyRemoteError(gate.reason) == RemoteErrorKind::connectionRefused
            ? RemoteErrorKind::connectionRefused
            : RemoteErrorKind::timeout;
    }
}

} // namespace cirrodesk
