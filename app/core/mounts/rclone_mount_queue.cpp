/*
 * Holds back new mounts while rclone may be stuck on an earlier one, and finds out whether a mount
 * whose request timed out came up after all. Settling sets the shared busy flag when rclone's
 * mount list times out too. From then on mayMount probes rclone before it lets a mount through,
 * until an answer clears the flag.
 */
#include "mounts/rclone_mount_queue.h"
#include "rc/api_mount.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"

#include <qcoro/qcorotimer.h>

#include <memory>

namespace cirrodesk {

void RcloneMountQueue::clear()
{
    // The early return keeps the log line for a real change from busy to free.
    if (!_busy)
        return;
    appLogInfo(QStringLiteral("mount: rclone answers mount/listmounts again; its mount lock is free"));
    _busy = false;
}

void RcloneMountQueue::markBusy()
{
    _busy = true;
}

QCoro::Task<bool> RcloneMountQueue::mayMount(ListAction probe)
{
    if (!_busy)
        co_return true;
    const MountListAnswer answer = co_await probe();
    if (answer.timedOut)
        co_return false;
    // The list itself is not looked at: an error that came back in time also clears the flag,
    // since only a time-out suggests that the lock is still held.
    clear();
    co_return true;
}

QCoro::Task<MountListAnswer> RcloneMountQueue::askMountList(std::chrono::milliseconds limit)
{
    // The callback owns a share of this flag, so it has somewhere valid to write whenever it runs.
    auto timedOut = std::make_shared<bool>(false);
    MountListAnswer answer;
    std::function<void()> onTimedOut = [timedOut] { *timedOut = true; }; // not a temporary inside co_await (GCC 12)
    answer.mounts = co_await API::fetchMountPoints(limit, std::move(onTimedOut));
    answer.timedOut = *timedOut;
    co_return answer;
}

QCoro::Task<MountSettleResult> RcloneMountQueue::settleTimedOutMountWith(QString mountPoint, ListAction list,
                                                                        OsTableAction osTable)
{
    constexpr int checks = 3;
    for (int check = 1; check <= checks; ++check) {
        co_await QCoro::sleepFor(settleCheckWait);
        // Used only in the log: computed from the check number, not measured, so the second check
        // logs 4 s however long the queries took.
        const QString after = QString::number(2 * check);
        const MountListAnswer answer = co_await list();
        // A failed listing counts as an empty one, which leaves the decision to the system table
        // below.
        for (const MountPoint& entry : answer.mounts.value_or(QList<MountPoint>())) {
            if (entry.mountPoint == mountPoint) {
                appLogInfo(QStringLiteral("mount: request timed out but rclone now reports ") + mountPoint
                           + QStringLiteral(" as mounted (after ") + after + QStringLiteral("s); it succeeded"));
                co_return MountSettleResult { MountOutcome::mounted, false };
            }
        }
        // The table is read even after rclone's list timed out, and before that time-out is acted
        // on: the mount may be visible to the system while rclone does not answer. A table that
        // cannot be read proves nothing either way.
        const std::optional<OsMountSet> table = co_await osTable();
        if (table && MountTable::contains(*table, mountPoint)) {
            appLogInfo(QStringLiteral("mount: request timed out but the OS now reports ") + mountPoint
                       + QStringLiteral(" as mounted (after ") + after + QStringLiteral("s); it succeeded"));
            co_return MountSettleResult { MountOutcome::mounted, false };
        }
        if (answer.timedOut) {
            appLogWarning(QStringLiteral("mount: request timed out and rclone does not answer mount/listmounts either: "
                                         "a mount request still holds its mount lock, and new mounts wait behind it. ")
                          + mountPoint + QStringLiteral(" is not mounted; outcome unknown"));
            // The first time-out ends the watch, as further lists would wait behind the same lock.
            markBusy();
            co_return MountSettleResult { MountOutcome::unknown, true };
        }
    }
    appLogWarning(QStringLiteral("mount: request timed out and ") + mountPoint + QStringLiteral(" is still not mounted after ")
                  + QString::number(2 * checks) + QStringLiteral("s; outcome unknown, it may yet appear"));
    // The flag is not set here, because rclone did answer the lists.
    co_return MountSettleResult { MountOutcome::unknown, false };
}

QCoro::Task<MountSettleResult> RcloneMountQueue::settleTimedOutMount(QString mountPoint)
{
    // Both actions run anew at each check, so whether the host is local is also asked each time.
    // For a remote host there is no system table, and rclone's list alone decides.
    co_return co_await settleTimedOutMountWith(
        mountPoint, []() -> QCoro::Task<MountListAnswer> { co_return co_await askMountList(settleListLimit); },
        []() -> QCoro::Task<std::optional<OsMountSet>> {
            co_return co_await MountTable::mountedPaths(ConnectionController::instance().isRcloneHostLocal());
        });
}

} // namespace cirrodesk
