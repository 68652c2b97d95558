/*
 * Turns stored settings into the web server's configuration and judges whether the Host, Origin or
 * Referer text of a request names this server. Each of the three checks takes the value apart,
 * requires the server's exact port and hands the bare name to nameAllowed, where loopback and
 * machine names are told apart. The machine's names are gathered once, in forMachine, so a new
 * address or host name counts only after a new policy is built.
 */
#include "web_server/web_server_config.h"

#include "settings/settings_state.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrl>

namespace cirrodesk {

WebServerConfig::WebServerConfig()
    : username(SettingsState::defaultWebServerUsername())
{
}

WebServerConfig WebServerConfig::fromSettings(const SettingsState& settings, bool enabled)
{
    WebServerConfig config;
    config.enabled = enabled;
    config.port = settings.webServerPort();
    config.username = settings.webServerUsername();
    config.password = settings.webServerPassword();
    config.allowRemoteAccess = settings.webServerAllowRemoteAccess();
    return config;
}

WebServerAddressPolicy::WebServerAddressPolicy(int port, bool allowRemoteAccess, QStringList localNames)
    : _port(port)
    , _allowRemoteAccess(allowRemoteAccess)
    , _localNames(std::move(localNames))
{
}

WebServerAddressPolicy WebServerAddressPolicy::forMachine(int port, bool allowRemoteAccess)
{
    QStringList names;
    if (allowRemoteAccess) {
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                names.append(address.toString());
        }
        // Lower case is needed here: nameAllowed lowers the name it is asked about and then
        // compares it case-sensitively.
        const QString host = QHostInfo::localHostName().toLower();
        if (!host.isEmpty()) {
            names.append(host);
            names.append(host + QStringLiteral(".local"));
        }
    }
    return WebServerAddressPolicy(port, allowRemoteAccess, names);
}

bool WebServerAddressPolicy::nameAllowed(const QString& name) const
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("127.0.0.1") || lower == QLatin1String("localhost"))
        return true;
    return _allowRemoteAccess && _localNames.contains(lower);
}

bool WebServerAddressPolicy::hostAllowed(const QByteArray& host) const
{
    // host[:port]; this server listens on IPv4 only, so no bracketed form.
    const QString text = QString::fromLatin1(host).trimmed();
    if (text.isEmpty())
        return false;
    const qsizetype colon = text.lastIndexOf(u':');
    QString name = text;
    // Without a port the HTTP default applies, so "localhost" alone passes only when the server
    // listens on 80.
    int port = 80;
    if (colon >= 0) {
        name = text.left(colon);
        bool ok = false;
        port = text.mid(colon + 1).toInt(&ok);
        // toInt accepts a leading plus, so "localhost:+8580" would read as 8580 without this test.
        // "localhost:" fails as well, since an empty text is no number.
        if (!ok || text.mid(colon + 1).startsWith(u'+'))
            return false;
    }
    return port == _port && nameAllowed(name);
}

bool WebServerAddressPolicy::originAllowed(const QString& origin) const
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty())
        return false;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    return url.port(80) == _port && nameAllowed(url.host());
}

bool WebServerAddressPolicy::refererAllowed(const QString& referer) const
{
    const QUrl url(referer, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !url.userInfo().isEmpty())
        return false;
    return url.port(80) == _port && nameAllowed(url.host());
}

} // namespace cirrodesk
