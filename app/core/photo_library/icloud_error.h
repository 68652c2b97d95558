#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace cirrodesk {

// The kinds of failure of the photo library's sign-in and web-service calls.
enum class ICloudErrorType {
    invalidCredentials,  // wrong Apple ID or password, refused SRP challenge, wrong code
    accountLocked,       // locked after too many failed attempts
    rateLimited,         // HTTP 429
    accessDenied,        // account login refused (HTTP 421 or ACCESS_DENIED)
    sessionExpired,      // the session is no longer accepted
    networkError,        // no HTTP answer (connection, time limit)
    domainRedirect,      // the account belongs to the other region's services
    termsUpdateNeeded,   // new iCloud terms must be accepted on the web site first
    accountRepairNeeded, // a pending account update must be finished on the web site
    unknown,
};

// "ICloudErrorType." followed by the kind's name.
QString toString(ICloudErrorType type);

// The outcome of a password sign-in, in this order.
enum class ICloudAuthState {
    authenticated,
    needs2FA,
    needsRepair,
};

// "ICloudAuthState." followed by the state's name.
QString toString(ICloudAuthState state);

// One failure. The message is for the log and, where the catalogue has no
// text for the type, for the user; it never carries a secret value.
struct ICloudError {
    ICloudErrorType type = ICloudErrorType::unknown;
    QString message;
    std::optional<int> statusCode;

    // "ICloudError(ICloudErrorType.<kind>: <message>)"
    QString toString() const;
};

// Whether the web service refused the signed-in session itself (HTTP 401 or
// 421): a restored session may be let in where this one is not.
bool isRefusedICloudSession(const ICloudError& error);

template<typename T>
struct ICloudSuccess {
    T value;
};

struct ICloudFailure {
    ICloudError error;
};

// The outcome of every operation of the photo library client: a value or an
// error. Expected failures travel here, never as exceptions.
template<typename T>
class ICloudResult {
public:
    ICloudResult(ICloudSuccess<T> success) : _outcome(std::in_place_index<0>, std::move(success.value)) {}
    ICloudResult(ICloudFailure failure) : _outcome(std::in_place_index<1>, std::move(failure.error)) {}

    bool isSuccess() const { return _outcome.index() == 0; }
    bool isFailure() const { return _outcome.index() == 1; }
    // Only for a success / only for a failure (std::bad_variant_access otherwise).
    const T& value() const { return std::get<0>(_outcome); }
    T& value() { return std::get<0>(_outcome); }
    const ICloudError& error() const { return std::get<1>(_outcome); }

private:
    std::variant<T, ICloudError> _outcome;
};

} // namespace cirrodesk
