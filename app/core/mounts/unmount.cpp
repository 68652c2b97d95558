/*
 * Unmounts one mount point or all those of the selected connection, through rclone where it can
 * and through the operating system where it cannot. A single unmount passes the single-flight
 * guard, then one flow picks the route: the OS at once, or a timed rclone request whose unclear
 * answer is settled by looking at the mount tables. Unmounting all sends one request, then sweeps
 * up what the OS still holds and judges success by a last look at the table. An optional without a
 * value means "cannot tell" in the probes and "look again" in the settle checks, so the two must
 * not be mixed up.
 */
#include "mounts/unmount.h"
#include "rc/api_mount.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "mounts/cmount.h"
#include "mounts/mount_point_checks.h"
#include "mounts/rclone_mount_queue.h"

#include <QDir>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace cirrodesk {

namespace {

// Fractions are kept: 12000 ms gives "12" and 1500 ms gives "1.5".
QString unmountSecondsText(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

// Awaits the request and keeps its outcome where a caller that stopped
// waiting finds it; a late answer is only logged.
QCoro::Task<void> unmountKeepOutcome(QCoro::Task<UnmountOutcome> request, std::shared_ptr<detail::Flight<UnmountOutcome>> flight,
                                     std::shared_ptr<bool> abandoned, QString what)
{
    // An exception from the request is logged and leaves this value, so it counts as a refusal and
    // not as a missing answer.
    UnmountOutcome outcome = UnmountOutcome::failed;
    try {
        outcome = co_await std::move(request);
    } catch (const std::exception& error) {
        appLogError(what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    // The value must be stored before settle(), because the waiter reads it as soon as it is
    // woken.
    flight->value = outcome;
    if (*abandoned)
        appLogInfo(what + QStringLiteral(": rclone answered ") + unmountOutcomeName(outcome)
                   + QStringLiteral(" after the app stopped waiting"));
    flight->settle();
}

// The saved rows of the selected connection.
QCoro::Task<QList<Mount>> unmountSelectedConnectionRows()
{
    QList<Mount> all = co_await Mount::getAll();
    QList<Mount> rows;
    // The rows are moved out of all, which is not used afterwards.
    for (Mount& row : all) {
        if (ConnectionController::instance().mountBelongsToSelectedConnection(row.rcloneInfo.toOptional()))
            rows.append(std::move(row));
    }
    co_return rows;
}

bool unmountSelectedIsInternal()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    // No selected connection counts as not internal.
    return selected && selected->isInternal;
}

QCoro::Task<std::optional<bool>> unmountProbeStillMounted(QString mountPoint)
{
    const std::optional<OsMountSet> table = co_await selectedHostMountTable();
    // Without a table the question stays open, and waitForRcUnmount() then goes on waiting for
    // rclone instead of turning to the OS.
    if (!table)
        co_return std::nullopt;
    co_return co_await MountTable::containsResolvingParent(*table, mountPoint);
}

QCoro::Task<std::optional<bool>> unmountAllProbeStillMounted()
{
    const std::optional<OsMountSet> table = co_await selectedHostMountTable();
    if (!table)
        co_return std::nullopt;
    const QList<Mount> rows = co_await unmountSelectedConnectionRows();
    // One saved point still in the table is enough for true. Rows without a mount point are
    // skipped, and no rows at all gives false.
    for (const Mount& row : rows) {
        const QString point = row.mountPoint.valueOr(QString());
        if (!point.isEmpty() && MountTable::contains(*table, point))
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> unmountTrayRebuildLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // the next turn of the event loop
    co_await QCoro::sleepFor(UnmountTiming::trayRebuildDelay);
    UnmountHooks::rebuildTrayMenu();
}

// The flow for one point, run once per point at a time.
QCoro::Task<bool> unmountOneFlow(QString mountPoint, std::optional<QString> mountType, QPointer<QObject> context)
{
    // A missing mount type is passed on as an empty string.
    const bool cli = mount_points::isCliServedMount(unmountSelectedIsInternal(), mountType.value_or(QString()));
    // An orphan is a point the OS holds but rclone does not list. It stays false when either list
    // cannot be read, and the unmount then goes through rclone.
    bool orphan = false;
    if (!cli) {
        const std::optional<OsMountSet> table = co_await selectedHostMountTable();
        if (table && MountTable::contains(*table, mountPoint)) {
            const std::optional<QList<MountPoint>> listed = co_await API::fetchMountPoints();
            if (listed) {
                // Starts as true and falls with the first match, so an empty rclone list makes the
                // point an orphan. Cleaned paths are compared, so "/mnt/a/" matches "/mnt/a".
                orphan = true;
                for (const MountPoint& entry : *listed)
                    orphan = orphan && QDir::cleanPath(entry.mountPoint) != QDir::cleanPath(mountPoint);
            }
            if (orphan)
                appLogWarning(QStringLiteral("unmount: ") + mountPoint
                              + QStringLiteral(" is mounted at the OS but unknown to rclone (orphan); unmounting through the OS"));
        }
    }

    bool result = false;
    QString route;
    // rclone could not unmount either kind on request, so it is not asked and the OS does the
    // work.
    if (cli || orphan) {
        result = co_await unmountAtOs(mountPoint, selectedHostMountTable);
        route = cli ? QStringLiteral("CLI") : QStringLiteral("OS(orphan)");
    } else {
        // Built before the co_await: GCC 12 destroys a capturing lambda
        // temporary inside a co_await expression twice.
        std::function<QCoro::Task<std::optional<bool>>()> probe = [mountPoint] {
            return unmountProbeStillMounted(mountPoint);
        };
        const UnmountWait wait = co_await waitForRcUnmount(API::unmount(mountPoint, context), std::move(probe));
        // Stalled means rclone gave no answer while the OS still had the volume; waiting longer is
        // given up and the OS is used.
        if (wait.stalled) {
            result = co_await unmountAtOs(mountPoint, selectedHostMountTable);
            if (result) {
                // No answer from rclone confirmed this unmount, so the saved rows are brought in
                // line with a table read after it. Only rows with exactly this mount point are
                // passed on, and without a table the rows stay as they are.
                const std::optional<OsMountSet> table = co_await selectedHostMountTable();
                if (table) {
                    QList<Mount> rows;
                    const QList<Mount> all = co_await unmountSelectedConnectionRows();
                    for (const Mount& row : all) {
                        if (row.mountPoint.valueOr(QString()) == mountPoint)
                            rows.append(row);
                    }
                    co_await markRowsUnmountedFromOs(&rows, *table, QStringLiteral("unmount"));
                }
            }
            route = QStringLiteral("RC->OS");
        } else {
            // An outcome of unmounted is accepted at once; failed gets one look at the tables and
            // unknown gets several.
            result = co_await settleRcUnmount(mountPoint, wait.outcome, selectedHostMountTable, rcloneMountPointList);
            route = QStringLiteral("RC");
        }
    }
    appLogInfo(QStringLiteral("unmount: result=") + (result ? QStringLiteral("true") : QStringLiteral("false"))
               + QStringLiteral(" via ") + route + QStringLiteral(" mountPoint=") + mountPoint);
    // Scheduled whatever the result, since the saved rows may have changed even when the unmount
    // failed.
    scheduleMountTrayRebuild();
    co_return result;
}

} // namespace

QString unmountOutcomeName(UnmountOutcome outcome)
{
    switch (outcome) {
    case UnmountOutcome::unmounted:
        return QStringLiteral("unmounted");
    case UnmountOutcome::failed:
        return QStringLiteral("failed");
    case UnmountOutcome::unknown:
        // Leaves the switch for the shared return, which also covers a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("unknown");
}

void UserUnmountedMounts::remember(const QString& mountPoint)
{
    // Trimmed here and in forget() and contains(), so the three agree on the key: " /mnt/a " is
    // stored and found as "/mnt/a". Nothing else is normalised, so "/mnt/a/" is another entry.
    const QString point = mountPoint.trimmed();
    if (!point.isEmpty())
        _points.insert(point);
}

void UserUnmountedMounts::forget(const QString& mountPoint)
{
    _points.remove(mountPoint.trimmed());
}

bool UserUnmountedMounts::contains(const QString& mountPoint)
{
    return _points.contains(mountPoint.trimmed());
}

QCoro::Task<bool> UnmountSingleFlight::run(const QString& mountPoint, std::function<QCoro::Task<bool>()> action)
{
    // The key is the text as given, without trimming or path cleaning, so two spellings of one
    // folder run as two unmounts.
    return _flights.run(mountPoint, std::move(action));
}

UnmountSingleFlight& unmountSingleFlight()
{
    // A single object for the whole process, made on first use; callers with guards of their own
    // would not see each other's unmounts.
    static UnmountSingleFlight flights;
    return flights;
}

QCoro::Task<std::optional<OsMountSet>> selectedHostMountTable()
{
    // The connection is looked up at each call, so a look made after the user switches connections
    // follows the new one.
    co_return co_await MountTable::mountedPaths(ConnectionController::instance().isRcloneHostLocal());
}

QCoro::Task<std::optional<QStringList>> rcloneMountPointList()
{
    const std::optional<QList<MountPoint>> listed = co_await API::fetchMountPoints();
    // No value means the list could not be fetched, while an empty list means nothing is mounted.
    // lookForNoMounts() treats the first as failure and the second as success.
    if (!listed)
        co_return std::nullopt;
    QStringList points;
    for (const MountPoint& entry : *listed)
        points.append(entry.mountPoint);
    co_return points;
}

void scheduleMountTrayRebuild()
{
    runDetached(unmountTrayRebuildLater(), QStringLiteral("tray menu rebuild"));
}

QCoro::Task<bool> unmountRemote(QString mountPoint, std::optional<QString> mountType, QPointer<QObject> context)
{
    appLogInfo(QStringLiteral("unmount: begin mountPoint=") + mountPoint + QStringLiteral(" cmdType=")
               + mountType.value_or(QStringLiteral("null")));
    // Stopped before the guard, so an empty text never becomes a key there.
    if (mountPoint.isEmpty()) {
        appLogError(QStringLiteral("unmount: aborted -- empty mount point"));
        co_return false;
    }
    UnmountSingleFlight& flights = unmountSingleFlight();
    // Only for the log; run() below does the joining.
    if (flights.isRunning(mountPoint))
        appLogInfo(QStringLiteral("unmount: ") + mountPoint + QStringLiteral(" is already being unmounted; waiting for that unmount"));
    // Captures by value, because the flow may still be running after this call's arguments are
    // gone.
    std::function<QCoro::Task<bool>()> flow = [mountPoint, mountType, context] {
        return unmountOneFlow(mountPoint, mountType, context);
    };
    const bool result = co_await flights.run(mountPoint, std::move(flow));
    // Recorded only after success. Callers that joined the same unmount record the point as well,
    // which a set absorbs.
    if (result)
        UserUnmountedMounts::remember(mountPoint);
    co_return result;
}

QCoro::Task<UnmountWait> waitForRcUnmount(QCoro::Task<UnmountOutcome> request,
                                          std::function<QCoro::Task<std::optional<bool>>()> probe, QString what)
{
    // Both objects are shared because the detached request may finish long after this function has
    // returned.
    auto flight = std::make_shared<detail::Flight<UnmountOutcome>>();
    auto abandoned = std::make_shared<bool>(false);
    // Detached so that running out of time ends only the wait: the request goes on, and its late
    // answer is still logged.
    runDetached(unmountKeepOutcome(std::move(request), flight, abandoned, what), what + QStringLiteral(" request"));
    const bool inTime = co_await finishWithin(detail::awaitSettled(flight), UnmountTiming::rcWait);
    // In time, the answer stands as it is and the OS is not asked.
    if (inTime)
        co_return UnmountWait { flight->value.value_or(UnmountOutcome::failed), false };
    const std::optional<bool> stillMounted = co_await probe();
    // With no view of the OS there is no ground for giving up on rclone, so its answer is awaited
    // without the rcWait limit.
    if (!stillMounted) {
        co_await detail::awaitSettled(flight);
        co_return UnmountWait { flight->value.value_or(UnmountOutcome::failed), false };
    }
    // The request may have settled while the probe ran. Only one that is still running is marked
    // as abandoned, so that its later answer is logged as late.
    const QString waited = unmountSecondsText(UnmountTiming::rcWait);
    *abandoned = !flight->done;
    if (*stillMounted) {
        appLogWarning(what + QStringLiteral(": rclone has not answered after ") + waited
                      + QStringLiteral("s and the OS still has the volume; unmounting through the OS"));
        // Set before returning, so the next mount already knows that rclone may be blocked.
        RcloneMountQueue::markBusy();
        appLogWarning(what + QStringLiteral(": rclone may still hold its mount lock after this unmount; the next mount checks first"));
        co_return UnmountWait { UnmountOutcome::unknown, true };
    }
    appLogInfo(what + QStringLiteral(": rclone has not answered after ") + waited
               + QStringLiteral("s but the OS no longer has the volume"));
    // Not stalled, since there is nothing left for the OS to unmount; the unknown outcome sends
    // the caller to look at the tables.
    co_return UnmountWait { UnmountOutcome::unknown, false };
}

namespace {

// One look after an unclear answer of rclone's unmount: true or false once
// the outcome is known, none to look again. name is the answer's name, after
// the " (after Ns)" of a later look.
using UnmountSettleCheck = std::function<QCoro::Task<std::optional<bool>>(QString name, QString after)>;

// Looks once after a refusal, up to six times two seconds apart after no
// answer; past the last look, stillMounted logs and the unmount failed.
QCoro::Task<bool> settleRcAnswer(UnmountOutcome outcome, UnmountSettleCheck check,
                                 std::function<void(const QString& name)> stillMounted)
{
    // Success is taken as rclone reports it, without a look.
    if (outcome == UnmountOutcome::unmounted)
        co_return true;
    const QString name = unmountOutcomeName(outcome);
    // A refusal is final, so one look shows whether the volume is gone anyway. No answer may mean
    // the unmount is still under way: six looks with five waits between them span 10 s.
    const int checks = outcome == UnmountOutcome::unknown ? 6 : 1;
    for (int look = 1; look <= checks; ++look) {
        if (look > 1)
            co_await QCoro::sleepFor(UnmountTiming::checkWait);
        // Look 4 gives " (after 6s)". The figure counts two seconds per wait and does not read
        // checkWait, so the two have to be changed together.
        const QString after = look > 1 ? QStringLiteral(" (after ") + QString::number(2 * (look - 1)) + QStringLiteral("s)")
                                       : QString();
        // Tests whether there is an answer, not whether it is true: a known false also ends the
        // loop.
        if (const std::optional<bool> known = co_await check(name, after))
            co_return *known;
    }
    // Reached only when each look found the point still mounted.
    stillMounted(name);
    co_return false;
}

// One look of settleRcUnmount: the system's table, else rclone's list.
QCoro::Task<std::optional<bool>> lookForUnmountedPoint(QString mountPoint, OsTableAction osTable,
                                                       RcloneListAction rcloneList, QString name, QString after)
{
    // Stays without a value when neither source can tell, which is kept apart from a plain yes or
    // no.
    std::optional<bool> stillMounted;
    const std::optional<OsMountSet> table = co_await osTable();
    if (table) {
        stillMounted = co_await MountTable::containsResolvingParent(*table, mountPoint);
    } else {
        // rclone's list is asked only when there is no OS table, as for a host other than this
        // one. Here the mount point must match the listed text exactly.
        const std::optional<QStringList> listed = co_await rcloneList();
        if (listed)
            stillMounted = listed->contains(mountPoint);
    }
    // Looking again is not tried when both sources fail; false ends the loop in settleRcAnswer().
    if (!stillMounted) {
        appLogWarning(QStringLiteral("unmount: rclone answered ") + name + QStringLiteral(" for ") + mountPoint
                      + QStringLiteral(" and neither the OS nor rclone can say whether it is still mounted; treating the unmount as failed"));
        co_return false;
    }
    if (!*stillMounted) {
        appLogInfo(QStringLiteral("unmount: rclone answered ") + name + QStringLiteral(" but ") + mountPoint
                   + QStringLiteral(" is no longer mounted") + after + QStringLiteral("; the unmount is done"));
        co_return true;
    }
    // Still mounted, so the caller looks again if it has looks left.
    co_return std::nullopt;
}

// One look of settleRcUnmountAll: rclone's list of mounts.
QCoro::Task<std::optional<bool>> lookForNoMounts(RcloneListAction rcloneList, QString name, QString after)
{
    const std::optional<QStringList> listed = co_await rcloneList();
    // A list that cannot be fetched ends the looks as a failure, since there is no other source
    // here.
    if (!listed) {
        appLogWarning(QStringLiteral("unmountAll: rclone answered ") + name
                      + QStringLiteral(" and cannot say what is still mounted; treating it as failed"));
        co_return false;
    }
    if (listed->isEmpty()) {
        appLogInfo(QStringLiteral("unmountAll: rclone answered ") + name + QStringLiteral(" but nothing is mounted")
                   + after + QStringLiteral("; done"));
        co_return true;
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<bool> settleRcUnmount(QString mountPoint, UnmountOutcome outcome, OsTableAction osTable,
                                  RcloneListAction rcloneList)
{
    // The lambda is no coroutine itself: it passes copies to one that holds them in its own frame,
    // so nothing refers to the captures once it has returned.
    UnmountSettleCheck look = [mountPoint, osTable, rcloneList](QString name, QString after) {
        return lookForUnmountedPoint(mountPoint, osTable, rcloneList, std::move(name), std::move(after));
    };
    std::function<void(const QString&)> stillMounted = [mountPoint, outcome](const QString& name) {
        // Only an unknown outcome goes through the repeated looks, so only then does the message
        // name the 10 s they take.
        appLogWarning(QStringLiteral("unmount: rclone answered ") + name + QStringLiteral(" and ") + mountPoint
                      + QStringLiteral(" is still mounted")
                      + (outcome == UnmountOutcome::unknown ? QStringLiteral(" after 10s") : QString()));
    };
    co_return co_await settleRcAnswer(outcome, std::move(look), std::move(stillMounted));
}

QCoro::Task<bool> settleRcUnmountAll(UnmountOutcome outcome, RcloneListAction rcloneList)
{
    UnmountSettleCheck look = [rcloneList](QString name, QString after) {
        return lookForNoMounts(rcloneList, std::move(name), std::move(after));
    };
    std::function<void(const QString&)> stillMounted = [](const QString& name) {
        appLogWarning(QStringLiteral("unmountAll: rclone answered ") + name + QStringLiteral(" and still lists mounts"));
    };
    // Called when the OS table cannot be read, so the looks rely on rclone's list alone.
    co_return co_await settleRcAnswer(outcome, std::move(look), std::move(stillMounted));
}

QCoro::Task<bool> unmountAtOs(QString mountPoint, OsTableAction osTable)
{
    // Success of the plain unmount is enough; the table is read only after it fails.
    if (co_await CMount::unmountLocalDir(mountPoint))
        co_return true;
    // The plain unmount also fails when the volume has already gone, for example because rclone
    // finished late. The table tells this apart from a busy volume, and without a table the forced
    // unmount is tried.
    const std::optional<OsMountSet> table = co_await osTable();
    if (table) {
        const bool held = co_await MountTable::containsResolvingParent(*table, mountPoint);
        if (!held) {
            appLogInfo(QStringLiteral("unmount: ") + mountPoint + QStringLiteral(" is no longer mounted at the OS; the unmount is done"));
            co_return true;
        }
    }
    appLogWarning(QStringLiteral("unmount: plain umount failed for ") + mountPoint + QStringLiteral("; escalating to a forced unmount"));
    co_return co_await mount_points::forceUnmountStaleMountPoint(mountPoint);
}

QList<qint64> mountedRowsGoneFromOs(const QList<Mount>& rows, const OsMountSet& table)
{
    QList<qint64> ids;
    for (const Mount& row : rows) {
        const QString point = row.mountPoint.valueOr(QString());
        // A row needs an id to be updated, the stored status "mounted" and a mount point to look
        // up. A row with no status counts as not mounted and is left alone.
        if (!row.id.hasValue() || row.status.toOptional() != Mount::kMounted || point.isEmpty())
            continue;
        if (!MountTable::contains(table, point))
            ids.append(*row.id);
    }
    return ids;
}

QCoro::Task<void> markRowsUnmountedFromOs(QList<Mount>* rows, OsMountSet table, QString label)
{
    // The ids are collected before the loop changes a status, because the selection depends on it.
    // rows is used across suspensions, so the caller must keep the list alive and unchanged until
    // this task ends.
    const QList<qint64> ids = mountedRowsGoneFromOs(*rows, table);
    for (Mount& row : *rows) {
        if (!row.id.hasValue() || !ids.contains(*row.id))
            continue;
        row.status = Mount::kUnmounted;
        co_await Mount::updateStatus(*row.id, Mount::kUnmounted);
    }
    if (!ids.isEmpty())
        appLogInfo(label + QStringLiteral(": marked ") + QString::number(ids.size()) + QStringLiteral(" row(s) unmounted from the OS mount table"));
}

QCoro::Task<bool> unmountAllRemotes(QPointer<QObject> context)
{
    appLogInfo(QStringLiteral("unmountAll: begin"));
    QList<Mount> rows = co_await unmountSelectedConnectionRows();
    // Recorded before rclone is asked and whatever comes of it, so the points are already known as
    // the user's choice while the mounts go away. remember() drops rows without a point.
    for (const Mount& row : rows)
        UserUnmountedMounts::remember(row.mountPoint.valueOr(QString()));
    // The probe covers all saved points, so a single one left in the OS table after rcWait counts
    // as a stall.
    const UnmountWait wait = co_await waitForRcUnmount(API::unmountAllActiveMounts(context), unmountAllProbeStillMounted,
                                                       QStringLiteral("unmountAll"));
    appLogInfo(QStringLiteral("unmountAll: rclone mount/unmountall result=") + unmountOutcomeName(wait.outcome)
               + (wait.stalled ? QStringLiteral(" (stopped waiting)") : QString()));
    // Read after the request, so it shows what the request left behind.
    const std::optional<OsMountSet> table = co_await selectedHostMountTable();
    // This answer stands only if the table cannot be read again after the sweep.
    bool answer = wait.outcome == UnmountOutcome::unmounted;
    if (!table) {
        answer = co_await settleRcUnmountAll(wait.outcome, rcloneMountPointList);
    } else {
        // Read again, because the rows may have changed during the wait.
        rows = co_await unmountSelectedConnectionRows();
        bool stuck = wait.stalled;
        // An unknown outcome does not show whether rclone still responds, so a list call with a
        // short limit tests it. No list in that time counts as stuck.
        if (!stuck && wait.outcome == UnmountOutcome::unknown) {
            const std::optional<QList<MountPoint>> quick = co_await API::fetchMountPoints(UnmountTiming::quickListLimit);
            stuck = !quick;
        }
        if (stuck)
            appLogWarning(QStringLiteral("unmountAll: rclone is not answering its mount calls -- it is still waiting on an unmount; "
                                         "unmounting what is left through the OS"));
        for (const Mount& row : rows) {
            const QString point = row.mountPoint.valueOr(QString());
            // The sweep goes by the table read before it, so points rclone has already released
            // are skipped.
            if (point.isEmpty() || !MountTable::contains(*table, point))
                continue;
            appLogWarning(QStringLiteral("unmountAll: ") + point + QStringLiteral(" is still mounted after mount/unmountall; unmounting it individually"));
            // A stuck rclone would use up the 12 s of rcWait again for each point, so the OS is
            // used directly. Otherwise the normal single unmount runs, with its own choice of
            // route.
            if (stuck)
                co_await unmountAtOs(point, selectedHostMountTable);
            else
                co_await unmountRemote(point, row.mountCmdType.toOptional(), context);
        }
        const std::optional<OsMountSet> after = co_await selectedHostMountTable();
        if (after) {
            // The sweep through the OS does not update the saved rows, so those no longer in the
            // table are marked here.
            co_await markRowsUnmountedFromOs(&rows, *after, QStringLiteral("unmountAll"));
            QStringList still;
            for (const Mount& row : rows) {
                const QString point = row.mountPoint.valueOr(QString());
                if (!point.isEmpty() && MountTable::contains(*after, point))
                    still.append(point);
            }
            // The table overrules rclone: a reported failure with nothing left gives true, and a
            // reported success with one point left gives false.
            answer = still.isEmpty();
            if (!answer)
                appLogError(QStringLiteral("unmountAll: still mounted after the sweep: ") + still.join(QStringLiteral(", ")));
        }
    }
    appLogInfo(QStringLiteral("unmountAll: result=") + (answer ? QStringLiteral("true") : QStringLiteral("false")));
    // Done once more at the end, after the rows have been marked, so the menu is built from their
    // final state.
    scheduleMountTrayRebuild();
    co_return answer;
}

} // namespace cirrodesk
