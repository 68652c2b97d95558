#pragma once

// How one remote-control request is sent: its time limits, its target and its
// cancellation.

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

class ConnectionInfo;
class RcBodyReader;
class RcCancellation;

// Which time limit a command runs under.
enum class RcTimeLimit {
    standard,          // most commands: the reply's status and headers within 30 s
    mount,             // mount/mount: 45 s
    vfsRefresh,        // vfs/refresh: 600 s
    statsGroup,        // the statistics-group reads of a listing: 5 s
    coreCommand,       // core/command: 30 s for the reply's head
    coreCommandStream, // a streamed core/command: 300 s for the head
    none,              // listings, stat, size, rmdirs, config commands: no limit of their own
};

// The limits in force. Every request also ends after `idle` without any bytes
// moving, so a hung backend never keeps a caller waiting forever. Tests
// shorten them.
struct RcTimeLimits {
    std::chrono::milliseconds standard { std::chrono::seconds(30) };
    std::chrono::milliseconds mount { std::chrono::seconds(45) };
    std::chrono::milliseconds vfsRefresh { std::chrono::seconds(600) };
    std::chrono::milliseconds statsGroup { std::chrono::seconds(5) };
    std::chrono::milliseconds coreCommand { std::chrono::seconds(30) };
    std::chrono::milliseconds coreCommandStream { std::chrono::seconds(300) };
    std::chrono::milliseconds idle { std::chrono::minutes(5) };
};

struct RcRequestOptions {
    RcTimeLimit limit = RcTimeLimit::standard;
    // A limit on the reply's status and headers in place of `limit`'s.
    std::optional<std::chrono::milliseconds> headerLimit;
    // The idle limit of this request; RcTimeLimits::idle when unset.
    std::optional<std::chrono::milliseconds> idleLimit;
    // A request for a given record (the version request); the selected
    // connection when unset.
    std::shared_ptr<ConnectionInfo> connection;
    // A daemon at a fixed address with its own credential and certificate
    // policy (the embedded daemon on its loopback port while it is started,
    // looked for or stopped, before or without a connection record); takes
    // the place of `connection`.
    struct Endpoint {
        QString address; // "http://127.0.0.1:5582"
        QString user;
        QString password;
        bool disableSSLVerification = false;
    };
    std::optional<Endpoint> endpoint;
    std::shared_ptr<RcCancellation> cancellation;
    // Send no body and no Content-Type (only the Authorization header).
    bool noBody = false;
    // Takes the body of an HTTP 200 answer while it arrives; the response's
    // body then stays empty. Answers of any other status are kept whole.
    std::shared_ptr<RcBodyReader> bodyReader;
};

} // namespace cirrodesk
