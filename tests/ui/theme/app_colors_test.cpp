/*
 * Checks how a theme's values are looked up and what stands in when one is missing. The lookup
 * tests take a local copy of a built-in theme, clear or replace an entry, and compare the answer
 * with a literal colour or a built-in set, so the application's current theme stays untouched.
 * Mixing two colour sets and the font of each interface language are checked on the way. The table
 * part runs such a theme through appTableThemeData and applies the result to a real table view.
 */
#include "l10n/app_localizations_delegate.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

TEST(AppColorsTest, ThemeWithoutTheSetGetsTheBuiltInSetOfItsMode)
{
    AppTheme dark = AppTheme::dark();
    // With the optional empty, AppColors::of has just the theme's mode to go by.
    dark.appColors.reset();
    AppTheme light = AppTheme::light();
    light.appColors.reset();
    EXPECT_EQ(AppColors::of(dark), AppColors::dark());
    EXPECT_EQ(AppColors::of(light), AppColors::light());
    EXPECT_EQ(AppColors::dark().success, QColor(0x4F, 0xA9, 0x7A));
    EXPECT_EQ(AppColors::light().onStatus, QColor(Qt::white));

    // A theme that carries a set of its own keeps it, whatever its mode.
    light.appColors = AppColors::dark();
    EXPECT_EQ(AppColors::of(light), AppColors::dark());
}

TEST(AppColorsTest, LerpMixesEachColourChannelByChannel)
{
    const AppColors& d = AppColors::dark();
    const AppColors& l = AppColors::light();
    // Without a target the set stays as it is, whatever the fraction. The ends 0 and 1 must give
    // the two sets exactly, with no rounding drift.
    EXPECT_EQ(d.lerp(nullptr, 0.5), d);
    EXPECT_EQ(d.lerp(&l, 0), d);
    EXPECT_EQ(d.lerp(&l, 1), l);
    const AppColors mid = d.lerp(&l, 0.5);
    // #4FA97A and #1A7F37: (79+26)/2, (169+127)/2, (122+55)/2
    EXPECT_NEAR(mid.success.red(), 52.5, 0.5);
    // Green falls on a whole number and is compared exactly; red and blue end in .5, so their
    // tolerance allows rounding either way.
    EXPECT_EQ(mid.success.green(), 148);
    EXPECT_NEAR(mid.success.blue(), 88.5, 0.5);
    // the last colour too, so no colour is skipped
    EXPECT_EQ(mid.onStatus, QColor(0x86, 0x88, 0x8B));
}

TEST(AppThemeTest, MissingRolesFallBackAsTheControlsExpect)
{
    AppTheme theme = AppTheme::dark();
    EXPECT_EQ(theme.color(ColorRole::surfaceBright, ColorRole::surface), QColor(0x23, 0x28, 0x33));
    // The enum value is the index into roles, and an emptied entry makes color() answer with its
    // second argument.
    theme.roles[size_t(ColorRole::surfaceBright)].reset();
    EXPECT_EQ(theme.color(ColorRole::surfaceBright, ColorRole::surface), QColor(0x15, 0x18, 0x1D));
    // inverse-surface is left unset by both themes: on-surface and surface stand in
    EXPECT_EQ(theme.color(ColorRole::inverseSurface, ColorRole::onSurface), QColor(0xE4, 0xE8, 0xEF));
    EXPECT_EQ(theme.color(ColorRole::onInverseSurface, ColorRole::surface), QColor(0x15, 0x18, 0x1D));
}

TEST(AppThemeTest, OneFontFamilyForEveryInterfaceLanguage)
{
    const QString english = getFontFamilyForLocale(AppLocale(QStringLiteral("en")));
    EXPECT_FALSE(english.isEmpty());
    for (const AppLocale& locale : AppLocalizationsDelegate::supportedLocales())
        EXPECT_EQ(getFontFamilyForLocale(locale), english) << locale.toString().toStdString();
    EXPECT_EQ(AppTheme::light().fontFamily, english);
}

} // namespace
} // namespace cirrodesk::test

#include "ui/theme/app_table_theme.h"

#include <QHeaderView>
#include <QTableView>

namespace cirrodesk::test {
namespace {

TEST(AppTableThemeTest, DefaultsComeFromTheThemeAndItsColours)
{
    AppTheme light = AppTheme::light();
    AppTableTheme t = appTableThemeData(light);
    EXPECT_EQ(t.headerColour, light.color(ColorRole::surfaceContainer));
    EXPECT_EQ(t.lineColour, AppColors::light().divider);
    EXPECT_EQ(t.rowHoverBackground(7), AppColors::light().hoverBackground);
    EXPECT_EQ(t.dividerThickness, 1);
    EXPECT_EQ(t.columnDividerThickness, 1);

    // Without surface-container the header falls back to surface; given
    // options win.
    light.roles[size_t(ColorRole::surfaceContainer)].reset();
    AppTableThemeOptions o;
    o.dividerThickness = 2;
    // Row 1 is odd, so 1 % 2 picks red; the default callback would give the theme's hover colour
    // instead.
    o.rowHoverBackground = [](int row) { return row % 2 ? QColor(Qt::red) : QColor(Qt::blue); };
    t = appTableThemeData(light, o);
    EXPECT_EQ(t.headerColour, light.color(ColorRole::surface));
    EXPECT_EQ(t.dividerThickness, 2);
    EXPECT_EQ(t.rowHoverBackground(1), QColor(Qt::red));

    QTableView view;
    t.applyTo(&view);
    EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), 32);
}

} // namespace
} // namespace cirrodesk::test
