#include "ui/theme/app_colors.h"

#include "ui/theme/app_theme.h"

#include <cmath>

namespace cirrodesk {

namespace {

QColor hex(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

} // namespace

const AppColors& AppColors::dark()
{
    static const AppColors colours {
        hex("#6E7684"), hex("#4FA97A"), hex("#D9784E"), hex("#DB6363"), hex("#5B8DEF"),
        hex("#D6A650"), hex("#9B7BE0"), hex("#16221C"), hex("#2F4A3A"), hex("#8FC7A8"),
        hex("#2A1F18"), hex("#6B4A2E"), hex("#E0A46E"), hex("#2A1A1A"), hex("#4A2B2B"),
        hex("#E08A8A"), hex("#1A2337"), hex("#34456B"), hex("#8FB4F7"), hex("#1E1A2A"),
        hex("#453A6B"), hex("#B7A4E8"), hex("#1A1E26"), hex("#191D24"), hex("#0D1016"),
    };
    return colours;
}

const AppColors& AppColors::light()
{
    static const AppColors colours {
        hex("#6E7684"), hex("#1A7F37"), hex("#9A6700"), hex("#B3261E"), hex("#1C77C9"),
        hex("#E0A21A"), hex("#6D5AD6"), hex("#EAFAF1"), hex("#9FDCBB"), hex("#155E3C"),
        hex("#FFF6E5"), hex("#E8C888"), hex("#7A5200"), hex("#FDECEC"), hex("#F0B4B4"),
        hex("#8C1D24"), hex("#E8F1FC"), hex("#B4CFF0"), hex("#14548F"), hex("#F0ECFB"),
        hex("#C9BCF1"), hex("#5A4B93"), hex("#F2F4F7"), hex("#E0E3E8"), hex("#FFFFFF"),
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
    if (!other)
        return *this;
    static_assert(sizeof(AppColors) == kColourCount * sizeof(QColor), "AppColors holds only its colours");
    AppColors result = *this;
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
