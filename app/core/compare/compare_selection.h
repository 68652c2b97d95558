#pragma once

// The selection of the compare result list. It holds row identities
// (CompareItem::id), never positions: the shown rows change with the display
// toggles and with deletions, and a selection made before must still name
// the same rows. Positions come in from the list (a click, a band) and are
// turned into identities through the shown rows of the moment.

#include <QList>
#include <QSet>

#include <functional>
#include <optional>
#include <utility>

namespace cirrodesk {

struct CompareClickModifiers {
    bool control = false;
    bool shift = false;
};

class CompareSelection {
public:
    // Every shown row's identity, in list order; the positions of the calls
    // below index it.
    using ShownRows = QList<quint64>;

    const QSet<quint64>& ids() const { return _ids; }
    bool isSelected(quint64 id) const { return _ids.contains(id); }
    int count() const { return int(_ids.size()); }
    bool isEmpty() const { return _ids.isEmpty(); }
    std::optional<quint64> anchor() const { return _anchor; }

    // The shown positions of the selected rows, ascending; hidden rows are
    // left out.
    QList<int> shownPositions(const ShownRows& shown) const;
    // The anchor's shown position; none when unset or hidden.
    std::optional<int> anchorPosition(const ShownRows& shown) const;

    // A click on the shown row at position: Shift with an anchor adds the
    // range from the anchor to it (Control keeps what was selected, else it
    // is replaced); Control flips the row; a plain click selects the row
    // alone, or empties the selection when it was the only one selected.
    // Returns whether anything changed.
    bool tap(const ShownRows& shown, int position, CompareClickModifiers modifiers);
    // The rubber band: exactly the shown rows between the two positions
    // (either order, both included); the anchor stays.
    void selectBand(const ShownRows& shown, int from, int to);
    // One row alone, which becomes the anchor.
    void selectOne(quint64 id);
    // Empties the selection and unsets the anchor.
    void clear();
    // Empties the selection; the anchor stays (the start of a band).
    void clearKeepAnchor() { _ids.clear(); }
    // Drops identities of rows that are gone.
    void retain(const std::function<bool(quint64)>& exists);

    // The shown positions a band covers when rows are pitch apart: y1 and y2
    // in list coordinates (scroll offset already added); rows whose
    // rowHeight-high box meets the band. None when the band meets no row.
    static std::optional<std::pair<int, int>> bandRows(double y1, double y2, double pitch, double rowHeight,
                                                       int rowCount);

private:
    QSet<quint64> _ids;
    std::optional<quint64> _anchor;
};

} // namespace cirrodesk
