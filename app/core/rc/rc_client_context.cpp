/*
 * Compares the selected connection's os() with "windows"; with no connection selected the answer
 * is false.
 */
#include "rc/rc_client_context.h"

#include "rc/connection_info.h"

namespace cirrodesk {

bool selectedDaemonIsWindows()
{
    const std::shared_ptr<ConnectionInfo> selected = RcClientContext::selectedConnection();
    return selected && selected->os() == QStringLiteral("windows");
}

} // namespace cirrodesk
