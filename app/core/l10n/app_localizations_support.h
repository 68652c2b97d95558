#pragma once

// Shared pieces of the message catalogue: the locale it is looked up by, the
// error for a locale without a catalogue and the plural selection that the
// generated language classes call.

#include <QString>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace cirrodesk {

// A locale as the catalogue sees it: language code with optional script and
// country code. Codes are kept as given; canonical() replaces deprecated ones.
struct AppLocale {
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    AppLocale() = default;
    AppLocale(QString language, QString country = {}, QString script = {})
        : languageCode(std::move(language)), scriptCode(std::move(script)), countryCode(std::move(country))
    {
    }

    // Parses "zh_TW", "zh-Hant-TW", "fr", ... (separators '_' or '-').
    static AppLocale fromTag(const QString& tag);

    // Lower-case language, title-case script, upper-case country, deprecated
    // codes replaced by their current ones ("in" -> "id", "BU" -> "MM", ...).
    AppLocale canonical() const;

    // The locale as text: the present codes joined by '_' ("pt", "zh_Hant_TW").
    QString toString() const;

    bool operator==(const AppLocale&) const = default;
};

// Raised when a catalogue is asked for a language it does not have.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const AppLocale& locale);
};

namespace l10n {

// The CLDR plural category ("zero", "one", "two", "few", "many", "other") of
// count in the language of localeTag.
QString pluralCategory(const QString& localeTag, qint64 count);

// The forms a plural text can have.
enum class PluralForm { zero, one, other };

// Picks the form of a plural count in the language of localeTag: 0 takes the
// zero form and 1 the one form where the text has them; otherwise the CLDR
// category decides, and a category without a form of its own takes other.
PluralForm pluralForm(const QString& localeTag, qint64 count, bool hasZero, bool hasOne);

// The pieces joined into one text.
QString join(std::initializer_list<QStringView> pieces);

// pluralForm() with the forms as functions; absent forms are empty functions.
QString selectPlural(const QString& localeTag, qint64 count, const std::function<QString()>& zero,
                     const std::function<QString()>& one, const std::function<QString()>& other);

} // namespace l10n
} // namespace cirrodesk
