#pragma once

#include "platform/platform.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

// Process groups through the platform (the system's tools, or what stands
// for them: /proc on Linux), so a test's platform sees and can script them.

// A `ps` table with the columns pid, process group and state: the process
// group of every listed process that has not exited (a zombie's state begins
// with "Z"), by pid.
QHash<qint64, qint64> parsePsProcessGroups(const QString& text);

// The process group of each of pids that still runs (zombies left out).
QCoro::Task<QHash<qint64, qint64>> processGroupsOf(QList<qint64> pids, std::chrono::milliseconds timeout);
// Pids of the processes in the process group (`pgrep -g`).
QCoro::Task<QList<qint64>> processGroupMembers(qint64 group, std::chrono::milliseconds timeout);
// Sends signal to every process of the group with killpg(2); answers 0 when
// the group took it, 1 otherwise (the kill tool's exit codes). This process's own group and the groups 0 and 1 are never signalled
// (answers -1).
QCoro::Task<int> signalProcessGroup(qint64 group, ProcessSignal signal, std::chrono::milliseconds timeout);
// This process's own process group.
qint64 ownProcessGroup();

} // namespace cirrodesk
