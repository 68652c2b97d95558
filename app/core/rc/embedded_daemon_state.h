#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

#include <optional>

namespace cirrodesk {

class ConnectionInfo;
class ObservableNotifier;

// What this window knows of the embedded daemon: the loopback port where a
// daemon proven to be ours listens, or that none is known to listen there any
// more (stopped, killed, died, being restarted). Requests to the embedded
// connection go only to the proven port, and an answer that arrives after
// the daemon it was sent to stopped being ours is dropped.
//
// Until the daemon's owner has said anything (the start of this window's
// daemon, or of the one it follows, is still under way) requests to the
// embedded connection are held: they go once the port is proven, and fail
// when the owner says the daemon is lost or does not speak within the
// request's limit.
class EmbeddedDaemonState {
public:
    // The daemon's owner has not said anything yet.
    static bool unknown();
    // Waits until the daemon's owner has said something (proven or lost), at
    // most limit; false when it had not by then.
    static QCoro::Task<bool> awaitKnown(std::chrono::milliseconds limit);

    // The daemon on port is ours. A change of port ends what was sent before.
    static void proven(int port);
    // No daemon of ours is known to listen any more; what was sent before ends.
    static void lost();

    // Changes whenever what was true of the daemon stops being so.
    static quint64 epoch();
    // Emits changed() whenever the owner says something new (proven on
    // another port, lost), on the interface thread.
    static ObservableNotifier& notifier();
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
