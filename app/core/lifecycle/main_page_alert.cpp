/*
 * Waits until the main page is ready and the app is unlocked, then builds the alert's texts and
 * shows it.
 */
#include "lifecycle/main_page_alert.h"

#include "base/global.h"
#include "base/user_prompts.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/app_lock.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace cirrodesk {

QCoro::Task<void> alertOnceTheMainPageIsShown(std::function<MainPageAlertText(const AppLocalizations&)> texts)
{
    // The value is checked again after each signal, and a page that is already up skips the wait.
    while (!Global::uiReady().value())
        co_await qCoro(&Global::uiReady(), &ObservableNotifier::changed);
    co_await AppLock::awaitUnlocked(Global::appLocked());

    UserPrompts& prompts = UserPrompts::instance();
    const QPointer<QObject> page = prompts.mainPage();
    if (!page)
        co_return;
    // Texts are chosen after the waits, so they follow the page's language at that moment.
    const AppLocalizations& l = textsOf(page);
    const MainPageAlertText alert = texts(l);
    prompts.alert(page, l.ok(), alert.text, alert.title);
}

} // namespace cirrodesk
