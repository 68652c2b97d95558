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
        // The notices of a finished batch run: the chat services and the
        // e-mail come with the notification part: not built yet.
        QStringLiteral("BatchNotificationHooks::notifyTelegram"),
        QStringLiteral("BatchNotificationHooks::notifySlack"),
        QStringLiteral("BatchNotificationHooks::notifyDiscord"),
        QStringLiteral("BatchNotificationHooks::sendCompletionEmail"),
        // The database-folder prompt and batch jobs: not built yet.
        QStringLiteral("JobDatabase::askAboutExistingDatabase"),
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
        // Main page parts: config password prompt: not built yet.
        QStringLiteral("MainPageHooks::promptForConfigPasswordIfNeeded"),
        // Job runs: the chat messages, the completion e-mail and the desktop
        // notification come with the notification part: not built yet.
        QStringLiteral("JobRunHooks::notifyJobStarted"),
        QStringLiteral("JobRunHooks::notifyJobFinished"),
        QStringLiteral("JobRunHooks::sendJobCompletionEmail"),
        QStringLiteral("JobRunHooks::showSyncCompletedNotification"),
        // The remote form: the photo library's sign-in comes with its own
        // part.
        QStringLiteral("RemoteAddDialog::Hooks::showPhotoLibrarySignIn"),
        // Main menu entries whose dialogs come with their own parts: the
        // batch workspace, sending to and presenting the mobile app and the
        // settings dialog.
        QStringLiteral("MainMenuHooks::showSendToMobile"),
        QStringLiteral("MainMenuHooks::showSettingsDialog"),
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
