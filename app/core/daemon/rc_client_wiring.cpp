/*
 * Connects the rc layer to the services that know its context by handing each RcClientContext slot
 * a small function. Each function asks its service when it is called, so an answer follows later
 * changes of connection or settings.
 */
#include "daemon/rc_client_wiring.h"

#include "base/preferences.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"
#include "rc/rc_client_context.h"

namespace cirrodesk {

void installRcClientContext()
{
    RcClientContext::selectedConnection.install([] { return ConnectionController::instance().selectedConnection(); });
    RcClientContext::savedRcloneLocation.install(
        [] { return loadRcloneSettings(Preferences::instance()).rcloneLocation; });
    RcClientContext::savedConfigLocation.install(
        [] { return loadRcloneSettings(Preferences::instance()).configLocation; });
    RcClientContext::startedConfigLocation.install([] { return EmbeddedRcloneManager::instance().watchedConfigPath(); });
    // The path arrives by value, so it can be moved on.
    RcClientContext::rcloneExecutablePath.install(
        [](QString savedPath) { return EmbeddedRcloneManager::getRcloneExecutablePath(std::move(savedPath)); });
}

} // namespace cirrodesk
