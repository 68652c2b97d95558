#pragma once

// The columns of the table listing: their look (the data-table theme without
// dividers) and their widths. Date, size and type are as wide as their usual
// width, or as their header and the rows in view need when that is more;
// the name takes the free width, at least kNameWidth. No column is squeezed
// below that: a view narrower than their sum scrolls sideways.

#include <QList>
#include <QObject>

class QTableView;

namespace cirrodesk {

class ListingColumns : public QObject {
    Q_OBJECT
public:
    static constexpr int kNameWidth = 278;
    // The usual widths of date, size and type.
    static constexpr int kDateWidth = 143;
    static constexpr int kSizeWidth = 121;
    static constexpr int kTypeWidth = 99;
    // The header's padding around a title.
    static constexpr int kTitlePadding = 20;

    // Styles the table and follows its size; owned by the table.
    explicit ListingColumns(QTableView* table);

    // The name column's width for a viewport this wide beside the other
    // columns' widths.
    static int nameWidthFor(int viewportWidth, int otherColumnsWidth);

    // Every column's width, the name's first, for a viewport this wide and
    // the natural widths of the other columns (their title or widest row):
    // each of them at least its usual width.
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
