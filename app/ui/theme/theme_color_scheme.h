#pragma once

#include "ui/theme/app_theme.h"
#include "base/global.h"

#include <QColor>
#include <QHash>
#include <QLocale>

namespace cirrodesk {

// The accent colours of the light and the dark theme for one theme colour.
struct ThemeColorScheme {
    QColor lightPrimary;
    QColor lightOnPrimary;
    QColor lightSecondary;
    QColor lightOnSecondary;
    QColor darkPrimary;
    QColor darkOnPrimary;
    QColor darkSecondary;
    QColor darkOnSecondary;
};

// The offered theme colours (ARGB) with their schemes: orange, blue, red,
// purple, cyan, green and yellow.
const QHash<quint32, ThemeColorScheme>& themeColorSchemes();
// The scheme of a theme colour; blue for a colour that is not offered.
const ThemeColorScheme& themeColorSchemeFor(const QColor& themeColor);

// One theme of the interface: the fixed roles of its brightness with the
// scheme's accents, the font of the locale, the text colour and the
// AppColors of the brightness.
AppTheme createTheme(const QColor& themeColor, Brightness brightness, const QLocale& locale);

} // namespace cirrodesk
