#pragma once

#include "platform/local_volumes.h"
#include "platform/mount_driver.h"
#include "platform/mount_table.h"
#include "platform/port_owner.h"
#include "base/process_util.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

// The process's limits for open files, as the operating system reports them.
struct OpenFileLimits {
    quint64 soft = 0;
    quint64 hard = 0;
};

// Signals that the process tools send.
enum class ProcessSignal { check, terminate, kill, stop, resume };

// The system's number for signal; 0 (nothing sent, only the check that the
// process exists and may be signalled) for check.
int processSignalNumber(ProcessSignal signal);

// Everything that depends on the operating system goes through this interface,
// so that tests can put a scripted implementation in its place.
class Platform {
public:
    virtual ~Platform();

    // The process-wide instance: the real one for this system unless a test
    // installed its own with setInstance().
    static Platform& instance();
    // Installs a replacement (not owned); nullptr restores the system's own.
    static void setInstance(Platform* platform);

    // "linux", "macos" or "windows".
    virtual QString osName() const = 0;
    // The operating system's own version text (on macOS of the form
    // "Version 14.4 (Build 23E214)"); empty when unknown.
    virtual QString osVersionText() const;

    // Open-file limit. getOpenFileLimits and setOpenFileSoftLimit report the
    // error number through errorNumber on failure.
    virtual std::optional<OpenFileLimits> getOpenFileLimits(int& errorNumber) = 0;
    virtual bool setOpenFileLimits(const OpenFileLimits& limits, int& errorNumber) = 0;
    // The system's per-process maximum of open files; nullopt when unknown.
    virtual std::optional<qint64> systemMaxOpenFiles() = 0;
    // The value by which the system reports an unlimited limit.
    virtual quint64 unlimitedOpenFiles() const = 0;

    // Launch at login for the given executable.
    virtual bool launchAtLoginIsEnabled() = 0;
    // Returns false when the change could not be made.
    virtual bool setLaunchAtLoginEnabled(bool enabled, const QString& executablePath) = 0;

    // Operating-system tools. Each runs the tool by name with an argument list
    // (never through a shell) within its time limit, and throws what
    // runProcessWithTimeout throws: ProcessStartException when the tool cannot
    // run, ProcessTimeoutException when it overran (it was killed).

    // Runs one tool to its end. Every reader below goes through it here, so a
    // test can watch or script the tools by overriding this alone; the Linux
    // platform answers the process queries from /proc instead.
    virtual QCoro::Task<ProcessResult> runTool(QString tool, QStringList arguments, std::chrono::milliseconds timeout,
                                               ProcessOutputEncoding encoding = ProcessOutputEncoding::lenientUtf8);

    // The machine's hardware name as `uname -m` prints it (trimmed); nullopt
    // when uname exits with a non-zero code.
    virtual QCoro::Task<std::optional<QString>> machineHardwareName(std::chrono::milliseconds timeout);
    // The first executable file called name on the search path (PATH), found
    // without a shell; nullopt when there is none.
    virtual std::optional<QString> findOnSearchPath(const QString& name) const;
    // Pids of the processes that listen on the TCP port (IPv4 or IPv6), by
    // ascending pid; `lsof` here, the kernel's socket tables on Linux.
    virtual QCoro::Task<QList<qint64>> listeningPids(int port, std::chrono::milliseconds timeout);
    // Pids of the direct children of pid.
    virtual QCoro::Task<QList<qint64>> childPids(qint64 pid, std::chrono::milliseconds timeout);
    // The process group of each of pids that still runs (`ps -o pgid`); those
    // that have ended (zombies) and pids that do not exist are missing.
    virtual QCoro::Task<QHash<qint64, qint64>> processGroups(QList<qint64> pids, std::chrono::milliseconds timeout);
    // Pids of the processes in the process group (`pgrep -g`); none for the
    // groups 0 and 1.
    virtual QCoro::Task<QList<qint64>> processGroupMembers(qint64 group, std::chrono::milliseconds timeout);
    // Full command lines (never cut at the terminal width, odd bytes replaced)
    // of the given processes; those that no longer exist are missing.
    virtual QCoro::Task<ProcessCommands> processCommands(QList<qint64> pids, std::chrono::milliseconds timeout);
    // Whether the environment pid started with holds entry ("NAME=value", a
    // value without blanks) as one of its variables; false for a process that
    // does not exist or is another user's. `ps -wwE` here, /proc on Linux.
    virtual QCoro::Task<bool> processEnvironmentHolds(qint64 pid, QString entry, std::chrono::milliseconds timeout);
    // Every process as `ps -ww -axo pid=,ppid=,etime=,command=` rows "<pid>
    // <parent pid> <time since it started, [[D-]hh:]mm:ss> <command>".
    // Throws std::runtime_error when ps ends with a non-zero exit code.
    virtual QCoro::Task<QString> processAgeTable(std::chrono::milliseconds timeout);
    // Sends signal to pid with kill(2); answers 0 when the process exists and
    // took the signal, 1 otherwise (the exit codes of the kill tool).
    virtual QCoro::Task<int> signalProcess(qint64 pid, ProcessSignal signal, std::chrono::milliseconds timeout);

