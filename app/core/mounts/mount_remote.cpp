/*
 * Takes one saved mount from the sign-in check to a final outcome. mountRemote passes the sign-in
 * gate, hands the work to mountRemoteAttempt, then removes a folder that a failed attempt created
 * and publishes the details in the process-wide last-attempt values. Inside the attempt the order
 * matters: the fs text is settled first, then the daemon's mount queue and the system mount table
 * are asked, then the folder is prepared, and only then is the request sent. Each step can end the
 * attempt early with its own error text. The remaining functions resolve folders of local remotes,
 * store an outcome on its row and dispatch tray entries.
 */
#include "mounts/mount_remote.h"
#include "rc/api_listings.h"
#include "rc/api_mount.h"
#include "rc/api_paths.h"

#include "base/dprint.h"
#include "base/view_context.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_point_checks.h"
#include "mounts/mount_request_options.h"
#include "mounts/mount_table.h"
#include "mounts/rclone_mount_queue.h"
#include "mounts/unmount.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QDir>

#include <exception>
#include <functional>
#include <memory>

namespace cirrodesk {

namespace {

QString mountRemoteQuoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString mountRemoteListStateName(RemoteListState state)
{
    // There is no default case, so a compiler can warn when an enumerator is added; the empty
    // string after the switch covers only a value outside the enum.
    switch (state) {
    case RemoteListState::initial:
        return QStringLiteral("initial");
    case RemoteListState::loading:
        return QStringLiteral("loading");
    case RemoteListState::success:
        return QStringLiteral("success");
    case RemoteListState::error:
        return QStringLiteral("error");
    }
    return QString();
}

// Runs work under the progress spinner when show is set.
template <typename T>
QCoro::Task<T> mountRemoteUnderProgress(QPointer<QObject> context, bool show, QCoro::Task<T> work)
{
    const QPointer<QObject> progress = show ? MountRemoteHooks::openProgress(context) : QPointer<QObject>();
    // The exception is kept and rethrown later instead of leaving the function at once, so
    // closeProgress runs after a failure as well as after a success. The optional lets T be a type
    // without a default constructor.
    std::exception_ptr failure;
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (show)
        MountRemoteHooks::closeProgress(progress);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*value);
}

QString mountRemoteTrimSlashes(const QString& path)
{
    // Both loops stop where begin meets end, so text made only of slashes gives an empty string.
    // For example, "//a/b/" becomes "a/b" and "/" becomes "".
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && path.at(begin) == u'/')
        ++begin;
    while (end > begin && path.at(end - 1) == u'/')
        --end;
    return path.mid(begin, end - begin);
}

// What is at the mount point before anything is sent: nothing (proceed),
// the same remote already mounted there, or something else.
enum class MountPointTaken { free, sameMount, other };

QCoro::Task<MountPointTaken> mountPointTaken(QString mountPoint, QString fs, QString remoteName, QString remotePath,
                                             bool cli)
{
    // Asks for the table of this machine, so the caller must have made sure that rclone runs here.
    // A table that cannot be read counts as free: the mount goes ahead rather than being refused
    // on a guess.
    const std::optional<OsMountSet> table = co_await MountTable::mountedPaths(true);
    if (!table || !(co_await MountTable::containsCanonical(*table, mountPoint)))
        co_return MountPointTaken::free;
    if (cli)
        co_return MountPointTaken::other; // the daemon does not know mounts of their own processes
    const MountListAnswer answer = co_await RcloneMountQueue::askMountList(RcloneMountQueue::gateProbeLimit);
    // The path is known to be taken by now, so a daemon that does not answer leads to a refusal,
    // not to a second mount on top.
    if (!answer.mounts)
        co_return MountPointTaken::other;
    if (rcloneListShowsMount(*answer.mounts, mountPoint, remoteName, remotePath))
        co_return MountPointTaken::sameMount;
    // The second look compares the fs text about to be sent. For a local remote that text can be
    // "name:/path", which the stored remote path used above does not show.
    for (const MountPoint& entry : *answer.mounts) {
        if (entry.mountPoint == mountPoint && sameMountFs(entry.fs, fs))
            co_return MountPointTaken::sameMount;
    }
    co_return MountPointTaken::other;
}

