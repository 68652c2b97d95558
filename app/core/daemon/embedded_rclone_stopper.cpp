/*
 * Ends the rclone daemon, with a single SIGTERM in stop() or within a time budget in kill(), and
 * proves that a process is ours before signalling it. kill() goes through _killProcesses to
 * _killDaemon, which asks with core/quit first and falls back to signals. The manager may be gone
 * when a wait ends, so the longer coroutines take an AliveToken before waiting and test it before
 * touching members again. Each kill raises _generation, and signals sent for an older generation
 * are dropped. _port, _savedDaemonPort and _process together say which daemon is known, and a
 * finished kill clears all three.
 */
#include "daemon/embedded_rclone_manager.h"
#include "rc/embedded_daemon_state.h"
#include "daemon/embedded_rclone_manager_internal.h"

#include "base/dprint.h"
#include "base/duration_text.h"
#include "base/process_util.h"
#include "base/single_flight.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "platform/platform.h"
#include "platform/process_group.h"
#include "base/json_read.h"
#include "rc/rc_reply.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorotimer.h>

#include <csignal>

// EmbeddedRcloneManager: stopping and killing the daemon, and telling whether
// a process is ours before it is signalled.

namespace cirrodesk {

namespace {

QList<qint64> onePid(qint64 pid)
{
    QList<qint64> pids;
    pids.append(pid);
    return pids;
}

// Whether a ps command line is `rclone ... rcd ... --rc-addr=127.0.0.1:<port>`
// (and, when program is given, started from that executable).
bool isDaemonCommand(const QString& command, int port, const QString& program)
{
    const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    const QString executable = QFileInfo(words.first()).fileName();
    // Without a program any file name that begins with rclone passes; with one, the file names
    // must be equal. The directories are not compared in either case.
    if (program.isEmpty() ? !executable.startsWith(QStringLiteral("rclone"))
                          : executable != QFileInfo(program).fileName())
        return false;
    return words.contains(QStringLiteral("rcd"))
        && words.contains(QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(port));
}

} // namespace

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

QCoro::Task<bool> EmbeddedRcloneManager::waitForPortRelease(int port, std::chrono::milliseconds timeout)
{
    // The port is tested by connecting to it, so no answer within 500 ms counts as released just
    // like a refusal. The timeout is looked at only after a probe that connected: a timeout of 0
    // still makes one probe, and the wait can run over by the length of the last one.
    const std::chrono::milliseconds connectTimeout(500);
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
        const bool connected = co_await qCoro(socket).waitForConnected(connectTimeout);
        socket.abort();
        if (!connected)
            co_return true;
        if (elapsed.elapsed() >= timeout.count())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

QCoro::Task<bool> EmbeddedRcloneManager::_isOurs(DaemonProcess process)
{
    // How the process is proven depends on processGroup: above 0 by its group, otherwise by its
    // command line. A look-up that fails answers false, so a process that cannot be checked is
    // treated as not ours.
    if (process.pid <= 0)
        co_return false;
    if (process.processGroup > 0) {
        // Our child, whatever its command line shows: the pid still runs in
        // the group made for it. Once it has ended its pid may be another
        // process's, even one leading a group of the same number.
        if (!detachedChildRuns(process.pid))
            co_return false;
        try {
            const QHash<qint64, qint64> groups
                = co_await processGroupsOf(onePid(process.pid), killCommandTimeout);
            // A pid that is no longer listed gives 0, which cannot equal the group here, as that
            // is above 0.
            co_return groups.value(process.pid, 0) == process.processGroup;
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("kill: cannot check pid ") + QString::number(process.pid)
                          + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
        co_return false;
    }
    try {
        const ProcessCommands commands
            = co_await Platform::instance().processCommands(onePid(process.pid), killCommandTimeout);
        for (const auto& [pid, command] : commands) {
            if (pid == process.pid)
                co_return isDaemonCommand(command, process.port, process.program);
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot check pid ") + QString::number(process.pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return false;
}

// Tells only that the pid is still listed, not whose it is; _reapAfterQuit asks _isOurs for that.
// ps marks a process that has ended but was not yet collected by its parent as <defunct>, and that
// counts as ended. A failed look-up also answers false.
QCoro::Task<bool> EmbeddedRcloneManager::_stillRuns(qint64 pid)
{
    if (pid <= 0)
        co_return false;
    try {
        const ProcessCommands commands = co_await Platform::instance().processCommands(onePid(pid), killCommandTimeout);
        for (const auto& [found, command] : commands) {
            if (found == pid)
                co_return !command.contains(QStringLiteral("<defunct>"));
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("start: cannot check pid ") + QString::number(pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return false;
}

// Two proofs must both hold: the command line is an rclone rcd on this port, and the environment
// carries the mark made from the current credential. That the pid really listens is not checked
// here; callers pass pids they got from listeningPids.
QCoro::Task<bool> EmbeddedRcloneManager::_ownsPort(qint64 pid, int port)
{
    try {
        const ProcessCommands commands
            = co_await Platform::instance().processCommands(onePid(pid), killCommandTimeout);
        bool daemonOnPort = false;
        for (const auto& [found, command] : commands) {
            if (found == pid)
                daemonOnPort = isDaemonCommand(command, port, QString());
        }
        if (!daemonOnPort)
            co_return false;
        // Started by this profile: any other rclone rcd on the port (another
        // profile's, the user's own) is never asked to quit or killed.
        const bool marked = co_await Platform::instance().processEnvironmentHolds(
            pid, ownerMark(currentCredential()), killCommandTimeout);
        co_return marked;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot check pid ") + QString::number(pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return false;
}

// One proven owner is enough; no owner, or a failed look-up, answers false. Callers rely on this
// before they send the credential to a port, so an uncertain result must stay false.
QCoro::Task<bool> EmbeddedRcloneManager::_listenerIsOurDaemon(int port)
{
    const AliveToken alive = _alive.token();
    QList<qint64> owners;
    try {
        owners = co_await Platform::instance().listeningPids(port, killCommandTimeout);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("cannot look up the owner of port ") + QString::number(port) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
        co_return false;
    }
    for (const qint64 pid : std::as_const(owners)) {
        if (!*alive)
            co_return false;
        if (co_await _ownsPort(pid, port))
            co_return true;
    }
    co_return false;
}

// Pid 1 is init, and for kill(2) a pid of 0 or below addresses whole groups, so these are refused.
// Failures are logged and not thrown: a caller learns whether the signal worked only by looking at
// the process again.
QCoro::Task<void> EmbeddedRcloneManager::_signal(qint64 pid, int signal, quint64 generation)
{
    // A kill that outlived its budget must not hit a daemon started since.
    if (generation != _generation || pid <= 1)
        co_return;
    // Only SIGKILL and SIGSTOP are told apart here; any other number is sent as terminate. SIGCONT
    // would therefore end the process instead of resuming it.
    const ProcessSignal which = signal == SIGKILL ? ProcessSignal::kill
        : signal == SIGSTOP                       ? ProcessSignal::stop
                                                  : ProcessSignal::terminate;
    try {
        // After this wait only local values are used, so no AliveToken is needed.
        co_await Platform::instance().signalProcess(pid, which, killCommandTimeout);
    } catch (const ProcessTimeoutException& error) {
        appLogWarning(QStringLiteral("kill: ") + error.message());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: kill -") + QString::number(signal) + u' ' + QString::number(pid)
                      + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> EmbeddedRcloneManager::_signalGroup(qint64 group, int signal, quint64 generation)
{
    // A group is signalled as a negative number, and -1 would mean every process the user may
    // signal, hence the lower bound.
    if (generation != _generation || group <= 1)
        co_return;
    // The number of an ended group can be given to a new one, so ownership is asked again right
    // before each signal and not once per kill.
    if (!detachedGroupIsOurs(group)) {
        appLogWarning(QStringLiteral("kill: process group ") + QString::number(group)
                      + QStringLiteral(" now belongs to another program; leaving it alone"));
        co_return;
    }
    // The choice differs from _signal: SIGCONT is known here, but SIGSTOP would be sent as
    // terminate.
    const ProcessSignal which = signal == SIGKILL ? ProcessSignal::kill
        : signal == SIGCONT                       ? ProcessSignal::resume
                                                  : ProcessSignal::terminate;
    try {
        co_await signalProcessGroup(group, which, killCommandTimeout);
    } catch (const ProcessTimeoutException& error) {
        appLogWarning(QStringLiteral("kill: ") + error.message());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: kill -") + QString::number(signal) + QStringLiteral(" -- -")
                      + QString::number(group) + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

// A group runs when at least one listed member still reads back as belonging to it; the second
// look-up drops members that ended or whose pid changed hands in between. A failed look-up answers
// false, which callers take as nothing left to signal.
QCoro::Task<bool> EmbeddedRcloneManager::_groupRuns(qint64 group)
{
    if (group <= 1 || !detachedGroupIsOurs(group))
        co_return false;
    try {
        const QList<qint64> members = co_await processGroupMembers(group, killCommandTimeout);
        if (members.isEmpty())
            co_return false;
        const QHash<qint64, qint64> groups = co_await processGroupsOf(members, killCommandTimeout);
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            if (it.value() == group)
                co_return true;
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot list process group ") + QString::number(group)
                      + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

// Answers 0 when there is no group that can be signalled on its own, also after a failure. With a
// processGroup of 0 the other methods go by the command line and signal single pids.
QCoro::Task<qint64> EmbeddedRcloneManager::_processGroupOf(qint64 pid)
{
    if (pid <= 0)
        co_return 0;
    try {
        const QHash<qint64, qint64> groups
            = co_await processGroupsOf(onePid(pid), killCommandTimeout);
        const qint64 group = groups.value(pid, 0);
        // Started in the application's own group, the group is no handle:
        // signalling it would reach the application itself.
        if (group > 1 && group != ownProcessGroup())
            co_return group;
        // A group of 0 means the pid was not listed, so there is nothing to warn about.
        if (group > 0)
            appLogWarning(QStringLiteral("start: rclone (pid ") + QString::number(pid)
                          + QStringLiteral(") shares the application's process group; it is told by its command line"));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("start: cannot read the process group of pid ") + QString::number(pid)
                      + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    co_return 0;
}

// An empty list also stands for a failed look-up, so _killStuckDaemon still goes on to kill the
// parent.
QCoro::Task<QList<qint64>> EmbeddedRcloneManager::_children(qint64 pid)
{
    try {
        co_return co_await Platform::instance().childPids(pid, killCommandTimeout);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot list the children of ") + QString::number(pid) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    co_return QList<qint64>();
}

// Sends SIGTERM, looks every exitPollInterval whether the process is gone, and sends SIGKILL once
// exitGraceTimeout has passed. The generation is read on entry: a kill begun during the wait
// raises it, and the signals still to come are then dropped.
QCoro::Task<void> EmbeddedRcloneManager::_terminateAndReap(DaemonProcess process)
{
    const AliveToken alive = _alive.token();
    const quint64 generation = _generation;
    if (process.processGroup > 0) {
        // The whole group: the process and whatever it started (the children
        // of a wrapper script), also when the process itself has ended.
        if (!co_await _groupRuns(process.processGroup) || !*alive)
            co_return;
        co_await _signalGroup(process.processGroup, SIGTERM, generation);
        if (!*alive)
            co_return;
        // A stopped member takes the SIGTERM only once it runs again.
        co_await _signalGroup(process.processGroup, SIGCONT, generation);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < exitGraceTimeout.count()) {
            // The token is tested first, so that _groupRuns is not called on a manager that is
            // gone.
            if (!*alive || !co_await _groupRuns(process.processGroup))
                co_return;
            co_await QCoro::sleepFor(exitPollInterval);
        }
        if (!*alive)
            co_return;
        appLogWarning(QStringLiteral("kill: process group ") + QString::number(process.processGroup)
                      + QStringLiteral(" of rclone (pid ") + QString::number(process.pid)
                      + QStringLiteral(") did not end after SIGTERM; killing it"));
        co_await _signalGroup(process.processGroup, SIGKILL, generation);
        co_return;
    }
    // Without a group of its own only this one pid gets the SIGTERM; its children are reached only
    // if it has to be killed by _killStuckDaemon.
    if (!co_await _isOurs(process) || !*alive)
        co_return;
    co_await _signal(process.pid, SIGTERM, generation);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < exitGraceTimeout.count()) {
        if (!*alive || !co_await _isOurs(process))
            co_return;
        co_await QCoro::sleepFor(exitPollInterval);
    }
    if (!*alive)
        co_return;
    // The ownership check is repeated in there, since the pid may have passed to another process
    // after the last poll.
    co_await _killStuckDaemon(process, generation);
}

// ---------------------------------------------------------------------------
// Stop and kill
// ---------------------------------------------------------------------------

namespace {

// Counts a stop or kill while it runs (also when it ends after the manager).
class StopUnderWay {
public:
    explicit StopUnderWay(std::shared_ptr<int> count) : _count(std::move(count)) { ++*_count; }
    ~StopUnderWay() { --*_count; }
    // A copy would lower the count a second time without ever having raised it.
    StopUnderWay(const StopUnderWay&) = delete;
    StopUnderWay& operator=(const StopUnderWay&) = delete;

private:
    // Shared, because the coroutine that holds this object can end after the manager, and the
    // destructor still needs a count to write to.
    std::shared_ptr<int> _count;
};

} // namespace

// The mild way out: one SIGTERM to the recorded process, with no core/quit, no wait for its exit
// and no SIGKILL. Without a _process nothing is signalled, and the port is merely forgotten. The
// generation stays as it is.
QCoro::Task<void> EmbeddedRcloneManager::stop()
{
    const AliveToken alive = _alive.token();
    const StopUnderWay underWay(_stopsUnderWay);
    // What was sent to the daemon is over; nothing more goes there.
    EmbeddedDaemonState::lost();
    if (stopConfigWatcher)
        stopConfigWatcher();
    if (_process) {
        // Copied and cleared before the first wait, so a second stop() that runs meanwhile finds
        // no process and does not signal it again.
        const DaemonProcess process = *_process;
        _process.reset();
        if (process.processGroup > 0)
            co_await _signalGroup(process.processGroup, SIGTERM, _generation);
        else if (co_await _isOurs(process) && *alive)
            co_await _signal(process.pid, SIGTERM, _generation);
        if (!*alive)
            co_return;
    }
    _port = -1;
}

QCoro::Task<void> EmbeddedRcloneManager::kill()
{
    // Set here and not in _killProcesses, because _start calls that one directly to replace
    // another rclone and then goes on to launch its own.
    _stopRequested = true;
    co_await _killProcesses();
}

QCoro::Task<void> EmbeddedRcloneManager::_killProcesses()
{
    const AliveToken alive = _alive.token();
    const StopUnderWay underWay(_stopsUnderWay);
    EmbeddedDaemonState::lost();
    // Say _generation was 4: this kill runs as 5, and running out of time makes it 6. A step of it
    // that wakes up later still passes 5, so _signal and _signalGroup return without sending
    // anything.
    const quint64 generation = ++_generation;
    QCoro::Task<void> killing = _killDaemon(generation);
    // An error of the kill within the budget is thrown from here.
    const bool inTime = co_await finishWithin(std::move(killing), killBudget);
    if (!*alive)
        co_return;
    if (!inTime) {
        // Whatever the unfinished steps still try is now of an old generation.
        ++_generation;
        appLogWarning(QStringLiteral("kill: gave up after ") + formatDuration(killBudget, DurationStyle::preciseClock)
                      + QStringLiteral("; the daemon may still be running"));
        // The unfinished _killDaemon will not clear these itself, as its generation no longer
        // matches. Left set, they would keep naming a daemon that was given up on.
        _port = -1;
        _savedDaemonPort.reset();
        _process.reset();
    }
}

// Looks for the port in a fixed order: the one in use, the saved connection record, then what
// findSavedDaemonBeforeInit found. A record whose address has no port ends the search with nullopt
// and does not fall through to _savedDaemonPort.
std::optional<int> EmbeddedRcloneManager::_daemonPort() const
{
    if (_port != -1)
        return _port;
    const std::optional<ConnectionInfo> record = savedEmbeddedConnectionRecord();
    if (record) {
        const std::optional<int> port = portOfAddress(record->remoteAddress());
        if (!port)
            return std::nullopt;
        // _foreignPort is set when the look at the saved address found something other than our
        // rclone there. Without this test a kill would go after that port again.
        if (_foreignPort && *port == *_foreignPort) {
            appLogInfo(QStringLiteral("kill: ") + QString::number(*port)
                       + QStringLiteral(" belongs to another program; leaving it alone"));
            return std::nullopt;
        }
        return port;
    }
    return _savedDaemonPort;
}

// Asks before it forces: core/quit for a daemon proven ours, then a kill of our process or of the
// port's owner, and last _terminateAndReap for a process still on record. It can outlive the
// budget of _killProcesses, so members are cleared only while its generation is current.
QCoro::Task<void> EmbeddedRcloneManager::_killDaemon(quint64 generation)
{
    const AliveToken alive = _alive.token();
    if (stopConfigWatcher)
        stopConfigWatcher();
    // Has to come before _daemonPort(), which falls back to the _savedDaemonPort that this call
    // may fill in.
    co_await findSavedDaemonBeforeInit();
    if (!*alive)
        co_return;
    // A start under way may have neither port nor process yet. There is nothing to signal then,
    // but the kill still runs on to clear the state at the end.
    const bool starting = _startFlight.inFlight();
    const std::optional<int> port = _daemonPort();
    // A copy, so that all the steps below deal with the same process even if _process changes
    // during a wait.
    std::optional<DaemonProcess> process = _process;
    if (!port && !process && !starting)
        co_return;
    if (port) {
        // Only a daemon proven ours is asked to quit with our credential: the
        // process we started, or an rclone rcd that listens on the port.
        bool ours = process && process->port == *port && co_await _isOurs(*process);
        if (!*alive)
            co_return;
        if (!ours)
            ours = co_await _listenerIsOurDaemon(*port);
        if (!*alive)
            co_return;
        if (ours) {
            // The reply is not looked at: a daemon that is quitting may go before it answers, and
            // the freed port is what counts.
            co_await callDaemon(*port, QStringLiteral("core/quit"), nlohmann::ordered_json::object(),
                                quitRequestTimeout, currentCredential());
            // A free port does not mean that the process has exited, so one on record is followed
            // to its end by _reapAfterQuit.
            if (co_await waitForPortRelease(*port, quitConfirmTimeout)) {
                if (process && *alive)
                    co_await _reapAfterQuit(*process, generation);
                // Once the budget has run out a new start may have filled these members, and
                // clearing them now would lose its daemon.
                if (*alive && generation == _generation) {
                    _port = -1;
                    _savedDaemonPort.reset();
                    _process.reset();
                }
                co_return;
            }
            if (!*alive)
                co_return;
            // With no process on record, or one that has ended, whoever holds the port now is
            // looked up afresh and must be proven ours again before the SIGKILL.
            const bool stillOurs = process && co_await _isOurs(*process);
            if (!*alive)
                co_return;
            if (!stillOurs) {
                appLogWarning(QStringLiteral("kill: core/quit did not stop the daemon on ") + QString::number(*port)
                              + QStringLiteral("; killing the port owner"));
                co_await _killPortOwners(*port, generation);
            } else {
                appLogWarning(QStringLiteral("kill: core/quit did not stop the daemon (pid ")
                              + QString::number(process->pid) + QStringLiteral(") on ") + QString::number(*port)
                              + QStringLiteral("; killing it and its children"));
                co_await _killStuckDaemon(*process, generation);
            }
        } else {
            appLogWarning(QStringLiteral("kill: nothing of ours listens on ") + QString::number(*port)
                          + QStringLiteral("; leaving it alone"));
        }
    }
    if (!*alive)
        co_return;
    // Our process without a port yet (a start under way) or one that kept
    // running: ended, and killed when it does not end (a frozen process
    // ignores SIGTERM until it runs again).
    if (process)
        co_await _terminateAndReap(*process);
    // Also reached when nothing was signalled, for instance because the port belongs to another
    // program: that port is forgotten all the same.
    if (*alive && generation == _generation) {
        _port = -1;
        _savedDaemonPort.reset();
        _process.reset();
    }
}

// For a daemon known only by its port. A failed look-up leaves the list empty, so the method ends
// with the last warning and kills nothing.
QCoro::Task<void> EmbeddedRcloneManager::_killPortOwners(int port, quint64 generation)
{
    const AliveToken alive = _alive.token();
    QList<qint64> owners;
    try {
        owners = co_await Platform::instance().listeningPids(port, killCommandTimeout);
    } catch (const ProcessTimeoutException& error) {
        appLogWarning(QStringLiteral("kill: the owner lookup for ") + QString::number(port) + QStringLiteral(" timed out: ")
                      + error.message());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("kill: cannot look up the owner of ") + QString::number(port) + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
    bool any = false;
    for (const qint64 pid : std::as_const(owners)) {
        if (!*alive)
            co_return;
        // Each listener is proven by itself, so one of ours on the port does not condemn another
        // program listed beside it.
        if (co_await _ownsPort(pid, port) && *alive) {
            any = true;
            co_await _signal(pid, SIGKILL, generation);
        }
    }
    if (!any)
        appLogWarning(QStringLiteral("kill: nothing listening on ") + QString::number(port)
                      + QStringLiteral("; leaving other rclone processes alone"));
}

// Kills at once, without a SIGTERM. A single process is frozen first, then its children are
// killed, then the process itself; ownership is checked before the first signal.
QCoro::Task<void> EmbeddedRcloneManager::_killStuckDaemon(DaemonProcess process, quint64 generation)
{
    const AliveToken alive = _alive.token();
    if (process.processGroup > 0) {
        // One signal reaches every process of the group at once: none can
        // fork a new one past it.
        if (co_await _groupRuns(process.processGroup) && *alive)
            co_await _signalGroup(process.processGroup, SIGKILL, generation);
        co_return;
    }
    if (!co_await _isOurs(process) || !*alive)
        co_return;
    // Frozen, the process can neither start new children while they are being listed nor react to
    // losing them.
    co_await _signal(process.pid, SIGSTOP, generation);
    if (!*alive)
        co_return;
    // Must be read while the parent lives: once it is dead its children get another parent and
    // cannot be found through this pid. They are not checked with _isOurs; being children of a
    // proven process is what marks them.
    const QList<qint64> children = co_await _children(process.pid);
    for (const qint64 child : children) {
        if (!*alive)
            co_return;
        co_await _signal(child, SIGKILL, generation);
    }
    if (!*alive)
        co_return;
    // SIGKILL also ends a stopped process, so no SIGCONT is needed before it.
    co_await _signal(process.pid, SIGKILL, generation);
}

// Follows a daemon that gave up its port until it has exited, and kills it if that takes longer
// than exitGraceTimeout.
QCoro::Task<void> EmbeddedRcloneManager::_reapAfterQuit(DaemonProcess process, quint64 generation)
{
    const AliveToken alive = _alive.token();
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        // A process on its way out has already lost its command line, so it
        // no longer looks like ours while it still runs: it is gone only once
        // it is no longer listed or is a zombie.
        const bool gone = !co_await _isOurs(process) && *alive && !co_await _stillRuns(process.pid);
        if (!*alive)
            co_return;
        if (gone) {
            // Whatever it started and left behind goes with it.
            if (process.processGroup > 0)
                co_await _terminateAndReap(process);
            co_return;
        }
        // Tested after the look at the process, so one that exits during the last pause is still
        // seen as gone and not as stuck.
        if (elapsed.elapsed() >= exitGraceTimeout.count()) {
            appLogWarning(QStringLiteral("kill: the daemon (pid ") + QString::number(process.pid)
                          + QStringLiteral(") released its port but has not exited after ")
                          + formatDuration(exitGraceTimeout, DurationStyle::preciseClock)
                          + QStringLiteral("; killing it and its children"));
            co_await _killStuckDaemon(process, generation);
            co_return;
        }
        co_await QCoro::sleepFor(exitPollInterval);
        if (!*alive)
            co_return;
    }
}

// Searches only while no other source names a port, so a repeated call returns at once after a
// find. The record is then read from what the connection controller has stored, and the daemon
// must pass the owner check and answer core/version.
QCoro::Task<void> EmbeddedRcloneManager::findSavedDaemonBeforeInit()
{
    if (_port != -1 || _savedDaemonPort || savedEmbeddedConnectionRecord())
        co_return;
    const AliveToken alive = _alive.token();
    // Errors end the search silently: a kill must still go on with the process it has on record
    // when the stored connection cannot be read.
    try {
        const std::optional<ConnectionInfo> record = ConnectionController::instance().storedInternalConnection();
        if (!record)
            co_return;
        const std::optional<int> port = portOfAddress(record->remoteAddress());
        if (!port || (_foreignPort && *_foreignPort == *port))
            co_return;
        // This comes before the request below, which carries the credential.
        if (!co_await _listenerIsOurDaemon(*port)) {
            appLogInfo(QStringLiteral("kill: no rclone of this app listens on the saved ") + record->remoteAddress()
                       + QStringLiteral("; leaving it alone"));
            co_return;
        }
        const RcReply answer = co_await callDaemon(*port, QStringLiteral("core/version"),
                                                      nlohmann::ordered_json::object(), std::chrono::seconds(3),
                                                      currentCredential());
        const std::optional<QString> version
            = answer.isObject() ? jsonread::lenient::text(answer.answer, "version") : std::nullopt;
        // Status 200 alone is not enough: an answer with version `v1.68.0` passes, one without a
        // version or with `1.68.0` does not.
        if (answer.statusCode != 200 || !version || !version->startsWith(u'v')) {
            appLogInfo(QStringLiteral("kill: no rclone answers on the saved ") + record->remoteAddress()
                       + QStringLiteral("; leaving it alone"));
            co_return;
        }
        appLogInfo(QStringLiteral("kill: the last session left rclone ")
                   + *version + QStringLiteral(" on ")
                   + QString::number(*port));
        // Kept apart from _port, which stays -1: the daemon becomes known to a kill without
        // counting as the one in use.
        if (*alive)
            _savedDaemonPort = *port;
    } catch (const std::exception&) {
    }
}

} // namespace cirrodesk
