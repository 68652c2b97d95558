#pragma once

#include "mounts/mount_table.h"
#include "rc/mount_outcome.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// rclone's answer to mount/listmounts: the list (none on any failure) and
// whether the call ran into its time limit.
struct MountListAnswer {
    std::optional<QList<MountPoint>> mounts;
    bool timedOut = false;
};

// How a mount request that timed out was settled; queueBusy when rclone was
// found still holding its mount lock.
struct MountSettleResult {
    MountOutcome outcome = MountOutcome::unknown;
    bool queueBusy = false;
    friend bool operator==(const MountSettleResult&, const MountSettleResult&) = default;
};

// rclone serves mount/mount, mount/unmount and mount/listmounts behind one
// lock: while a mount request hangs, every later mount call waits behind it.
// The busy flag says that rclone may still hold that lock; a mount is not sent
// while it is set and rclone still does not answer a quick mount/listmounts.
// Process-wide, never saved; interface thread only.
class RcloneMountQueue {
public:
    RcloneMountQueue() = delete;

    using ListAction = std::function<QCoro::Task<MountListAnswer>()>;
    using OsTableAction = std::function<QCoro::Task<std::optional<OsMountSet>>()>;

    static bool isBusy() { return _busy; }
    // True at once when the flag is clear; otherwise runs the probe: a time-out
    // keeps the flag and answers false, any other answer clears it.
    static QCoro::Task<bool> mayMount(ListAction probe);
    static void clear();
    static void markBusy();

    // mount/listmounts within limit.
    static QCoro::Task<MountListAnswer> askMountList(std::chrono::milliseconds limit);

    // Watches for mountPoint to appear after its mount request timed out: up
    // to three checks, each after settleCheckWait.
    static QCoro::Task<MountSettleResult> settleTimedOutMountWith(QString mountPoint, ListAction list,
                                                                 OsTableAction osTable);
    // The same with rclone's list (settleListLimit) and the system table of
    // the selected connection's host.
    static QCoro::Task<MountSettleResult> settleTimedOutMount(QString mountPoint);

    // The waits; tests shorten them.
    static inline std::chrono::milliseconds gateProbeLimit { std::chrono::seconds(5) };
    static inline std::chrono::milliseconds settleCheckWait { std::chrono::seconds(2) };
    static inline std::chrono::milliseconds settleListLimit { std::chrono::seconds(10) };

private:
    static inline bool _busy = false;
};

} // namespace cirrodesk