    // Runs executablePath with arguments with administrator rights, after the
    // system asked the user for them; answers the exit code (non-zero also
    // when the user declined). Throws ProcessStartException when the system's
    // elevation tool cannot run; ProcessTimeoutException past the limit. The limit leaves the user time to answer.
    static inline std::chrono::milliseconds administratorTimeout = std::chrono::minutes(10);
    // The default has no way to ask and throws ProcessStartException.
    virtual QCoro::Task<int> runAsAdministrator(QString executablePath, QStringList arguments);
    // The system's table of mounted file systems; none when it cannot be read.
    virtual std::optional<QList<MountTableEntry>> readMountTable();
    // Unmounts a stale FUSE mount at mountPoint by force; true when an unmount
    // succeeded. Acts only on an absolute path that the mount table lists as
    // a FUSE mount; other file systems are left alone. Each tool gets at most
    // forceUnmountLimit; one that cannot start or overruns counts as failed.
    virtual QCoro::Task<bool> forceUnmountStaleMount(QString mountPoint);
    static inline std::chrono::milliseconds forceUnmountLimit { std::chrono::seconds(8) };
    // The plain unmount of a mount point that a mount tool no longer takes
    // down itself; true when it is gone. Guarded like forceUnmountStaleMount:
    // only an absolute path that the table lists as a FUSE mount reaches a
    // tool, after "--". The tools together get at most plainUnmountLimit, so
    // a caller waiting for the answer always gets one.
    virtual QCoro::Task<bool> unmountLocalDir(QString mountPoint);
    static inline std::chrono::milliseconds plainUnmountLimit { std::chrono::seconds(8) };
    // Folders whose entries come and go as volumes are mounted and unmounted
    // (the local disk tab watches them); none by default.
    virtual QStringList volumeFolders() const;
    // The mounted volumes the local disk tab shows beside the system root;
    // none by default.
    virtual QCoro::Task<QList<LocalVolume>> mountedVolumes();
    // How the mount driver rules look at this machine (isMountDriverInstalled):
    // folders through the file system; no registry outside Windows, so the
    // WinFsp key never opens here.
    virtual MountDriverProbes mountDriverProbes();
    // Opens an address with the desktop's handler (a file URL opens the file
    // or folder with its default application). Never runs a command line
    // built from the address. Returns false when nothing could open it.
    virtual bool openUrl(const QUrl& url);
    // Shows a local item in the file manager: with selectItem the folder that
    // holds path with path selected, otherwise the folder path itself.
    // Returns false when neither the file manager nor the fallback opened it.
    virtual bool revealInFileManager(const QString& path, bool selectItem);
    // Opens a terminal window that runs program with arguments (an argument
    // list, never a shell line). False, with the reason in error, when no
    // terminal could be started; the default knows none.
    virtual bool openTerminalWithCommand(const QString& program, const QStringList& arguments, QString* error);
};

// The implementation for the system the program was built for.
std::unique_ptr<Platform> createSystemPlatform();

// The major version of the running operating system from its version text
// (Global::majorVersionFromOsVersionText); 0 outside macOS.
int macOSMajorVersion();

// Runs executablePath with administrator rights through the platform (the
// system asks the user); answers the exit code. arguments is a list, never a
// shell text.
QCoro::Task<int> runCommandAsAdmin(QString executablePath, QStringList arguments);

} // namespace cirrodesk
