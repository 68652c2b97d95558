/*
 * Supplies the fallback half of the system interface: process queries are answered by running
 * uname, lsof, pgrep and ps, while mounts, volumes, terminals and elevation get an empty or
 * failing answer. A tool query builds an argument list, awaits runTool and usually hands the
 * captured text to one of the tolerant parsers. As runTool is virtual, overriding it redirects
 * those queries, but signalProcess, findOnSearchPath and the direct uname(2) call on Linux do not
 * pass through it. The free functions at the end forward to whichever instance the global slot
 * holds at that moment.
 */
#include "platform/platform.h"
#include "platform/process_group.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/service_slot.h"

#include <QStandardPaths>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#ifdef __linux__
#include <sys/utsname.h>
#endif

namespace cirrodesk {

namespace {
// The factory returns a raw pointer, so release() ends the unique_ptr's ownership; without it the
// platform would be deleted as the lambda returns.
ServiceSlot<Platform> g_platformSlot([] { return createSystemPlatform().release(); });

} // namespace

int processSignalNumber(ProcessSignal signal)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added signal that has no number here.
    switch (signal) {
    case ProcessSignal::check:
        return 0;
    case ProcessSignal::terminate:
        return SIGTERM;
    case ProcessSignal::kill:
        return SIGKILL;
    // SIGSTOP, unlike SIGTSTP, cannot be caught or ignored by the target; SIGCONT is its
    // counterpart for resume.
    case ProcessSignal::stop:
        return SIGSTOP;
    case ProcessSignal::resume:
        return SIGCONT;
    }
    // Reached only by a value outside the enumerators. With 0, kill(2) and killpg(2) deliver
    // nothing, so such a value merely checks that the target exists.
    return 0;
}

Platform::~Platform() = default;

QString Platform::osVersionText() const
{
    return QString();
}

bool Platform::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

MountDriverProbes Platform::mountDriverProbes()
{
    MountDriverProbes probes;
    // An absent result means that the folder could not be listed, an empty list that it has no
    // entries.
    probes.listFolder = [](const QString& folder) -> std::optional<QStringList> {
        const QDir dir(folder);
        // entryList() also returns an empty list for a missing or unreadable folder, so both cases
        // have to be told apart before it is called.
        if (!dir.exists() || !dir.isReadable())
            return std::nullopt;
        QStringList paths;
        // Hidden and System bring in dot files and, on Unix, broken links and sockets. Names are
        // joined to the folder as it was given: "x" in "/opt" becomes "/opt/x".
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            paths.append(dir.filePath(name));
        return paths;
    };
    // isDir() follows symbolic links, so a link to a folder counts as a folder.
    probes.folderExists = [](const QString& folder) { return QFileInfo(folder).isDir(); };
    probes.localMachineKeyReadable = [](const QString&) { return false; };
    return probes;
}

bool Platform::revealInFileManager(const QString& path, bool selectItem)
{
    // Without a file manager service: open the folder itself.
    const QString folder = selectItem ? QFileInfo(path).absolutePath() : path;
    // Goes through the virtual openUrl, so a platform that overrides only that one also changes
    // this fallback. With selectItem, "/home/docs/a.txt" opens "/home/docs".
    return openUrl(QUrl::fromLocalFile(folder));
}

bool Platform::openTerminalWithCommand(const QString&, const QStringList&, QString* error)
{
    // Callers that do not want the reason may pass a null pointer.
    if (error)
        *error = QStringLiteral("no terminal is known on this system");
    return false;
}

Platform& Platform::instance() { return g_platformSlot.get(); }

void Platform::setInstance(Platform* platform) { g_platformSlot.install(platform); }

// The tools below take the same arguments on Linux (procps, lsof) and on macOS,
// so their shared form lives here; a platform overrides only what differs.

