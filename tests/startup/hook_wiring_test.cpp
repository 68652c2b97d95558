// The production wiring leaves no hook at a default that silently does
// nothing, except those of parts that are not built yet.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "base/hook.h"

#include <QMainWindow>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Hooks the wiring may leave at their defaults, each with the reason.
const QStringList& hooksNotWiredYet()
{
    static const QStringList names {
        // The information panel's Terminal and Features tabs: not built yet.
        QStringLiteral("InfoView::buildTerminalTab"),
        QStringLiteral("InfoView::buildFeaturesTab"),
        // Desktop notifications: not built yet.
        QStringLiteral("MountTrayHooks::notifyUnmountFailed"),
        // Usage events and their upload: not built yet.
        QStringLiteral("AppQuitFlow::flushUsageDataHook"),
        QStringLiteral("AppQuitFlow::logQuitEventHook"),
        QStringLiteral("AppStartup::Hooks::logUsageEvent"),
        QStringLiteral("ConnectionController::Hooks::logUsageEvent"),
        QStringLiteral("ConnectionManagerDialog::logUsageEvent"),
        QStringLiteral("NewConnectionDialog::logUsageEvent"),
        QStringLiteral("JobStatusNotifier::logSyncResult"),
        QStringLiteral("MainPageHooks::logUsageEvent"),
        QStringLiteral("MainPageHooks::sendStartupEvent"),
        QStringLiteral("RootView::logUsageEvent"),
        QStringLiteral("WindowVisibility::logUsageEvent"),
        QStringLiteral("MountDialogHooks::logUsageEvent"),
        // The notices of a finished batch run: the chat services and the
        // e-mail come with the notification part: not built yet.
        QStringLiteral("BatchNotificationHooks::notifyTelegram"),
        QStringLiteral("BatchNotificationHooks::notifySlack"),
        QStringLiteral("BatchNotificationHooks::notifyDiscord"),
        QStringLiteral("BatchNotificationHooks::sendCompletionEmail"),
        // Desktop notifications of transfers: not built yet.
        QStringLiteral("MainPageHooks::initLocalNotification"),
        // Photo library, web server, chat bots, mobile launch: not built yet.
        QStringLiteral("API::PhotoLibraryHooks::adapterPresent"),
        QStringLiteral("API::PhotoLibraryHooks::isPhotoLibrary"),
        QStringLiteral("API::PhotoLibraryHooks::listDirectory"),
        QStringLiteral("AppStartup::Hooks::startWebServer"),
        QStringLiteral("MainPageHooks::buildWebServerBadge"),
        QStringLiteral("RootView::startControlServices"),
        QStringLiteral("RootView::stopControlServices"),
        QStringLiteral("MainPageHooks::runMobileLaunchAutoShow"),
        QStringLiteral("MainPageHooks::disposeMobileLaunch"),
        // Job runs: the chat messages, the completion e-mail, the desktop
        // notification and the usage events come with the notification and
        // usage parts: not built yet.
        QStringLiteral("JobRunHooks::notifyJobStarted"),
        QStringLiteral("JobRunHooks::notifyJobFinished"),
        QStringLiteral("JobRunHooks::sendJobCompletionEmail"),
        QStringLiteral("JobRunHooks::showSyncCompletedNotification"),
        QStringLiteral("JobRunHooks::logSyncResult"),
        QStringLiteral("JobRunHooks::logUsageEvent"),
        // The remote form: usage events and the photo library's sign-in
        // come with their own parts.
        QStringLiteral("RemoteSaveFlow::Hooks::logUsageEvent"),
        QStringLiteral("RemoteAddDialog::Hooks::showPhotoLibrarySignIn"),
        // Main menu entries whose dialogs come with their own parts: the
        // batch workspace and presenting the mobile app.
        QStringLiteral("MainMenuHooks::showMobileLaunchDialog"),
        QStringLiteral("MainMenuHooks::buildMobileLaunchButton"),
        // The settings dialog's web server section: built in parallel.
        QStringLiteral("SettingsDialogHooks::buildWebServerSection"),
    };
    return names;
}

TEST(HookWiringTest, TheProductionWiringInstallsEveryHookOfTheBuiltParts)
{
    // What the start-up does before its first window: the services, then the
    // wiring between them and the interface. No window is shown and no
    // daemon starts.
    AppServices services;
    QMainWindow window;
    installServiceWiring(&window, nullptr);

    QStringList missing;
    for (const QString& name : HookBase::namesAtDefault()) {
        if (!hooksNotWiredYet().contains(name))
            missing.append(name);
    }
    EXPECT_TRUE(missing.isEmpty()) << "hooks at their default after the wiring:\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();

    // An allowed hook that got wired since must leave the list.
    QStringList wired;
    const QStringList atDefault = HookBase::namesAtDefault();
    for (const QString& name : hooksNotWiredYet()) {
        if (!atDefault.contains(name))
            wired.append(name);
    }
    EXPECT_TRUE(wired.isEmpty()) << "wired now, drop them from the list: " << wired.join(u' ').toStdString();
}

} // namespace
