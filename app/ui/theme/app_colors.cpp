/*
 * Supplies the dark and light colour sets, picks the set for a theme and blends two sets. of()
 * prefers a theme's own set and otherwise goes by isDark(); current() does the same for the
 * current theme. Blending walks the colours by index from muted on, so it depends on the type
 * holding nothing but its colours.
 */
#include "ui/theme/app_colors.h"

#include "ui/theme/app_theme.h"

#include <cmath>

namespace cirrodesk {

QColor hexColor(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

// The values are matched to the fields by position, so both sets must list them in the same order.
const AppColors& AppColors::dark()
{
    // muted: the grey of secondary texts, lightened until it reads at 4.5:1
    // on every dark surface (#6E7684 read at 3.2-3.9:1).
    static const AppColors colours {
        hexColor("#979DA8"), hexColor("#4FA97A"), hexColor("#D9784E"), hexColor("#DB6363"), hexColor("#5B8DEF"),
        hexColor("#D6A650"), hexColor("#9B7BE0"), hexColor("#16221C"), hexColor("#2F4A3A"), hexColor("#8FC7A8"),
        hexColor("#2A1F18"), hexColor("#6B4A2E"), hexColor("#E0A46E"), hexColor("#2A1A1A"), hexColor("#4A2B2B"),
        hexColor("#E08A8A"), hexColor("#1A2337"), hexColor("#34456B"), hexColor("#8FB4F7"), hexColor("#1E1A2A"),
        hexColor("#453A6B"), hexColor("#B7A4E8"), hexColor("#1A1E26"), hexColor("#191D24"), hexColor("#0D1016"),
    };
    return colours;
}

const AppColors& AppColors::light()
{
    // muted: the same grey darkened until it reads at 4.5:1 on every light
    // surface (#6E7684 read at 3.6-3.9:1).
    static const AppColors colours {
        hexColor("#5D636F"), hexColor("#1A7F37"), hexColor("#9A6700"), hexColor("#B3261E"), hexColor("#1C77C9"),
        hexColor("#E0A21A"), hexColor("#6D5AD6"), hexColor("#EAFAF1"), hexColor("#9FDCBB"), hexColor("#155E3C"),
        hexColor("#FFF6E5"), hexColor("#E8C888"), hexColor("#7A5200"), hexColor("#FDECEC"), hexColor("#F0B4B4"),
        hexColor("#8C1D24"), hexColor("#E8F1FC"), hexColor("#B4CFF0"), hexColor("#14548F"), hexColor("#F0ECFB"),
        hexColor("#C9BCF1"), hexColor("#5A4B93"), hexColor("#F2F4F7"), hexColor("#E0E3E8"), hexColor("#FFFFFF"),
    };
    return colours;
}

AppColors AppColors::of(const AppTheme& theme)
{
    if (theme.appColors)
        return *theme.appColors;
    return theme.isDark() ? dark() : light();
}

AppColors AppColors::current()
{
    return of(AppTheme::current());
}

// Index 0 is muted; the index must stay below kColourCount, as nothing here checks it.
QColor* AppColors::colourAt(int index)
{
    return &muted + index;
}

const QColor* AppColors::colourAt(int index) const
{
    return &muted + index;
}

AppColors AppColors::lerp(const AppColors* other, double t) const
{
    // Without a second set the result is an unchanged copy, whatever t is.
    if (!other)
        return *this;
    // Stops the build when a field is added without raising kColourCount, which would leave lerp
    // short of a colour.
    static_assert(sizeof(AppColors) == kColourCount * sizeof(QColor), "AppColors holds only its colours");
    AppColors result = *this;
    // From 100 to 200 at t = 0.25 gives 125. The clamp matters when t leaves 0 to 1: from 100 to
    // 220 at 1.5 would be 280 and becomes 255.
    const auto mix = [t](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); };
    for (int i = 0; i < kColourCount; ++i) {
        const QColor a = colourAt(i)->toRgb();
        const QColor b = other->colourAt(i)->toRgb();
        *result.colourAt(i) = QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                                     mix(a.alpha(), b.alpha()));
    }
    return result;
}

} // namespace cirrodesk
