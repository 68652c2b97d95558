#pragma once

#include <QColor>

namespace cirrodesk {

struct AppTheme;

// A colour from "#RRGGBB" or "#AARRGGBB".
QColor hexColor(const char* text);

// The application's own colours beyond the theme's colour roles: status
// colours, their banner variants, the folder colour, an accent and the hover,
// divider and on-status colours. One set for dark mode, one for light mode;
// the theme carries the set of its mode.
struct AppColors {
    QColor muted;
    QColor success;
    QColor warning;
    QColor danger;
    QColor info;
    QColor folder;
    QColor accent;
    QColor successBackground;
    QColor successBorder;
    QColor successForeground;
    QColor warningBackground;
    QColor warningBorder;
    QColor warningForeground;
    QColor dangerBackground;
    QColor dangerBorder;
    QColor dangerForeground;
    QColor infoBackground;
    QColor infoBorder;
    QColor infoForeground;
    QColor accentBackground;
    QColor accentBorder;
    QColor accentForeground;
    QColor hoverBackground;
    QColor divider;
    QColor onStatus;

    static constexpr int kColourCount = 25;

    static const AppColors& dark();
    static const AppColors& light();

    // The set the theme carries; the built-in set of the theme's mode when it
    // carries none.
    static AppColors of(const AppTheme& theme);
    // The set of the current theme.
    static AppColors current();

    // The set between this one and other at fraction t (0: this, 1: other),
    // colour by colour and channel by channel. No other set: this one.
    AppColors lerp(const AppColors* other, double t) const;

    bool operator==(const AppColors&) const = default;

private:
    // The colours in their declared order (for interpolation).
    QColor* colourAt(int index);
    const QColor* colourAt(int index) const;
};

} // namespace cirrodesk
