#pragma once

#include "l10n/app_localizations_support.h"

#include <QList>

#include <memory>
#include <optional>

namespace cirrodesk {

class AppLocalizations;

// Answers which locales have a catalogue and makes catalogues for them.
class AppLocalizationsDelegate {
public:
    // de, en, es, fr, id, ja, ko, zh and zh with country TW, in this order.
    static const QList<AppLocale>& supportedLocales();
    // Whether the locale's language (canonical, whatever its country) has a catalogue.
    static bool isSupported(const AppLocale& locale);
    // The catalogue of the locale, complete on return.
    static std::unique_ptr<AppLocalizations> load(const AppLocale& locale);
    // A replaced delegate never reloads the catalogues already loaded.
    static bool shouldReload(const AppLocalizationsDelegate&) { return false; }
    // The supported locale that serves locale: the one with the same language
    // and country, else the first with the same language; nullopt for none.
    static std::optional<AppLocale> match(const AppLocale& locale);
};

} // namespace cirrodesk
