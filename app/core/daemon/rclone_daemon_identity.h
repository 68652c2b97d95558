#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

class ConnectionInfo;

// Tells whether the daemon behind the selected connection was restarted
// since the last look (by anyone: this window, another one, or the user), so
// that jobs are recorded under a new rclone run.
class RcloneDaemonIdentity {
public:
    RcloneDaemonIdentity() = delete;

    // What identifies one run of a daemon: its pid, or else its uptime.
    struct Identity {
        std::optional<double> elapsed;
        std::optional<qint64> pid;
    };

    static inline std::chrono::milliseconds timeout = std::chrono::seconds(3);

    // True when the daemon at the selected address was restarted since the
    // previous call; a restart gives the rclone run a new id. False whenever
    // the daemon cannot be asked.
    static QCoro::Task<bool> check();

    // Asks the daemon behind the connection record (its address, credential
    // and certificate setting).
    static QCoro::Task<std::optional<Identity>> _identify(std::shared_ptr<ConnectionInfo> connection);
    // POSTs {} to the connection's command: the decoded object (empty for
    // another status or a body that is no object), none when no answer came.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> _call(std::shared_ptr<ConnectionInfo> connection,
                                                                     QString command);

    // Tests: forgets what was remembered.
    static void resetForTests();
};

} // namespace cirrodesk
