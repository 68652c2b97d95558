#pragma once

// The one look of the application's dialogs: a style sheet made from the
// theme's colour roles for the standard controls (buttons, text fields,
// lists and tables, tabs, group boxes, tool buttons), light or dark with the
// theme.
// Dialogs call applyThemeStyle once; it follows later theme changes itself.

#include <QString>

class QPushButton;
class QWidget;

namespace cirrodesk {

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
