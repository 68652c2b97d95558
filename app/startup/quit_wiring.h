#pragma once

namespace cirrodesk {

// What the final exit ends of the window's own work: its batch runs, and its
// saved mounts when the embedded daemon stops with it.
void installQuitWiring();

} // namespace cirrodesk
