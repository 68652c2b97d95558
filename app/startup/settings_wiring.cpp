/*
 * Fills the hooks through which the menu, main page and General page reach the settings code. Each
 * hook starts a coroutine with runDetached and returns without waiting for it, passing a text that
 * describes the task.
 */
#include "startup/settings_wiring.h"

#include "base/detached_task.h"
#include "platform/method_channel.h"
#include "ui/mobile/send_to_mobile_dlg.h"
#include "ui/settings/settings_dialog.h"
#include "ui/settings/settings_general_page.h"
#include "ui/settings/settings_restart_flow.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page_hooks.h"

#include <QPointer>
#include <QVariantMap>

namespace cirrodesk {

namespace {

// Reads as null once the messenger is destroyed, so a hook called late finds no dangling pointer.
QPointer<ChannelMessenger> settingsWiringMessenger;

QCoro::Task<void> settingsWiringSetLaunchAtLogin(bool enabled)
{
    if (!settingsWiringMessenger)
        co_return;
    // The channel is a local of the coroutine, so it stays alive until the awaited call finishes.
    MethodChannel channel(*settingsWiringMessenger, channels::launchAtStartup, ChannelMessenger::Side::App);
    QVariantMap arguments;
    arguments.insert(QStringLiteral("setEnabledValue"), enabled);
    co_await channel.call(QStringLiteral("launchAtStartupSetEnabled"), arguments);
}

} // namespace

void installSettingsWiring(ChannelMessenger* messenger)
{
    settingsWiringMessenger = messenger;
    MainMenuHooks::showSettingsDialog.install([](QWidget* context) {
        runDetached(SettingsDialog::show(context), QStringLiteral("Showing the settings"));
    });
    MainMenuHooks::showSendToMobile.install([](QWidget* context) {
        runDetached(SendToMobileDlg::show(context), QStringLiteral("Showing Send to Mobile"));
    });
    MainPageHooks::promptForConfigPasswordIfNeeded.install([] {
        // Inside the lambda this name means the namespace's coroutine, not the hook of the same
        // name.
        runDetached(promptForConfigPasswordIfNeeded(), QStringLiteral("Asking for the rclone configuration password"));
    });
    GeneralPageHooks::applyLaunchAtLogin.install([](bool enabled) {
        runDetached(settingsWiringSetLaunchAtLogin(enabled), QStringLiteral("Setting launch at login"));
    });
}

} // namespace cirrodesk
