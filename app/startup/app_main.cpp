/*
 * Passes the host record on to AppStartup::main() and returns when that does.
 */
#include "startup/app_main.h"

#include "startup/app_startup.h"

namespace cirrodesk {

void appMain(const AppHost& host)
{
    AppStartup::main(host);
}

} // namespace cirrodesk
