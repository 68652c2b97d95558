#pragma once

#include <QColor>
#include <QFont>

#include <functional>
#include <optional>

class QTableView;

namespace cirrodesk {

struct AppTheme;

// The look shared by every data table of the application.
struct AppTableTheme {
    QColor lineColour;       // dividers, the header's bottom border, scrollbar tracks
    QColor headerColour;     // header and summary bands
    QColor scrollbarThumb;
    QColor scrollbarBorder;
    int columnDividerThickness = 1;
    int dividerThickness = 1;
    int rowHeight = 32;
    int headerHeight = 32;
    int cellHorizontalPadding = 8;
    int scrollbarThickness = 10;
    QFont headerFont;        // bold unless a header style is given
    std::optional<QFont> cellFont;
    std::function<QColor(int row)> rowHoverBackground;

    // Applies the look to a table view: dividers, header band, row height,
    // hover fill and scrollbars.
    void applyTo(QTableView* view) const;
};

struct AppTableThemeOptions {
    std::optional<QFont> cellTextStyle;
    std::optional<int> columnDividerThickness;
    std::optional<int> dividerThickness;
    std::optional<QFont> headerCellTextStyle;
    std::optional<QColor> headerColor;
    std::function<QColor(int row)> rowHoverBackground;
    std::optional<QColor> scrollbarThumbColor;
};

// The table look for a theme: lines in the divider colour, the header in
// headerColor (else surface-container, else surface) and rows that hover in
// the hover-background colour unless a function says otherwise.
AppTableTheme appTableThemeData(const AppTheme& theme, const AppTableThemeOptions& options = {});

} // namespace cirrodesk
