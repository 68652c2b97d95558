/*
 * Turns the stored language index into a catalogue locale by way of a full QLocale, of which only
 * the language and territory codes are kept.
 */
#include "l10n/ui_language.h"

namespace cirrodesk {

QLocale uiLanguageLocale(UILanguage language)
{
    switch (language) {
    case UILanguage::english: return QLocale(QLocale::English, QLocale::UnitedStates);
    case UILanguage::korean: return QLocale(QLocale::Korean, QLocale::SouthKorea);
    case UILanguage::french: return QLocale(QLocale::French, QLocale::France);
    case UILanguage::german: return QLocale(QLocale::German, QLocale::Germany);
    case UILanguage::chineseSimplified: return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case UILanguage::chineseTraditional: return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    case UILanguage::japanese: return QLocale(QLocale::Japanese, QLocale::Japan);
    case UILanguage::spanish: return QLocale(QLocale::Spanish, QLocale::Spain);
    case UILanguage::indonesian: return QLocale(QLocale::Indonesian, QLocale::Indonesia);
    }
    // Reached only by a value that is none of the enumerators, such as a cast from a stray number.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

AppLocale localeOfUiLanguage(int index)
{
    // The bounds rely on english being the first enumerator and indonesian the last; a language
    // added after it needs a new upper bound. Index 5 gives "zh"/"TW", while -1 and 9 give
    // English.
    const bool known = index >= static_cast<int>(UILanguage::english) && index <= static_cast<int>(UILanguage::indonesian);
    const QLocale locale = uiLanguageLocale(known ? static_cast<UILanguage>(index) : UILanguage::english);
    return AppLocale(QLocale::languageToCode(locale.language()), QLocale::territoryToCode(locale.territory()));
}

} // namespace cirrodesk
