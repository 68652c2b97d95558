/*
 * Turns the output of lsof, pgrep and ps into pid lists, command lines and process groups, and
 * forwards group queries to the current platform instance. The parsers skip a line that does not
 * fit instead of reporting it, so garbled or empty text yields an empty result. Group signals go
 * directly to killpg(2), behind a check that spares this program's own group.
 */
#include "platform/port_owner.h"
#include "platform/process_group.h"

#include "platform/platform.h"

#include <QRegularExpression>
#include <QStringList>

#include <csignal>

#include <unistd.h>

namespace cirrodesk {

QList<qint64> parseLsofPids(const QString& text)
{
    QList<qint64> pids;
    QSet<qint64> seen;
    for (const QString& line : text.split(u'\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        // The list keeps the order while the set finds repeats: "12", "7", "12", "x" gives 12, 7.
        if (!ok || pid <= 0 || seen.contains(pid))
            continue;
        seen.insert(pid);
        pids.append(pid);
    }
    return pids;
}

ProcessCommands parsePsCommands(const QString& text)
{
    // The greedy blanks after the pid swallow the whole column gap, and with it any blanks that
    // lead the command.
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+(.*)$"));
    ProcessCommands commands;
    for (const QString& line : text.split(u'\n')) {
        const auto match = row.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 pid = match.captured(1).toLongLong(&ok);
        if (!ok)
            continue;
        const QString command = match.captured(2);
        auto existing = std::find_if(commands.begin(), commands.end(), [pid](const auto& entry) { return entry.first == pid; });
        if (existing != commands.end())
            existing->second = command;
        else
            commands.append({ pid, command });
    }
    return commands;
}

QHash<qint64, qint64> parsePsProcessGroups(const QString& text)
{
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+(\\S+)"));
    QHash<qint64, qint64> groups;
    for (const QString& line : text.split(u'\n')) {
        const auto match = row.match(line);
        // The state may carry further letters, as in "Z+", so only its first one decides.
        if (!match.hasMatch() || match.captured(3).startsWith(u'Z'))
            continue;
        bool pidOk = false;
        bool groupOk = false;
        const qint64 pid = match.captured(1).toLongLong(&pidOk);
        const qint64 group = match.captured(2).toLongLong(&groupOk);
        if (pidOk && groupOk && pid > 0 && group > 0)
            groups.insert(pid, group);
    }
    return groups;
}

QCoro::Task<QHash<qint64, qint64>> processGroupsOf(QList<qint64> pids, std::chrono::milliseconds timeout)
{
    return Platform::instance().processGroups(std::move(pids), timeout);
}

QCoro::Task<QList<qint64>> processGroupMembers(qint64 group, std::chrono::milliseconds timeout)
{
    return Platform::instance().processGroupMembers(group, timeout);
}

QCoro::Task<int> signalProcessGroup(qint64 group, ProcessSignal signal, std::chrono::milliseconds)
{
    // -1 means that no signal was attempted, as opposed to 1 for a failed killpg(2). Signalling
    // the own group would hit this program too.
    if (group <= 1 || group == ownProcessGroup())
        co_return -1;
    co_return ::killpg(static_cast<pid_t>(group), processSignalNumber(signal)) == 0 ? 0 : 1;
}

qint64 ownProcessGroup()
{
    return static_cast<qint64>(::getpgrp());
}

} // namespace cirrodesk
