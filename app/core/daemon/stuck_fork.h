#pragma once

// Detection of rclone children that hang before they start their command: a
// daemon that can no longer start tasks forks a child for every new task, and
// the child keeps the daemon's own command line for ever.

#include "base/hook.h"
#include "daemon/embedded_rclone_manager.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QObject;

namespace cirrodesk {

struct ProcessResult;

// One row of the process table.
struct ProcessRow {
    qint64 pid = 0;
    qint64 ppid = 0;
    // Absent when the elapsed-time text has a form we do not know.
    std::optional<std::chrono::seconds> elapsed;
    QString command;
    bool operator==(const ProcessRow&) const = default;
};

// What to show about hung children of the selected rclone.
enum class StuckForkWindow {
    none,
    // The embedded daemon, not in compatible DNS mode: offer a restart in it.
    offerCompatRestart,
    // The embedded daemon already in compatible DNS mode: nothing here; the
    // caller falls back to its plain restart offer.
    busyRestart,
    // An rclone on this machine that we did not start: advice only.
    externalAdvice,
};

QString hostKindName(RcloneHostKind kind);

// "[d-][hh:]mm:ss" as ps prints an elapsed time; none for any other form.
std::optional<std::chrono::seconds> parseEtime(const QString& text);
// Rows of `ps -ww -axo pid=,ppid=,etime=,command=`; other lines are skipped.
QList<ProcessRow> parsePsRows(const QString& text);
// Children of daemonPid that still run the daemon's own command line and are
// at least minimumAge old, in table order.
QList<qint64> stuckForkPids(const QList<ProcessRow>& rows, qint64 daemonPid,
                            std::chrono::seconds minimumAge = std::chrono::seconds(2));
// The daemon among the listeners of its port: the one owner whose parent is
// not an owner too (its forks inherit the listening socket). None when no
// owner or several owners qualify.
std::optional<qint64> daemonAmongPortOwners(const QList<qint64>& ownerPids, const QList<ProcessRow>& rows);
// The decision table: which window fits what was found.
StuckForkWindow stuckForkWindowFor(bool compatDnsOn, RcloneHostKind kind, const std::optional<QList<qint64>>& forks);

// Reads the process table (and, without a daemon pid, the port's owners).
class StuckForkProbe {
public:
    // Runs a system tool to its end within the limit. Empty by default: the
    // process table then comes from Platform::processAgeTable and the port's
    // owners from Platform::listeningPids.
    static inline Hook<QCoro::Task<ProcessResult>(QString executable, QStringList arguments,
                                                           std::chrono::milliseconds timeout)>
        run { "StuckForkProbe::run", realDefault };
    static inline std::chrono::milliseconds toolTimeout = std::chrono::seconds(3);

    // Pids of hung children; an empty list when there are none; none when the
    // daemon could not be identified or the process table not read.
    static QCoro::Task<std::optional<QList<qint64>>> stuckForks(std::optional<qint64> daemonPid,
                                                                std::optional<int> port);
};

// What the window choice needs to know of the selected connection.
struct StuckForkTarget {
    RcloneHostKind kind = RcloneHostKind::remote;
    std::optional<qint64> daemonPid;
    std::optional<int> port;
    bool compatDnsOn = false;
};

// The selected connection as the probe sees it (replaceable for tests).
struct StuckForkHooks {
    static inline Hook<StuckForkTarget()> currentTarget { "StuckForkHooks::currentTarget", realDefault };
};
StuckForkTarget defaultStuckForkTarget();

// The window for the selected connection (probes its rclone).
QCoro::Task<StuckForkWindow> currentStuckForkWindow();

// A periodic check that runs its callback once when the check first says yes.
class StuckForkWatch : public QObject {
    Q_OBJECT
public:
    StuckForkWatch(std::function<QCoro::Task<bool>()> check, std::function<void()> onStuck,
                   std::chrono::milliseconds interval, QObject* parent = nullptr);
    ~StuckForkWatch() override;

    // The first check runs one interval after the start.
    void start();
    // Safe to call repeatedly; a check under way is ignored when it ends.
    void stop();
    bool fired() const { return _fired; }
    bool stopped() const { return _stopped; }

private:
    QCoro::Task<void> tick();

    std::function<QCoro::Task<bool>()> _check;
    std::function<void()> _onStuck;
    QTimer* _timer = nullptr;
    bool _stopped = false;
    bool _running = false;
    bool _fired = false;
};

// The watch of one streamed core/command request. abandon gives the request
// up; with showWindow the window found is shown as well. The caller stops the
// watch when the answer arrives or the request fails.
std::shared_ptr<StuckForkWatch> coreCommandStuckForkWatch(QPointer<QObject> context, std::function<void()> abandon,
                                                          bool showWindow);

struct StuckForkWatchSettings {
    static inline std::chrono::milliseconds interval = std::chrono::seconds(10);
    // Shows the window for a streamed command's watch (the view layer
    // installs it; by default nothing is shown).
    static inline Hook<bool(QPointer<QObject> context, StuckForkWindow window)> showWindow { "StuckForkWatchSettings::showWindow",
        [](QPointer<QObject>, StuckForkWindow) { return false; } };
};

} // namespace cirrodesk