// Everything of one attempt after the sign-in gate; created tells whether
// this attempt made the mount folder.
QCoro::Task<MountAttempt> mountRemoteAttempt(Mount mount, QPointer<QObject> context, bool showLoading,
                                             std::shared_ptr<bool> created)
{
    // The outcome starts as failed, so each early return below reports a failure unless it sets
    // something else.
    MountAttempt attempt;
    const QString name = mount.remoteName.valueOr(QString());
    const QString storedPath = mount.remotePath.valueOr(QString());
    const QString point = mount.mountPoint.valueOr(QString());
    const QString type = mount.mountCmdType.valueOr(QString());

    // Must come before the fs is resolved: localRemoteMountFs reads the remote's type from the
    // same list. The answer is not needed here, because a remote that is still unknown simply
    // keeps its path as stored.
    co_await awaitMountRemoteType(name);

    QString fs = API::prepareMountFs(name, storedPath);
    ConnectionController& connections = ConnectionController::instance();
    const ConnectionPtr selected = connections.selectedConnection();
    // Without a selected connection the host counts as not embedded and its system name stays
    // empty.
    const bool embedded = selected && selected->isInternal;
    const QString hostOs = selected ? selected->os() : QString();
    const bool hostLocal = connections.isRcloneHostLocal();
    const bool windowsHost = mount_points::mountHostIsWindows(hostOs, embedded);

    switch (co_await localRemoteMountFs(name, storedPath, windowsHost)) {
    case LocalMountPath::missing:
        appLogError(QStringLiteral("mount: failed -- folder not found on local remote ") + mountRemoteQuoted(name)
                    + QStringLiteral(": ") + mountRemoteQuoted(storedPath)
                    + QStringLiteral(" (neither under the home folder nor from the root)"));
        attempt.error = QStringLiteral("Folder not found: ") + storedPath;
        co_return attempt;
    case LocalMountPath::absolute:
        // Puts exactly one slash after the colon, which makes the path start at the root of the
        // file system. With name "disk" and stored path "/srv/data/" the fs becomes
        // "disk:/srv/data".
        fs = name + QStringLiteral(":/") + mountRemoteTrimSlashes(storedPath);
        break;
    case LocalMountPath::asStored:
        break;
    }

    appLogInfo(QStringLiteral("mount: begin fs=") + fs + QStringLiteral(" (remotePath=") + mountRemoteQuoted(storedPath)
               + QStringLiteral(") mountPoint=") + point + QStringLiteral(" cmdType=") + type);
    // Checked after the log line above, so the log shows the values that were incomplete. No error
    // text is set; recordMountOutcome has a default text for that case.
    if (name.isEmpty() || point.isEmpty() || type.isEmpty()) {
        appLogError(QStringLiteral("mount: aborted -- incomplete config (remoteName=") + mountRemoteQuoted(name)
                    + QStringLiteral(" mountPoint=") + mountRemoteQuoted(point) + QStringLiteral(" cmdType=")
                    + mountRemoteQuoted(type) + u')');
        co_return attempt;
    }
    // Decides three things below: whether the daemon's queue is asked, how a taken mount point is
    // judged, and where the flags go.
    const bool cli = mount_points::isCliServedMount(embedded, type);

    // A folder of this machine is created by path: a relative one would land
    // wherever the application happens to run.
    if (hostLocal && !windowsHost && !QDir::isAbsolutePath(point)) {
        appLogError(QStringLiteral("mount: failed -- ") + mountRemoteQuoted(point)
                    + QStringLiteral(" is not a full folder path"));
        attempt.error = point + QStringLiteral(" is not a full folder path. Enter a path that starts with /.");
        co_return attempt;
    }

    // A command-line mount runs in an rclone process of its own and does not wait behind the
    // daemon's mount lock, so it skips this gate.
    if (!cli) {
        // The lambda captures nothing on purpose: a coroutine lambda reads its captures through
        // the closure object, which may be gone by the time the coroutine resumes.
        const RcloneMountQueue::ListAction probe = []() -> QCoro::Task<MountListAnswer> {
            co_return co_await RcloneMountQueue::askMountList(RcloneMountQueue::gateProbeLimit);
        };
        // The spinner appears only when there is something to wait for and the view that asked is
        // still on screen.
        const bool showGate = showLoading && RcloneMountQueue::isBusy() && isViewShown(context.data());
        const bool admitted = co_await mountRemoteUnderProgress(context, showGate, RcloneMountQueue::mayMount(probe));
        if (!admitted) {
            appLogWarning(QStringLiteral("mount: not sent -- rclone still does not answer mount/listmounts within ")
                          + QString::number(std::chrono::duration_cast<std::chrono::seconds>(
                                                RcloneMountQueue::gateProbeLimit)
                                                .count())
                          + QStringLiteral("s: an earlier mount request holds its mount lock, and mount/mount for ")
                          + point + QStringLiteral(" would wait behind it"));
            // notSent tells the caller that rclone never received this request, unlike waiting
            // further down, where it was sent and its outcome is open.
            attempt.error = QStringLiteral("rclone has not finished an earlier mount request; restart rclone and mount again");
            attempt.queueBusy = MountQueueBusy::notSent;
            co_return attempt;
        }
    }

    // rclone stacks a second mount on a taken mount point when AllowNonEmpty
    // is set: a mount point already in the system table is never sent again.
    if (hostLocal && !windowsHost) {
        // Asked after the queue gate because the check may itself need the daemon's mount list. It
        // is limited to a local host that is not Windows, since the system table read here is that
        // of this machine.
        switch (co_await mountPointTaken(point, fs, name, storedPath, cli)) {
        case MountPointTaken::free:
            break;
        case MountPointTaken::sameMount:
            appLogInfo(QStringLiteral("mount: ") + point + QStringLiteral(" is already mounted from ") + fs
                       + QStringLiteral("; no request sent"));
            // Finding the same mount in place counts as success, so mountRemote treats it like a
            // mount that was just made.
            attempt.outcome = MountOutcome::mounted;
            co_return attempt;
        case MountPointTaken::other:
            appLogError(QStringLiteral("mount: failed -- ") + mountRemoteQuoted(point)
                        + QStringLiteral(" already has something else mounted"));
            attempt.error = point + QStringLiteral(" already has something else mounted; unmount it first or choose another mount point");
            co_return attempt;
        }
    }

    // A local host gets its folder created here, Windows included. For a host elsewhere this
    // machine can check only the spelling of a Windows mount point; other paths are left for
    // rclone to judge.
    const MountPointPreparation preparation = hostLocal
        ? MountPointPreparation::createHere
        : (windowsHost ? MountPointPreparation::checkWindowsSyntax : MountPointPreparation::leaveToHost);
    switch (preparation) {
    case MountPointPreparation::leaveToHost:
        appLogInfo(QStringLiteral("mount: mount point ") + mountRemoteQuoted(point)
                   + QStringLiteral(" is prepared on the rclone host, not here; rclone reports it if the directory is missing"));
        break;
    case MountPointPreparation::checkWindowsSyntax:
        // A true answer means the mount point was refused, not accepted.
        if (mount_points::checkWindowsMountPointSyntax(point)) {
            appLogError(QStringLiteral("mount: failed -- ") + mountRemoteQuoted(point)
                        + QStringLiteral(" is not a usable Windows mount point on the rclone host"));
            co_return attempt;
        }
        break;
    case MountPointPreparation::createHere: {
        // The callback is moved into the call and writes through its own copy of the pointer, so
        // the text can still be read here afterwards. In the same way created reports back to
        // mountRemote, which owns the decision to remove the folder.
        auto reason = std::make_shared<std::optional<QString>>();
        std::function<void()> onCreated = [created] { *created = true; };
        std::function<void(const QString&)> onFailure = [reason](const QString& text) { *reason = text; };
        const bool usable = co_await mount_points::ensureMountPointExists(point, windowsHost, std::move(onCreated),
                                                                         std::move(onFailure));
        if (!usable) {
            appLogError(QStringLiteral("mount: failed -- mount point directory unusable: ") + point
                        + (*reason ? QStringLiteral(" (") + **reason + u')' : QString()));
            // The error text is set only when a reason was given; otherwise the log line is the
            // only detail.
            if (*reason)
                attempt.error = QStringLiteral("Cannot create ") + point + QStringLiteral(": ") + **reason;
            co_return attempt;
        }
        break;
    }
    }

    const MountRequestOptions options = buildMountRequestOptions(mount, cli, windowsHost);
    // An empty map is passed as no config at all.
    const std::optional<CustomFlagMap> config = options.config.isEmpty() ? std::nullopt : std::optional(options.config);
    // An exception from the request becomes a failed outcome here, so mountRemote still reaches
    // the step that removes the folder this attempt created.
    try {
        const MountResult sent = co_await mountRemoteUnderProgress(
            context, showLoading,
            API::mount(fs, point, type, options.mountOpt, options.vfsOpt, context, config, embedded));
        attempt.outcome = sent.outcome;
        attempt.error = sent.error;
        // Unknown means that the request got no clear answer and may still take effect.
        // settleTimedOutMount then decides the outcome, while the error text of the request is
        // kept.
        if (sent.outcome == MountOutcome::unknown) {
            const MountSettleResult settled = co_await RcloneMountQueue::settleTimedOutMount(point);
            attempt.outcome = settled.outcome;
            if (settled.queueBusy)
                attempt.queueBusy = MountQueueBusy::waiting;
        }
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("mount: request failed for ") + point + QStringLiteral(": ") + text);
        attempt.outcome = MountOutcome::failed;
        attempt.error = text;
    }
    appLogInfo(QStringLiteral("mount: result=") + mountOutcomeName(attempt.outcome) + QStringLiteral(" via ")
               + (cli ? QStringLiteral("CLI") : QStringLiteral("RC")) + QStringLiteral(" mountPoint=") + point);
    co_return attempt;
}

} // namespace

