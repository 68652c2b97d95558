/*
 * Turns the outcome of an update check into dialogs. The check the user asked for and the quiet
 * one both await the shared updater and pass a found release to the same offer; they differ in
 * whether the other outcomes are shown. Each step is a coroutine, so a pending check or an open
 * dialog suspends it instead of blocking.
 */
#include "ui/shell/app_update_prompt.h"

#include "base/detached_task.h"
#include "ui/components/dialogs.h"
#include "ui/shell/about_dialog.h"

#include <QCoreApplication>

namespace cirrodesk {

QCoro::Task<void> AppUpdatePrompt::runUserCheck(QPointer<QWidget> context)
{
    Q_UNUSED(context);
    const AppUpdateCheckResult result = co_await AppUpdater::instance().checkForUpdates();
    switch (result.outcome) {
    case AppUpdateCheckResult::Outcome::noFeed:
        co_return;
    case AppUpdateCheckResult::Outcome::updateAvailable:
        // An updateAvailable result without a release has nothing to offer and ends silently.
        if (result.release)
            co_await offerRelease(*result.release);
        co_return;
    case AppUpdateCheckResult::Outcome::upToDate:
        co_await showMessageDialog(QStringLiteral("You're up to date!"),
                                   QStringLiteral("Cirrodesk %1 is currently the newest version available.")
                                       .arg(QCoreApplication::applicationVersion()));
        co_return;
    case AppUpdateCheckResult::Outcome::failed:
        co_await showMessageDialog(QStringLiteral("Update Error"),
                                   QStringLiteral("An error occurred while checking for updates: ") + result.error);
        co_return;
    }
}

QCoro::Task<void> AppUpdatePrompt::runQuietCheck(QPointer<QWidget> context)
{
    Q_UNUSED(context);
    const AppUpdateCheckResult result = co_await AppUpdater::instance().checkForUpdates();
    if (result.outcome == AppUpdateCheckResult::Outcome::updateAvailable && result.release)
        co_await offerRelease(*result.release);
}

// The release is taken by value, so the coroutine holds its own copy while the dialog is open.
QCoro::Task<void> AppUpdatePrompt::offerRelease(AppRelease release)
{
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(QStringLiteral("Remind Me Later"), false));
    actions.append(ButtonAction::closing(QStringLiteral("Download"), true));
    // Both texts go into one arg() call, which fills the places in a single pass.
    const QString message = QStringLiteral("Cirrodesk %1 is now available; you have %2. Would you like to download it now?")
                                .arg(release.version, QCoreApplication::applicationVersion());
    const std::optional<QVariant> choice
        = co_await showChoiceDialog(QStringLiteral("A new version of Cirrodesk is available!"), message, actions);
    // No choice at all counts as a refusal, just like the false of Remind Me Later.
    if (choice && choice->toBool())
        co_await CirrodeskAboutDialog::launchURL(release.downloadUrl.toString());
}

} // namespace cirrodesk
