/*
 * Keeps the selection of a list as a set of row identities plus one anchor, and turns clicked
 * positions and rubber bands into changes of that set. A band goes through bandRows for its row
 * range, which selectBand can then apply. The caller passes the shown rows to each call that deals
 * in positions, so those must come from the same list.
 */
#include "compare/compare_selection.h"

#include <algorithm>
#include <cmath>

namespace cirrodesk {

QList<int> CompareSelection::shownPositions(const ShownRows& shown) const
{
    QList<int> positions;
    if (_ids.isEmpty())
        return positions;
    for (int i = 0; i < shown.size(); ++i) {
        if (_ids.contains(shown[i]))
            positions.append(i);
    }
    return positions;
}

std::optional<int> CompareSelection::anchorPosition(const ShownRows& shown) const
{
    if (!_anchor)
        return std::nullopt;
    const qsizetype at = shown.indexOf(*_anchor);
    if (at < 0)
        return std::nullopt;
    return int(at);
}

bool CompareSelection::tap(const ShownRows& shown, int position, CompareClickModifiers modifiers)
{
    if (position < 0 || position >= shown.size())
        return false;
    const quint64 id = shown[position];
    // A hidden or unset anchor gives none here, so a Shift click then acts as if Shift were not
    // held.
    const std::optional<int> anchorAt = modifiers.shift ? anchorPosition(shown) : std::nullopt;
    if (anchorAt) {
        if (!modifiers.control)
            _ids.clear();
        const int from = std::min(*anchorAt, position);
        const int to = std::max(*anchorAt, position);
        for (int i = from; i <= to; ++i)
            _ids.insert(shown[i]);
    } else if (modifiers.control) {
        if (!_ids.remove(id))
            _ids.insert(id);
    } else if (_ids.size() == 1 && _ids.contains(id)) {
        _ids.clear();
        _anchor.reset();
        return true;
    } else {
        _ids = { id };
    }
    // The clicked row becomes the anchor even when Control has just deselected it. With rows 10,
    // 20, 30, 40 and anchor 20, Shift at position 3 selects 20, 30, 40 and moves the anchor to 40.
    _anchor = id;
    return true;
}

void CompareSelection::selectBand(const ShownRows& shown, int from, int to)
{
    _ids.clear();
    // Both ends are clamped; an empty list gives last -1 and selects nothing.
    const int first = std::max(0, std::min(from, to));
    const int last = std::min(int(shown.size()) - 1, std::max(from, to));
    for (int i = first; i <= last; ++i)
        _ids.insert(shown[i]);
}

void CompareSelection::selectOne(quint64 id)
{
    _ids = { id };
    _anchor = id;
}

void CompareSelection::clear()
{
    _ids.clear();
    _anchor.reset();
}

void CompareSelection::retain(const std::function<bool(quint64)>& exists)
{
    for (auto it = _ids.begin(); it != _ids.end();) {
        if (exists(*it))
            ++it;
        else
            it = _ids.erase(it);
    }
    // Tested apart from the set, as the anchor need not be selected.
    if (_anchor && !exists(*_anchor))
        _anchor.reset();
}

std::optional<std::pair<int, int>> CompareSelection::bandRows(double y1, double y2, double pitch, double rowHeight,
                                                              int rowCount)
{
    if (rowCount <= 0 || pitch <= 0)
        return std::nullopt;
    const double top = std::min(y1, y2);
    const double bottom = std::max(y1, y2);
    // Row i spans [i * pitch, i * pitch + rowHeight]; it is taken when
    // top <= its bottom and its top <= bottom.
    const int first = std::max(0, int(std::ceil((top - rowHeight) / pitch)));
    const int last = std::min(rowCount - 1, int(std::floor(bottom / pitch)));
    // A band within a gap meets no row: pitch 20, rowHeight 18 and band 19 to 19.5 give first 1,
    // last 0.
    if (first > last)
        return std::nullopt;
    return std::make_pair(first, last);
}

} // namespace cirrodesk
