#pragma once

namespace cirrodesk {

// Connects the web server to the start-up, the settings and the main page's
// status bar.
void installWebServerWiring();

} // namespace cirrodesk
