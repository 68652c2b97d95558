/*
 * Periodically refreshes the directory trees of mounted remotes through the rclone daemon. The
 * timer starts a tick, which reads the saved mounts, drops the state of those that no longer
 * qualify, resolves each remaining one to its fs name and matches that against the daemon's active
 * VFS list. Those that are due are then refreshed one after another, and each result sets the next
 * due time and the published warnings. All state is keyed by mount id and outlives the tick. The
 * tick's coroutines hold the runner through a QPointer and check it after each wait, because the
 * runner may be destroyed meanwhile.
 */
#include "mounts/mount_refresh_runner.h"

#include "base/dprint.h"
#include "base/detached_task.h"
#include "base/service_slot.h"
#include "connections/connection_controller.h"
#include "mounts/mount_point_checks.h"
#include "rc/api_info.h"
#include "rc/api_mount.h"
#include "rc/api_paths.h"
#include "rc/vfs_rc.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace cirrodesk {

namespace {

ServiceSlot<MountRefreshRunner> g_mountRefreshRunnerSlot;

// A due refresh of one tick.
struct MountRefreshDue {
    qint64 id = 0;
    QString fs;
    qint64 intervalSec = 0;
};

bool mountRefreshQualifies(const Mount& mount, const MountRefreshFunctions& functions)
{
    // The hasValue tests come before the dereferences they guard. An interval that is unset, zero
    // or negative means no periodic refresh.
    return mount.id.hasValue() && mount.status.hasValue() && *mount.status == Mount::kMounted
        && mount.refreshIntervalSec.hasValue() && *mount.refreshIntervalSec >= 1 && !functions.isCliServed(mount);
}

} // namespace

MountRefreshFunctions MountRefreshFunctions::defaults()
{
    MountRefreshFunctions functions;
    functions.readMounts = [] { return Mount::getAll(); };
    functions.listActiveVfs = [] { return API::listActiveVfs(); };
    functions.refreshVfs = [](QString fs) { return API::refreshVfs(std::move(fs)); };
    functions.fetchNormalizedFs = [](QString source) { return API::fetchNormalizedFs(std::move(source)); };
    functions.prepareMountFs = [](const QString& remoteName, const QString& remotePath) {
        return API::prepareMountFs(remoteName, remotePath);
    };
    functions.now = [] { return QDateTime::currentDateTime(); };
    functions.isCliServed = [](const Mount& mount) {
        // The connection is looked up on each call, so a change of the selected connection takes
        // effect at the next check. With none selected, the mount is judged as on a daemon that is
        // not internal.
        const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
        return mount_points::isCliServedMount(selected && selected->isInternal, mount.mountCmdType.valueOr(QString()));
    };
    return functions;
}

MountRefreshRunner::MountRefreshRunner(MountRefreshFunctions functions, std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent)
    , _functions(std::move(functions))
    , _tick(tick)
{
}

MountRefreshRunner::~MountRefreshRunner()
{
    g_mountRefreshRunnerSlot.uninstall(this);
}

MountRefreshRunner& MountRefreshRunner::instance()
{
    return g_mountRefreshRunnerSlot.get();
}

void MountRefreshRunner::setInstance(MountRefreshRunner* runner)
{
    g_mountRefreshRunnerSlot.install(runner);
}

void MountRefreshRunner::start()
{
    if (_timer)
        return;
    _timer = new QTimer(this);
    _timer->setInterval(_tick);
    connect(_timer, &QTimer::timeout, this, [this] {
        runDetached(tickForTest(), QStringLiteral("mount refresh tick"));
    });
    _timer->start();
}

void MountRefreshRunner::stop()
{
    if (!_timer)
        return;
    // Only future ticks are stopped; one already under way runs to its end. The timer is deleted
    // later, from the event loop, so stopping from within its own timeout is fine, and the null
    // pointer lets start() make a new one.
    _timer->stop();
    _timer->deleteLater();
    _timer = nullptr;
}

