/*
 * Answers the Platform interface on Linux with system calls, /proc files, D-Bus and command line
 * tools. Process questions and autostart are passed to helpers, while limits, mounts, the file
 * manager and terminals are handled here. Both unmount methods first pass the path through the
 * same check against the mount table, then try their tools in order until one exits with 0. Tools
 * run through runTool(), whose start and timeout failures arrive as exceptions, so each caller
 * decides whether the next tool still gets a turn.
 */
#include "platform/linux_platform.h"

#include "platform/proc_table.h"
#include "platform/xdg_autostart.h"
#include "base/dprint.h"
#include "base/process_util.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <sys/resource.h>
#include <sys/utsname.h>

namespace cirrodesk {

#ifndef __APPLE__
// The guard covers this factory alone; the class below it is compiled on Apple systems too.
std::unique_ptr<Platform> createSystemPlatform()
{
    return std::make_unique<LinuxPlatform>();
}
#endif

QString LinuxPlatform::osName() const
{
    return QStringLiteral("linux");
}

QString LinuxPlatform::osVersionText() const
{
    // This is the kernel's release and build text, not the name of the distribution. A failed call
    // gives an empty string.
    utsname name {};
    if (uname(&name) != 0)
        return QString();
    return QString::fromLocal8Bit(name.release) + u' ' + QString::fromLocal8Bit(name.version);
}

// The time limit has no name because it is not used: the answer comes from a direct helper call,
// with no tool to wait for, and the coroutine ends without suspending. The same goes for the
// process queries that follow.
QCoro::Task<QList<qint64>> LinuxPlatform::childPids(qint64 pid, std::chrono::milliseconds)
{
    co_return procChildPids(pid);
}

QCoro::Task<ProcessCommands> LinuxPlatform::processCommands(QList<qint64> pids, std::chrono::milliseconds)
{
    co_return procCommands(pids);
}

QCoro::Task<bool> LinuxPlatform::processEnvironmentHolds(qint64 pid, QString entry, std::chrono::milliseconds)
{
    // The helper gets bytes, so the text is first put into the locale's encoding.
    co_return procEnvironmentHolds(pid, entry.toLocal8Bit());
}

QCoro::Task<QString> LinuxPlatform::processAgeTable(std::chrono::milliseconds)
{
    co_return procAgeTableText();
}

QCoro::Task<QHash<qint64, qint64>> LinuxPlatform::processGroups(QList<qint64> pids, std::chrono::milliseconds)
{
    co_return procProcessGroups(pids);
}

QCoro::Task<QList<qint64>> LinuxPlatform::processGroupMembers(qint64 group, std::chrono::milliseconds)
{
    co_return procGroupMembers(group);
}

QCoro::Task<QList<qint64>> LinuxPlatform::listeningPids(int port, std::chrono::milliseconds)
{
    co_return procListeningPids(port);
}

std::optional<OpenFileLimits> LinuxPlatform::getOpenFileLimits(int& errorNumber)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        // errno is copied at once, before another call can overwrite it. On success errorNumber is
        // left as it was, so callers may read it only after an empty result.
        errorNumber = errno;
        return std::nullopt;
    }
    return OpenFileLimits { quint64(limit.rlim_cur), quint64(limit.rlim_max) };
}

