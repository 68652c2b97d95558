#pragma once

namespace cirrodesk {

// Connects the window channel to the connections and the dialogs: the main
// window tells the secondary windows where its embedded daemon moved, a
// secondary window follows it, and a secondary window that can no longer
// reach the main window says so before it ends.
void installWindowChannelWiring();

} // namespace cirrodesk
