#include "ui/theme/theme_style.h"

#include "ui/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace cirrodesk {

namespace {

const char kThemeRoleProperty[] = "themeRole";
const char kLinkTextFollowsProperty[] = "linkTextFollows";

void setThemeButtonRole(QPushButton* button, const char* role)
{
    if (!button)
        return;
    button->setProperty(kThemeRoleProperty, QString::fromLatin1(role));
    // A property selector is matched when the sheet is applied: re-polish.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// Puts a widget's theme palette back each time a style sheet styles it again
// (its own or one of a window above it, as on a theme change): styling again
// restores the palette the widget had when a sheet first styled it, which
// would bring back the colours of the theme it was made in.
class ThemePaletteKeeper : public QObject {
public:
    ThemePaletteKeeper(QWidget* widget, std::function<void()> apply)
        : QObject(widget)
        , _apply(std::move(apply))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange && !_applying) {
            _applying = true;
            _apply();
            _applying = false;
        }
        return false;
    }

private:
    std::function<void()> _apply;
    bool _applying = false;
};

} // namespace

QString themeStyleSheet(const AppTheme& theme)
{
    const QColor onSurface = theme.color(ColorRole::onSurface);
    const QColor muted = theme.color(ColorRole::onSurfaceVariant);
    const QColor primary = theme.color(ColorRole::primary);
    // The accent as a text or a line on the surfaces; primary stays the fill.
    const QColor primaryText = theme.textColor(ColorRole::primary);
    const QColor onPrimary = theme.color(ColorRole::onPrimary);
    const QColor error = theme.color(ColorRole::error);
    const QColor onError = theme.color(ColorRole::onError);
    const QColor field = theme.color(ColorRole::surfaceContainerLowest);
    const QColor container = theme.color(ColorRole::surfaceContainer);
    const QColor containerHigh = theme.color(ColorRole::surfaceContainerHigh);
    const QColor containerHighest = theme.color(ColorRole::surfaceContainerHighest);
    const QColor outline = theme.color(ColorRole::outline);
    const QColor outlineVariant = theme.color(ColorRole::outlineVariant);
    const auto c = [](const QColor& colour) { return colourCss(colour); };
    const auto a = [](const QColor& colour, double alpha) { return colourCssRgba(colour, alpha); };

    QString sheet;
    // Buttons: a tonal button; the default or primary one filled.
    sheet += QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                            " padding: 6px 16px; }\n")
                 .arg(c(containerHigh), c(onSurface), c(outlineVariant));
    sheet += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(c(containerHighest));
    sheet += QStringLiteral("QPushButton:pressed { background: %1; }\n").arg(a(primary, 0.18));
    sheet += QStringLiteral("QPushButton:focus { border-color: %1; }\n").arg(c(primary));
    sheet += QStringLiteral("QPushButton:default, QPushButton[themeRole=\"primary\"] { background: %1; color: %2;"
                            " border-color: %1; }\n")
                 .arg(c(primary), c(onPrimary));
    sheet += QStringLiteral("QPushButton:default:hover, QPushButton[themeRole=\"primary\"]:hover { background: %1; }\n")
                 .arg(c(primary.lighter(theme.isDark() ? 115 : 110)));
    sheet += QStringLiteral("QPushButton[themeRole=\"danger\"] { background: %1; color: %2; border-color: %1; }\n")
                 .arg(c(error), c(onError));
    sheet += QStringLiteral("QPushButton:disabled, QPushButton:default:disabled,"
                            " QPushButton[themeRole=\"primary\"]:disabled, QPushButton[themeRole=\"danger\"]:disabled"
                            " { background: %1; color: %2; border-color: transparent; }\n")
                 .arg(a(onSurface, 0.08), a(onSurface, 0.38));
    sheet += QStringLiteral("QPushButton:flat { background: transparent; border: none; color: %1; }\n")
                 .arg(c(primaryText));
    sheet += QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 3px; }\n");
    sheet += QStringLiteral("QToolButton:hover { background: %1; }\n").arg(c(containerHigh));

    // Text fields, spin boxes and drop-down lists.
    sheet += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox,"
                            " QDateTimeEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                            " padding: 4px 8px; selection-background-color: %4; selection-color: %5; }\n")
                 .arg(c(field), c(onSurface), c(outline), c(primary), c(onPrimary));
    sheet += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
                            " QDoubleSpinBox:focus, QComboBox:focus, QDateTimeEdit:focus { border: 1px solid %1; }\n")
                 .arg(c(primary));
    sheet += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QSpinBox:disabled,"
                            " QComboBox:disabled { color: %1; border-color: %2; }\n")
                 .arg(a(onSurface, 0.38), a(onSurface, 0.12));
    sheet += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                            " selection-background-color: %4; selection-color: %2; }\n")
                 .arg(c(containerHigh), c(onSurface), c(outlineVariant), a(primary, 0.24));

    // Lists, trees and tables with their headers.
    sheet += QStringLiteral("QListView, QTreeView, QTableView { background: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 6px; gridline-color: %3; selection-background-color: %4;"
                            " selection-color: %2; }\n")
                 .arg(c(field), c(onSurface), c(outlineVariant), a(primary, 0.24));
    sheet += QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none;"
                            " border-bottom: 1px solid %3; padding: 4px 8px; }\n")
                 .arg(c(container), c(muted), c(outlineVariant));

    // Tabs: the current one underlined in the primary colour.
    sheet += QStringLiteral("QTabWidget::pane { border: 1px solid %1; border-radius: 8px; top: -1px; }\n")
                 .arg(c(outlineVariant));
    sheet += QStringLiteral("QTabBar::tab { background: transparent; color: %1; border: none;"
                            " border-bottom: 2px solid transparent; padding: 6px 12px; }\n")
                 .arg(c(muted));
    sheet += QStringLiteral("QTabBar::tab:hover { color: %1; }\n").arg(c(onSurface));
    sheet += QStringLiteral("QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; }\n").arg(c(primaryText));

    // Group boxes, check boxes and radio buttons.
    sheet += QStringLiteral("QGroupBox { border: 1px solid %1; border-radius: 8px; margin-top: 14px;"
                            " padding: 10px 8px 8px 8px; }\n")
                 .arg(c(outlineVariant));
    sheet += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: %1; }\n")
                 .arg(c(muted));
    sheet += QStringLiteral("QCheckBox, QRadioButton { spacing: 8px; }\n");
    // The style's own radio ring is drawn in the base colour, which vanishes
    // on a dark surface; the ring takes the check box's border colour, and
    // the accent's readable shade when on.
    sheet += QStringLiteral("QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px;"
                            " border: 2px solid %1; background: %2; }\n")
                 .arg(c(muted), c(field));
    sheet += QStringLiteral("QRadioButton::indicator:checked { border-color: %1; background: qradialgradient(cx:0.5,"
                            " cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %1, stop:0.55 %1, stop:0.65 %2, stop:1 %2); }\n")
                 .arg(c(primaryText), c(field));
    sheet += QStringLiteral("QRadioButton::indicator:disabled { border-color: %1; }\n").arg(a(onSurface, 0.38));
    sheet += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px; }\n")
                 .arg(c(containerHighest), c(onSurface), c(outlineVariant));
    return sheet;
}

