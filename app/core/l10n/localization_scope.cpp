/*
 * Switches the interface language of the running process: a stored index or a QLocale becomes a
 * catalogue locale, and setLocale() loads its catalogue, replaces Qt's translators and then tells
 * the listeners. The catalogue, its matched locale and the translators belong to the one scope
 * that AppLocalizations::of() reads. The index and QLocale routes also set the default QLocale
 * first, while setLocale() alone leaves it as it is.
 */
#include "l10n/localization_scope.h"

#include "base/app_scoped.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "base/dprint.h"
#include "base/preferences.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace cirrodesk {

namespace {
AppScoped<LocalizationScope> g_localizationScope;
} // namespace

Hook<int()> LocalizationScope::readUiLanguageIndex {
    "LocalizationScope::readUiLanguageIndex", realDefault, [] {
        // An unset value and a value of another type both end as 0, so a damaged setting does not
        // stop the start.
        try {
            return static_cast<int>(Preferences::instance().getInt(QStringLiteral("tovir.uiLanguage")).value_or(0));
        } catch (const PreferenceTypeError&) {
            return 0;
        }
    }
};

Hook<QString()> LocalizationScope::qtTranslationsPath {
    "LocalizationScope::qtTranslationsPath", realDefault, [] { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }
};

LocalizationScope& LocalizationScope::instance()
{
    return g_localizationScope.get([] { return new LocalizationScope(); });
}

void LocalizationScope::resetInstance()
{
    g_localizationScope.reset();
}

LocalizationScope::LocalizationScope() = default;

LocalizationScope::~LocalizationScope()
{
    if (QCoreApplication::instance()) {
        for (const auto& translator : _translators)
            QCoreApplication::removeTranslator(translator.get());
    }
}

void LocalizationScope::installFromSetting()
{
    applyUiLanguage(readUiLanguageIndex ? readUiLanguageIndex() : 0);
}

void LocalizationScope::applyUiLanguage(int index)
{
    const AppLocale locale = localeOfUiLanguage(index);
    // Qt's own widgets (calendars, number fields) write as the interface
    // language does from the start, as after a switch in the settings.
    QLocale::setDefault(QLocale(locale.languageCode + u'_' + locale.countryCode));
    setLocale(locale);
}

void LocalizationScope::setLocale(const AppLocale& locale)
{
    const std::optional<AppLocale> matched = AppLocalizationsDelegate::match(locale);
    // Thrown before a member changes, so a refused locale leaves the catalogue, the locale and the
    // translators as they were.
    if (!matched || !AppLocalizationsDelegate::isSupported(*matched))
        throw UnsupportedLocaleError(locale);
    // Stored before the translators change: installing one makes Qt send a LanguageChange event,
    // and its handlers then already find the new texts.
    _current = AppLocalizationsDelegate::load(*matched);
    _locale = *matched;
    installQtTranslations(locale);
    emit changed();
}

void LocalizationScope::switchInterfaceLocale(const QLocale& locale)
{
    QLocale::setDefault(locale);
    try {
        // Unlike in applyUiLanguage(), an unsupported locale does not reach the caller as an
        // exception; the default QLocale set above stays changed even then.
        setLocale(AppLocale::fromTag(locale.name()));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Cannot switch the interface language: ") + QString::fromUtf8(error.what()));
    }
}

void LocalizationScope::installQtTranslations(const AppLocale& requested)
{
    // The application does not own its translators, so they are uninstalled before clear()
    // destroys them.
    if (QCoreApplication::instance()) {
        for (const auto& translator : _translators)
            QCoreApplication::removeTranslator(translator.get());
    }
    _translators.clear();
    const AppLocale canonical = requested.canonical();
    // Qt's source texts are English, so that language needs no translator and
    // qtTranslationsLoaded() stays false for it.
    if (canonical.languageCode == u"en" || !QCoreApplication::instance())
        return;
    // Qt names its Chinese files by country (qt_zh_CN, qt_zh_TW).
    QString country = canonical.countryCode;
    // "zh" without a country becomes zh_CN, while "zh_TW" keeps its country.
    if (canonical.languageCode == u"zh" && country != u"TW")
        country = QStringLiteral("CN");
    const QLocale qtLocale(country.isEmpty() ? canonical.languageCode
                                             : canonical.languageCode + QLatin1Char('_') + country);
    const QString folder = qtTranslationsPath ? qtTranslationsPath() : QString();
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(qtLocale, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator.get());
        // Moving the unique_ptr does not move the translator itself, so the pointer just installed
        // stays valid.
        _translators.push_back(std::move(translator));
    } else {
        appLogInfo(QStringLiteral("l10n: no Qt translations for %1 in %2").arg(canonical.toString(), folder));
    }
}

const AppLocalizations* AppLocalizations::of(const QObject*)
{
    return LocalizationScope::instance().current();
}

} // namespace cirrodesk
