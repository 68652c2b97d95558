/*
 * Maps a locale to its catalogue class and answers which locales are served. Requested locales are
 * first brought to canonical form, so old codes and odd letter case find the same entry.
 * isSupported and match search the list from supportedLocales, while load goes through the
 * branches of lookupAppLocalizations. The two must be kept in step: a language added only to the
 * list would count as supported, yet loading it would throw.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_id.h"
#include "l10n/app_localizations_ja.h"
#include "l10n/app_localizations_ko.h"
#include "l10n/app_localizations_zh.h"

namespace cirrodesk {

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale)
{
    const AppLocale canonical = locale.canonical();
    const QString& language = canonical.languageCode;
    // Must come before the plain zh test, which would otherwise take zh_TW too. The script is not
    // looked at: zh_Hant_TW lands here, zh_Hant alone gets the general zh catalogue.
    if (language == u"zh" && canonical.countryCode == u"TW")
        return std::make_unique<AppLocalizationsZhTw>();
    if (language == u"de")
        return std::make_unique<AppLocalizationsDe>();
    if (language == u"en")
        return std::make_unique<AppLocalizationsEn>();
    if (language == u"es")
        return std::make_unique<AppLocalizationsEs>();
    if (language == u"fr")
        return std::make_unique<AppLocalizationsFr>();
    if (language == u"id")
        return std::make_unique<AppLocalizationsId>();
    if (language == u"ja")
        return std::make_unique<AppLocalizationsJa>();
    if (language == u"ko")
        return std::make_unique<AppLocalizationsKo>();
    if (language == u"zh")
        return std::make_unique<AppLocalizationsZh>();
    // The error carries the locale as the caller gave it, not the canonical form used for the
    // search.
    throw UnsupportedLocaleError(locale);
}

const QList<AppLocale>& AppLocalizationsDelegate::supportedLocales()
{
    // Order matters to match, which falls back to the first entry of a language: zh has to stand
    // before zh_TW. The codes are compared as they are, so they must be written in canonical form.
    static const QList<AppLocale> locales = {
        AppLocale(QStringLiteral("de")), AppLocale(QStringLiteral("en")),
        AppLocale(QStringLiteral("es")), AppLocale(QStringLiteral("fr")),
        AppLocale(QStringLiteral("id")), AppLocale(QStringLiteral("ja")),
        AppLocale(QStringLiteral("ko")), AppLocale(QStringLiteral("zh")),
        AppLocale(QStringLiteral("zh"), QStringLiteral("TW")),
    };
    return locales;
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale)
{
    const QString language = locale.canonical().languageCode;
    for (const AppLocale& supported : supportedLocales()) {
        if (supported.languageCode == language)
            return true;
    }
    return false;
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale)
{
    return lookupAppLocalizations(locale);
}

// For zh_TW the loop remembers zh, then returns the exact zh_TW entry. For zh_HK no country fits,
// so the remembered zh is the answer; en_US likewise gives en, and pt gives nullopt.
std::optional<AppLocale> AppLocalizationsDelegate::match(const AppLocale& locale)
{
    const AppLocale canonical = locale.canonical();
    const AppLocale* sameLanguage = nullptr;
    for (const AppLocale& supported : supportedLocales()) {
        if (supported.languageCode != canonical.languageCode)
            continue;
        if (!canonical.countryCode.isEmpty() && supported.countryCode == canonical.countryCode)
            return supported;
        if (!sameLanguage)
            sameLanguage = &supported;
    }
    if (sameLanguage)
        return *sameLanguage;
    return std::nullopt;
}

} // namespace cirrodesk
