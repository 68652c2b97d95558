/*
 * Parses and normalises locale tags and picks the plural form of a message for a count. A tag
 * passes through AppLocale::fromTag, which only splits it, and canonical, which settles letter
 * case and replaces old codes. For plurals, selectPlural asks pluralForm, which combines the
 * count, the forms a message has and the ICU category from pluralCategory. The ICU rules are kept
 * in a cache shared by all callers and guarded by a mutex.
 */
#include "l10n/app_localizations_support.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace cirrodesk {

// Splits without changing letter case; canonical does that. zh-Hant_TW gives zh, Hant and TW, and
// en_US_POSIX gives en and US with the rest dropped. A tag with no parts, such as an empty one,
// gives an empty locale.
AppLocale AppLocale::fromTag(const QString& tag)
{
    QStringList parts = tag.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    AppLocale locale;
    if (parts.isEmpty())
        return locale;
    locale.languageCode = parts.takeFirst();
    // A second part counts as a script only by its length of four; anything else is left to be the
    // country.
    if (!parts.isEmpty() && parts.first().size() == 4)
        locale.scriptCode = parts.takeFirst();
    if (!parts.isEmpty())
        locale.countryCode = parts.takeFirst();
    return locale;
}

AppLocale AppLocale::canonical() const
{
    // Deprecated ISO codes and their replacements.
    static const QHash<QString, QString> languages = {
        {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    static const QHash<QString, QString> countries = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    AppLocale result;
    // Case is settled before the lookup because the table keys are lower case: IN becomes in and
    // then id. A code not in the table comes back as the default, its lower-case form.
    result.languageCode = languages.value(languageCode.toLower(), languageCode.toLower());
    if (!scriptCode.isEmpty())
        result.scriptCode = scriptCode.left(1).toUpper() + scriptCode.mid(1).toLower();
    result.countryCode = countries.value(countryCode.toUpper(), countryCode.toUpper());
    return result;
}

QString AppLocale::toString() const
{
    QStringList parts{languageCode};
    if (!scriptCode.isEmpty())
        parts << scriptCode;
    if (!countryCode.isEmpty())
        parts << countryCode;
    return parts.join(QLatin1Char('_'));
}

UnsupportedLocaleError::UnsupportedLocaleError(const AppLocale& locale)
    : std::runtime_error(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely "
                         "an issue with the localizations generation tool. Please file an issue on the "
                         "catalogue generator's issue tracker with a small sample app that reproduces the "
                         "problem and the catalogue generator configuration that was used.")
              .arg(locale.toString())
              .toStdString())
{
}

namespace l10n {

namespace {

// PluralRules objects are costly to build and safe to share once built.
const icu::PluralRules* rulesFor(const QString& localeTag)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<icu::PluralRules>> cache;
    // Held while the rules are built too, so two threads asking for the same new tag do not both
    // build them. The returned pointer stays valid after unlocking, since entries are never
    // removed and the map owns each object through a pointer.
    std::lock_guard lock(mutex);
    auto it = cache.find(localeTag);
    if (it != cache.end())
        return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(localeTag.toStdString().c_str());
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
    // A failure is stored as null, so the tag is not tried again and pluralCategory answers
    // "other" for it each time.
    if (U_FAILURE(status))
        rules.reset();
    return cache.emplace(localeTag, std::move(rules)).first->second.get();
}

} // namespace

QString pluralCategory(const QString& localeTag, qint64 count)
{
    const icu::PluralRules* rules = rulesFor(localeTag);
    if (!rules)
        return QStringLiteral("other");
    const icu::UnicodeString keyword = rules->select(static_cast<double>(count));
    // The length is passed because the ICU buffer need not end in a null character. fromUtf16
    // copies the text, which must outlive the local keyword.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(keyword.getBuffer()), keyword.length());
}

// Exact counts 0 and 1 win over the language's rules: Japanese has no "one" category, yet count 1
// takes the one form if the message has it. Otherwise the category decides: in French 0 falls
// under "one", so without a zero form it takes the one form. Categories such as "few" or "many"
// end as other.
PluralForm pluralForm(const QString& localeTag, qint64 count, bool hasZero, bool hasOne)
{
    if (count == 0 && hasZero)
        return PluralForm::zero;
    if (count == 1 && hasOne)
        return PluralForm::one;
    const QString category = pluralCategory(localeTag, count);
    if (category == u"zero" && hasZero)
        return PluralForm::zero;
    if (category == u"one" && hasOne)
        return PluralForm::one;
    return PluralForm::other;
}

QString join(std::initializer_list<QStringView> pieces)
{
    // The total length is summed first so that the text is allocated once rather than growing with
    // each piece.
    qsizetype size = 0;
    for (QStringView piece : pieces)
        size += piece.size();
    QString text;
    text.reserve(size);
    for (QStringView piece : pieces)
        text.append(piece);
    return text;
}

// An empty zero or one function means that the message lacks that form. pluralForm then never
// returns it, so an empty function is not called here. The other function must always be callable,
// as it is the fallback. Only the chosen function runs.
QString selectPlural(const QString& localeTag, qint64 count, const std::function<QString()>& zero,
                     const std::function<QString()>& one, const std::function<QString()>& other)
{
    switch (pluralForm(localeTag, count, bool(zero), bool(one))) {
    case PluralForm::zero:
        return zero();
    case PluralForm::one:
        return one();
    case PluralForm::other:
        break;
    }
    return other();
}

} // namespace l10n
} // namespace cirrodesk
