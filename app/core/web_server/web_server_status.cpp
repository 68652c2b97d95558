/*
 * Reports what the web server is doing, passes that report between windows as one line of text,
 * and makes the server follow settings changed in another window. A status set with mirrorStatus
 * takes precedence over the server's own until nullopt removes it.
 */
#include "web_server/web_server_status.h"

#include "ipc/comm.h"
#include "settings/settings_controller.h"
#include "web_server/web_server.h"

#include <QPointer>
#include <QStringList>

namespace cirrodesk {

WebServerStatus WebServer::status() const
{
    if (_mirroredStatus)
        return *_mirroredStatus;
    // A stopped server reports port 0 and no remote access, whatever its configuration says.
    return { running(), running() ? int(listeningPort()) : 0, running() && _config.allowRemoteAccess };
}

void WebServer::mirrorStatus(std::optional<WebServerStatus> status)
{
    // An equal status emits nothing, so repeated messages cause no needless updates.
    if (status == _mirroredStatus)
        return;
    _mirroredStatus = status;
    emit statusChanged();
}

QString webServerStatusMessage(const WebServerStatus& status)
{
    return QString::fromLatin1(kWebServerStatusPrefix)
        + QStringLiteral("%1:%2:%3").arg(status.running ? 1 : 0).arg(status.port).arg(status.everyInterface ? 1 : 0);
}

std::optional<WebServerStatus> parseWebServerStatusMessage(const QString& message)
{
    const QString prefix = QString::fromLatin1(kWebServerStatusPrefix);
    if (!message.startsWith(prefix))
        return std::nullopt;
    const QStringList parts = message.mid(prefix.size()).trimmed().split(QLatin1Char(':'));
    // After the prefix, "1:8580:0" splits into running, port and every interface; a missing or
    // extra field rejects the message.
    if (parts.size() != 3)
        return std::nullopt;
    bool portOk = false;
    const int port = parts[1].toInt(&portOk);
    const auto flag = [](const QString& text) -> std::optional<bool> {
        if (text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("0"))
            return false;
        return std::nullopt;
    };
    const std::optional<bool> running = flag(parts[0]);
    const std::optional<bool> everyInterface = flag(parts[2]);
    // Flags other than "0" and "1" are rejected, as is a port outside 0 to 65535. Port 0 must
    // pass, because a stopped server sends it.
    if (!running || !everyInterface || !portOk || port < 0 || port > 65535)
        return std::nullopt;
    return WebServerStatus { *running, port, *everyInterface };
}

QCoro::Task<void> followWebServerSettingsChangedElsewhere(WebServer& server, SettingsState before, SettingsState after,
                                                          SettingsController& settings)
{
    const bool switched = before.webServerEnabled() != after.webServerEnabled();
    // Remote access matters only if the server is to be on afterwards. Turning on both at once
    // still leads to a single restart below.
    const bool moved = after.webServerEnabled() && before.webServerAllowRemoteAccess() != after.webServerAllowRemoteAccess();
    if (!switched && !moved)
        co_return;
    if (after.webServerEnabled())
        co_await server.applySettingsAndRestart(settings);
    else
        co_await server.stop();
}

} // namespace cirrodesk