std::chrono::milliseconds MountRefreshRunner::nextRefreshDelay(qint64 intervalSec, std::chrono::milliseconds callDuration,
                                                               bool rateLimited)
{
    const std::chrono::milliseconds interval = std::chrono::seconds(std::max<qint64>(intervalSec, 0));
    // A 60 s interval with a 45 s call gives 90 s, so a slow refresh takes up at most about a
    // third of the time. The same call when rate limited gives 300 s, while an interval of 600 s
    // stays 600 s.
    std::chrono::milliseconds delay = std::max(interval, callDuration * 2);
    if (rateLimited && delay < kRateLimitedDelay)
        delay = kRateLimitedDelay;
    return delay;
}

bool MountRefreshRunner::looksRateLimited(const QString& error)
{
    const QString lower = error.toLower();
    return lower.contains(QLatin1String("rate")) || lower.contains(QLatin1String("captcha"))
        || lower.contains(QLatin1String("too many"));
}

std::optional<QDateTime> MountRefreshRunner::nextDue(qint64 id) const
{
    const auto it = _nextDue.constFind(id);
    if (it == _nextDue.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<void> MountRefreshRunner::tickForTest()
{
    // No suspension lies between this test and setting the flag, so overlapping timer ticks are
    // dropped, not queued.
    if (_busy)
        co_return;
    _busy = true;
    // Taken before the first wait: afterwards this object may be gone, and clearing the flag
    // through a plain this would touch freed memory.
    QPointer<MountRefreshRunner> self(this);
    try {
        co_await runTick(self);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("mount refresh: the tick failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        appLogWarning(QStringLiteral("mount refresh: the tick failed"));
    }
    if (self)
        self->_busy = false;
}

QCoro::Task<void> MountRefreshRunner::runTick(QPointer<MountRefreshRunner> self)
{
    const QList<Mount> rows = co_await self->_functions.readMounts();
    if (!self)
        co_return;

    QList<Mount> qualifying;
    QSet<qint64> ids;
    for (const Mount& row : rows) {
        if (mountRefreshQualifies(row, self->_functions)) {
            qualifying.append(row);
            ids.insert(*row.id);
        }
    }
    // Mounts that no longer qualify start afresh when they do again.
    const auto forget = [&ids](auto& container) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // advances by itself only past kept entries.
        for (auto it = container.begin(); it != container.end();) {
            if (ids.contains(it.key()))
                ++it;
            else
                it = container.erase(it);
        }
    };
    forget(self->_nextDue);
    forget(self->_failures);
    forget(self->_fsCache);
    forget(self->_lastErrors);
    // A set has no key(), hence a loop of its own.
    for (auto it = self->_duplicates.begin(); it != self->_duplicates.end();) {
        if (ids.contains(*it))
            ++it;
        else
            it = self->_duplicates.erase(it);
    }
    // The daemon is not asked when nothing qualifies, but publishing is still needed to withdraw
    // the warnings of mounts just forgotten.
    if (qualifying.isEmpty()) {
        self->publish();
        co_return;
    }

    const std::optional<QStringList> vfses = co_await self->_functions.listActiveVfs();
    if (!self)
        co_return;
    // Without the list nothing can be matched, so earlier duplicate marks stay as they are until a
    // later tick gets an answer.
    if (!vfses) {
        self->publish();
        co_return;
    }

    QList<MountRefreshDue> due;
    for (const Mount& row : qualifying) {
        const qint64 id = *row.id;
        const std::optional<QString> fs = co_await fsOf(self, row);
        if (!self)
            co_return;
        if (!fs) {
            self->_duplicates.remove(id);
            continue;
        }
        const int count = activeVfsCount(*vfses, *fs);
        if (count >= 2) {
            // rclone could not tell which of the instances a refresh means.
            self->_duplicates.insert(id);
            continue;
        }
        self->_duplicates.remove(id);
        // The mount has no active VFS to refresh. Its due time is left alone, so if that has
        // passed, the refresh comes on the first tick that finds one.
        if (count == 0)
            continue;
        const auto next = self->_nextDue.constFind(id);
        // A mount without an entry is due at once, and so is one whose time is exactly now.
        if (next == self->_nextDue.constEnd() || !(self->_functions.now() < *next))
            due.append({ id, *fs, *row.refreshIntervalSec });
    }
    // Duplicate marks are shown before the refreshes start, since those may take long.
    self->publish();

    for (const MountRefreshDue& item : due) {
        const QDateTime before = self->_functions.now();
        const std::optional<QString> error = co_await self->_functions.refreshVfs(item.fs);
        if (!self)
            co_return;
        const QDateTime after = self->_functions.now();
        bool rateLimited = false;
        if (!error) {
            self->_failures.remove(item.id);
            self->_lastErrors.remove(item.id);
        } else {
            rateLimited = looksRateLimited(*error);
            const int failures = self->_failures.value(item.id, 0) + 1;
            self->_failures.insert(item.id, failures);
            // The first two failures in a row stay silent; the third and later ones store their
            // error for the warning. One success resets the count and removes the error.
            if (failures >= 3)
                self->_lastErrors.insert(item.id, *error);
        }
        // The clock may be set back during the call, which would make the difference negative.
        const std::chrono::milliseconds took { std::max<qint64>(before.msecsTo(after), 0) };
        const std::chrono::milliseconds delay = nextRefreshDelay(item.intervalSec, took, rateLimited);
        // The delay counts from the end of the call, so the interval is the pause between
        // refreshes and not the distance between their starts.
        self->_nextDue.insert(item.id, after.addMSecs(delay.count()));
        self->publish();
    }
}

// The mount is taken by value so that it lives in the coroutine's own frame across the wait.
QCoro::Task<std::optional<QString>> MountRefreshRunner::fsOf(QPointer<MountRefreshRunner> self, Mount mount)
{
    const qint64 id = *mount.id;
    const QString source
        = self->_functions.prepareMountFs(mount.remoteName.valueOr(QString()), mount.remotePath.valueOr(QString()));
    const auto cached = self->_fsCache.constFind(id);
    // An entry counts only for the source it was made from, so editing the remote or path of a
    // mount causes a new lookup.
    if (cached != self->_fsCache.constEnd() && cached->source == source) {
        if (cached->fs)
            co_return std::optional<QString>(*cached->fs);
        // A failed lookup is cached too. Until the retry time set below has passed, the daemon is
        // not asked again; here the due time serves as that retry time.
        const auto next = self->_nextDue.constFind(id);
        if (next != self->_nextDue.constEnd() && self->_functions.now() < *next)
            co_return std::nullopt;
    }
    const std::optional<QString> fs = co_await self->_functions.fetchNormalizedFs(source);
    if (!self)
        co_return std::nullopt;
    self->_fsCache.insert(id, FsEntry { fs, source });
    if (!fs) {
        const qint64 retry = mount.refreshIntervalSec.hasValue() ? *mount.refreshIntervalSec : 60;
        // With an interval of 120 s a failed lookup is tried again after 120 s. Once it succeeds,
        // that time has passed and the mount is due in the same tick.
        self->_nextDue.insert(id, self->_functions.now().addSecs(retry));
    }
    co_return fs;
}

void MountRefreshRunner::publish()
{
    // The map is built anew each time, so a warning vanishes as soon as its cause leaves the sets
    // below.
    MountRefreshWarnings next;
    for (const qint64 id : std::as_const(_duplicates))
        next.insert(id, QStringLiteral("duplicate"));
    for (auto it = _lastErrors.constBegin(); it != _lastErrors.constEnd(); ++it) {
        // A duplicate mark wins over a stored error, as each mount has room for one warning.
        if (!_duplicates.contains(it.key()))
            next.insert(it.key(), QStringLiteral("failed:") + it.value());
    }
    _warnings.set(std::move(next));
}

} // namespace cirrodesk
