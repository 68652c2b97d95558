#pragma once

namespace cirrodesk {

// Settings changed in one window reach every other window; the main window's
// web server and chat bots follow them, and the secondary windows show what
// those services of the main window do.
void installSettingsSyncWiring();

} // namespace cirrodesk
