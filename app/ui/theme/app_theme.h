#pragma once

#include "ui/theme/app_colors.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

class QPalette;

namespace cirrodesk {

struct AppLocale;

// A colour as a style sheet takes it, alpha included: "#aarrggbb".
inline QString colourCss(const QColor& colour) { return colour.name(QColor::HexArgb); }
// A colour with the given opacity (0 to 1) as "rgba(r,g,b,a)".
inline QString colourCssRgba(const QColor& colour, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha, 0, 'f', 2);
}

// The relative luminance of an sRGB colour and the contrast ratio of two
// colours (1 to 21), as the accessibility guidelines define them.
double relativeLuminance(const QColor& colour);
double colourContrast(const QColor& a, const QColor& b);
// The colour with its hue and saturation kept and its lightness moved until
// it reads at least minimum:1 on background: darker on a light background,
// lighter on a dark one. The colour itself when it reads so already.
QColor readableOn(const QColor& colour, const QColor& background, double minimum = 4.5);

// The colour roles of the theme's colour scheme that the shared controls read.
enum class ColorRole {
    primary,
    onPrimary,
    secondary,
    onSecondary,
    tertiary,
    error,
    onError,
    surface,
    onSurface,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    onSurfaceVariant,
    outline,
    outlineVariant,
    inverseSurface,
    onInverseSurface,
    background,
    onBackground,
    count_
};

// The text styles of the theme's text theme that the controls use.
enum class TextStyle { bodySmall, bodyMedium, bodyLarge, titleSmall, titleMedium, titleLarge };

// One theme: its brightness, its colour roles (any of which may be absent),
// its font family, the body colour of its text and the AppColors it carries.
struct AppTheme {
    bool darkMode = false;
    std::array<std::optional<QColor>, size_t(ColorRole::count_)> roles {};
    QString fontFamily;
    QColor bodyColour;
    std::optional<AppColors> appColors;

    bool isDark() const { return darkMode; }

    // The role as the theme sets it; nullopt when the theme lacks it.
    std::optional<QColor> role(ColorRole role) const { return roles[size_t(role)]; }
    void setRole(ColorRole role, const QColor& colour) { roles[size_t(role)] = colour; }
    // "first, else second": the second role when the theme lacks the first.
    QColor color(ColorRole first, ColorRole second) const;
    // The role, or the usual stand-in when the theme lacks it: the surface
    // roles fall back to surface, on-surface-variant and the inverse-surface
    // to on-surface, on-inverse-surface to surface, outline-variant to
    // on-background, tertiary to secondary.
    QColor color(ColorRole role) const;
    // A role's colour for a text or a symbol drawn straight on the theme's
    // surfaces (a link, a flat or outline button, the current tab): the role
    // where it reads at 4.5:1 on each of them, else the nearest shade of its
    // hue that does. A fill keeps the role itself.
    QColor textColor(ColorRole role) const;

    // A font of the theme's family in one of its text styles (pixel sizes
    // 12, 14, 16, 14 medium, 16 medium, 22).
    QFont font(TextStyle style) const;
    QFont font(int pixelSize, int weight = QFont::Normal) const;

    // The light and the dark theme for an accent colour: the fixed roles of
    // each mode, primary and secondary from the accent, the theme font and
    // the AppColors of the mode.
    static AppTheme light(const QColor& accent = QColor(0x1C, 0x77, 0xC9));
    static AppTheme dark(const QColor& accent = QColor(0x1C, 0x77, 0xC9));

    // The theme the interface draws with now (light until one is set).
    static const AppTheme& current();
    // Installs a theme and tells every view through ThemeNotifier.
    static void setCurrent(const AppTheme& theme);
    // The palette of the stock widgets in this theme's colours, over base.
    QPalette widgetPalette(const QPalette& base) const;
};

// Tells views that the current theme changed.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier& instance();

signals:
    void changed();

private:
    ThemeNotifier() = default;
};

// The font family of the theme: the same for every interface language. It
// is "Poppins" when that family is installed, else the interface's default
// family.
QString getFontFamilyForLocale(const AppLocale& locale);
// The text theme: the default text styles of a light theme for every locale.
// The returned font carries the family; sizes follow TextStyle.
QFont getTextThemeForLocale(const AppLocale& locale, TextStyle style = TextStyle::bodyMedium);

} // namespace cirrodesk
