// The seven theme colours and the two themes made from them.
#include "ui/theme/theme_color_scheme.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include "support/area_look.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>

#include <cmath>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Reads the value as alpha, red, green, blue: 0xFFFF9800 is opaque with red 255, green 152 and
// blue 0. The QColor constructor that takes a QRgb would drop the alpha byte.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

TEST(ThemeColorSchemes, AccentsOfEveryOfferedColour)
{
    // The key selects a scheme and is not itself the accent: it equals the light primary in the
    // green row alone. White is the light on-primary just for purple, where black on #AB47BC gives
    // about 4.4:1 and white about 4.8:1, and the contrast test below asks for 4.5.
    struct Row {
        quint32 key, lightPrimary, lightOnPrimary, lightSecondary, darkPrimary, darkSecondary;
    };
    const Row rows[] = {
        { 0xFFFF9800u, 0xFFFF9012u, 0xFF000000u, 0xFFF5BE43u, 0xFFCF8A55u, 0xFFE0A46Eu },
        { 0xFF2196F3u, 0xFF42A5F5u, 0xFF000000u, 0xFF90CAF9u, 0xFF5B8DEFu, 0xFF8FB4F7u },
        { 0xFFF44336u, 0xFFEF5350u, 0xFF000000u, 0xFFEF9A9Au, 0xFFD97370u, 0xFFE08A8Au },
        { 0xFF9C27B0u, 0xFFAB47BCu, 0xFFFFFFFFu, 0xFFCE93D8u, 0xFF9B7BE0u, 0xFFB7A4E8u },
        { 0xFF00BCD4u, 0xFF26C6DAu, 0xFF000000u, 0xFF80DEEAu, 0xFF4EA9B8u, 0xFF6FC0CEu },
        { 0xFF4CAF50u, 0xFF4CAF50u, 0xFF000000u, 0xFFA5D6A7u, 0xFF5F9E7Eu, 0xFF8FC7A8u },
        { 0xFFFFEB3Bu, 0xFFFBC02Du, 0xFF000000u, 0xFFFFEB3Bu, 0xFFD6A650u, 0xFFE4C07Au },
    };
    // Fails when a scheme is added or removed, as a reminder that the rows above must follow.
    EXPECT_EQ(themeColorSchemes().size(), 7);
    // A fixed locale keeps the themes independent of the machine's settings.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::number(row.key, 16).toStdString());
        const AppTheme light = createTheme(argb(row.key), Brightness::light, locale);
        const AppTheme dark = createTheme(argb(row.key), Brightness::dark, locale);
        EXPECT_FALSE(light.isDark());
        EXPECT_TRUE(dark.isDark());
        EXPECT_EQ(light.color(ColorRole::primary), argb(row.lightPrimary));
        EXPECT_EQ(light.color(ColorRole::onPrimary), argb(row.lightOnPrimary));
        EXPECT_EQ(light.color(ColorRole::secondary), argb(row.lightSecondary));
        EXPECT_EQ(light.color(ColorRole::onSecondary), argb(0xFF000000u));
        EXPECT_EQ(dark.color(ColorRole::primary), argb(row.darkPrimary));
        EXPECT_EQ(dark.color(ColorRole::onPrimary), argb(0xFF0D1016u));
        EXPECT_EQ(dark.color(ColorRole::secondary), argb(row.darkSecondary));
        EXPECT_EQ(dark.color(ColorRole::onSecondary), argb(0xFFE4E8EFu));
        // No tertiary colour in the light theme: the secondary one stands in.
        EXPECT_FALSE(light.role(ColorRole::tertiary));
        EXPECT_EQ(dark.color(ColorRole::tertiary), argb(0xFF5B6371u));
        // An empty optional is unequal to any value, so these two lines also prove that
        // createTheme fills in the colour set and does not leave it to the fallback of
        // AppColors::of.
        EXPECT_EQ(light.appColors, AppColors::light());
        EXPECT_EQ(dark.appColors, AppColors::dark());
    }
}

