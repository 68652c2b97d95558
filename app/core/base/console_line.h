#pragma once

#include <QString>

namespace cirrodesk {

// Writes one line to the standard error at once, in the local encoding. For
// what must reach the person who started the program even when no window and
// no log file can tell them; everything else goes through the application log.
void writeConsoleLine(const QString& line);

} // namespace cirrodesk
