#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace cirrodesk {

// An ordered header list; requests send the entries in this order.
using AppleHeaders = QList<QPair<QByteArray, QByteArray>>;

// The three origins of one region's services (no trailing slash).
struct AppleServiceOrigins {
    QString authRoot; // the identity-management (sign-in) service
    QString setup;    // the iCloud setup service ("/setup/ws/1" is added)
    QString home;     // the iCloud web application
};

// The addresses and header sets of Apple's sign-in and setup services for one
// region, "com" or "cn". Every address is https; plain http is accepted only
// when all three origins are on the loopback (a local test service).
class AppleEndpoints {
public:
    // The region's own origins. Throws std::invalid_argument for a domain other
    // than "com" or "cn".
    explicit AppleEndpoints(const QString& domain);
    // Other origins (the settings may point elsewhere). Throws
    // std::invalid_argument for a bad domain or an origin that is neither https
    // nor a loopback http address.
    AppleEndpoints(const QString& domain, AppleServiceOrigins origins);

    static AppleServiceOrigins defaultOrigins(const QString& domain);
    // Whether an address may be used with these origins: https, or http to the
    // loopback when the origins are loopback ones.
    bool isAllowedAddress(const QString& address) const;

    QString domain() const { return _domain; }
    QString authRootEndpoint() const { return _origins.authRoot; }
    QString setupEndpoint() const { return _origins.setup + QStringLiteral("/setup/ws/1"); }
    QString homeEndpoint() const { return _origins.home; }

    QString authEndpoint() const { return authRootEndpoint() + QStringLiteral("/appleauth/auth"); }
    QString signinInitUrl() const { return authEndpoint() + QStringLiteral("/signin/init"); }
    QString signinCompleteUrl() const { return authEndpoint() + QStringLiteral("/signin/complete"); }
    QString repairCompleteUrl() const { return authEndpoint() + QStringLiteral("/repair/complete"); }
    QString verify2FAUrl() const { return authEndpoint() + QStringLiteral("/verify/trusteddevice/securitycode"); }
    QString verifySMSSendUrl() const { return authEndpoint() + QStringLiteral("/verify/phone"); }
    QString verifySMSCodeUrl() const { return authEndpoint() + QStringLiteral("/verify/phone/securitycode"); }
    QString trustSessionUrl() const { return authEndpoint() + QStringLiteral("/2sv/trust"); }
    QString accountLoginUrl() const { return setupEndpoint() + QStringLiteral("/accountLogin"); }

    // The headers of a sign-in service request; scnt and the session id are
    // left out when absent. webClientKey must pass isValidWebClientKey.
    AppleHeaders authHeaders(const QString& webClientKey, const QString& clientId,
                             const std::optional<QString>& scnt = std::nullopt,
                             const std::optional<QString>& sessionId = std::nullopt) const;
    // The headers of a setup service request.
    AppleHeaders setupHeaders() const;

    // The User-Agent of every request to Apple's services and downloads: a
    // desktop browser's.
    static QByteArray browserUserAgent();

    // The key under which the sign-in service knows its web client.
    static QString defaultWebClientKey();
    // 64 lowercase hexadecimal digits.
    static bool isValidWebClientKey(const QString& key);

private:
    QString _domain;
    AppleServiceOrigins _origins;
    bool _loopback = false;
};

} // namespace cirrodesk