TEST(ThemeColorSchemes, AColourThatIsNotOfferedGivesBlue)
{
    const QLocale locale(QLocale::German, QLocale::Germany);
    for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
        const AppTheme odd = createTheme(argb(0xFF123456u), brightness, locale);
        const AppTheme blue = createTheme(argb(0xFF2196F3u), brightness, locale);
        // Runs up to the end marker of the enum, so a role added before it is covered too. role()
        // is compared and not color(), so a role unset in both themes counts as equal, while one
        // unset in a single theme fails instead of being hidden by a fallback.
        for (int role = 0; role < int(ColorRole::count_); ++role)
            EXPECT_EQ(odd.role(ColorRole(role)), blue.role(ColorRole(role))) << role;
    }
}

TEST(ThemeColorSchemes, LightAndDarkDifferInEveryFixedRole)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const AppTheme light = createTheme(argb(0xFF4CAF50u), Brightness::light, locale);
    const AppTheme dark = createTheme(argb(0xFF4CAF50u), Brightness::dark, locale);
    // Primary and secondary are left out because they follow the accent and are checked row by row
    // above. On-primary can stay: the light theme uses black or white for it, and both differ from
    // the dark theme's #0D1016.
    const ColorRole fixed[] = {
        ColorRole::onPrimary, ColorRole::onSecondary, ColorRole::error, ColorRole::onError,
        ColorRole::surface, ColorRole::onSurface, ColorRole::surfaceDim, ColorRole::surfaceBright,
        ColorRole::surfaceContainerLowest, ColorRole::surfaceContainerLow, ColorRole::surfaceContainer,
        ColorRole::surfaceContainerHigh, ColorRole::surfaceContainerHighest, ColorRole::onSurfaceVariant,
        ColorRole::outline, ColorRole::outlineVariant, ColorRole::background, ColorRole::onBackground,
    };
    for (const ColorRole role : fixed)
        EXPECT_NE(light.color(role), dark.color(role)) << int(role);
    EXPECT_EQ(light.bodyColour, argb(0xFF000000u));
    EXPECT_EQ(dark.bodyColour, argb(0xFFE4E8EFu));
    EXPECT_EQ(light.color(ColorRole::surface), argb(0xFFECECECu));
    EXPECT_EQ(dark.color(ColorRole::background), argb(0xFF121212u));
}

} // namespace

// The stock widgets (lists, text fields, check boxes) in the dark theme: dark
// fields with light text, and the light palette back after the switch.
namespace cirrodesk::test {
namespace {

// Relative luminance, from 0 for black to 1 for white. The tests below take less than 0.1 as dark;
// a middle grey such as #808080 gives about 0.22 and would already fail.
double paletteLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Puts the brighter colour on top, so text and background may be passed in either order and the
// result is never below 1.
double paletteContrast(const QColor& a, const QColor& b)
{
    const double la = paletteLuminance(a);
    const double lb = paletteLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(WidgetPaletteTest, TheDarkThemeGivesDarkFieldsWithReadableTextAndTheLightOneComesBack)
{
    // Sets the light theme before taking the palette, so that the last two checks compare with
    // what this theme produces and not with whatever the application had at the start.
    AppTheme::setCurrent(AppTheme::light());
    const QPalette before = QApplication::palette();
    // The current theme is shared by the whole application, so it is put back on every way out of
    // the test.
    const auto restore = qScopeGuard([] { AppTheme::setCurrent(AppTheme::light()); });

    AppTheme::setCurrent(AppTheme::dark());
    QTreeView list;
    QStandardItemModel model;
    // The model takes ownership of the item, whereas the view does not take ownership of the
    // model.
    model.appendRow(new QStandardItem(QStringLiteral("file_00001.txt")));
    list.setModel(&model);
    QLineEdit field(QStringLiteral("name"));
    QCheckBox box(QStringLiteral("tick"));
    // The rows are painted on the viewport, so its palette counts and not that of the view around
    // it. The casts give the braced list a single type to deduce.
    for (const QWidget* widget : { static_cast<QWidget*>(list.viewport()), static_cast<QWidget*>(&field),
                                   static_cast<QWidget*>(&box) }) {
        SCOPED_TRACE(widget->metaObject()->className());
        const QPalette& p = widget->palette();
        EXPECT_LT(paletteLuminance(p.color(QPalette::Base)), 0.1) << p.color(QPalette::Base).name().toStdString();
        EXPECT_GE(paletteContrast(p.color(QPalette::Base), p.color(QPalette::Text)), 4.5);
        EXPECT_GE(paletteContrast(p.color(QPalette::Window), p.color(QPalette::WindowText)), 4.5);
    }
    // What the list draws: a dark background behind the row.
    list.resize(200, 100);
    const QImage shown = list.viewport()->grab().toImage();
    // The single row sits at the top, so a point 5 pixels in from the lower right corner shows the
    // bare background. Taking the size from the image keeps the point inside it at any device
    // pixel ratio.
    EXPECT_LT(paletteLuminance(shown.pixelColor(shown.width() - 5, shown.height() - 5)), 0.1);

    AppTheme::setCurrent(AppTheme::light());
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), before.color(QPalette::Base));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), before.color(QPalette::Text));
}


