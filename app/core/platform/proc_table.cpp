/*
 * Answers from Linux's /proc what ps, pgrep and lsof would tell: process state, groups, children,
 * command lines, TCP listeners, environments and ages. Parsing works on plain bytes and is kept
 * apart from reading, so the parsers need no live process. Queries about given pids go through
 * readProcStat, while searches scan the table from readAllProcStats. Nothing is cached, and
 * processes can vanish between two reads, so a process whose files no longer open is left out
 * instead of failing the query.
 */
#include "platform/proc_table.h"

#include <QChar>
#include <QFile>

#include <algorithm>

#include <dirent.h>
#include <unistd.h>

namespace cirrodesk {

namespace {

// The whole of a /proc file; none when it cannot be opened or read (the
// process is gone).
std::optional<QByteArray> procFileBytes(const QByteArray& path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // The process can end between open and read. readAll() then just returns fewer bytes, so only
    // the error state tells this from a file that is really empty.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

QByteArray procEntryPath(qint64 pid, const char* entry)
{
    return QByteArrayLiteral("/proc/") + QByteArray::number(pid) + '/' + entry;
}

// A whole number of ASCII digits that fits a pid; none otherwise.
std::optional<qint64> procNumber(QByteArrayView digits)
{
    // Eighteen digits stay below 10^18, well under the qint64 limit of about 9.2 * 10^18, so the
    // loop below cannot overflow. Signs and blanks are refused as well.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One UTF-8 sequence at bytes[at], decoded strictly (no overlong forms, no
// surrogates, nothing above U+10FFFF); none when the bytes there are not one.
std::optional<std::pair<char32_t, int>> procUtf8Sequence(const QByteArray& bytes, qsizetype at)
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // comparisons below.
    const auto byte = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return std::make_pair(char32_t(lead), 1);
    int length = 0;
    char32_t value = 0;
    // These bounds apply to the second byte only. E0 needs at least A0 and F0 at least 90 to rule
    // out overlong forms; ED stops at 9F before the surrogates, and F4 at 8F so that U+10FFFF is
    // the last character.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the bytes counts as invalid; the check also keeps the loop
    // below within the array.
    if (at + length > bytes.size())
        return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return std::nullopt;
        // Each following byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        value = (value << 6) | (next & 0x3F);
    }
    return std::make_pair(value, length);
}

bool procPrintableCharacter(char32_t value)
{
    switch (QChar::category(value)) {
    case QChar::Other_Control:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

} // namespace

std::optional<ProcStat> parseProcStat(const QByteArray& text)
{
    // The name may itself hold blanks and parentheses, so it runs from the first " (" to the last
    // ")". In "42 (a) b) S 1 ..." the name is "a) b".
    const qsizetype open = text.indexOf(" (");
    const qsizetype close = text.lastIndexOf(')');
    if (open <= 0 || close < open)
        return std::nullopt;
    const std::optional<qint64> pid = procNumber(QByteArrayView(text).first(open));
    if (!pid || *pid <= 0)
        return std::nullopt;
    // From the state on: field 3 of the line is fields[0], num_threads (field
    // 20) is fields[17], starttime (field 22) fields[19].
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // The highest index read below is 19, hence at least 20 fields; the state must be a single
    // letter.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    const std::optional<qint64> parent = procNumber(fields[1]);
    const std::optional<qint64> group = procNumber(fields[2]);
    const std::optional<qint64> threads = procNumber(fields[17]);
    const std::optional<qint64> start = procNumber(fields[19]);
    if (!parent || !group || !threads || !start)
        return std::nullopt;
    ProcStat stat;
    stat.pid = *pid;
    stat.name = text.mid(open + 2, close - open - 2);
    stat.state = fields[0][0];
    stat.parentPid = *parent;
    stat.processGroup = *group;
    stat.threads = *threads;
    stat.startTicks = *start;
    return stat;
}

bool procHasEnded(const ProcStat& stat)
{
    // A main thread that has exited shows as Z while other threads of the process still run. Only
    // with no more than one thread left has the process as a whole ended.
    return stat.state == 'Z' && stat.threads <= 1;
}

QString psPrintableText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto sequence = procUtf8Sequence(bytes, at);
        if (!sequence)
            break;
        const auto [value, length] = *sequence;
        if (procPrintableCharacter(value))
            text.append(QString::fromUcs4(&value, 1));
        else
            text.append(u'?');
        at += length;
    }
    // The rest, once a byte was not UTF-8, goes byte by byte.
    for (; at < bytes.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c < 0x20 || c == 0x7F)
            text.append(u'.');
        else if (c >= 0x80)
            text.append(u'?');
        else
            text.append(QChar(c));
    }
    return text;
}

