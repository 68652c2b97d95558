#pragma once

// The columns of the table listing: their look (the data-table theme without
// dividers) and their widths. The name column is at least 278 px wide and
// takes the free width; when the view is narrower than the columns, they keep
// their widths and the table scrolls sideways.

#include <QObject>

class QTableView;

namespace cirrodesk {

class ListingColumns : public QObject {
    Q_OBJECT
public:
    static constexpr int kNameWidth = 278;
    static constexpr int kDateWidth = 143;
    static constexpr int kSizeWidth = 121;
    static constexpr int kTypeWidth = 99;

    // Styles the table and follows its size; owned by the table.
    explicit ListingColumns(QTableView* table);

    // The name column's width for a viewport this wide.
    static int nameWidthFor(int viewportWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLook();
    void fit();

    QTableView* _table;
    // Compared by address only: its events also arrive while the table is
    // being destroyed.
    QObject* _viewport;
};

} // namespace cirrodesk