QCoro::Task<ProcessResult> Platform::runTool(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                                             ProcessOutputEncoding encoding)
{
    // One encoding serves both streams, so error text is decoded by the same rule as the output.
    ProcessRunOptions options;
    options.stdoutEncoding = encoding;
    options.stderrEncoding = encoding;
    // The tool name and arguments are by-value parameters, so the coroutine frame owns them while
    // it is suspended; references could dangle once the caller moves on.
    co_return co_await runProcessWithTimeout(std::move(tool), std::move(arguments), timeout, std::move(options));
}

QStringList Platform::volumeFolders() const
{
    return {};
}

QCoro::Task<QList<LocalVolume>> Platform::mountedVolumes()
{
    co_return QList<LocalVolume>();
}

QCoro::Task<std::optional<QString>> Platform::machineHardwareName(std::chrono::milliseconds timeout)
{
#ifdef __linux__
    // The kernel tells it without a start of the tool.
    utsname system {};
    // A failing uname(2) is not final: control falls through to the tool below, the only way used
    // on other systems.
    if (uname(&system) == 0)
        co_return QString::fromLocal8Bit(system.machine).trimmed();
#endif
    const QStringList arguments { QStringLiteral("-m") };
    const ProcessResult result = co_await runTool(QStringLiteral("uname"), arguments, timeout);
    if (result.exitCode != 0)
        co_return std::nullopt;
    co_return result.stdoutText.trimmed();
}

