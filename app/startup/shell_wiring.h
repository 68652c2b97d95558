#pragma once

namespace cirrodesk {

// Connects the main page to the panels that live above the shell: the
// information panel at its bottom.
void installShellWiring();

} // namespace cirrodesk
