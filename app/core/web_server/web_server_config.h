#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cirrodesk {

class SettingsState;

// The web server's configuration, replaced whole whenever it changes.
// password is the stored form of the password (a salted PBKDF2 hash, see
// AppLockPassword), never the password itself; empty: none set.
struct WebServerConfig {
    bool enabled = false;
    int port = 8580;
    QString username;
    QString password;
    bool allowRemoteAccess = false;

    WebServerConfig();
    // The settings' values, with enabled as given.
    static WebServerConfig fromSettings(const SettingsState& settings, bool enabled);
    bool operator==(const WebServerConfig& other) const = default;
};

// Which names a request may use for the running server: the Host header and
// the origin of a page that may call it. Loopback names always; with remote
// access also the machine's own addresses and host name. Anything else is a
// foreign site (a rebound DNS name, another page), whatever it resolves to.
class WebServerAddressPolicy {
public:
    WebServerAddressPolicy() = default;
    // localNames: the machine's addresses and host name (lower case), used
    // only with remote access.
    WebServerAddressPolicy(int port, bool allowRemoteAccess, QStringList localNames);
    // The policy of the running machine.
    static WebServerAddressPolicy forMachine(int port, bool allowRemoteAccess);

    int port() const { return _port; }
    // A Host header value naming this server ("127.0.0.1:8580").
    bool hostAllowed(const QByteArray& host) const;
    // An origin ("http://127.0.0.1:8580") that is this server itself.
    bool originAllowed(const QString& origin) const;
    // The origin of a Referer value, checked as above.
    bool refererAllowed(const QString& referer) const;

private:
    bool nameAllowed(const QString& name) const;

    int _port = 0;
    bool _allowRemoteAccess = false;
    QStringList _localNames;
};

} // namespace cirrodesk
