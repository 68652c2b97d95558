#include "app_main.h"

#include <QMainWindow>

namespace cirrodesk {

void appMain(const AppHost& host)
{
    if (host.mainWindow)
        host.mainWindow->show();
}

} // namespace cirrodesk
