#pragma once

// The fixed colours of the explorer's marks, the same in both themes unless
// a pair is given: the crypt padlock and chips of listing rows, and the
// floating feedback of a drag of files.

#include <QColor>

namespace cirrodesk::ExplorerMarkColours {

inline QColor padlock() { return QColor(0x6D, 0x5A, 0xD6); }
inline QColor plainNameChip() { return QColor(0x17, 0x8A, 0x5B); }
inline QColor uploadedDirectlyText() { return QColor(0xB9, 0x79, 0x1F); }
inline QColor uploadedDirectlyChip() { return QColor(0xFD, 0xF0, 0xD8); }

// The drag feedback's box (drawn at alpha 200), its text, its refusal mark
// and its folder.
inline QColor dragFeedbackBox(bool dark)
{
    QColor colour = dark ? QColor(0x75, 0x75, 0x75) : QColor(0xEE, 0xEE, 0xEE);
    colour.setAlpha(200);
    return colour;
}
inline QColor dragFeedbackText(bool dark) { return dark ? QColor(Qt::white) : QColor(Qt::black); }
inline QColor dragFeedbackRefused() { return QColor(0xD3, 0x2F, 0x2F); }
inline QColor dragFeedbackFolder() { return QColor(0xFB, 0xC0, 0x2D); }

// The listing's border while a drop would be taken or items wait to be
// pasted, and while a drop would be refused.
inline QColor dropAcceptedBorder() { return QColor(0x4C, 0xAF, 0x50); }
inline QColor dropRefusedBorder() { return QColor(0xF4, 0x43, 0x36); }

} // namespace cirrodesk::ExplorerMarkColours
