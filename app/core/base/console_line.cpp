/*
 * Prints a line to stderr, flushed before the call returns.
 */
#include "base/console_line.h"

#include <cstdio>

namespace cirrodesk {

void writeConsoleLine(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace cirrodesk
