/*
 * Detects a restart of the daemon at the selected address by comparing what it reports now with
 * what the previous successful look stored. check() takes the address from the selected
 * connection, _identify() asks for a pid and falls back to the uptime, and _call() makes each
 * request. The record of the last look is one process-wide value, so the first look only fills it
 * in and reports no restart. A detected restart is logged and begins a new run id.
 */
#include "daemon/rclone_daemon_identity.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "rc/api_transport.h"
#include "base/global.h"
#include "base/dprint.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace cirrodesk {

namespace {
struct Remembered {
    std::optional<QString> address;
    std::optional<qint64> pid;
    std::optional<double> elapsed;
};

Remembered& remembered()
{
    static Remembered value;
    return value;
}

QString wholeSeconds(double seconds)
{
    return QString::number(seconds, 'f', 0);
}

} // namespace

void RcloneDaemonIdentity::resetForTests()
{
    remembered() = Remembered {};
}

// Status 0 gives nullopt, while a reply such as 404 gives an empty object. _identify() relies on
// the difference: for core/pid the first ends the look, the second lets it try core/stats.
QCoro::Task<std::optional<nlohmann::ordered_json>> RcloneDaemonIdentity::_call(ConnectionPtr connection,
                                                                              QString command)
{
    RcRequestOptions options;
    options.connection = std::move(connection);
    options.limit = RcTimeLimit::none;
    options.idleLimit = timeout;
    const RcReply response = co_await API::call(std::move(command), nlohmann::ordered_json::object(), options);
    if (response.statusCode == 0)
        co_return std::nullopt;
    if (response.statusCode != 200 || !response.isObject())
        co_return nlohmann::ordered_json::object();
    co_return nlohmann::ordered_json(response.answer);
}

QCoro::Task<std::optional<RcloneDaemonIdentity::Identity>> RcloneDaemonIdentity::_identify(ConnectionPtr connection)
{
    const std::optional<nlohmann::ordered_json> answer = co_await _call(connection, QStringLiteral("core/pid"));
    if (!answer)
        co_return std::nullopt;
    if (answer->contains("pid") && (*answer)["pid"].is_number_integer())
        co_return Identity { std::nullopt, (*answer)["pid"].get<qint64>() };
    const std::optional<nlohmann::ordered_json> stats = co_await _call(connection, QStringLiteral("core/stats"));
    if (stats && stats->contains("elapsedTime") && (*stats)["elapsedTime"].is_number())
        co_return Identity { (*stats)["elapsedTime"].get<double>(), std::nullopt };
    co_return std::nullopt;
}

QCoro::Task<bool> RcloneDaemonIdentity::check()
{
    // One record for every request of this look, even when the selection
    // changes meanwhile.
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    const QString address = connection ? connection->remoteAddress() : QString();
    if (address.isEmpty())
        co_return false;
    const std::optional<Identity> identity = co_await _identify(connection);
    if (!identity)
        co_return false;

    // Taken after the co_await, so the comparison uses the newest record if another check finished
    // meanwhile.
    Remembered& last = remembered();
    bool restarted = false;
    QString description;
    // Readings are compared only for the same address and the same kind. Pid 41 then 42 is a
    // restart; uptime 120 then 5 is one too, while 120 then 130 is not.
    if (last.address && *last.address == address) {
        if (identity->pid && last.pid) {
            restarted = *identity->pid != *last.pid;
            description = QStringLiteral("pid ") + QString::number(*last.pid) + QStringLiteral(" -> ")
                + QString::number(*identity->pid);
        } else if (identity->pid) {
            restarted = false;
        } else if (identity->elapsed && last.elapsed) {
            // A time that is not a number is never smaller.
            restarted = !std::isnan(*identity->elapsed) && *identity->elapsed < *last.elapsed;
            description = QStringLiteral("uptime ") + wholeSeconds(*last.elapsed) + QStringLiteral("s -> ")
                + wholeSeconds(*identity->elapsed) + u's';
        }
    }
    // Reached only with an identity in hand, so a failed look keeps the earlier record. All three
    // fields are replaced together, so a pid is dropped when this look gave only an uptime.
    last.address = address;
    last.pid = identity->pid;
    last.elapsed = identity->elapsed;
    if (restarted) {
        Global::newRcloneRunId();
        appLogInfo(QStringLiteral("rclone at ") + address + QStringLiteral(" was restarted (") + description
                   + QStringLiteral("); new run ") + Global::rcloneRunId());
    }
    co_return restarted;
}

} // namespace cirrodesk
