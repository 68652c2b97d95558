#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace cirrodesk {

// Pid and command line of processes, in the order `ps` first listed them.
using ProcessCommands = QList<QPair<qint64, QString>>;

// Pids printed one per line (`lsof -t`, `pgrep`): lines are trimmed, every
// whole number above 0 is a pid, each pid is kept once in order of first
// appearance, and any other line is skipped.
QList<qint64> parseLsofPids(const QString& text);

// A `ps` table with the columns pid and command: every line of the form
// "<spaces><pid><spaces><command>" maps the pid to the command (untrimmed); a
// later line of the same pid replaces its command but keeps its place.
ProcessCommands parsePsCommands(const QString& text);

} // namespace cirrodesk