QString procCommandText(const QByteArray& cmdline, const ProcStat& stat)
{
    // An ended process has no command line left: its name and the mark,
    // whatever an earlier read of its command line found.
    if (procHasEnded(stat))
        return u'[' + psPrintableText(stat.name) + QStringLiteral("] <defunct>");
    // Kernel threads have an empty command line. A process in state Z that gets here still has
    // running threads, so it is shown by name but without the defunct mark.
    if (cmdline.isEmpty() || stat.state == 'Z')
        return u'[' + psPrintableText(stat.name) + u']';
    QByteArray words = cmdline;
    // Each argument ends with a NUL, so the trailing ones go first; otherwise they would turn into
    // blanks at the end.
    while (words.endsWith('\0'))
        words.chop(1);
    // "ls\0-l\0" becomes "ls -l". Line feeds are replaced before psPrintableText, which would show
    // them as question marks.
    words.replace('\0', ' ').replace('\n', ' ');
    const QString text = psPrintableText(words);
    // Reached with empty text when the command line held nothing but NULs.
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QSet<quint64> parseProcNetListeners(const QByteArray& table, int port)
{
    QSet<quint64> inodes;
    if (port <= 0 || port > 65535)
        return inodes;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The heading row drops out because its first field has no colon at the end. 0A is the
        // kernel's code for the LISTEN state, and field 9 holds the socket's inode.
        if (fields.size() < 10 || !fields[0].endsWith(':') || fields[3] != "0A")
            continue;
        const qsizetype colon = fields[1].lastIndexOf(':');
        if (colon < 0)
            continue;
        bool portOk = false;
        // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 8080.
        const int localPort = fields[1].mid(colon + 1).toInt(&portOk, 16);
        if (!portOk || localPort != port)
            continue;
        const std::optional<qint64> inode = procNumber(fields[9]);
        // Inode 0: a socket that is being torn down and no process holds.
        if (inode && *inode > 0)
            inodes.insert(quint64(*inode));
    }
    return inodes;
}

std::optional<ProcStat> readProcStat(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QByteArray> text = procFileBytes(procEntryPath(pid, "stat"));
    if (!text)
        return std::nullopt;
    std::optional<ProcStat> stat = parseProcStat(*text);
    // The pid inside the file must agree with the one asked for.
    if (!stat || stat->pid != pid)
        return std::nullopt;
    // /proc/TID answers for every thread, but only a process's main thread
    // (its thread group id) is a process.
    const std::optional<QByteArray> status = procFileBytes(procEntryPath(pid, "status"));
    if (!status)
        return std::nullopt;
    // The leading line feed ties the match to the start of a line.
    const qsizetype tgid = status->indexOf("\nTgid:");
    if (tgid < 0)
        return std::nullopt;
    const qsizetype end = status->indexOf('\n', tgid + 1);
    // 6 is the length of "\nTgid:", so the slice covers what stands between the colon and the
    // line's end, or the rest of the text when no line feed follows. trimmed() removes the tab
    // before the number.
    if (procNumber(status->mid(tgid + 6, end < 0 ? -1 : end - tgid - 6).trimmed()) != pid)
        return std::nullopt;
    return stat;
}

QList<qint64> procPids()
{
    QList<qint64> pids;
    DIR* directory = ::opendir("/proc");
    if (!directory)
        return pids;
    while (const dirent* entry = ::readdir(directory)) {
        // The listing holds processes only, never the other threads.
        const std::optional<qint64> pid = procNumber(QByteArrayView(entry->d_name));
        if (pid && *pid > 0)
            pids.append(*pid);
    }
    ::closedir(directory);
    return pids;
}

QList<ProcStat> readAllProcStats()
{
    QList<ProcStat> stats;
    for (const qint64 pid : procPids()) {
        // The thread check of readProcStat is not needed for pids from the listing, which saves
        // reading a second file for each process.
        const std::optional<QByteArray> text = procFileBytes(procEntryPath(pid, "stat"));
        if (!text)
            continue;
        const std::optional<ProcStat> stat = parseProcStat(*text);
        if (stat && stat->pid == pid)
            stats.append(*stat);
    }
    // procGroupMembers, procChildPids and the age table inherit their ascending order from this
    // sort.
    std::sort(stats.begin(), stats.end(), [](const ProcStat& a, const ProcStat& b) { return a.pid < b.pid; });
    return stats;
}

QHash<qint64, qint64> procProcessGroups(const QList<qint64>& pids)
{
    QHash<qint64, qint64> groups;
    for (const qint64 pid : pids) {
        const std::optional<ProcStat> stat = readProcStat(pid);
        // Ended processes are dropped here, while procGroupMembers below keeps them until they are
        // reaped.
        if (stat && !procHasEnded(*stat) && stat->processGroup > 0)
            groups.insert(pid, stat->processGroup);
    }
    return groups;
}

QList<qint64> procGroupMembers(qint64 group)
{
    QList<qint64> members;
    if (group <= 1)
        return members;
    for (const ProcStat& stat : readAllProcStats()) {
        if (stat.processGroup == group)
            members.append(stat.pid);
    }
    return members;
}

QList<qint64> procChildPids(qint64 pid)
{
    QList<qint64> children;
    // The first processes have parent 0, so without this check a pid of 0 would return them as
    // children.
    if (pid <= 0)
        return children;
    for (const ProcStat& stat : readAllProcStats()) {
        if (stat.parentPid == pid)
            children.append(stat.pid);
    }
    return children;
}

