/*
 * Hands the main page alert a builder that names the kept file, captured by value because the text
 * is built only after the waits.
 */
#include "lifecycle/preferences_damage_notice.h"

#include "l10n/app_localizations.h"
#include "lifecycle/main_page_alert.h"

namespace cirrodesk {

QCoro::Task<void> reportPreferencesDamage(QString keptFile)
{
    QCoro::Task<void> alert = alertOnceTheMainPageIsShown([keptFile](const AppLocalizations& l) {
        return MainPageAlertText { l.preferencesDamaged(keptFile), l.preferencesDamagedTitle() };
    });
    co_await std::move(alert);
}

} // namespace cirrodesk
