#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace cirrodesk {

// What the sign-in guard decided about one call.
enum class SignInGateKind {
    allowed,     // send the call
    blocked,     // the remote rejected a sign-in and the rejection is recorded
    unreachable, // the check could not reach the remote or its server
};

QString toString(SignInGateKind kind);

struct SignInGate {
    SignInGateKind kind = SignInGateKind::allowed;
    std::optional<QString> remote; // none when allowed
    std::optional<QString> reason; // none when allowed

    static const SignInGate& allowedGate();
    static SignInGate blocked(const QString& remote, const QString& reason);
    static SignInGate unreachable(const QString& remote, const QString& reason);

    bool isAllowed() const { return kind == SignInGateKind::allowed; }
    bool operator==(const SignInGate&) const = default;
    // "SignInGate.allowed" or "SignInGate.<kind>(<remote>: <reason>)".
    QString toString() const;
};

// Thrown by callers that did not send a call because the gate held it back.
class SignInGateException : public std::runtime_error {
public:
    explicit SignInGateException(SignInGate gate);
    const SignInGate& gate() const { return _gate; }
    static QString messageFor(const SignInGate& gate);

private:
    SignInGate _gate;
};

} // namespace cirrodesk
