#pragma once

// For the tests that start real window processes: what /proc says about
// them, and what the application log of this process holds.

#include "base/app_logger.h"
#include "base/global.h"
#include "ipc/comm.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace cirrodesk::test {

// The NUL-separated words of /proc/<pid>/<file> ("cmdline", "environ").
inline QList<QByteArray> procWords(qint64 pid, const char* file)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> words = f.readAll().split('\0');
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    return words;
}

// Every process but this one whose command line passes the test.
template <typename Matches>
QList<qint64> otherProcessesWhere(Matches matches)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && pid != QCoreApplication::applicationPid() && matches(pid, procWords(pid, "cmdline")))
            pids.append(pid);
    }
    return pids;
}

// The processes started as secondary windows of the window server on port.
inline QList<qint64> secondaryWindowsOfPort(int port)
{
    return otherProcessesWhere([port](qint64, const QList<QByteArray>& words) {
        return words.size() >= 4 && words.at(1) == kClientWindowSwitch && words.at(3) == QByteArray::number(port);
    });
}

// The rclone daemons running under the given home folder.
inline QList<qint64> rcloneDaemonsOfHome(const QByteArray& home)
{
    const QByteArray homeVariable = QByteArrayLiteral("HOME=") + home;
    return otherProcessesWhere([&homeVariable](qint64 pid, const QList<QByteArray>& words) {
        return words.size() >= 2 && words.first().endsWith("rclone") && words.at(1) == "rcd"
            && procWords(pid, "environ").contains(homeVariable);
    });
}

// Whether a record of this process's application log contains text.
inline bool appLogContains(const QString& text)
{
    for (const AppLogRecord& record : Global::appLogger().history()) {
        if (record.message.contains(text))
            return true;
    }
    return false;
}

} // namespace cirrodesk::test