bool LinuxPlatform::setOpenFileLimits(const OpenFileLimits& limits, int& errorNumber)
{
    // Soft and hard limit are set in one call, so both must be filled in. The kernel refuses a
    // soft limit above the hard one, and an unprivileged process cannot raise the hard one.
    rlimit limit {};
    limit.rlim_cur = rlim_t(limits.soft);
    limit.rlim_max = rlim_t(limits.hard);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

std::optional<qint64> LinuxPlatform::systemMaxOpenFiles()
{
    // The largest value a process may set as its open-file limit.
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file ends in a newline, so "1048576\n" is trimmed before it is read as 1048576. Text
    // that is no number gives no value rather than 0.
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

quint64 LinuxPlatform::unlimitedOpenFiles() const
{
    // Cast in the same way as the values from getOpenFileLimits(), so an unlimited one compares
    // equal to this.
    return quint64(RLIM_INFINITY);
}

bool LinuxPlatform::launchAtLoginIsEnabled()
{
    return XdgAutostart::isEnabled();
}

bool LinuxPlatform::setLaunchAtLoginEnabled(bool enabled, const QString& executablePath)
{
    return XdgAutostart::setEnabled(enabled, executablePath);
}

QCoro::Task<int> LinuxPlatform::runAsAdministrator(QString executablePath, QStringList arguments)
{
    // pkexec takes the program first and then that program's own arguments. A refusal by pkexec
    // also comes back as an exit code, while a failure of runTool() reaches the caller as an
    // exception.
    QStringList pkexecArguments { executablePath };
    pkexecArguments += arguments;
    const ProcessResult result = co_await runTool(QStringLiteral("pkexec"), pkexecArguments, administratorTimeout);
    co_return result.exitCode;
}

bool LinuxPlatform::revealInFileManager(const QString& path, bool selectItem)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()) {
        // A file manager that is not running still counts if the bus can activate it, since the
        // message then starts it. Without this check a message to a missing service would be
        // queued, count as sent, and the fallback would never run.
        const auto registered = bus.interface()->isServiceRegistered(service);
        const auto activatable = bus.interface()->activatableServiceNames();
        if ((registered.isValid() && registered.value())
            || (activatable.isValid() && activatable.value().contains(service))) {
            // ShowItems selects the item in its parent folder; ShowFolders opens the folder
            // itself.
            QDBusMessage call = QDBusMessage::createMethodCall(
                service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                selectItem ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
            // The method takes a list of URLs and a startup id, which stays empty. The path is
            // made absolute first because a file URL cannot carry a relative one.
            call << QStringList { QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString() } << QString();
            // No reply awaited: the file manager may take its time to appear.
            if (bus.send(call))
                return true;
        }
    }
    // Reached without a session bus, without a file manager service, or when the message could not
    // be sent.
    return Platform::revealInFileManager(path, selectItem);
}

std::optional<QList<MountTableEntry>> LinuxPlatform::readMountTable()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseMountInfo(file.readAll());
}

// Keeps the candidates that exist at the moment of the call, in their order, so the result can
// change between calls.
QStringList LinuxPlatform::volumeFolders() const
{
    QStringList out;
    QStringList candidates = linuxMediaFolders(currentUserName());
    candidates.append(QStringLiteral("/run/media"));
    for (const QString& folder : candidates) {
        if (QFileInfo(folder).isDir())
            out.append(folder);
    }
    return out;
}

QCoro::Task<QList<LocalVolume>> LinuxPlatform::mountedVolumes()
{
    // An unreadable table is logged and gives an empty list, which a caller cannot tell from a
    // system with no volumes mounted.
    const std::optional<QList<MountTableEntry>> table = readMountTable();
    if (!table) {
        appLogError(QStringLiteral("Failed to update mounted volumes: /proc/self/mountinfo cannot be read"));
        co_return QList<LocalVolume>();
    }
    co_return linuxMediaVolumes(*table, currentUserName());
}

