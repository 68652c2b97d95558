/*
 * Finds children of an rclone daemon that still carry the daemon's own command line, and decides
 * what to tell the user. currentStuckForkWindow takes the selected connection as a target, lets
 * StuckForkProbe read the process table and find the daemon, and maps the pids found to a
 * StuckForkWindow. StuckForkWatch repeats such a check on a timer and fires its callback at most
 * once. coreCommandStuckForkWatch joins both for a running request, sharing the last window found
 * between the check and the callback.
 */
#include "daemon/stuck_fork.h"

#include "base/detached_task.h"
#include "base/loopback_host.h"
#include "connections/connection_controller.h"
#include "platform/platform.h"
#include "base/dprint.h"
#include "platform/port_owner.h"
#include "base/process_util.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace cirrodesk {

QString hostKindName(RcloneHostKind kind)
{
    switch (kind) {
    case RcloneHostKind::embedded:
        return QStringLiteral("embedded");
    case RcloneHostKind::externalLocal:
        return QStringLiteral("externalLocal");
    case RcloneHostKind::remote:
        return QStringLiteral("remote");
    }
    return QStringLiteral("remote");
}

// The day and hour groups are optional: "05:07" gives 307 seconds and "1-02:03:04" gives 86400 +
// 7200 + 180 + 4 = 93784.
std::optional<std::chrono::seconds> parseEtime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:(\\d+)-)?(?:(\\d+):)?(\\d+):(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // An optional group that did not take part in the match is captured as an empty string and
    // counts as 0.
    const auto part = [&match](int group) { return match.captured(group).isEmpty() ? 0LL : match.captured(group).toLongLong(); };
    return std::chrono::seconds(part(1) * 86400 + part(2) * 3600 + part(3) * 60 + part(4));
}

QList<ProcessRow> parsePsRows(const QString& text)
{
    // The first three columns contain no blanks, so everything after them, inner blanks included,
    // is the command.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+(\\S+)\\s+(.*)$"));
    QList<ProcessRow> rows;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        ProcessRow row;
        row.pid = match.captured(1).toLongLong();
        row.ppid = match.captured(2).toLongLong();
        // A row with an unreadable age is kept, because its pid, parent and command are still
        // needed to find the daemon; stuckForkPids does not count such a row as a hung child.
        row.elapsed = parseEtime(match.captured(3));
        row.command = match.captured(4).trimmed();
        rows.append(row);
    }
    return rows;
}

// A forked child shows its parent's command line until it executes another program, so an equal
// command together with the parent pid marks a child that has not got that far. The minimum age
// leaves out children that were forked a moment ago and are about to start their command.
QList<qint64> stuckForkPids(const QList<ProcessRow>& rows, qint64 daemonPid, std::chrono::seconds minimumAge)
{
    QString daemonCommand;
    for (const ProcessRow& row : rows) {
        if (row.pid == daemonPid)
            daemonCommand = row.command;
    }
    QList<qint64> pids;
    // Without the daemon's row, or with an empty command in it, there is nothing to compare with,
    // and the answer is an empty list.
    if (daemonCommand.isEmpty())
        return pids;
    for (const ProcessRow& row : rows) {
        if (row.ppid == daemonPid && row.command == daemonCommand && row.elapsed && *row.elapsed >= minimumAge)
            pids.append(row.pid);
    }
    return pids;
}

// With owners 100 and 101, where 101 is a child of 100, just 100 has a parent outside the set and
// is the daemon. With owners 100 and 200 that are unrelated both qualify, and the answer is none.
std::optional<qint64> daemonAmongPortOwners(const QList<qint64>& ownerPids, const QList<ProcessRow>& rows)
{
    // As a set, a pid that is listed twice is counted once below.
    const QSet<qint64> owners(ownerPids.cbegin(), ownerPids.cend());
    QHash<qint64, qint64> parents;
    for (const ProcessRow& row : rows)
        parents.insert(row.pid, row.ppid);
    std::optional<qint64> daemon;
    int found = 0;
    for (const qint64 pid : owners) {
        const auto parent = parents.constFind(pid);
        // An owner that is missing from the process table has no known parent and therefore
        // qualifies as a daemon candidate.
        const bool parentIsOwner = parent != parents.cend() && owners.contains(*parent);
        if (!parentIsOwner) {
            daemon = pid;
            ++found;
        }
    }
    if (found != 1)
        return std::nullopt;
    return daemon;
}

