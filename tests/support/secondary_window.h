#pragma once

// For child processes of the tests that play a secondary window.

#include "ipc/comm.h"

#include <QStringList>

namespace cirrodesk::test {

// Takes the window's launch as a secondary window does; false when it cannot
// be read or names no window server.
inline bool adoptSecondaryWindowLaunch(const QStringList& arguments)
{
    const std::optional<SubWindowArgs> launch = adoptSubWindowArgs(arguments);
    return launch && launch->port;
}

} // namespace cirrodesk::test
