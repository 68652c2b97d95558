/*
 * Turns the photo library's error kinds and sign-in states into fixed texts and tells whether a
 * failure means that the session was refused.
 */
#include "photo_library/icloud_error.h"

namespace cirrodesk {

QString toString(ICloudErrorType type)
{
    // The switch has no default, so a compiler can warn about a new kind without a name; a value
    // outside the enumeration keeps this one.
    const char* name = "unknown";
    switch (type) {
    case ICloudErrorType::invalidCredentials: name = "invalidCredentials"; break;
    case ICloudErrorType::accountLocked: name = "accountLocked"; break;
    case ICloudErrorType::rateLimited: name = "rateLimited"; break;
    case ICloudErrorType::accessDenied: name = "accessDenied"; break;
    case ICloudErrorType::sessionExpired: name = "sessionExpired"; break;
    case ICloudErrorType::networkError: name = "networkError"; break;
    case ICloudErrorType::domainRedirect: name = "domainRedirect"; break;
    case ICloudErrorType::termsUpdateNeeded: name = "termsUpdateNeeded"; break;
    case ICloudErrorType::accountRepairNeeded: name = "accountRepairNeeded"; break;
    case ICloudErrorType::unknown: name = "unknown"; break;
    }
    return QStringLiteral("ICloudErrorType.") + QLatin1String(name);
}

QString toString(ICloudAuthState state)
{
    const char* name = "authenticated";
    switch (state) {
    case ICloudAuthState::authenticated: name = "authenticated"; break;
    case ICloudAuthState::needs2FA: name = "needs2FA"; break;
    case ICloudAuthState::needsRepair: name = "needsRepair"; break;
    }
    return QStringLiteral("ICloudAuthState.") + QLatin1String(name);
}

QString ICloudError::toString() const
{
    // The qualification is needed: inside the member, a plain toString would find only the member
    // itself, which takes no argument.
    return QStringLiteral("ICloudError(") + cirrodesk::toString(type) + QStringLiteral(": ") + message + QLatin1Char(')');
}

bool isRefusedICloudSession(const ICloudError& error)
{
    // An empty status equals neither number, so a failure without an HTTP answer does not count as
    // a refusal.
    return error.statusCode == 401 || error.statusCode == 421;
}

} // namespace cirrodesk
