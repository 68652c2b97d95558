/*
 * Relays commands posted below /api/rclone/ to the daemon of the selected connection. The route
 * cuts the command out of the path as sent, and proxyToRclone puts it through its checks in order:
 * the list of allowed commands, the reading of the body, the search for options the body may not
 * carry, and the presence of a connection. A failed check answers at once, so nothing goes out
 * before all have passed. The daemon's status and body then come back as the answer.
 */
#include "web_server/rclone_proxy_routes.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "rc/api_transport.h"
#include "rc/connection_info.h"
#include "rc/outside_remote_check.h"
#include "web_server/web_body_json.h"
#include "web_server/web_router.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QByteArray kProxyJson = QByteArrayLiteral("application/json; charset=utf-8");

WebAnswer commandNotAllowed() { return WebAnswer::error(403, QStringLiteral("Command not allowed")); }

// A member anywhere in the body that carries options or a backend of its own.
bool bodyReachesPastTheCommand(const nlohmann::ordered_json& value)
{
    // Arrays are searched too, or {"a": [{"_config": {}}]} would hide its member. A bare string in
    // an array has no key and ends at the object check with false.
    if (value.is_array()) {
        for (const auto& item : value) {
            if (bodyReachesPastTheCommand(item))
                return true;
        }
        return false;
    }
    if (!value.is_object())
        return false;
    for (const auto& [key, member] : value.items()) {
        if (key == "_config")
            return true;
        // Only a string is judged here. An object under "fs" goes on to the recursion below, which
        // looks at its own keys.
        if (member.is_string() && (key == "fs" || key == "srcFs" || key == "dstFs")
            && refusedOutsideFs(QString::fromStdString(member.get<std::string>())))
            return true;
        if (bodyReachesPastTheCommand(member))
            return true;
    }
    return false;
}

} // namespace

const QStringList& RcloneProxyRoutes::allowedCommands()
{
    static const QStringList commands {
        QStringLiteral("core/version"), QStringLiteral("core/stats"), QStringLiteral("core/transferred"),
        QStringLiteral("job/list"), QStringLiteral("job/status"), QStringLiteral("job/stop"),
        QStringLiteral("config/listremotes"), QStringLiteral("operations/list"), QStringLiteral("operations/about"),
        QStringLiteral("operations/fsinfo"), QStringLiteral("operations/size"),
    };
    return commands;
}

void RcloneProxyRoutes::addRoutes(WebRouter& router)
{
    router.add("POST", QStringLiteral("/api/rclone/<*>"), [](WebRequest request, QStringList) {
        // The command as sent: an encoded "/" or another spelling is no
        // allowed command.
        static const QString prefix = QStringLiteral("/api/rclone/");
        return proxyToRclone(request.encodedPath.mid(prefix.size()), request.body);
    });
}

QCoro::Task<WebAnswer> RcloneProxyRoutes::proxyToRclone(QString encodedCommand, QByteArray body)
{
    if (!allowedCommands().contains(encodedCommand)) {
        // The command can be any text at this point, so the log takes at most 100 characters of
        // it. Further down it is known to be in the list and is logged whole.
        appLogWarning(QStringLiteral("WebServer: refused the rclone command ") + encodedCommand.left(100));
        co_return commandNotAllowed();
    }
    // A blank body stands for no parameters. The value starts as an empty object because a default
    // one would be null and the daemon would get "null" for its parameters.
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    if (!body.trimmed().isEmpty()) {
        parameters = webBodyJson(body);
        if (parameters.is_discarded() || !parameters.is_object())
            co_return WebAnswer::error(400, QStringLiteral("Invalid request body"));
    }
    if (bodyReachesPastTheCommand(parameters)) {
        appLogWarning(QStringLiteral("WebServer: refused the rclone command ") + encodedCommand + QStringLiteral(" with its options"));
        co_return commandNotAllowed();
    }
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    if (!connection || connection->remoteAddress().isEmpty())
        co_return WebAnswer::error(503, QStringLiteral("No rclone connection configured"));

    RcRequestOptions options;
    options.connection = connection;
    options.headerLimit = std::chrono::seconds(60);
    options.idleLimit = std::chrono::seconds(60);
    const RcResponse response = co_await API::post(encodedCommand, parameters, options);
    // Only an exchange without a status becomes 502. An error status from the daemon itself, such
    // as 404 or 500, is passed on with its body.
    if (!response.hasStatus()) {
        appLogWarning(QStringLiteral("WebServer: proxy to rclone failed: ") + response.errorText);
        co_return WebAnswer::error(502, QStringLiteral("Failed to proxy request to rclone"));
    }
    WebAnswer answer;
    answer.status = response.statusCode;
    answer.setHeader(QByteArrayLiteral("Content-Type"), kProxyJson);
    // The round trip through QString replaces invalid UTF-8 with U+FFFD, so the body matches the
    // charset declared above.
    answer.body = QString::fromUtf8(response.body).toUtf8();
    co_return answer;
}

} // namespace cirrodesk