// The texts the theme colours itself, in a styled window as it is drawn:
// the accent as a text (flat button, current tab, link), the error text and
// the text on a danger button, the secondary text and a muted tab, at 4.5:1
// at least in both themes of every offered colour, in a window made in the
// theme (as after a restart) and in one that lived through the switch.
struct ThemedTexts {
    // Owns all the widgets below, which are its children; the raw pointers merely refer to them
    // and live as long as the window does.
    QDialog window;
    QPushButton* flat = nullptr;
    QPushButton* danger = nullptr;
    QLabel* error = nullptr;
    QLabel* hint = nullptr;
    QLabel* link = nullptr;
    QLabel* muted = nullptr;
    QTabBar* tabs = nullptr;

    ThemedTexts()
    {
        applyThemeStyle(&window);
        auto* row = new QHBoxLayout(&window);
        flat = new QPushButton(QStringLiteral("Cancel"), &window);
        flat->setFlat(true);
        danger = new QPushButton(QStringLiteral("Delete"), &window);
        setDangerButtonStyle(danger);
        error = new QLabel(QStringLiteral("This field is required"), &window);
        // Hands over a role and not a finished colour, so the label can be given the new theme's
        // error colour after a switch.
        setThemePalette(error, { { QPalette::WindowText, ColorRole::error } });
        hint = new QLabel(QStringLiteral("Secondary text"), &window);
        setThemePalette(hint, { { QPalette::WindowText, ColorRole::onSurfaceVariant } });
        link = new QLabel(&window);
        setLinkText(link, QStringLiteral("<a href=\"https://example.org\">Open the page</a>"));
        // The application colours' secondary text, as the dialogs colour a
        // caption with it.
        muted = new QLabel(QStringLiteral("3 steps total"), &window);
        // Writes the colour of this moment into the style sheet as a literal, which a later switch
        // does not change. That is why the caption has a check of its own, run only on a window
        // made in the current theme.
        muted->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
        tabs = new QTabBar(&window);
        tabs->setDrawBase(false);
        // The first tab added to an empty bar becomes the current one, so tab 0 is measured as
        // current and tab 1 as muted.
        tabs->addTab(QStringLiteral("All"));
        tabs->addTab(QStringLiteral("Servers"));
        for (QWidget* widget : { static_cast<QWidget*>(flat), static_cast<QWidget*>(danger),
                                 static_cast<QWidget*>(error), static_cast<QWidget*>(hint),
                                 static_cast<QWidget*>(link), static_cast<QWidget*>(muted),
                                 static_cast<QWidget*>(tabs) })
            row->addWidget(widget);
        // The checks measure drawn pixels, so the window has to be on show before they run.
        window.show();
    }

