#pragma once

// The name cell of the table listing: the row's checkbox (the select-all box
// on the "."/".." row), the crypt padlock, the type icon, the name on its
// selection or pairing tint, and on a selected row the crypt hint chip.

#include "explorer/list_selection.h"
#include "file_ops/crypt_row_decoration.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

namespace cirrodesk {

// What a row shows beyond its entry.
struct ListingRowLook {
    bool special = false;
    bool selected = false;
    bool paired = false;
    SelectAllState selectAll = SelectAllState::unchecked; // the special row's box
    CryptRowDecoration decoration;
};

class ListingNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using LookOf = std::function<ListingRowLook(int row)>;
    explicit ListingNameDelegate(LookOf lookOf, QObject* parent = nullptr);

    // Where the checkbox of a name cell is.
    static QRect checkBoxRect(const QRect& cell);
    // The chip's text of a row, empty when it shows none.
    static QString chipText(const ListingRowLook& look);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    LookOf _lookOf;
};

} // namespace cirrodesk
