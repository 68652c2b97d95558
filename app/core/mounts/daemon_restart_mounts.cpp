/*
 * Carries the mounts of the embedded rclone daemon across its restart. The steps belong in this
 * order: mountsHeldByEmbeddedDaemon while the old daemon still answers, markMountsGoingDown with
 * its result, and remountAfterDaemonRestart with the same list once the new daemon runs. No state
 * is kept here between the steps; the list of rows is all that links them.
 */
#include "mounts/daemon_restart_mounts.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_remote.h"
#include "rc/api_mount.h"

namespace cirrodesk {

// Takes the rows that are mounted after reconciling and whose mount point is also on rclone's own
// list. The second test leaves out mounts served by a separate rclone process, which the OS table
// shows but the daemon does not hold.
QCoro::Task<QList<Mount>> mountsHeldByEmbeddedDaemon()
{
    const ConnectionController& connections = ConnectionController::instance();
    const ConnectionPtr selected = connections.selectedConnection();
    if (!selected || !selected->isInternal)
        co_return QList<Mount>();
    const std::optional<QList<MountPoint>> points = co_await API::fetchMountPoints();
    // No answer and an empty list both mean that nothing is held, and the rows need not be
    // reconciled.
    if (!points || points->isEmpty())
        co_return QList<Mount>();
    const QList<Mount> rows = co_await configuredMounts();
    QList<Mount> held;
    for (const Mount& row : rows) {
        const QString point = row.mountPoint.valueOr(QString());
        if (point.isEmpty() || row.status.valueOr(QString()) != Mount::kMounted)
            continue;
        for (const MountPoint& entry : *points) {
            if (entry.mountPoint == point) {
                held.append(row);
                // One match is enough: a mount point listed twice must not add its row twice.
                break;
            }
        }
    }
    co_return held;
}

// Writes to the database only; the rows in the caller's list keep the status they had. Rows
// without an id are skipped.
QCoro::Task<void> markMountsGoingDown(QList<Mount> mounts)
{
    for (const Mount& row : mounts) {
        if (row.id.hasValue())
            co_await Mount::updateStatus(*row.id, Mount::kUnmounted);
    }
}

QCoro::Task<QStringList> remountAfterDaemonRestart(QList<Mount> mounts, QPointer<QObject> context)
{
    QStringList failed;
    if (mounts.isEmpty())
        co_return failed;
    // What is mounted now: a mount the restart did not take down is not
    // mounted twice.
    const QList<Mount> rows = co_await configuredMounts();
    for (const Mount& before : mounts) {
        const QString point = before.mountPoint.valueOr(QString());
        // The row is looked up again by id, so the remount uses the settings as saved now, not
        // those from before the restart. A row that was deleted, or that no longer belongs to the
        // selected connection, is not found; it is logged and not reported as failed.
        std::optional<Mount> now;
        for (const Mount& row : rows) {
            if (row.id.hasValue() && before.id.hasValue() && *row.id == *before.id)
                now = row;
        }
        if (!now) {
            appLogInfo(QStringLiteral("remount after rclone restart: the saved mount is gone: ") + point);
            continue;
        }
        if (now->status.valueOr(QString()) == Mount::kMounted)
            continue;
        const MountAttempt attempt = co_await mountRemote(*now, context);
        // Success and failure are both recorded, so the row also leaves the state set before the
        // restart when the remount fails.
        if (now->id.hasValue())
            co_await recordMountOutcome(*now->id, attempt.outcome, attempt.error);
        if (attempt.outcome != MountOutcome::mounted) {
            const QString reason = attempt.error.value_or(QString());
            appLogWarning(QStringLiteral("remount after rclone restart failed: ") + point + QStringLiteral(": ") + reason);
            failed.append(reason.isEmpty() ? point : point + QStringLiteral(": ") + reason);
        } else {
            appLogInfo(QStringLiteral("remount after rclone restart: mounted again: ") + point);
        }
    }
    co_return failed;
}

} // namespace cirrodesk
