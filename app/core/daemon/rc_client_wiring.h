#pragma once

namespace cirrodesk {

// Installs RcClientContext (rc/rc_client_context.h): the selected connection
// of the connection controller, the embedded daemon's rclone executable and
// rclone.conf from its settings, and the rclone.conf its last start found.
// The composition root calls it once at start-up; the test binaries call it
// before their first test.
void installRcClientContext();

} // namespace cirrodesk
