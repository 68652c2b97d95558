#pragma once

// The header cells of the app's table models whose column titles are centred.

#include <QVariant>

#include <Qt>

namespace cirrodesk {

// A horizontal header cell: the centred alignment, the column's title (from
// title(), asked for the display role only), nothing for other roles and for
// a vertical header.
template <typename Title>
QVariant centredColumnHeader(Qt::Orientation orientation, int role, Title&& title)
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    return title();
}

} // namespace cirrodesk
