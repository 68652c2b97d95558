#include "startup/window_channel_wiring.h"

#include "base/global.h"
#include "connections/connection_controller.h"
#include "daemon/rclone_restart_coordinator.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "ui/components/dialogs.h"

namespace cirrodesk {

void installWindowChannelWiring()
{
    // The main window's window server reaches every secondary window; a
    // secondary window has no server of its own, and its own daemon restart
    // reaches the others through the main window instead.
    ConnectionController::broadcastToWindows.install([](const QString& message) {
        if (Global::isMainWindow())
            CommServer::instance().broadcastMessage(message);
    });
    // The main window moved the embedded daemon (a restart, an update): the
    // secondary window reloads its record of it and trusts the new port, as
    // for a restart announced by another window, since the main window
    // started that daemon.
    CommClient::onInternalConnectionChanged.install([](std::optional<int> port) -> QCoro::Task<void> {
        return RcloneRestartCoordinator::instance().followRestartElsewhere(port);
    });
    CommClient::showAlertDialog.install([](QString title, QString text, QString button) -> QCoro::Task<void> {
        return showAlertDialogAndWait(button, text, DialogPresenter::mainPage(), title);
    });
}

} // namespace cirrodesk