StuckForkWindow stuckForkWindowFor(bool compatDnsOn, RcloneHostKind kind, const std::optional<QList<qint64>>& forks)
{
    // An unidentified daemon (no list) and a healthy one (empty list) are treated alike: no
    // window.
    if (!forks || forks->isEmpty())
        return StuckForkWindow::none;
    switch (kind) {
    case RcloneHostKind::embedded:
        return compatDnsOn ? StuckForkWindow::busyRestart : StuckForkWindow::offerCompatRestart;
    case RcloneHostKind::externalLocal:
        return StuckForkWindow::externalAdvice;
    case RcloneHostKind::remote:
        return StuckForkWindow::none;
    }
    return StuckForkWindow::none;
}

namespace {

// A set StuckForkProbe::run takes the place of the platform's tool runner. The arguments are taken
// by value so that they live in the coroutine's frame while the tool runs.
QCoro::Task<ProcessResult> runTool(QString executable, QStringList arguments, std::chrono::milliseconds timeout)
{
    if (StuckForkProbe::run)
        co_return co_await StuckForkProbe::run(std::move(executable), std::move(arguments), timeout);
    co_return co_await Platform::instance().runTool(std::move(executable), std::move(arguments), timeout);
}

} // namespace

QCoro::Task<std::optional<QList<qint64>>> StuckForkProbe::stuckForks(std::optional<qint64> daemonPid,
                                                                     std::optional<int> port)
{
    try {
        QString tableText;
        if (StuckForkProbe::run) {
            const QStringList psArguments { QStringLiteral("-ww"), QStringLiteral("-axo"),
                                            QStringLiteral("pid=,ppid=,etime=,command=") };
            const ProcessResult table = co_await runTool(QStringLiteral("ps"), psArguments, toolTimeout);
            // A failed ps must not pass for an empty table, which would read as "no hung
            // children"; the throw ends in the catch below and gives none.
            if (table.exitCode != 0)
                throw std::runtime_error("ps exited with " + std::to_string(table.exitCode));
            tableText = table.stdoutText;
        } else {
            // The platform's table (read from /proc on Linux, without a tool).
            tableText = co_await Platform::instance().processAgeTable(toolTimeout);
        }
        const QList<ProcessRow> rows = parsePsRows(tableText);
        // The port is asked only when the caller knows no pid; a given pid is used as it is.
        if (!daemonPid && port && *port > 0) {
            QList<qint64> owners;
            if (StuckForkProbe::run) {
                const QStringList lsofArguments { QStringLiteral("-nP"), QStringLiteral("-ti"),
                                                  QStringLiteral("tcp:") + QString::number(*port),
                                                  QStringLiteral("-sTCP:LISTEN") };
                // The exit code is not checked, since lsof also exits with an error when nothing
                // matches; without owners the daemon stays unknown and the answer is none.
                const ProcessResult found = co_await runTool(QStringLiteral("lsof"), lsofArguments, toolTimeout);
                owners = parseLsofPids(found.stdoutText);
            } else {
                owners = co_await Platform::instance().listeningPids(*port, toolTimeout);
            }
            daemonPid = daemonAmongPortOwners(owners, rows);
        }
        if (!daemonPid)
            co_return std::nullopt;
        co_return stuckForkPids(rows, *daemonPid);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("stuck fork: cannot look at the rclone processes: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// Each early return hands out the target's default kind, remote, so a missing selection or a host
// other than this machine leads to no probe at all.
StuckForkTarget defaultStuckForkTarget()
{
    StuckForkTarget target;
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!selected)
        return target;
    if (selected->isInternal) {
        const EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        target.kind = RcloneHostKind::embedded;
        target.daemonPid = manager.daemonPid();
        // A port of 0 or less is left absent and not passed on as a port number.
        if (manager.port() > 0)
            target.port = manager.port();
        target.compatDnsOn = manager.compatDnsActive();
        return target;
    }
    const QUrl url(selected->remoteAddress());
    const QString host = url.host();
    if (isLoopbackHostName(host)) {
        target.kind = RcloneHostKind::externalLocal;
        target.port = EmbeddedRcloneManager::portOfAddress(selected->remoteAddress());
    }
    return target;
}

QCoro::Task<StuckForkWindow> currentStuckForkWindow()
{
    const StuckForkTarget target = StuckForkHooks::currentTarget ? StuckForkHooks::currentTarget()
                                                                 : defaultStuckForkTarget();
    if (target.kind == RcloneHostKind::remote)
        co_return StuckForkWindow::none;
    // For an external rclone the pid stays absent, so the probe has to find the daemon through its
    // port. The embedded one takes that way only when its pid is unknown.
    const std::optional<qint64> pid = target.kind == RcloneHostKind::embedded ? target.daemonPid : std::nullopt;
    const std::optional<QList<qint64>> forks = co_await StuckForkProbe::stuckForks(pid, target.port);
    const bool compatDnsOn = target.kind == RcloneHostKind::embedded && target.compatDnsOn;
    if (forks && !forks->isEmpty()) {
        QStringList pids;
        for (const qint64 fork : *forks)
            pids.append(QString::number(fork));
        appLogWarning(QStringLiteral("stuck fork: rclone has children that never started their command: [")
                      + pids.join(QStringLiteral(", ")) + QStringLiteral("] (") + hostKindName(target.kind)
                      + QStringLiteral(", compatible DNS mode ") + (compatDnsOn ? QStringLiteral("on") : QStringLiteral("off"))
                      + u')');
    }
    co_return stuckForkWindowFor(compatDnsOn, target.kind, forks);
}

StuckForkWatch::StuckForkWatch(std::function<QCoro::Task<bool>()> check, std::function<void()> onStuck,
                               std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , _check(std::move(check))
    , _onStuck(std::move(onStuck))
    , _timer(new QTimer(this))
{
    _timer->setInterval(interval);
    connect(_timer, &QTimer::timeout, this, [this] { runDetached(tick(), QStringLiteral("stuck fork check")); });
}

StuckForkWatch::~StuckForkWatch() = default;

void StuckForkWatch::start()
{
    // A stop is final: a later start does nothing. Calling it on a running watch starts the
    // interval again from zero.
    if (!_stopped)
        _timer->start();
}

void StuckForkWatch::stop()
{
    _stopped = true;
    _timer->stop();
}

QCoro::Task<void> StuckForkWatch::tick()
{
    // A check may take longer than one interval; the ticks that fall into it are dropped, so two
    // checks of one watch do not overlap.
    if (_running || _stopped)
        co_return;
    _running = true;
    // The watch may be deleted by its owner while the check runs.
    QPointer<StuckForkWatch> self(this);
    bool stuck = false;
    try {
        // A check that throws counts as "not stuck", and the next tick tries again.
        stuck = co_await _check();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("stuck fork: the check failed: ") + QString::fromUtf8(error.what()));
    }
    // No member may be touched before this test, not even to reset _running, because the object
    // may be gone.
    if (!self)
        co_return;
    _running = false;
    // _stopped is read again after the wait: a stop() during the check, for instance because the
    // answer arrived, suppresses the callback.
    if (stuck && !_stopped) {
        _fired = true;
        // Stopping comes before the callback, so that no further tick can fire even if the
        // callback runs an event loop. After the callback nothing of this object is used.
        stop();
        // A copy: the callback may end the request that owns this watch.
        const std::function<void()> callback = _onStuck;
        if (callback)
            callback();
    }
}

namespace {
QCoro::Task<bool> checkAndKeep(std::shared_ptr<StuckForkWindow> found)
{
    const StuckForkWindow window = co_await currentStuckForkWindow();
    *found = window;
    // Just the two windows that have something to show end the request; busyRestart and none let
    // it run on.
    co_return window == StuckForkWindow::offerCompatRestart || window == StuckForkWindow::externalAdvice;
}
} // namespace

std::shared_ptr<StuckForkWatch> coreCommandStuckForkWatch(QPointer<QObject> context, std::function<void()> abandon,
                                                          bool showWindow)
{
    auto found = std::make_shared<StuckForkWindow>(StuckForkWindow::none);
    // A plain lambda that calls a coroutine function: the shared pointer is copied into that
    // coroutine's frame and stays valid if the watch and this lambda are deleted during the check.
    auto check = [found] { return checkAndKeep(found); };
    auto onStuck = [found, context, abandon, showWindow] {
        appLogWarning(QStringLiteral("stuck fork: core/command abandoned (")
                      + (showWindow ? QStringLiteral("window shown") : QStringLiteral("background, log only")) + u')');
        if (abandon)
            abandon();
        // The check stored its window in found before it answered yes, so this is the window that
        // made the watch fire. The request is given up first, whether or not a window follows.
        if (showWindow && StuckForkWatchSettings::showWindow)
            StuckForkWatchSettings::showWindow(context, *found);
    };
    auto watch = std::make_shared<StuckForkWatch>(check, onStuck, StuckForkWatchSettings::interval);
    watch->start();
    return watch;
}

} // namespace cirrodesk