    void expectReadable()
    {
        // Lets pending style, palette and layout events through first; otherwise the picture could
        // still show the previous theme.
        QCoreApplication::processEvents();
        const QImage shown = shownImage(&window);
        // The picture covers the whole window, so each widget's area is moved into window
        // coordinates before it is measured.
        const auto contrastOf = [&](QWidget* widget, const QRect& area) {
            return areaLook(shown, QRect(widget->mapTo(&window, area.topLeft()), area.size())).contrast;
        };
        EXPECT_GE(contrastOf(flat, flat->rect()), 4.5) << "flat button";
        // Cuts 4 pixels off each side so that the border and the window behind the corners do not
        // mix with the button's fill and text.
        EXPECT_GE(contrastOf(danger, danger->rect().adjusted(4, 4, -4, -4)), 4.5) << "danger button";
        EXPECT_GE(contrastOf(error, error->rect()), 4.5) << "error text";
        EXPECT_GE(contrastOf(hint, hint->rect()), 4.5) << "secondary text";
        EXPECT_GE(contrastOf(link, link->rect()), 4.5) << "link";
        EXPECT_GE(contrastOf(tabs, tabs->tabRect(0)), 4.5) << "current tab";
        EXPECT_GE(contrastOf(tabs, tabs->tabRect(1)), 4.5) << "other tab";
    }

    // A caption coloured once, where it is made.
    void expectCaptionReadable()
    {
        QCoreApplication::processEvents();
        const QImage shown = shownImage(&window);
        EXPECT_GE(areaLook(shown, QRect(muted->mapTo(&window, QPoint()), muted->size())).contrast, 4.5)
            << "secondary text of the application colours";
    }
};

TEST(ThemeTextContrastTest, EveryThemedTextReadsAtFourAndAHalfToOneInBothThemesOfEveryColour)
{
    // Declared before the long-lived window and therefore destroyed after it, so the light theme
    // returns when that window is already gone.
    const auto restore = qScopeGuard([] { AppTheme::setCurrent(AppTheme::light()); });
    AppTheme::setCurrent(AppTheme::light());
    // Made once in the light theme and kept through the whole loop: seven colours in two modes
    // give it fourteen themes to pass through.
    ThemedTexts switched;
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (const quint32 key : themeColorSchemes().keys()) {
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            const AppTheme theme = createTheme(argb(key), brightness, locale);
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(key, 0, 16).arg(theme.isDark() ? "dark" : "light").toStdString());
            // Has to come before the window below is made, which reads the current theme in its
            // constructor. The same call is the live switch for the older window.
            AppTheme::setCurrent(theme);
            {
                // The inner block ends the trace and destroys the fresh window before the older
                // one is measured.
                SCOPED_TRACE("made in the theme");
                ThemedTexts made;
                made.expectReadable();
                made.expectCaptionReadable();
            }
            {
                SCOPED_TRACE("after a live switch");
                switched.expectReadable();
            }
            // The accent as a text reads on every surface a text of it sits
            // on, while the fills keep the accent itself.
            for (const ColorRole surface : { ColorRole::surface, ColorRole::surfaceContainer,
                                             ColorRole::surfaceContainerHigh, ColorRole::surfaceContainerLowest })
                EXPECT_GE(colourContrast(theme.textColor(ColorRole::primary), theme.color(surface)), 4.5)
                    << int(surface);
            // Rich text takes the colour of its links from this palette entry, so it must hold the
            // readable form of the accent and not the one used for fills.
            EXPECT_EQ(QApplication::palette().color(QPalette::Link), theme.textColor(ColorRole::primary));
            // The secondary text reads on every surface, container and field.
            for (const ColorRole surface : { ColorRole::surface, ColorRole::surfaceContainer,
                                             ColorRole::surfaceContainerHigh, ColorRole::surfaceContainerLow,
                                             ColorRole::surfaceContainerLowest, ColorRole::surfaceDim })
                EXPECT_GE(colourContrast(AppColors::of(theme).muted, theme.color(surface)), 4.5) << "muted on " << int(surface);
            // The accent as a fill is judged with the text that lies on it, not with the surfaces
            // around it.
            EXPECT_GE(colourContrast(theme.color(ColorRole::primary), theme.color(ColorRole::onPrimary)), 4.5);
        }
    }
}

} // namespace
} // namespace cirrodesk::test
