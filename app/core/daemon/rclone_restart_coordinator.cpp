/*
 * Replaces the running embedded daemon and keeps the connection records and the other windows in
 * step with its port. restart() decides whether a request joins the flight or queues behind it,
 * and _restart() does the work: kill, wait for the port, start, update the connection, announce.
 * In the opposite direction, the hook set by installHooks() leads to followRestartElsewhere(),
 * which adopts a port that another window's restart produced. Both coroutines hold a liveness
 * token and test it after waiting, before they touch members again.
 */
#include "daemon/rclone_restart_coordinator.h"
#include "rc/embedded_daemon_state.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "ipc/comm_client.h"
#include "ipc/comm_port_message.h"
#include "ipc/comm_server.h"
#include "base/dprint.h"
#include "base/service_slot.h"

#include <chrono>

namespace cirrodesk {

namespace {

ServiceSlot<RcloneRestartCoordinator> g_restartCoordinatorSlot([] {
    return new RcloneRestartCoordinator(EmbeddedRcloneManager::instance());
});

void defaultSendToMainWindow(const QString& text)
{
    CommClient::instance().sendMessage(text);
}

} // namespace

RcloneRestartCoordinator::RcloneRestartCoordinator(EmbeddedRcloneManager& manager)
    : _manager(manager)
{
}

// The flag is cleared first, so a suspended restart that resumes later sees it and returns without
// using _manager.
RcloneRestartCoordinator::~RcloneRestartCoordinator()
{
    _alive.clear();
    g_restartCoordinatorSlot.uninstall(this);
}

RcloneRestartCoordinator& RcloneRestartCoordinator::instance() { return g_restartCoordinatorSlot.get(); }

void RcloneRestartCoordinator::setInstance(RcloneRestartCoordinator* coordinator)
{
    g_restartCoordinatorSlot.install(coordinator);
}

void RcloneRestartCoordinator::installHooks()
{
    // The instance is looked up when the message arrives, so a coordinator installed later through
    // setInstance() is the one that follows.
    CommServer::onDaemonRestartedElsewhere.install([](std::optional<int> port) -> QCoro::Task<void> {
        return RcloneRestartCoordinator::instance().followRestartElsewhere(port);
    });
}

QCoro::Task<RcloneStartResponse> RcloneRestartCoordinator::restart(RcloneSettings settings)
{
    const SingleFlight<RcloneStartResponse>::Operation operation = [this, settings] { return _restart(settings); };
    // Joining needs equal settings. With A running, a request for B fails this test and is queued;
    // a further request for B then matches _flightSettings and joins.
    if (_flight.inFlight() && _flightSettings == settings) {
        const auto onJoin = [] {
            appLogWarning(QStringLiteral("restart: the same restart is still running; waiting for it"));
        };
        return _flight.run(operation, onJoin);
    }
    // Done only for a request that brings a new restart; one that joins leaves the manager's stop
    // request as it is.
    _manager.clearStopRequested();
    if (_flight.inFlight())
        appLogWarning(QStringLiteral("restart: a restart with other settings is still running; restarting again once it "
                                     "has finished"));
    _flightSettings = settings;
    return _flight.runNext(operation);
}

QCoro::Task<RcloneStartResponse> RcloneRestartCoordinator::_restart(RcloneSettings settings)
{
    // The coordinator (and the manager, which outlives it) may go away while
    // the restart waits: nothing of either is touched after that.
    const AliveToken alive = _alive.token();
    // Read before the kill, so that the wait below concerns the port of the old daemon. -1 means
    // there is no port to wait for.
    const int oldPort = _manager.port();
    co_await _manager._killProcesses();
    if (!*alive)
        co_return RcloneStartResponse();
    if (oldPort != -1) {
        const std::chrono::milliseconds limit = EmbeddedRcloneManager::portReleaseTimeout;
        // Running out of time is only logged: the start goes ahead, since the new daemon can take
        // another port.
        if (!co_await EmbeddedRcloneManager::waitForPortRelease(oldPort, limit)) {
            appLogWarning(QStringLiteral("restart: rclone still accepts connections on port ") + QString::number(oldPort)
                          + u' '
                          + QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                          + QStringLiteral("s after being killed; it is probably stuck (e.g. on a dead mount), so the "
                                           "new one will use another port"));
        }
        if (!*alive)
            co_return RcloneStartResponse();
    }
    const RcloneStartResponse response
        = co_await _manager.start(settings.cacheDir, settings.configLocation, settings.globalFlags,
                                  settings.logFilePath, settings.rcloneLocation, settings.logEnabled,
                                  settings.logLevel, false);
    if (!*alive)
        co_return response;
    // A failed start returns before the connection is changed or anything is announced.
    if (!response.success) {
        appLogError(QStringLiteral("Failed to restart rclone"));
        co_return response;
    }
    // The internal connection gets the new port before the selection is rebuilt from it below; in
    // the other order the selection would copy the old port.
    co_await ConnectionController::instance().updateInternalConnectionPort(_manager.port());
    if (!*alive)
        co_return response;
    ConnectionController& connections = ConnectionController::instance();
    ConnectionPtr selected = connections.selectedConnection();
    if (selected) {
        // An internal selection is replaced by the record just updated. Any other selection keeps
        // its own values and is only copied into a new object.
        if (selected->isInternal && connections.internalConnection())
            selected = connections.internalConnection();
        auto fresh = std::make_shared<ConnectionInfo>();
        fresh->copy(*selected);
        connections.setSelectedConnection(fresh);
    }
    _announceRestart();
    co_return response;
}

void RcloneRestartCoordinator::_announceRestart()
{
    if (Global::windowId() == 0)
        return;
    const int port = _manager.port();
    appLogInfo(QStringLiteral("Telling the main window that rclone was restarted here (port ") + QString::number(port)
               + u')');
    // A port that is not positive is sent as none, which makes a receiver find it out from the
    // reloaded connection record.
    const QString message = commPortMessage(QString::fromLatin1(kEmbeddedRcloneRestarted),
                                            port > 0 ? std::optional<int>(port) : std::nullopt);
    if (sendToMainWindow)
        sendToMainWindow(message);
    else
        defaultSendToMainWindow(message);
}

// With a port such as 5600 the daemon state is marked proven at once. Without one it is marked
// lost, and proven only if the reloaded connection record yields a port.
QCoro::Task<void> RcloneRestartCoordinator::followRestartElsewhere(std::optional<int> port)
{
    const AliveToken alive = _alive.token();
    // The window that restarted it proved the new daemon ours; whatever this
    // window sent to the old one is over.
    if (port && *port > 0)
        EmbeddedDaemonState::proven(*port);
    else
        EmbeddedDaemonState::lost();
    co_await ConnectionController::instance().reloadInternalConnection(port);
    if (!*alive)
        co_return;
    Global::newRcloneRunId();
    const ConnectionPtr record = ConnectionController::instance().internalConnection();
    const std::optional<int> newPort = record ? EmbeddedRcloneManager::portOfAddress(record->remoteAddress()) : std::nullopt;
    if (newPort && !(port && *port > 0))
        EmbeddedDaemonState::proven(*newPort);
    // The manager follows only if it already has a port and the new one differs, so a window whose
    // manager has none stays that way.
    if (_manager.port() != -1 && newPort && *newPort != _manager.port()) {
        appLogInfo(QStringLiteral("rclone was restarted in another window; following it to port ")
                   + QString::number(*newPort));
        _manager.followPortElsewhere(*newPort);
    }
}

} // namespace cirrodesk
