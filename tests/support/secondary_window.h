#pragma once

// For child processes of the tests that play a secondary window.

#include "base/global.h"
#include "ipc/comm.h"

#include <QStringList>

namespace cirrodesk::test {

// Reads the window's launch (its arguments and the key in the environment)
// into this process's state, as a secondary window does; false when the launch
// cannot be read.
inline bool adoptSecondaryWindowLaunch(const QStringList& arguments)
{
    const std::optional<SubWindowArgs> launch = readSubWindowArgs(arguments);
    if (!launch || !launch->port)
        return false;
    Global::setWindowId(launch->windowId);
    Global::setCommServerPort(*launch->port);
    Global::setCommClientAuthKey(launch->authKey.value_or(QString()));
    return true;
}

} // namespace cirrodesk::test
