#pragma once

// The one look of the application's dialogs: a style sheet made from the
// theme's colour roles for the standard controls (buttons, text fields,
// lists and tables, tabs, group boxes, tool buttons), light or dark with the
// theme.
// Dialogs call applyThemeStyle once; it follows later theme changes itself.

#include "ui/theme/app_theme.h"

#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace cirrodesk {

// Runs apply now and again after every theme change for as long as context
// lives: the one way a widget that takes colours of its own from the theme
// (a palette, a style sheet, a painted icon) follows a switch of theme.
void followTheme(QObject* context, std::function<void()> apply);

// A palette role of a widget and the theme colour it takes (the second
// when the theme lacks the first); asText: the colour's readable shade on
// the surfaces (AppTheme::textColor), for an accent drawn as a text.
struct ThemePaletteRole {
    QPalette::ColorRole role;
    ColorRole colour;
    std::optional<ColorRole> orElse {};
    bool asText = false;
};

// Gives the widget these palette roles in the current theme's colours and
// renews them on every theme change. Only these roles become the widget's
// own: the others keep following its parent and the application palette.
void setThemePalette(QWidget* widget, const QList<ThemePaletteRole>& roles);

// Shows rich text with links in a label, read again after every theme
// change: a link takes the application palette's link colour when its text
// is read and keeps it until the text is read again, so a label whose text
// was set once would keep the colour of the theme it was made in.
void setLinkText(QLabel* label, const QString& html);

struct AppTheme;

// The style sheet for a theme. Labels and the dialog's own background keep
// the palette (set from the same theme), so painted and coloured labels stay
// as their views make them.
QString themeStyleSheet(const AppTheme& theme);

// Gives the widget (usually a dialog) the current theme's style sheet and
// renews it whenever the theme changes, for as long as the widget lives.
void applyThemeStyle(QWidget* widget);

// Marks a button as the dialog's main action: drawn filled in the primary
// colour (a default button is drawn the same way).
void setPrimaryButtonStyle(QPushButton* button);
// Marks a button as a destructive action: drawn filled in the error colour.
void setDangerButtonStyle(QPushButton* button);

// Sets a widget's style sheet only when it differs from the one it has:
// setting one styles the widget and everything inside it again.
void restyleIfChanged(QWidget* widget, const QString& styleSheet);

} // namespace cirrodesk
