#pragma once

#include "base/hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace cirrodesk {

class ConnectionInfo;

// What the remote-control client needs to know of the domains above it: the
// connection that calls go to when they name none (owned by the connection
// controller), the rclone executable of the embedded daemon (from the
// daemon's settings) and the rclone.conf it reads (from its supervision).
// installRcClientContext() (daemon/rc_client_wiring.h) installs the real ones.
struct RcClientContext {
    // The selected connection; null while none is selected.
    static inline Hook<std::shared_ptr<ConnectionInfo>()> selectedConnection { "RcClientContext::selectedConnection",
        [] { return std::shared_ptr<ConnectionInfo>(); } };
    // The rclone executable and rclone.conf the embedded daemon's settings
    // name; blank when none was chosen.
    static inline Hook<QString()> savedRcloneLocation { "RcClientContext::savedRcloneLocation", [] { return QString(); } };
    static inline Hook<QString()> savedConfigLocation { "RcClientContext::savedConfigLocation", [] { return QString(); } };
    // The rclone.conf the embedded daemon was last started on: the one chosen
    // in its settings, else the one rclone itself uses in the daemon's
    // environment. Blank until this window's supervision has started (or
    // taken over) a daemon.
    static inline Hook<QString()> startedConfigLocation { "RcClientContext::startedConfigLocation", [] { return QString(); } };
    // The rclone executable to run for the saved location (a search when it
    // is blank or missing); empty when none is found.
    static inline Hook<QCoro::Task<QString>(QString savedPath)> rcloneExecutablePath {
        "RcClientContext::rcloneExecutablePath", [](QString) -> QCoro::Task<QString> { co_return QString(); } };
};

// Whether the selected connection's daemon runs on Windows (its paths are
// written with drive letters and backslashes).
bool selectedDaemonIsWindows();

} // namespace cirrodesk
