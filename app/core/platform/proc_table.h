#pragma once

// The process queries of the platform read from /proc on Linux: the same
// answers that `ps` and `pgrep` give, without starting them.

#include "platform/port_owner.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace cirrodesk {

// The fields of one /proc/PID/stat line that the process queries read.
struct ProcStat {
    qint64 pid = 0;
    QByteArray name; // the kernel's short command name, between the parentheses
    char state = 0;  // 'R', 'S', ..., 'Z' for a zombie
    qint64 parentPid = 0;
    qint64 processGroup = 0;
    qint64 threads = 0;
    qint64 startTicks = 0; // when it started, in clock ticks after boot
    bool operator==(const ProcStat&) const = default;
};

// "PID (NAME) STATE PPID PGRP ... NUM_THREADS ITREALVALUE STARTTIME ...": the
// name runs to the last
// ')' of the line, since it may hold spaces and parentheses itself. None for
// any other form.
std::optional<ProcStat> parseProcStat(const QByteArray& text);

// Whether the process has ended and waits to be reaped: a zombie whose other
// threads have ended too. While they still run (ps shows "Zl") the process
// still holds what they hold, its listening socket among them, so it has not
// ended yet.
bool procHasEnded(const ProcStat& stat);

// Bytes as ps shows them in a UTF-8 locale: printable characters as they are,
// a control, unassigned or line-separator character as one '?'; from the first
// byte that is not valid UTF-8 on, a control byte as '.' and any byte above
// ASCII as '?'.
QString psPrintableText(const QByteArray& bytes);

// The command column of ps for a process with this /proc/PID/cmdline: the
// words joined by single spaces (a newline inside a word shows as a space,
// trailing empty words vanish), "?" when every word is empty; "[NAME]" for a
// process without a command line (a kernel thread, or a zombie main thread
// whose other threads still run), "[NAME] <defunct>" for a process that has
// ended.
QString procCommandText(const QByteArray& cmdline, const ProcStat& stat);

// The inodes of the sockets that listen on the TCP port in one of the kernel's
// socket tables (/proc/net/tcp or /proc/net/tcp6: a heading line, then rows
// "SL: LOCAL_ADDRESS:PORT REMOTE ST ... UID TIMEOUT INODE ..." with the port in
// hexadecimal and the state 0A for listening). Rows of any other form are
// skipped.
QSet<quint64> parseProcNetListeners(const QByteArray& table, int port);

// Live readers of /proc. A process that does not exist (or a thread id that is
// not a process's main thread, which ps does not list either) is left out; an
// unreadable /proc reads as no processes at all.

// The /proc/PID/stat fields of one process.
std::optional<ProcStat> readProcStat(qint64 pid);
// Every process of the system, by ascending pid.
QList<ProcStat> readAllProcStats();
// The pids of every process /proc lists (not their threads), in its order.
QList<qint64> procPids();

// `ps -o pid=,pgid=,stat= -p PIDS` as parsePsProcessGroups reads it: the
// group of every listed process that has not ended.
QHash<qint64, qint64> procProcessGroups(const QList<qint64>& pids);
// `pgrep -g GROUP`: every process of the group, zombies too, by ascending pid;
// none for the groups 0 and 1.
QList<qint64> procGroupMembers(qint64 group);
// `pgrep -P PID`: the direct children, zombies too, by ascending pid.
QList<qint64> procChildPids(qint64 pid);
// `ps -ww -o pid=,command= -p PIDS` as parsePsCommands reads it: by ascending
// pid, each once, the command without the spaces that lead its column.
ProcessCommands procCommands(const QList<qint64>& pids);
// Whether /proc/PID/environ, the environment the process started with, holds
// entry ("NAME=value") as one of its variables; false when it cannot be read
// (no such process, or another user's).
bool procEnvironmentHolds(qint64 pid, const QByteArray& entry);
// `lsof -t -i tcp:PORT -sTCP:LISTEN`: the processes that hold a socket that
// listens on the port, IPv4 or IPv6, each once by ascending pid. Only the
// processes whose descriptors this user may read are seen (as with lsof).
QList<qint64> procListeningPids(int port);
// `ps -ww -axo pid=,ppid=,etime=,command=`: one row "PID PPID ELAPSED COMMAND"
// per process, the time since it started as psElapsedText writes it.
QString procAgeTableText();
// Seconds as ps writes an elapsed time: "mm:ss", "hh:mm:ss" from an hour on,
// "D-hh:mm:ss" from a day on.
QString psElapsedText(qint64 seconds);

} // namespace cirrodesk
