#pragma once

#include "l10n/app_localizations_support.h"

#include <QLocale>

namespace cirrodesk {

// The interface languages of the language setting, by stored index.
enum class UILanguage {
    english,
    korean,
    french,
    german,
    chineseSimplified,
    chineseTraditional,
    japanese,
    spanish,
    indonesian,
};

// The locale of an interface language.
QLocale uiLanguageLocale(UILanguage language);

// The catalogue locale of a stored language index ("en"/"US", "ko"/"KR", ...,
// "zh"/"TW"); an index out of range counts as English.
AppLocale localeOfUiLanguage(int index);

} // namespace cirrodesk