namespace {

// The mount point as the unmount tools get it: an absolute path, other than
// the root, that the mount table lists as a FUSE mount. The table is matched
// by text only: resolving the path could hang on the very mount that does not
// answer. None (with a log line) for anything else.
std::optional<QString> linuxFuseUnmountTarget(Platform& platform, const QString& mountPoint)
{
    if (!mountPoint.startsWith(u'/')) {
        appLogWarning(QStringLiteral("unmount: no unmount of a relative path: ") + mountPoint);
        return std::nullopt;
    }
    // The table comparison is by exact text, so "/home/joe/cloud/" must lose its last slash.
    // Cleaning before the root check also turns "/./" into "/", which is then refused.
    const QString target = QDir::cleanPath(mountPoint);
    if (target == QLatin1String("/")) {
        appLogWarning(QStringLiteral("unmount: the root folder is never unmounted"));
        return std::nullopt;
    }
    const std::optional<QList<MountTableEntry>> table = platform.readMountTable();
    if (!table) {
        appLogWarning(QStringLiteral("unmount: the mount table cannot be read; ") + target + QStringLiteral(" is left alone"));
        return std::nullopt;
    }
    // The whole table is walked without stopping at a match. If a FUSE mount is later covered by
    // an ext4 mount on the same path, the flag ends up false and nothing is unmounted.
    bool isFuse = false;
    for (const MountTableEntry& entry : *table) {
        if (entry.mountPoint == target)
            isFuse = isFuseFileSystem(entry.fsType); // the last mount on a path is the one seen there
    }
    if (!isFuse) {
        appLogInfo(QStringLiteral("unmount: ") + target + QStringLiteral(" is no FUSE mount; it is left alone"));
        return std::nullopt;
    }
    return target;
}

} // namespace

// The lazy variant: the mount is detached from the tree at once, even while programs still hold
// files on it. Each tool gets the full forceUnmountLimit, so two tools may take twice that, and a
// timeout of the first still lets the second try.
QCoro::Task<bool> LinuxPlatform::forceUnmountStaleMount(QString mountPoint)
{
    const std::optional<QString> fuseTarget = linuxFuseUnmountTarget(*this, mountPoint);
    if (!fuseTarget)
        co_return false;
    const QString target = *fuseTarget;
    // The "--" ends the options, so the target can only be read as a path.
    const QList<std::pair<QString, QStringList>> attempts {
        { QStringLiteral("fusermount3"), { QStringLiteral("-uz"), QStringLiteral("--"), target } },
        { QStringLiteral("umount"), { QStringLiteral("-l"), QStringLiteral("--"), target } },
    };
    for (const auto& [tool, arguments] : attempts) {
        try {
            const ProcessResult result = co_await runTool(tool, arguments, forceUnmountLimit);
            if (result.exitCode == 0) {
                appLogInfo(QStringLiteral("unmount: ") + target + QStringLiteral(": unmounted by force with ") + tool);
                co_return true;
            }
            appLogWarning(QStringLiteral("unmount: ") + target + QStringLiteral(": ") + tool + QStringLiteral(" exited with ")
                          + QString::number(result.exitCode) + QStringLiteral(": ") + result.stderrText.trimmed());
        } catch (const ProcessStartException& error) {
            appLogWarning(QStringLiteral("unmount: ") + target + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        } catch (const ProcessTimeoutException& error) {
            appLogWarning(QStringLiteral("unmount: ") + target + QStringLiteral(": ") + error.message());
        }
    }
    co_return false;
}

QCoro::Task<bool> LinuxPlatform::unmountLocalDir(QString mountPoint)
{
    const std::optional<QString> fuseTarget = linuxFuseUnmountTarget(*this, mountPoint);
    if (!fuseTarget)
        co_return false;
    const QString target = *fuseTarget;
    // fusermount3 unmounts a FUSE mount without privileges; umount is the
    // way for root and for mounts fusermount3 does not own.
    const QList<std::pair<QString, QStringList>> attempts {
        { QStringLiteral("fusermount3"), { QStringLiteral("-u"), QStringLiteral("--"), target } },
        { QStringLiteral("umount"), { QStringLiteral("--"), target } },
    };
    // One limit for both tools together: a caller waiting for this unmount
    // (and everyone who joined it) gets an answer within plainUnmountLimit.
    QElapsedTimer clock;
    clock.start();
    for (const auto& [tool, arguments] : attempts) {
        // Each tool gets what the earlier one left over: with a limit of 10 seconds and 3 already
        // spent, the second tool has 7.
        const std::chrono::milliseconds left = plainUnmountLimit - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds(0)) {
            appLogError(QStringLiteral("umount failed: ") + target + QStringLiteral(" (no answer within ")
                        + QString::number(plainUnmountLimit.count() / 1000.0) + QStringLiteral("s)"));
            break;
        }
        try {
            const ProcessResult result = co_await runTool(tool, arguments, left);
            if (result.exitCode == 0) {
                appLogInfo(QStringLiteral("umount succeeded: ") + target);
                co_return true;
            }
            // A non-zero exit is not final; the loop goes on with umount while time remains.
            appLogError(QStringLiteral("umount failed: ") + target + QStringLiteral(" (") + tool + QStringLiteral(" exit ")
                        + QString::number(result.exitCode) + QStringLiteral(") stderr=")
                        + unmountToolOutputForLog(result.stderrText) + QStringLiteral(" stdout=")
                        + unmountToolOutputForLog(result.stdoutText));
        } catch (const ProcessStartException& error) {
            // A tool that is not installed costs hardly any time, so the next one is still tried.
            appLogError(QStringLiteral("umount could not be executed for ") + target + QStringLiteral(": ")
                        + QString::fromUtf8(error.what()));
        } catch (const ProcessTimeoutException& error) {
            // The limit is spent: the next tool would get no time.
            appLogError(QStringLiteral("umount failed: ") + target + QStringLiteral(" (") + tool + QStringLiteral(") ")
                        + error.message());
            break;
        }
    }
    co_return false;
}

