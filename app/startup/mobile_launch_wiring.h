#pragma once

namespace cirrodesk {

// Connects the companion app's promotion to the menus and the main page: the
// Help entry and the menu-bar button open it, and the main page of the main
// window shows it by itself once.
void installMobileLaunchWiring();

} // namespace cirrodesk
