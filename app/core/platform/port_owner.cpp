#include "platform/port_owner.h"

#include <QRegularExpression>

namespace cirrodesk {

namespace {
const QString kUnmountPrefix = QStringLiteral("diskutil umount force ");
}

QList<qint64> parseLsofPids(const QString& text)
{
    QList<qint64> pids;
    QSet<qint64> seen;
    for (const QString& line : text.split(u'\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        if (!ok || pid <= 0 || seen.contains(pid))
            continue;
        seen.insert(pid);
        pids.append(pid);
    }
    return pids;
}

ProcessCommands parsePsCommands(const QString& text)
{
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

QList<qint64> orphanedUnmountPids(const QString& psText, const QSet<QString>& mountPoints)
{
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+(.*)$"));
    QList<qint64> pids;
    for (const QString& line : psText.split(u'\n')) {
        const auto match = row.match(line);
        if (!match.hasMatch() || match.captured(2) != QLatin1String("1"))
            continue;
        const QString command = match.captured(3).trimmed();
        if (!command.startsWith(kUnmountPrefix))
            continue;
        if (!mountPoints.contains(command.mid(kUnmountPrefix.size())))
            continue;
        bool ok = false;
        const qint64 pid = match.captured(1).toLongLong(&ok);
        if (ok)
            pids.append(pid);
    }
    return pids;
}

} // namespace cirrodesk