std::optional<QString> Platform::findOnSearchPath(const QString& name) const
{
    const QString path = QStandardPaths::findExecutable(name);
    // findExecutable() reports a miss as an empty string, which is turned into nullopt so that
    // callers cannot mistake it for a path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<QList<qint64>> Platform::listeningPids(int port, std::chrono::milliseconds timeout)
{
    // -n and -P keep lsof from looking up host and port names, and -t prints bare pids. Without
    // the LISTEN filter, clients connected to the port would be listed too.
    const QStringList arguments { QStringLiteral("-nP"), QStringLiteral("-ti"), QStringLiteral("tcp:%1").arg(port),
                                  QStringLiteral("-sTCP:LISTEN") };
    const ProcessResult result = co_await runTool(QStringLiteral("lsof"), arguments, timeout);
    // The exit code is not consulted because lsof also exits with 1 when nothing matches; an empty
    // output then simply gives an empty list.
    co_return parseLsofPids(result.stdoutText);
}

QCoro::Task<QList<qint64>> Platform::childPids(qint64 pid, std::chrono::milliseconds timeout)
{
    const QStringList arguments { QStringLiteral("-P"), QString::number(pid) };
    const ProcessResult result = co_await runTool(QStringLiteral("pgrep"), arguments, timeout);
    // pgrep prints one pid per line just as `lsof -t` does, so the same parser fits. It exits with
    // 1 for a process without children, which is no error here.
    co_return parseLsofPids(result.stdoutText);
}

QCoro::Task<QHash<qint64, qint64>> Platform::processGroups(QList<qint64> pids, std::chrono::milliseconds timeout)
{
    // Answers before a `-p` with an empty list could reach ps.
    if (pids.isEmpty())
        co_return QHash<qint64, qint64> {};
    QStringList list;
    for (const qint64 pid : pids)
        list.append(QString::number(pid));
    // The empty titles after each "=" suppress the heading row. The stat column is requested so
    // that the parser can leave out zombies.
    const QStringList arguments { QStringLiteral("-o"), QStringLiteral("pid=,pgid=,stat="), QStringLiteral("-p"),
                                  list.join(u',') };
    const ProcessResult result = co_await runTool(QStringLiteral("ps"), arguments, timeout);
    co_return parsePsProcessGroups(result.stdoutText);
}

QCoro::Task<QList<qint64>> Platform::processGroupMembers(qint64 group, std::chrono::milliseconds timeout)
{
    // To pgrep, `-g 0` means its own process group, so 0 must not be passed on as if it were a
    // real group.
    if (group <= 1)
        co_return QList<qint64> {};
    const QStringList arguments { QStringLiteral("-g"), QString::number(group) };
    const ProcessResult result = co_await runTool(QStringLiteral("pgrep"), arguments, timeout);
    co_return parseLsofPids(result.stdoutText);
}

QCoro::Task<ProcessCommands> Platform::processCommands(QList<qint64> pids, std::chrono::milliseconds timeout)
{
    if (pids.isEmpty())
        co_return ProcessCommands {};
    QStringList list;
    for (const qint64 pid : pids)
        list.append(QString::number(pid));
    // -ww: never cut a command line at the terminal's width.
    const QStringList arguments { QStringLiteral("-ww"), QStringLiteral("-o"), QStringLiteral("pid=,command="),
                                  QStringLiteral("-p"), list.join(u',') };
    const ProcessResult result = co_await runTool(QStringLiteral("ps"), arguments, timeout);
    co_return parsePsCommands(result.stdoutText);
}

QCoro::Task<bool> Platform::processEnvironmentHolds(qint64 pid, QString entry, std::chrono::milliseconds timeout)
{
    if (pid <= 0)
        co_return false;
    // -E: the environment after the command, its variables separated by blanks.
    const QStringList arguments { QStringLiteral("-wwE"), QStringLiteral("-o"), QStringLiteral("command="),
                                  QStringLiteral("-p"), QString::number(pid) };
    const ProcessResult result = co_await runTool(QStringLiteral("ps"), arguments, timeout);
    if (result.exitCode != 0)
        co_return false;
    // Whole words are compared, so "A=1" does not match "A=10". An entry with an inner blank can
    // never match, because the output is split at blanks.
    co_return result.stdoutText.split(u' ', Qt::SkipEmptyParts).contains(entry.trimmed());
}

QCoro::Task<QString> Platform::processAgeTable(std::chrono::milliseconds timeout)
{
    const QStringList arguments { QStringLiteral("-ww"), QStringLiteral("-axo"),
                                  QStringLiteral("pid=,ppid=,etime=,command=") };
    const ProcessResult result = co_await runTool(QStringLiteral("ps"), arguments, timeout);
    // Unlike the queries above, this one throws: an empty table would read as a system without
    // processes.
    if (result.exitCode != 0)
        throw std::runtime_error("ps exited with " + std::to_string(result.exitCode));
    co_return result.stdoutText;
}

QCoro::Task<int> Platform::signalProcess(qint64 pid, ProcessSignal signal, std::chrono::milliseconds)
{
    // 0 and negative numbers would name groups; kill(2) sends nothing then.
    if (pid <= 0)
        co_return 1;
    // The call is immediate, so the time limit has no use here. An answer of 1 covers a missing
    // process as well as one that this user may not signal.
    co_return ::kill(static_cast<pid_t>(pid), processSignalNumber(signal)) == 0 ? 0 : 1;
}

std::optional<QList<MountTableEntry>> Platform::readMountTable()
{
    // nullopt says that the table is unknown, which differs from a table that was read and has no
    // entries.
    return std::nullopt;
}

QCoro::Task<bool> Platform::forceUnmountStaleMount(QString)
{
    co_return false;
}

QCoro::Task<bool> Platform::unmountLocalDir(QString mountPoint)
{
    appLogError(QStringLiteral("umount could not be executed for ") + mountPoint
                + QStringLiteral(": no unmount tool on this system"));
    co_return false;
}

QCoro::Task<int> Platform::runAsAdministrator(QString executablePath, QStringList)
{
    throw ProcessStartException(
        QStringLiteral("Cannot run %1 with administrator rights on this system").arg(executablePath).toStdString());
    // Not reached, but the co_return makes this function a coroutine: the exception is kept in the
    // task and rethrown where it is awaited, instead of escaping from the call itself.
    co_return -1;
}

int macOSMajorVersion()
{
    return Global::majorVersionFromOsVersionText(Platform::instance().osVersionText());
}

QCoro::Task<int> runCommandAsAdmin(QString executablePath, QStringList arguments)
{
    // Asks for the instance at call time, so a replacement set through setInstance receives the
    // request.
    co_return co_await Platform::instance().runAsAdministrator(std::move(executablePath), std::move(arguments));
}

} // namespace cirrodesk