ProcessCommands procCommands(const QList<qint64>& pids)
{
    QList<qint64> sorted = pids;
    std::sort(sorted.begin(), sorted.end());
    // std::unique only removes equal neighbours, so the sort must come first. The result is one
    // entry per pid, by ascending pid.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    ProcessCommands commands;
    for (const qint64 pid : std::as_const(sorted)) {
        // The command line first, then the state: a process that died in
        // between shows as the zombie it now is.
        const std::optional<QByteArray> cmdline = procFileBytes(procEntryPath(pid, "cmdline"));
        if (!cmdline)
            continue;
        const std::optional<ProcStat> stat = readProcStat(pid);
        if (!stat)
            continue;
        QString command = procCommandText(*cmdline, *stat);
        // The spaces that lead a command belong to the column gap in ps's
        // table, and its reader drops them.
        qsizetype lead = 0;
        while (lead < command.size() && command[lead] == u' ')
            ++lead;
        commands.append({ pid, command.mid(lead) });
    }
    return commands;
}

QList<qint64> procListeningPids(int port)
{
    QSet<quint64> inodes;
    // A socket listening on the IPv6 wildcard address can take IPv4 connections too, yet it
    // appears only in tcp6, so both tables are needed. A missing table is skipped.
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        if (const std::optional<QByteArray> text = procFileBytes(QByteArray(table)))
            inodes.unite(parseProcNetListeners(*text, port));
    }
    QList<qint64> owners;
    // Without a listener the costly walk through the descriptors of each process is spared.
    if (inodes.isEmpty())
        return owners;
    for (const qint64 pid : procPids()) {
        const QByteArray folder = procEntryPath(pid, "fd");
        DIR* descriptors = ::opendir(folder.constData());
        // Gone, or another user's: its descriptors cannot be read.
        if (!descriptors)
            continue;
        while (const dirent* descriptor = ::readdir(descriptors)) {
            if (descriptor->d_name[0] == '.')
                continue;
            char target[64];
            const QByteArray link = folder + '/' + descriptor->d_name;
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            // readlink() adds no terminating NUL and cuts silently, so a result that fills the
            // buffer may be incomplete and is skipped.
            if (length <= 0 || length >= ssize_t(sizeof target))
                continue;
            // A socket's link reads "socket:[INODE]".
            const QByteArrayView text(target, length);
            if (!text.startsWith("socket:[") || !text.endsWith(']'))
                continue;
            // "socket:[" takes 8 characters and "]" one more: "socket:[12345]" has 14, which
            // leaves 5 digits.
            const std::optional<qint64> inode = procNumber(text.sliced(8, text.size() - 9));
            if (inode && inodes.contains(quint64(*inode))) {
                owners.append(pid);
                // One match is enough and keeps the pid from being listed twice. The outer loop
                // goes on, as several processes can share one inherited socket.
                break;
            }
        }
        ::closedir(descriptors);
    }
    std::sort(owners.begin(), owners.end());
    return owners;
}

bool procEnvironmentHolds(qint64 pid, const QByteArray& entry)
{
    const std::optional<QByteArray> environment = procFileBytes(procEntryPath(pid, "environ"));
    if (!environment)
        return false;
    // Variables are separated by NULs, so unlike in the ps form a value with blanks can match. The
    // comparison covers the whole "NAME=value".
    for (const QByteArray& variable : environment->split('\0')) {
        if (variable == entry)
            return true;
    }
    return false;
}

QString procAgeTableText()
{
    const std::optional<QByteArray> uptime = procFileBytes(QByteArrayLiteral("/proc/uptime"));
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // Without the uptime or the tick rate no age can be computed, so the table is empty, not
    // partly filled.
    if (!uptime || ticksPerSecond <= 0)
        return QString();
    bool ok = false;
    const double secondsSinceBoot = uptime->left(uptime->indexOf(' ')).toDouble(&ok);
    if (!ok)
        return QString();
    QString table;
    for (const ProcStat& stat : readAllProcStats()) {
        const std::optional<QByteArray> cmdline = procFileBytes(procEntryPath(stat.pid, "cmdline"));
        if (!cmdline)
            continue;
        // startTicks counts from boot. With an uptime of 5000.9 seconds and 123456 ticks at 100
        // per second, this gives 5000 - 1234 = 3766 seconds, shown as "01:02:46".
        const qint64 elapsed = qint64(secondsSinceBoot) - stat.startTicks / ticksPerSecond;
        table += QString::number(stat.pid) + u' ' + QString::number(stat.parentPid) + u' '
            + psElapsedText(std::max<qint64>(elapsed, 0)) + u' ' + procCommandText(*cmdline, stat) + u'\n';
    }
    return table;
}

QString psElapsedText(qint64 seconds)
{
    // 90061 seconds give "1-01:01:01" and 59 give "00:59". The days stay unpadded.
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600 % 24;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    QString text;
    if (days > 0)
        text += QString::number(days) + u'-';
    // Once days are shown, the hours must follow even when they are 0: 86400 gives "1-00:00:00".
    if (days > 0 || hours > 0)
        text += twoDigits(hours) + u':';
    return text + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

} // namespace cirrodesk
