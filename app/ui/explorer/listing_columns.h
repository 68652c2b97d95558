#pragma once

// The columns of the table listing: their look (the data-table theme without
// dividers) and their widths. Date, size and type fit their header and the
// rows in view; the name takes the free width, at least kNameWidth, the
// width of a typical name. When that does not fit, the other columns give
// way first (their texts and titles end in an ellipsis), down to
// kOtherFloor each. Only a view narrower than that scrolls sideways.

#include <QList>
#include <QObject>

class QTableView;

namespace cirrodesk {

class ListingColumns : public QObject {
    Q_OBJECT
public:
    static constexpr int kNameWidth = 200;
    static constexpr int kOtherFloor = 48;
    // The header's padding around a title.
    static constexpr int kTitlePadding = 20;

    // Styles the table and follows its size; owned by the table.
    explicit ListingColumns(QTableView* table);

    // The name column's width for a viewport this wide beside the other
    // columns' widths.
    static int nameWidthFor(int viewportWidth, int otherColumnsWidth);

    // Every column's width, the name's first, for a viewport this wide and
    // the natural widths of the other columns (their title or widest row).
    static QList<int> widthsFor(int viewportWidth, const QList<int>& naturalWidths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLook();
    // The widest cell of the column among the rows in view.
    int widestRowInView(int column) const;
    void fit();

    QTableView* _table;
    // Compared by address only: its events also arrive while the table is
    // being destroyed.
    QObject* _viewport;
};

} // namespace cirrodesk
