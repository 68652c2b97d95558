#pragma once

// The fixed colours of the crypt marks of listing rows, the same in both
// themes: the padlock, the plain-name chip and the "uploaded directly" chip.

#include <QColor>

namespace cirrodesk::CryptMarkColours {

inline QColor padlock() { return QColor(0x6D, 0x5A, 0xD6); }
inline QColor plainNameChip() { return QColor(0x17, 0x8A, 0x5B); }
inline QColor uploadedDirectlyText() { return QColor(0xB9, 0x79, 0x1F); }
inline QColor uploadedDirectlyChip() { return QColor(0xFD, 0xF0, 0xD8); }

} // namespace cirrodesk::CryptMarkColours
