#pragma once

namespace cirrodesk {

// Connects every usage event of the application to the usage data collector:
// the hooks of the shell, the quit flow, the connections, the mounts and the
// job runs, the start-up record and the application errors.
void installUsageWiring();

} // namespace cirrodesk
