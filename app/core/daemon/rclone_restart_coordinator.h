#pragma once

#include "base/alive_flag.h"
#include "base/hook.h"
#include "base/single_flight.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

// Restarts of this window's embedded daemon. At most one restart runs at a
// time: a request with the settings of the restart in flight shares its
// result; a request with other settings runs once the one in flight has
// ended, so the last settings win. The other windows are told of a restart
// over the window channel and follow it to the new port. Interface thread.
class RcloneRestartCoordinator {
public:
    explicit RcloneRestartCoordinator(EmbeddedRcloneManager& manager);
    ~RcloneRestartCoordinator();
    RcloneRestartCoordinator(const RcloneRestartCoordinator&) = delete;
    RcloneRestartCoordinator& operator=(const RcloneRestartCoordinator&) = delete;

    // The installed coordinator (AppServices, or a test's own), else one of
    // the process over EmbeddedRcloneManager::instance().
    static RcloneRestartCoordinator& instance();
    static void setInstance(RcloneRestartCoordinator* coordinator);

    // Hands a text to the main window (a secondary window's window client by
    // default).
    static inline Hook<void(const QString&)> sendToMainWindow { "RcloneRestartCoordinator::sendToMainWindow", realDefault };

    // Installs the window channel's follow-up of restarts made elsewhere.
    // Call once at start-up.
    static void installHooks();

    // Never throws for the usual failures: they come back as a failed response.
    QCoro::Task<RcloneStartResponse> restart(RcloneSettings settings);

    // One restart: kill, wait for the old port, start, move the connection.
    QCoro::Task<RcloneStartResponse> _restart(RcloneSettings settings);
    // Tells the main window of a restart here; nothing in the main window.
    void _announceRestart();
    // Another window restarted the daemon (port when known).
    QCoro::Task<void> followRestartElsewhere(std::optional<int> port);

    bool restartInFlight() const { return _flight.inFlight(); }
    EmbeddedRcloneManager& manager() { return _manager; }

private:
    EmbeddedRcloneManager& _manager;
    SingleFlight<RcloneStartResponse> _flight;
    // The settings of the restart in flight.
    RcloneSettings _flightSettings;
    // Cleared when the coordinator goes away: a restart under way then
    // touches nothing of it (nor of the manager) after its next co_await.
    AliveFlag _alive;
};

} // namespace cirrodesk