void restyleIfChanged(QWidget* widget, const QString& styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

void applyThemeStyle(QWidget* widget)
{
    if (!widget)
        return;
    widget->setStyleSheet(themeStyleSheet(AppTheme::current()));
    if (widget->property("themeStyleFollows").toBool())
        return;
    widget->setProperty("themeStyleFollows", true);
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, widget,
                     [widget] { widget->setStyleSheet(themeStyleSheet(AppTheme::current())); });
}

void followTheme(QObject* context, std::function<void()> apply)
{
    if (!context || !apply)
        return;
    apply();
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, context, std::move(apply));
}

void setThemePalette(QWidget* widget, const QList<ThemePaletteRole>& roles)
{
    if (!widget)
        return;
    const auto apply = [widget, roles] {
        const AppTheme& theme = AppTheme::current();
        // A palette with nothing set but these roles: a copy of the
        // widget's own would fix every role its parents set as well.
        QPalette palette;
        for (const ThemePaletteRole& entry : roles) {
            if (entry.asText)
                palette.setColor(entry.role, theme.textColor(entry.colour));
            else
                palette.setColor(entry.role,
                                 entry.orElse ? theme.color(entry.colour, *entry.orElse) : theme.color(entry.colour));
        }
        widget->setPalette(palette);
    };
    followTheme(widget, apply);
    new ThemePaletteKeeper(widget, apply);
}

void setLinkText(QLabel* label, const QString& html)
{
    if (!label)
        return;
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    if (label->property(kLinkTextFollowsProperty).toBool())
        return;
    label->setProperty(kLinkTextFollowsProperty, true);
    // The palette is the new theme's by the time the notice comes. Setting
    // the same text again is ignored, hence the clear.
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, label, [label] {
        const QString text = label->text();
        label->clear();
        label->setText(text);
    });
}

void setPrimaryButtonStyle(QPushButton* button) { setThemeButtonRole(button, "primary"); }

void setDangerButtonStyle(QPushButton* button) { setThemeButtonRole(button, "danger"); }

} // namespace cirrodesk
