/*
 * Gives callers a catalogue in every case: the installed one, else a shared English one built on
 * first need.
 */
#include "l10n/texts.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_en.h"

namespace cirrodesk {

const AppLocalizations& textsOf(const QObject* context)
{
    if (const AppLocalizations* l = AppLocalizations::of(context))
        return *l;
    static const AppLocalizationsEn english;
    return english;
}

} // namespace cirrodesk
