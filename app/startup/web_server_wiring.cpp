/*
 * Ties the one WebServer instance to the settings, the start-up and the main page; only the
 * credential link acts at once, the other two wait for their hooks to be called.
 */
#include "startup/web_server_wiring.h"

#include "base/detached_task.h"
#include "settings/settings_controller.h"
#include "startup/app_startup.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/web_server/web_server_badge.h"
#include "web_server/web_server.h"

namespace cirrodesk {

void installWebServerWiring()
{
    WebServer& server = WebServer::instance();
    // A new user name or password reaches the running server at once.
    server.followCredentialSettings(SettingsController::instance());
    // The state passed in is ignored: the server is given the settings controller itself when it
    // starts.
    AppStartup::Hooks::startWebServer.install([](const SettingsState&) {
        runDetached(WebServer::instance().startFromSettings(SettingsController::instance()), QStringLiteral("WebServer start"));
    });
    MainPageHooks::buildWebServerBadge.install([](QWidget* parent) -> QWidget* { return new WebServerBadge(WebServer::instance(), parent); });
}

} // namespace cirrodesk
