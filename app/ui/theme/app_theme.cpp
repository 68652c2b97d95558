/*
 * Builds the light and dark themes from an accent colour, resolves their colour roles and fonts,
 * and installs one theme for the whole application. Roles a theme leaves unset go through a
 * fallback chain that ends in fixed colours, so a lookup yields a colour for any role. setCurrent
 * replaces the single shared theme object, then the application palette, and last emits the change
 * signal, so slots that answer it find both already renewed. The luminance and contrast helpers
 * move a colour's lightness until it can be read on a given background.
 */
#include "ui/theme/app_theme.h"

#include "base/app_scoped.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/theme_control_style.h"

#include "l10n/app_localizations_support.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>

#include <cmath>
#include <optional>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<ThemeNotifier> g_themeNotifier;
} // namespace

namespace {

// Black or white for text on a fill, chosen by HSL lightness and not by contrast ratio. The
// default accent (28, 119, 201) has lightness (201 + 28) / 510, about 0.45, and so gets white.
QColor contrastOn(const QColor& colour)
{
    return colour.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

// Built on first use rather than at program start, because light() queries the font database,
// which needs the application object. The object stays in place for the whole run: a reference
// from AppTheme::current() shows the new theme after setCurrent.
AppTheme& currentTheme()
{
    static AppTheme theme = AppTheme::light();
    return theme;
}

} // namespace

double relativeLuminance(const QColor& colour)
{
    // Undoes the sRGB transfer curve, since the weighted sum below only holds for linear light.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double colourContrast(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Walks the lightness in one direction until the contrast is reached or the shade is pure white or
// black. A minimum that even that end cannot meet is therefore not reported; the caller gets the
// end shade.
QColor readableOn(const QColor& colour, const QColor& background, double minimum)
{
    QColor shade = colour.toHsl();
    // Black and white contrast equally with a background of luminance near 0.179, at about 4.58:1.
    // Below that white is the stronger end, above it black, so the direction taken can reach the
    // default 4.5.
    const bool lighten = relativeLuminance(background) < 0.18;
    // Steps of 0.5 % lightness: the nearest shade that reads, not a jump past it.
    for (int step = 0; step < 200 && colourContrast(shade, background) < minimum; ++step) {
        const float lightness = shade.lightnessF();
        if (lighten ? lightness >= 1.0f : lightness <= 0.0f)
            break;
        const float next = lighten ? std::min(1.0f, lightness + 0.005f) : std::max(0.0f, lightness - 0.005f);
        // Hue, saturation and alpha are passed back unchanged. A grey has hue -1, which setHslF
        // accepts.
        shade.setHslF(shade.hslHueF(), shade.hslSaturationF(), next, shade.alphaF());
    }
    return shade.toRgb();
}

// Each pass starts from the result of the one before. In the built-in themes the three surfaces
// are all light or all dark, so every pass moves the lightness the same way and does not spoil the
// contrast already won on an earlier surface.
QColor AppTheme::textColor(ColorRole role) const
{
    QColor colour = color(role);
    for (const ColorRole background :
         { ColorRole::surface, ColorRole::surfaceContainer, ColorRole::surfaceContainerHigh })
        colour = readableOn(colour, color(background));
    return colour;
}

// Only the first role is tested for presence; the second goes through the full fallback chain, so
// the result is a colour even when the theme has neither.
QColor AppTheme::color(ColorRole first, ColorRole second) const
{
    if (const auto c = role(first))
        return *c;
    return color(second);
}

QColor AppTheme::color(ColorRole r) const
{
    if (const auto c = role(r))
        return *c;
    // The fallbacks recurse and must stay free of cycles. The longest path is outlineVariant,
    // onBackground, onSurface, then a fixed colour; surface, onSurface and the default branch end
    // it.
    switch (r) {
    case ColorRole::surfaceDim:
    case ColorRole::surfaceBright:
    case ColorRole::surfaceContainerLowest:
    case ColorRole::surfaceContainerLow:
    case ColorRole::surfaceContainer:
    case ColorRole::surfaceContainerHigh:
    case ColorRole::surfaceContainerHighest:
    case ColorRole::onInverseSurface:
    case ColorRole::background:
        return color(ColorRole::surface);
    case ColorRole::onSurfaceVariant:
    case ColorRole::inverseSurface:
    case ColorRole::onBackground:
        return color(ColorRole::onSurface);
    case ColorRole::outlineVariant:
        return color(ColorRole::onBackground);
    case ColorRole::tertiary:
        return color(ColorRole::secondary);
    case ColorRole::surface:
        return darkMode ? hexColor("#15181D") : hexColor("#ECECEC");
    case ColorRole::onSurface:
        return darkMode ? hexColor("#E4E8EF") : QColor(Qt::black);
    default:
        return darkMode ? QColor(Qt::white) : QColor(Qt::black);
    }
}

QFont AppTheme::font(int pixelSize, int weight) const
{
    QFont f(fontFamily.isEmpty() ? QGuiApplication::font().family() : fontFamily);
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QFont AppTheme::font(TextStyle style) const
{
    switch (style) {
    case TextStyle::bodySmall:
        return font(12);
    case TextStyle::bodyMedium:
        return font(14);
    case TextStyle::bodyLarge:
        return font(16);
    case TextStyle::titleSmall:
        return font(14, QFont::Medium);
    case TextStyle::titleMedium:
        return font(16, QFont::Medium);
    case TextStyle::titleLarge:
        return font(22);
    }
    // Reached only by a value outside the enumeration; it gives the bodyMedium size.
    return font(14);
}

// Takes the accent unchanged as primary. The tertiary and the two inverse-surface roles stay
// unset, so color() answers tertiary with secondary here.
AppTheme AppTheme::light(const QColor& accent)
{
    AppTheme t;
    t.darkMode = false;
    t.setRole(ColorRole::primary, accent);
    t.setRole(ColorRole::onPrimary, contrastOn(accent));
    // Only the accent's hue is kept; fixed saturation and lightness make a pale tint for black
    // text. A grey accent reports hue -1, which is taken as 0 and gives a pale red.
    t.setRole(ColorRole::secondary, QColor::fromHslF(accent.hslHueF() < 0 ? 0 : accent.hslHueF(), 0.35, 0.86));
    t.setRole(ColorRole::onSecondary, Qt::black);
    // The shade of #FF5252 that reads at 4.5:1 as text on the surfaces and
    // carries white text at more than that.
    t.setRole(ColorRole::error, hexColor("#D10000"));
    t.setRole(ColorRole::onError, Qt::white);
    t.setRole(ColorRole::surface, hexColor("#ECECEC"));
    t.setRole(ColorRole::onSurface, Qt::black);
    t.setRole(ColorRole::surfaceDim, hexColor("#E0E3E8"));
    t.setRole(ColorRole::surfaceBright, hexColor("#F7F8FA"));
    t.setRole(ColorRole::surfaceContainerLowest, Qt::white);
    t.setRole(ColorRole::surfaceContainerLow, hexColor("#F2F4F7"));
    t.setRole(ColorRole::surfaceContainer, hexColor("#E3E6EB"));
    t.setRole(ColorRole::surfaceContainerHigh, hexColor("#F7F8FA"));
    t.setRole(ColorRole::surfaceContainerHighest, Qt::white);
    t.setRole(ColorRole::onSurfaceVariant, hexColor("#5C626E"));
    t.setRole(ColorRole::outline, hexColor("#B6BCC6"));
    t.setRole(ColorRole::outlineVariant, hexColor("#D5DAE1"));
    t.setRole(ColorRole::background, Qt::white);
    t.setRole(ColorRole::onBackground, Qt::black);
    t.fontFamily = getFontFamilyForLocale(AppLocale(QStringLiteral("en")));
    t.bodyColour = Qt::black;
    t.appColors = AppColors::light();
    return t;
}

AppTheme AppTheme::dark(const QColor& accent)
{
    AppTheme t;
    t.darkMode = true;
    const float hue = accent.hslHueF() < 0 ? 0 : accent.hslHueF();
    // Unlike the light theme, the accent is not used as it is: its hue and saturation stay, but
    // the lightness becomes 0.72, so that the fixed near-black onPrimary stands on a light fill.
    t.setRole(ColorRole::primary, QColor::fromHslF(hue, std::min(1.0f, accent.hslSaturationF()), 0.72f));
    t.setRole(ColorRole::onPrimary, hexColor("#0D1016"));
    t.setRole(ColorRole::secondary, QColor::fromHslF(hue, 0.2f, 0.3f));
    t.setRole(ColorRole::onSecondary, hexColor("#E4E8EF"));
    t.setRole(ColorRole::tertiary, hexColor("#5B6371"));
    t.setRole(ColorRole::error, hexColor("#DB6363"));
    t.setRole(ColorRole::onError, hexColor("#0D1016"));
    t.setRole(ColorRole::surface, hexColor("#15181D"));
    t.setRole(ColorRole::onSurface, hexColor("#E4E8EF"));
    t.setRole(ColorRole::surfaceDim, hexColor("#0F1114"));
    t.setRole(ColorRole::surfaceBright, hexColor("#232833"));
    t.setRole(ColorRole::surfaceContainerLowest, hexColor("#0D1016"));
    t.setRole(ColorRole::surfaceContainerLow, hexColor("#191D24"));
    t.setRole(ColorRole::surfaceContainer, hexColor("#1C2028"));
    t.setRole(ColorRole::surfaceContainerHigh, hexColor("#232833"));
    t.setRole(ColorRole::surfaceContainerHighest, hexColor("#2D3340"));
    t.setRole(ColorRole::onSurfaceVariant, hexColor("#9AA4B2"));
    t.setRole(ColorRole::outline, hexColor("#333A47"));
    t.setRole(ColorRole::outlineVariant, hexColor("#262B33"));
    t.setRole(ColorRole::background, hexColor("#121212"));
    t.setRole(ColorRole::onBackground, Qt::white);
    t.fontFamily = getFontFamilyForLocale(AppLocale(QStringLiteral("en")));
    t.bodyColour = hexColor("#E4E8EF");
    t.appColors = AppColors::dark();
    return t;
}

const AppTheme& AppTheme::current()
{
    return currentTheme();
}

// Works on a copy of base, so palette roles not set here keep the colours of base.
QPalette AppTheme::widgetPalette(const QPalette& base) const
{
    QPalette palette = base;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::All, role, colour);
    };
    const QColor surface = color(ColorRole::surface);
    const QColor text = color(ColorRole::onSurface);
    set(QPalette::Window, surface);
    set(QPalette::WindowText, text);
    set(QPalette::Base, color(ColorRole::surfaceContainerLowest));
    set(QPalette::AlternateBase, color(ColorRole::surfaceContainerLow));
    set(QPalette::Text, bodyColour.isValid() ? bodyColour : text);
    set(QPalette::Button, color(ColorRole::surfaceContainerHigh));
    set(QPalette::ButtonText, text);
    set(QPalette::PlaceholderText, color(ColorRole::onSurfaceVariant));
    set(QPalette::ToolTipBase, color(ColorRole::surfaceContainerHighest));
    set(QPalette::ToolTipText, text);
    set(QPalette::Highlight, color(ColorRole::primary));
    set(QPalette::HighlightedText, color(ColorRole::onPrimary));
    set(QPalette::Link, textColor(ColorRole::primary));
    set(QPalette::BrightText, color(ColorRole::error));
    // The bevel shades of the style's frames.
    set(QPalette::Light, color(ColorRole::surfaceBright));
    set(QPalette::Midlight, color(ColorRole::surfaceContainerHighest));
    set(QPalette::Mid, color(ColorRole::outline));
    set(QPalette::Dark, color(ColorRole::outline));
    set(QPalette::Shadow, color(ColorRole::outlineVariant));
    // A disabled control reads as such: its text at 38 % of the on-surface
    // colour, blended onto the surface so every style draws it the same.
    QColor faded;
    // Blending by hand gives an opaque colour. In the light theme, black on #ECECEC gives 236 -
    // 236 * 0.38, about 146 per channel, or #929292.
    faded.setRgbF(surface.redF() + (text.redF() - surface.redF()) * 0.38f,
                  surface.greenF() + (text.greenF() - surface.greenF()) * 0.38f,
                  surface.blueF() + (text.blueF() - surface.blueF()) * 0.38f);
    // Must follow the calls above: they write all colour groups and would overwrite the disabled
    // one.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText })
        palette.setColor(QPalette::Disabled, role, faded);
    return palette;
}

// Without a QApplication, as in a console program, the style and palette steps are skipped, but
// the theme is still stored and announced. The signal is sent even when the new theme equals the
// old one.
void AppTheme::setCurrent(const AppTheme& theme)
{
    currentTheme() = theme;
    // The stock widgets (lists, text fields, check boxes) draw with the
    // application palette, made from the theme in either mode; the widgets
    // that set colours of their own renew them on ThemeNotifier::changed,
    // which comes after the palette.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        installThemeControlStyle();
        // The base is the style's standard palette and not the application's present one, so no
        // colour of the previous theme lingers.
        QApplication::setPalette(theme.widgetPalette(QApplication::style()->standardPalette()));
    }
    emit ThemeNotifier::instance().changed();
}

ThemeNotifier& ThemeNotifier::instance()
{
    // The constructor is private, but a lambda inside this member may call it.
    return g_themeNotifier.get([] { return new ThemeNotifier; });
}

QString getFontFamilyForLocale(const AppLocale&)
{
    // Looked up once and kept for the run, whatever locale is passed. A Poppins font that the
    // application registers itself must be added before the first call.
    static const QString family = [] {
        const QString poppins = QStringLiteral("Poppins");
        if (QFontDatabase::families().contains(poppins, Qt::CaseInsensitive))
            return poppins;
        return QGuiApplication::font().family();
    }();
    return family;
}

QFont getTextThemeForLocale(const AppLocale& locale, TextStyle style)
{
    // An empty theme is enough, because font() reads nothing but the family.
    AppTheme theme;
    theme.fontFamily = getFontFamilyForLocale(locale);
    return theme.font(style);
}

} // namespace cirrodesk
