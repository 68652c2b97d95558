#pragma once

// The selection of the rows of one table listing: plain, Control and Shift
// clicks, the row checkboxes and the select-all box of the first row, presses
// on empty space and the rubber band. Row 0 of a listing is its "." or ".."
// row, which is never selected.

#include "rc/file_item.h"
#include "rc/listing_rows.h"

#include <QList>

#include <optional>

namespace cirrodesk {

// The modifier keys that a click reads. The listing follows the Control key,
// never Command (on macOS, Qt reports Control as the meta modifier).
struct ListModifiers {
    bool control = false;
    bool shift = false;
};
ListModifiers listModifiersOf(Qt::KeyboardModifiers modifiers);

// The same listing entry: rows are compared by what they show, so that a
// selection outlives a new listing of the same folder in another order.
bool sameListingEntry(const FileItem& a, const FileItem& b);

enum class ListTapOutcome {
    none,       // nothing to do ("." or a Shift-click without an anchor)
    openParent, // the ".." row: show the parent folder
    changed,    // the selection may have changed
};

enum class SelectAllState { unchecked, partial, checked };

class ListSelection {
public:
    // The selected entries, in the order they were added.
    const QList<FileItem>& items() const { return _items; }
    int count() const { return int(_items.size()); }
    bool isSelected(const FileItem& item) const;
    const std::optional<int>& anchor() const { return _anchor; }

    // A primary click on row index.
    ListTapOutcome tap(const ListingRows& rows, int index, ListModifiers modifiers);
    // A row's checkbox: ticking appends, unticking removes. The anchor stays.
    void setChecked(const ListingRows& rows, int index, bool checked);
    SelectAllState selectAllState(const ListingRows& rows) const;
    // The select-all box: empty selects every item, anything else clears.
    void clickSelectAll(const ListingRows& rows);
    // A primary press on the table at row index (none: below the rows).
    // Returns whether the selection changed.
    bool press(const ListingRows& rows, std::optional<int> index, ListModifiers modifiers);
    // A secondary click on row index: a row that is not selected becomes the
    // selection (and the anchor), so that the menu acts on what was clicked.
    void secondaryClick(const ListingRows& rows, int index);
    // The rubber band: the selection becomes exactly these rows.
    void selectRows(const ListingRows& rows, const QList<int>& indexes);
    void clear() { _items.clear(); }

    // The item rows that a band from y1 to y2 overlaps with a positive area,
    // in row order; y is measured from the top of row 0 (the special row,
    // never taken) and rows are rowHeight high.
    static QList<int> rowsInBand(double y1, double y2, double rowHeight, int rowCount);

private:
    static bool isItemRow(const ListingRows& rows, int index);
    void remove(const FileItem& item);

    QList<FileItem> _items;
    std::optional<int> _anchor;
};

} // namespace cirrodesk
