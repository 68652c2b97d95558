/*
 * Keeps a selection as copies of the listing's entries plus one remembered row number, the anchor.
 * The listing is not stored: the caller passes its current rows with each call, and entries are
 * matched by their fields, not by position. A plain click that selects a row and a secondary click
 * on an unselected row set the anchor, and a Shift-click reads it to span a range. Emptying the
 * selection leaves the anchor in place.
 */
#include "explorer/list_selection.h"

#include "explorer/folder_listing.h"

#include <algorithm>
#include <cmath>

namespace cirrodesk {

ListModifiers listModifiersOf(Qt::KeyboardModifiers modifiers)
{
#ifdef Q_OS_MACOS
    const bool control = modifiers.testFlag(Qt::MetaModifier);
#else
    const bool control = modifiers.testFlag(Qt::ControlModifier);
#endif
    return ListModifiers { control, modifiers.testFlag(Qt::ShiftModifier) };
}

bool sameListingEntry(const FileItem& a, const FileItem& b)
{
    // Size and time count too, so a file that was modified between two listings is a different
    // entry here.
    return a.name == b.name && a.path == b.path && a.isDir == b.isDir && a.remote == b.remote && a.id == b.id
        && a.size == b.size && a.modTime == b.modTime;
}

bool ListSelection::isSelected(const FileItem& item) const
{
    return std::any_of(_items.cbegin(), _items.cend(), [&item](const FileItem& e) { return sameListingEntry(e, item); });
}

bool ListSelection::isItemRow(const ListingRows& rows, int index)
{
    // The range test comes first, so that isSpecialRow is asked only about rows that exist.
    return index >= 0 && index < rows.size() && !rows.isSpecialRow(index);
}

void ListSelection::remove(const FileItem& item)
{
    _items.removeIf([&item](const FileItem& e) { return sameListingEntry(e, item); });
}

ListTapOutcome ListSelection::tap(const ListingRows& rows, int index, ListModifiers modifiers)
{
    if (index < 0 || index >= rows.size())
        return ListTapOutcome::none;
    const FileItem& item = rows.at(index);
    // Special rows are handled before the modifiers, so a Control-click on ".." opens the parent
    // as well.
    if (isListingSpecialRow(item))
        return item.name == QStringLiteral("..") ? ListTapOutcome::openParent : ListTapOutcome::none;
    // Control wins when Shift is held too. The anchor does not move: after a plain click on row 3
    // and a Control-click on row 7, a Shift-click on row 5 selects rows 3 to 5 and drops row 7.
    if (modifiers.control) {
        if (isSelected(item))
            remove(item);
        else
            _items.append(item);
        return ListTapOutcome::changed;
    }
    if (modifiers.shift) {
        if (!_anchor)
            return ListTapOutcome::none;
        const int from = std::min(*_anchor, index);
        const int to = std::max(*_anchor, index);
        _items.clear();
        for (int i = from; i <= to; ++i) {
            // The anchor may date from a longer listing, so rows past the end are skipped here
            // along with the special row.
            if (isItemRow(rows, i))
                _items.append(rows.at(i));
        }
        return ListTapOutcome::changed;
    }
    // A second plain click on the sole selected row deselects it. The anchor stays there for a
    // later Shift-click.
    if (_items.size() == 1 && sameListingEntry(_items.first(), item)) {
        _items.clear();
    } else {
        _items = { item };
        _anchor = index;
    }
    return ListTapOutcome::changed;
}

void ListSelection::setChecked(const ListingRows& rows, int index, bool checked)
{
    if (!isItemRow(rows, index))
        return;
    const FileItem& item = rows.at(index);
    // An entry that is already selected is not appended again, because selectAllState relies on
    // the number of entries.
    if (!checked)
        remove(item);
    else if (!isSelected(item))
        _items.append(item);
}

SelectAllState ListSelection::selectAllState(const ListingRows& rows) const
{
    // Asked on every paint of the special row: with nothing selected the
    // rows are not walked (a million of them take milliseconds).
    if (_items.isEmpty())
        return SelectAllState::unchecked;
    qsizetype itemCount = 0;
    for (qsizetype row = 0; row < rows.size(); ++row)
        itemCount += rows.isSpecialRow(row) ? 0 : 1;
    // Only the counts are compared: with three item rows, three selected entries give checked and
    // two give partial.
    return itemCount > 0 && _items.size() == itemCount ? SelectAllState::checked : SelectAllState::partial;
}

void ListSelection::clickSelectAll(const ListingRows& rows)
{
    if (!_items.isEmpty()) {
        _items.clear();
        return;
    }
    _items.reserve(rows.size());
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!rows.isSpecialRow(row))
            _items.append(rows.at(row));
    }
}

bool ListSelection::press(const ListingRows& rows, std::optional<int> index, ListModifiers modifiers)
{
    // The special row counts as empty space here, so pressing it without Control clears the
    // selection.
    if (modifiers.control || (index && isItemRow(rows, *index)) || _items.isEmpty())
        return false;
    _items.clear();
    return true;
}

void ListSelection::secondaryClick(const ListingRows& rows, int index)
{
    if (!isItemRow(rows, index) || isSelected(rows.at(index)))
        return;
    _items = { rows.at(index) };
    _anchor = index;
}

void ListSelection::selectRows(const ListingRows& rows, const QList<int>& indexes)
{
    _items.clear();
    // Indexes are taken as they come, so a repeated one would add its entry twice; rowsInBand
    // gives each row once.
    for (int index : indexes) {
        if (isItemRow(rows, index))
            _items.append(rows.at(index));
    }
}

QList<int> ListSelection::rowsInBand(double y1, double y2, double rowHeight, int rowCount)
{
    QList<int> taken;
    if (rowHeight <= 0)
        return taken;
    const double top = std::min(y1, y2);
    const double bottom = std::max(y1, y2);
    if (bottom <= top)
        return taken;
    // Starting at 1 leaves out the special row and also covers a band that begins above the table.
    // With rows 20 high and a band from 50 up to 30, the start is row 1; rows 1 and 2 each overlap
    // by 10, and row 3 begins at 60 and ends the loop.
    const int first = std::max(1, int(std::floor(top / rowHeight)));
    for (int i = first; i < rowCount; ++i) {
        const double rowTop = i * rowHeight;
        if (rowTop >= bottom)
            break;
        if (std::min(bottom, rowTop + rowHeight) - std::max(top, rowTop) > 0)
            taken.append(i);
    }
    return taken;
}

} // namespace cirrodesk
