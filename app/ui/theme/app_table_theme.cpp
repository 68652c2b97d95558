/*
 * Turns a theme and a caller's optional overrides into a table look, then puts that look on a Qt
 * table view. appTableThemeData settles the colours, thicknesses and fonts, an override winning
 * over the theme; applyTo sets sizes and fonts through the view's own calls and the colours
 * through one style sheet. The look holds copies, not a link to the theme, so after a theme change
 * it must be built and applied again.
 */
#include "ui/theme/app_table_theme.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHeaderView>
#include <QTableView>

namespace cirrodesk {

AppTableTheme appTableThemeData(const AppTheme& theme, const AppTableThemeOptions& o)
{
    const AppColors colours = AppColors::of(theme);
    AppTableTheme t;
    t.lineColour = colours.divider;
    t.headerColour = o.headerColor.value_or(theme.color(ColorRole::surfaceContainer, ColorRole::surface));
    t.scrollbarThumb = o.scrollbarThumbColor.value_or(theme.color(ColorRole::tertiary, ColorRole::secondary));
    t.scrollbarBorder = theme.color(ColorRole::outlineVariant, ColorRole::onBackground);
    t.columnDividerThickness = o.columnDividerThickness.value_or(1);
    t.dividerThickness = o.dividerThickness.value_or(1);
    t.headerFont = o.headerCellTextStyle.value_or(theme.font(14, QFont::Bold));
    t.cellFont = o.cellTextStyle;
    const QColor hover = colours.hoverBackground;
    // The fallback captures the colour by value because the function outlives this call's local
    // colours.
    t.rowHoverBackground = o.rowHoverBackground ? o.rowHoverBackground : [hover](int) { return hover; };
    return t;
}

void AppTableTheme::applyTo(QTableView* view) const
{
    if (!view)
        return;
    view->setShowGrid(true);
    view->setMouseTracking(true);
    view->setFrameShape(QFrame::NoFrame);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    view->horizontalHeader()->setFixedHeight(headerHeight);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setFont(headerFont);
    if (cellFont)
        view->setFont(*cellFont);
    // The style sheet has one hover fill for the whole view, so the function is asked for row 0
    // only and that answer serves every row.
    const QColor hover = rowHoverBackground ? rowHoverBackground(0) : QColor(Qt::transparent);
    const auto argb = [](const QColor& c) { return c.name(QColor::HexArgb); };
    // Each arg call fills the lowest place marker still left, wherever it occurs, so the calls
    // must follow the numbering: once %1 to %3 are filled, the two-string call fills %4 and %5.
    view->setStyleSheet(QStringLiteral(
        "QTableView { gridline-color: %1; border: none; }"
        "QTableView::item { padding: 0px %2px; border-bottom: %3px solid %1; }"
        "QTableView::item:hover { background: %4; }"
        "QHeaderView::section { background: %5; padding: 4px 8px; border: none; border-right: %6px solid %1;"
        " border-bottom: 1px solid %1; }"
        "QTableCornerButton::section { background: %5; border: none; }"
        "QScrollBar:vertical { width: %7px; background: %1; border-left: 1px solid %8; }"
        "QScrollBar:horizontal { height: %7px; background: %1; border-top: 1px solid %8; }"
        "QScrollBar::handle { background: %9; border-radius: 4px; min-height: 20px; min-width: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }")
                            .arg(argb(lineColour))
                            .arg(cellHorizontalPadding)
                            .arg(dividerThickness)
                            .arg(argb(hover), argb(headerColour))
                            .arg(columnDividerThickness)
                            .arg(scrollbarThickness)
                            .arg(argb(scrollbarBorder), argb(scrollbarThumb)));
}

} // namespace cirrodesk
