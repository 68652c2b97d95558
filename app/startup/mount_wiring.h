#pragma once

namespace cirrodesk {

// Connects mounting to the main page, the tray and the progress spinner.
void installMountWiring();

} // namespace cirrodesk
