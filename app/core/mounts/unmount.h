#pragma once

#include "base/hook.h"
#include "base/single_flight.h"
#include "mounts/mount.h"
#include "mounts/mount_table.h"
#include "rc/mount_outcome.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// How long an unmount waited for rclone: its outcome, and whether the app
// stopped waiting while the system still had the volume (and went on through
// the system).
struct UnmountWait {
    UnmountOutcome outcome = UnmountOutcome::unknown;
    bool stalled = false;
    friend bool operator==(const UnmountWait&, const UnmountWait&) = default;
};

// "unmounted", "failed" or "unknown".
QString unmountOutcomeName(UnmountOutcome outcome);

// The mount points the user unmounted since the application started (trimmed);
// never saved. A successful mount takes its point out again.
class UserUnmountedMounts {
public:
    UserUnmountedMounts() = delete;
    static void remember(const QString& mountPoint);
    static void forget(const QString& mountPoint);
    static bool contains(const QString& mountPoint);
    static void clearForTests() { _points.clear(); }

private:
    static inline QSet<QString> _points;
};

// One unmount per mount point (the text as given): a caller that comes while
// one runs waits for it and gets its result.
class UnmountSingleFlight {
public:
    QCoro::Task<bool> run(const QString& mountPoint, std::function<QCoro::Task<bool>()> action);
    bool isRunning(const QString& mountPoint) const { return _flights.inFlight(mountPoint); }

private:
    KeyedSingleFlight<QString, bool> _flights;
};
UnmountSingleFlight& unmountSingleFlight();

// The waits; tests shorten them.
struct UnmountTiming {
    // How long rclone gets while the system still has the volume.
    static inline std::chrono::milliseconds rcWait { std::chrono::seconds(12) };
    // Between two checks after rclone answered.
    static inline std::chrono::milliseconds checkWait { std::chrono::seconds(2) };
    // The quick list when unmounting all.
    static inline std::chrono::milliseconds quickListLimit { std::chrono::seconds(5) };
    // Before the tray menu is rebuilt.
    static inline std::chrono::milliseconds trayRebuildDelay { std::chrono::seconds(1) };
};

struct UnmountHooks {
    // Rebuilds the tray menu from the saved mounts (the tray installs it).
    static inline Hook<void()> rebuildTrayMenu { "UnmountHooks::rebuildTrayMenu", [] {} };
};

using OsTableAction = std::function<QCoro::Task<std::optional<OsMountSet>>()>;
using RcloneListAction = std::function<QCoro::Task<std::optional<QStringList>>()>;

// The system table of the selected connection's host (none for another host).
QCoro::Task<std::optional<OsMountSet>> selectedHostMountTable();
// rclone's mount points (mount/listmounts, default limit); none on failure.
QCoro::Task<std::optional<QStringList>> rcloneMountPointList();

// Unmounts one mount point: through rclone when rclone owns the mount, else
// (a command-line mount, or an orphan that rclone does not know) through the
// system; when rclone does not answer in time while the system still has
// the volume, through the system as well. True when it is no longer mounted.
QCoro::Task<bool> unmountRemote(QString mountPoint, std::optional<QString> mountType, QPointer<QObject> context);
// Unmounts every saved mount of the selected connection; true when none is
// still mounted.
QCoro::Task<bool> unmountAllRemotes(QPointer<QObject> context);

// Waits at most UnmountTiming::rcWait for request; past it, asks probe
// whether the system still has the volume (none: no system table, then the
// request is waited for to its own limit). The request is never cancelled.
QCoro::Task<UnmountWait> waitForRcUnmount(QCoro::Task<UnmountOutcome> request,
                                          std::function<QCoro::Task<std::optional<bool>>()> probe,
                                          QString what = QStringLiteral("unmount"));
QCoro::Task<bool> settleRcUnmount(QString mountPoint, UnmountOutcome outcome, OsTableAction osTable,
                                  RcloneListAction rcloneList);
QCoro::Task<bool> settleRcUnmountAll(UnmountOutcome outcome, RcloneListAction rcloneList);
// The plain system unmount, then (while the system still has the volume) a
// forced one.
QCoro::Task<bool> unmountAtOs(QString mountPoint, OsTableAction osTable);

// The ids of rows stored as "mounted" with a mount point that the table no
// longer holds.
QList<qint64> mountedRowsGoneFromOs(const QList<Mount>& rows, const OsMountSet& table);
// Marks those rows "unmounted", in memory and in the table.
QCoro::Task<void> markRowsUnmountedFromOs(QList<Mount>* rows, OsMountSet table, QString label);

// Posts the tray menu's rebuild after the next frame and a short delay; not
// waited for.
void scheduleMountTrayRebuild();

} // namespace cirrodesk
