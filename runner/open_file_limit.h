#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace cirrodesk {

class Platform;

struct OpenFileLimitOutcome {
    // The soft limit in force afterwards.
    quint64 softLimit = 0;
    // The line for the system log; empty when nothing needed to be said.
    QString logLine;
};

// The open-file soft limit the executable aims at.
inline constexpr quint64 kDesiredOpenFiles = 10240;

// Raises the process's open-file soft limit towards the hard limit, the system's
// per-process maximum and 10240, whichever is lowest, with two smaller fall-backs.
// The hard limit is never changed.
OpenFileLimitOutcome raiseOpenFileLimit(Platform& platform);

} // namespace cirrodesk
