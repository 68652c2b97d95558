/*
 * Calls installFromSetting on the shared localization scope before showing the host's main window,
 * if any.
 */
#include "app_main.h"

#include "l10n/localization_scope.h"

#include <QMainWindow>

namespace cirrodesk {

void appMain(const AppHost& host)
{
    LocalizationScope::instance().installFromSetting();
    if (host.mainWindow)
        host.mainWindow->show();
}

} // namespace cirrodesk
