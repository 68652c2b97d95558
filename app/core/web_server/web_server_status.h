#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class SettingsController;
class SettingsState;
class WebServer;

// What a web server is doing: whether it runs, on which port, and whether it
// listens on every interface or on the loopback address only.
struct WebServerStatus {
    bool running = false;
    int port = 0;
    bool everyInterface = false;

    bool operator==(const WebServerStatus&) const = default;
};

// "web_server_status:<running 0|1>:<port>:<every interface 0|1>", as the main
// window sends it to the other windows.
QString webServerStatusMessage(const WebServerStatus& status);
// nullopt for any other text.
std::optional<WebServerStatus> parseWebServerStatusMessage(const QString& message);

// The main window's server follows a change of its settings made in another
// window, as the settings section does for a change made here: turned on, it
// takes the settings and starts; turned off, it stops; remote access changed
// while it is on, it restarts on the new interfaces.
QCoro::Task<void> followWebServerSettingsChangedElsewhere(WebServer& server, SettingsState before, SettingsState after,
                                                          SettingsController& settings);

} // namespace cirrodesk