// Tried from top to bottom, so the order is the preference, with the system's chosen terminal
// first. The second field holds what the emulator wants before the command to run, and it differs
// between them.
QList<LinuxPlatform::TerminalEmulator> LinuxPlatform::terminalEmulators {
    { QStringLiteral("x-terminal-emulator"), { QStringLiteral("-e") } },
    { QStringLiteral("gnome-terminal"), { QStringLiteral("--") } },
    { QStringLiteral("konsole"), { QStringLiteral("-e") } },
    { QStringLiteral("xfce4-terminal"), { QStringLiteral("-x") } },
    { QStringLiteral("xterm"), { QStringLiteral("-e") } },
};

// Uses the first emulator that is found. If that one cannot be started the search ends with an
// error; later entries are tried only when earlier ones are missing. error may be null and is
// written only on failure.
bool LinuxPlatform::openTerminalWithCommand(const QString& program, const QStringList& arguments, QString* error)
{
    QStringList tried;
    for (const TerminalEmulator& emulator : std::as_const(terminalEmulators)) {
        // An absolute entry is checked directly for being executable, while a bare name is looked
        // up on the search path. Either way an empty path means not found.
        const QString path = QFileInfo(emulator.executable).isAbsolute()
            ? (QFileInfo(emulator.executable).isExecutable() ? emulator.executable : QString())
            : findOnSearchPath(emulator.executable).value_or(QString());
        if (path.isEmpty()) {
            tried.append(emulator.executable);
            continue;
        }
        // For xterm, the program "rclone" and the argument "config" this gives -e, rclone, config.
        // The parts stay separate list items, so no quoting is done here.
        const QStringList command = emulator.commandSwitch + QStringList { program } + arguments;
        // Success means only that the terminal process started; how the command inside it ends is
        // not known here.
        if (QProcess::startDetached(path, command)) {
            appLogInfo(QStringLiteral("terminal: started ") + path + QStringLiteral(" for ") + program);
            return true;
        }
        appLogWarning(QStringLiteral("terminal: ") + path + QStringLiteral(" could not be started"));
        if (error)
            *error = path + QStringLiteral(" could not be started");
        return false;
    }
    // Reached only when no entry was found, so tried names the whole list.
    if (error)
        *error = QStringLiteral("no terminal emulator found (tried ") + tried.join(QStringLiteral(", ")) + u')';
    return false;
}

} // namespace cirrodesk
