/*
 * Fills four hooks of the main menu and main page with the mobile launch dialog, button and
 * auto-show controller, so that the hooks' callers need not include those classes.
 */
#include "startup/mobile_launch_wiring.h"

#include "ui/mobile/mobile_launch_auto_show_controller.h"
#include "ui/mobile/mobile_launch_dlg.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"

namespace cirrodesk {

void installMobileLaunchWiring()
{
    MainMenuHooks::showMobileLaunchDialog.install(
        [](QWidget* context, const QString& source) { MobileLaunchDlg::show(context, source); });
    MainMenuHooks::buildMobileLaunchButton.install([](QWidget* parent) -> QWidget* { return new MobileLaunchButton(parent); });
    // Running and disposing both find the controller through the page passed in, so the lambdas
    // hold no state of their own.
    MainPageHooks::runMobileLaunchAutoShow.install(
        [](MainPage& page, const QString& trigger) { MobileLaunchAutoShowController::of(&page).run(trigger); });
    MainPageHooks::disposeMobileLaunch.install([](MainPage& page) { MobileLaunchAutoShowController::of(&page).dispose(); });
}

} // namespace cirrodesk
