#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

class ConnectionInfo;

// What this window knows of the embedded daemon: the loopback port where a
// daemon proven to be ours listens, or that none is known to listen there any
// more (stopped, killed, died, being restarted). Requests to the embedded
// connection go only to the proven port, and an answer that arrives after
// the daemon it was sent to stopped being ours is dropped.
//
// Until the daemon's owner has said anything (a window that does not run the
// embedded daemon, or a test without one) nothing is held back.
class EmbeddedDaemonState {
public:
    // The daemon on port is ours. A change of port ends what was sent before.
    static void proven(int port);
    // No daemon of ours is known to listen any more; what was sent before ends.
    static void lost();

    // Changes whenever what was true of the daemon stops being so.
    static quint64 epoch();
    // Why a request to connection must not be sent now; nullopt when it may
    // (always for a connection that is not the embedded one).
    static std::optional<QString> refusal(const ConnectionInfo& connection);
    // Taken when a request to connection is sent: the epoch, when what is
    // known of the daemon binds that request (the embedded connection of a
    // window whose daemon's owner has spoken); nullopt otherwise.
    static std::optional<quint64> ticket(const ConnectionInfo& connection);
    // True when the answer to a request sent with ticket must be dropped.
    static bool outdated(std::optional<quint64> ticket);

    static void resetForTests();
};

} // namespace cirrodesk