QString mountOutcomeName(MountOutcome outcome)
{
    // As there is no default case, a compiler can point here when MountOutcome gains a value.
    switch (outcome) {
    case MountOutcome::mounted:
        return QStringLiteral("mounted");
    case MountOutcome::failed:
        return QStringLiteral("failed");
    case MountOutcome::unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

QCoro::Task<MountAttempt> mountRemote(Mount mount, QPointer<QObject> context, bool showLoading)
{
    // Cleared before the first wait, so nobody reads details of the previous attempt while this
    // one runs. These values are shared by the whole process, and mounts running side by side
    // overwrite them; the returned attempt is the one to rely on.
    API::lastMountError.reset();
    LastMountAttempt::signInGate.reset();
    LastMountAttempt::queueBusy.reset();
    MountAttempt attempt;
    const QString name = mount.remoteName.valueOr(QString());
    const QString point = mount.mountPoint.valueOr(QString());
    try {
        RemoteSignInGuard& guard = RemoteSignInGuard::instance();
        // A remote that is already verified gets no spinner for the sign-in check.
        const bool showGate = showLoading && !guard.isVerified(name);
        const SignInGate gate = co_await mountRemoteUnderProgress(context, showGate, guard.admit(name, true));
        if (!gate.isAllowed()) {
            const bool blocked = gate.kind == SignInGateKind::blocked;
            const QString reason = gate.reason.value_or(QString());
            attempt.error = reason;
            // The gate is stored only for a real block. When the check got no answer, the attempt
            // carries just the reason, so callers can tell the two apart.
            if (blocked)
                attempt.signInGate = gate;
            appLogWarning(QStringLiteral("mount: skipped -- ")
                          + (blocked ? QStringLiteral("sign-in failed") : QStringLiteral("no answer to the sign-in check"))
                          + QStringLiteral(" for ") + mountRemoteQuoted(gate.remote.value_or(name))
                          + QStringLiteral(" (mount point ") + point + QStringLiteral("): ") + reason);
        } else {
            // Shared with the attempt, which sets it when it makes the folder. A folder that
            // existed before leaves it false and is therefore never removed below.
            auto created = std::make_shared<bool>(false);
            attempt = co_await mountRemoteAttempt(mount, context, showLoading, created);
            // An unknown outcome keeps the folder, because the mount may still come up on it.
            if (*created && attempt.outcome == MountOutcome::failed)
                co_await mount_points::removeCreatedMountPoint(point);
            if (attempt.outcome == MountOutcome::mounted)
                UserUnmountedMounts::forget(point);
            // Runs for failed and unknown outcomes too, but not when the sign-in gate refused.
            scheduleMountTrayRebuild();
        }
    } catch (const std::exception& error) {
        // Set again because attempt may already hold another outcome when one of the later steps
        // throws.
        attempt.outcome = MountOutcome::failed;
        attempt.error = QString::fromUtf8(error.what());
        appLogError(QStringLiteral("mount: request failed for ") + point + QStringLiteral(": ") + *attempt.error);
    }
    // Published after both the normal and the caught path, so the shared values match the attempt
    // returned.
    API::lastMountError = attempt.error;
    LastMountAttempt::signInGate = attempt.signInGate;
    LastMountAttempt::queueBusy = attempt.queueBusy;
    co_return attempt;
}

QCoro::Task<LocalMountPath> resolveLocalMountPath(QString storedPath, MountPathTest rootTest, MountPathTest remoteTest)
{
    // The tests get the path without outer slashes, while the stored spelling is kept for the
    // check on a leading slash below. An empty path or one with a drive prefix such as "C:" needs
    // no test.
    const QString trimmed = mountRemoteTrimSlashes(storedPath);
    if (trimmed.isEmpty() || hasWindowsDrivePrefix(trimmed))
        co_return LocalMountPath::asStored;
    // The remote's own root is asked first, so a folder that exists in both places keeps its usual
    // meaning. When the test cannot tell, the stored text is used rather than refusing the mount.
    const std::optional<bool> underRemote = co_await remoteTest(trimmed);
    if (!underRemote.has_value() || *underRemote)
        co_return LocalMountPath::asStored;
    // Only a path stored with a leading slash may be read from the root. "docs" that is not under
    // the remote is missing at once, while "/srv/data" is tested again from the root.
    if (!storedPath.startsWith(u'/'))
        co_return LocalMountPath::missing;
    const std::optional<bool> fromRoot = co_await rootTest(trimmed);
    if (!fromRoot.has_value())
        co_return LocalMountPath::asStored;
    // If "/srv/data" is absent under the remote but present from the root, the answer is absolute;
    // absent in both places, it is missing.
    co_return *fromRoot ? LocalMountPath::absolute : LocalMountPath::missing;
}

QCoro::Task<LocalMountPath> localRemoteMountFs(QString name, QString storedPath, bool windowsHost)
{
    if (windowsHost)
        co_return LocalMountPath::asStored;
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(name);
    // A remote that is not in the list has no known type and keeps its stored path. The remote
    // named "/" already starts at the root, so there is no second place to look.
    if (!item || item->remoteType != QLatin1String("local") || name == QLatin1String("/"))
        co_return LocalMountPath::asStored;
    // Bound arguments are copied into the call, so nothing dies before a
    // test's coroutine resumes.
    const MountPathTest rootTest = std::bind_front(&API::pathExists, QStringLiteral("/"));
    const MountPathTest remoteTest = std::bind_front(&API::pathExists, name);
    co_return co_await resolveLocalMountPath(storedPath, rootTest, remoteTest);
}

QCoro::Task<bool> awaitMountRemoteType(QString name)
{
    if (name.isEmpty())
        co_return false;
    FetchRemoteList& list = FetchRemoteList::instance();
    // A remote already listed is answered without waiting, even if the list is being loaded again.
    if (list.getRemoteItem(name))
        co_return true;
    co_await list.waitUntilLoaded();
    // Looked up again because the end of the wait does not prove that loading succeeded or that
    // the list holds this remote.
    if (FetchRemoteList::instance().getRemoteItem(name))
        co_return true;
    appLogWarning(QStringLiteral("mount: type of remote ") + mountRemoteQuoted(name) + QStringLiteral(" is unknown (remote list ")
                  + mountRemoteListStateName(FetchRemoteList::instance().state())
                  + QStringLiteral("); using the canonical fs spelling"));
    co_return false;
}

QCoro::Task<void> recordMountOutcome(qint64 id, MountOutcome outcome, std::optional<QString> text)
{
    switch (outcome) {
    case MountOutcome::mounted:
        co_await Mount::updateStatus(id, Mount::kMounted);
        break;
    case MountOutcome::failed: {
        // Text made only of blanks counts as missing, but other text is stored as it is,
        // untrimmed.
        const QString details = text && !text->trimmed().isEmpty() ? *text : QStringLiteral("Mount command failed");
        co_await Mount::updateStatus(id, Mount::kError, details);
        break;
    }
    // The row keeps its present status, since neither mounted nor error is known to be true.
    case MountOutcome::unknown:
        break;
    }
}

QCoro::Task<void> runTrayMountItem(QString key, std::function<QCoro::Task<bool>()> gate,
                                   std::function<QCoro::Task<void>()> openNewMount,
                                   std::function<QCoro::Task<void>(qint64 id)> mountOrUnmount,
                                   std::function<QCoro::Task<void>()> unmountAll)
{
    // Checked before the gate, so an empty key never makes the gate ask anything. An unknown key
    // is noticed only after the gate has admitted.
    if (key.isEmpty())
        co_return;
    if (!(co_await gate()))
        co_return;
    if (key == QLatin1String("unmount-all")) {
        co_await unmountAll();
        co_return;
    }
    if (key == QLatin1String("new-mount")) {
        co_await openNewMount();
        co_return;
    }
    // The fixed words are handled above, so the rest must be a whole decimal number. "42" calls
    // mountOrUnmount with 42; "42x" fails to convert and does nothing.
    bool numeric = false;
    const qint64 id = key.toLongLong(&numeric, 10);
    if (numeric)
        co_await mountOrUnmount(id);
}

} // namespace cirrodesk
