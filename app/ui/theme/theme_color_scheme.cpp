/*
 * Turns a theme colour and a brightness into a complete theme. The colour's ARGB value finds a row
 * in a table of accents, the brightness picks the light or dark half of that row, and those
 * accents replace four roles of the fixed theme for that brightness. The table is built on the
 * first call and shared by reference from then on.
 */
#include "ui/theme/theme_color_scheme.h"

#include "l10n/app_localizations_support.h"

namespace cirrodesk {

namespace {

constexpr quint32 kBlue = 0xFF2196F3u;

// The result is filled by position, so the values must stay in the order in which ThemeColorScheme
// declares its fields; a field moved there would shift colours without a compile error. The three
// colours written out here are the same in every row: the light onSecondary, the dark onPrimary
// and the dark onSecondary.
ThemeColorScheme scheme(quint32 lightPrimary, quint32 lightOnPrimary, quint32 lightSecondary, quint32 darkPrimary,
                        quint32 darkSecondary)
{
    return ThemeColorScheme {
        QColor::fromRgba(lightPrimary), QColor::fromRgba(lightOnPrimary), QColor::fromRgba(lightSecondary),
        QColor::fromRgba(0xFF000000u),  QColor::fromRgba(darkPrimary),    QColor::fromRgba(0xFF0D1016u),
        QColor::fromRgba(darkSecondary), QColor::fromRgba(0xFFE4E8EFu),
    };
}

} // namespace

const QHash<quint32, ThemeColorScheme>& themeColorSchemes()
{
    static const QHash<quint32, ThemeColorScheme> schemes {
        { 0xFFFF9800u, scheme(0xFFFF9012u, 0xFF000000u, 0xFFF5BE43u, 0xFFCF8A55u, 0xFFE0A46Eu) }, // orange
        { kBlue, scheme(0xFF42A5F5u, 0xFF000000u, 0xFF90CAF9u, 0xFF5B8DEFu, 0xFF8FB4F7u) },       // blue
        { 0xFFF44336u, scheme(0xFFEF5350u, 0xFF000000u, 0xFFEF9A9Au, 0xFFD97370u, 0xFFE08A8Au) }, // red
        { 0xFF9C27B0u, scheme(0xFFAB47BCu, 0xFFFFFFFFu, 0xFFCE93D8u, 0xFF9B7BE0u, 0xFFB7A4E8u) }, // purple
        { 0xFF00BCD4u, scheme(0xFF26C6DAu, 0xFF000000u, 0xFF80DEEAu, 0xFF4EA9B8u, 0xFF6FC0CEu) }, // cyan
        { 0xFF4CAF50u, scheme(0xFF4CAF50u, 0xFF000000u, 0xFFA5D6A7u, 0xFF5F9E7Eu, 0xFF8FC7A8u) }, // green
        { 0xFFFFEB3Bu, scheme(0xFFFBC02Du, 0xFF000000u, 0xFFFFEB3Bu, 0xFFD6A650u, 0xFFE4C07Au) }, // yellow
    };
    return schemes;
}

const ThemeColorScheme& themeColorSchemeFor(const QColor& themeColor)
{
    const auto& schemes = themeColorSchemes();
    const auto found = schemes.constFind(quint32(themeColor.rgba()));
    // The fallback row is dereferenced unchecked, so kBlue must remain a key of the table. The
    // match is exact and includes alpha: 0xFFF44336 finds the red row, while 0x80F44336 gets blue.
    return found != schemes.constEnd() ? *found : *schemes.constFind(kBlue);
}

AppTheme createTheme(const QColor& themeColor, Brightness brightness, const QLocale& locale)
{
    const ThemeColorScheme& s = themeColorSchemeFor(themeColor);
    const bool dark = brightness == Brightness::dark;
    // The fixed roles of the brightness; only the accents come from the scheme.
    AppTheme theme = dark ? AppTheme::dark() : AppTheme::light();
    theme.setRole(ColorRole::primary, dark ? s.darkPrimary : s.lightPrimary);
    theme.setRole(ColorRole::onPrimary, dark ? s.darkOnPrimary : s.lightOnPrimary);
    theme.setRole(ColorRole::secondary, dark ? s.darkSecondary : s.lightSecondary);
    theme.setRole(ColorRole::onSecondary, dark ? s.darkOnSecondary : s.lightOnSecondary);
    const AppLocale appLocale = AppLocale::fromTag(locale.name());
    theme.fontFamily = getFontFamilyForLocale(appLocale);
    theme.bodyColour = dark ? QColor::fromRgba(0xFFE4E8EFu) : QColor::fromRgba(0xFF000000u);
    theme.appColors = dark ? AppColors::dark() : AppColors::light();
    return theme;
}

} // namespace cirrodesk
