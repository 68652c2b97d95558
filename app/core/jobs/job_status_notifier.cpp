#include "jobs/job_status_notifier.h"
#include "base/detached_task.h"
#include "rc/rclone_values.h"

#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_source.h"
#include "base/global.h"
#include "base/service_slot.h"
#include "jobs/job_group_info.h"
#include "rc/api_job_status.h"
#include "rc/job_status.h"

#include <QElapsedTimer>

#include <algorithm>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace cirrodesk {

namespace {

JobStatusNotifier::Timing& nextTiming()
{
    static JobStatusNotifier::Timing timing;
    return timing;
}

ServiceSlot<JobStatusNotifier> g_jobStatusNotifierSlot([] { return new JobStatusNotifier(nextTiming()); });

// rclone's end time, when set: an unset time comes as the year 1.
std::optional<QDateTime> reportedEndTime(const JobStatus& status)
{
    if (!status.endTime || status.endTime->isEmpty())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*status.endTime, Qt::ISODateWithMs);
    if (!time.isValid() || time.date().year() <= 1)
        return std::nullopt;
    return time.toLocalTime();
}

bool fetchesTransferredItems(const std::shared_ptr<JobGroupInfo>& group)
{
    if (!group)
        return true;
    const JobGroupType type = group->jobGroupType;
    return type != JobGroupType::delete_ && type != JobGroupType::rename && type != JobGroupType::newFolder;
}

} // namespace

JobStatusNotifier& JobStatusNotifier::instance() { return g_jobStatusNotifierSlot.get(); }

void JobStatusNotifier::setInstance(JobStatusNotifier* notifier) { g_jobStatusNotifierSlot.install(notifier); }

void JobStatusNotifier::resetForTests(Timing timing)
{
    if (JobStatusNotifier* old = g_jobStatusNotifierSlot.resetForTests())
        old->dispose();
    nextTiming() = timing;
}

JobStatusNotifier::JobStatusNotifier(Timing timing)
    : _timing(timing)
{
}

JobStatusNotifier::~JobStatusNotifier()
{
    _alive.clear();
    g_jobStatusNotifierSlot.uninstall(this);
}

void JobStatusNotifier::matchConcurrentJobs(int n) { _limit = std::clamp(n, 4, 32); }

QCoro::Task<void> JobStatusNotifier::addJobStatusFetch(qint64 jobId, JobRegistration registration)
{
    co_await checkDaemonIdentity();

    JobGroupManager::NewGroup spec;
    spec.jobGroupIdString = statsGroupOfJob(jobId);
    spec.jobGroupType = registration.jobGroupType;
    spec.sessionId = Global::rcloneRunId();
    spec.startTime = QDateTime::currentDateTime();
    spec.srcRemote = registration.srcRemote;
    spec.dstRemote = registration.dstRemote;
    spec.srcPath = registration.srcPath;
    spec.isDirectory = registration.isDirectory;
    spec.visible = registration.jobGroupVisible;
    spec.jobName = registration.jobName;
    spec.jobManagerJobId = registration.jobManagerJobId;
    spec.retrySpec = registration.retrySpec;
    // The job's own group: the loop, the statistics and the save reach this
    // object, never another daemon run's group that carries the same number.
    std::shared_ptr<JobGroupInfo> group = co_await JobGroupManager::instance().addOrUpdateJobGroupInfo(spec);
    if (!registration.showErrorDialog)
        group->showErrorDialog = false;

    {
        auto guard = co_await _queueLock.lock();
        if (_changedPaths.contains(jobId)) {
            for (const QString& path : registration.paths)
                _changedPaths[jobId].insert(path);
        } else {
            const QSet<QString> paths(registration.paths.begin(), registration.paths.end());
            // A folder is published only by the job that registered it last.
            for (auto it = _changedPaths.begin(); it != _changedPaths.end(); ++it)
                it.value().subtract(paths);
            _changedPaths.insert(jobId, paths);
            if (registration.onJobFinished)
                _callbacks.insert(jobId, registration.onJobFinished);
        }
        _groups.insert(jobId, group);
        if (registration.awaited)
            _awaited.insert(jobId);
    }

    CoreStatsNotifier::instance().addJob(jobId);

    {
        auto guard = co_await _queueLock.lock();
        _queue.enqueue(jobId);
    }
    co_await startFetchJobStatus();
    // The job is taken up now when a loop is free, not at the next tick.
    runDetached(processJobQueue(), QStringLiteral("Processing the job queue"));
}

QCoro::Task<void> JobStatusNotifier::startFetchJobStatus()
{
    auto guard = co_await _timerLock.lock();
    if (!_timer) {
        _timer = new QTimer(&_context);
        _timer->setInterval(_timing.tick);
        QObject::connect(_timer, &QTimer::timeout, &_context,
                         [this] { runDetached(processJobQueue(), QStringLiteral("Processing the job queue")); });
    }
    if (!_timer->isActive())
        _timer->start();
}

bool JobStatusNotifier::queueTimerActive() const
{
    return _timer && _timer->isActive();
}

std::chrono::milliseconds JobStatusNotifier::nextCycleWait(const Timing& timing,
                                                           std::optional<std::chrono::milliseconds> previous)
{
    const std::chrono::milliseconds first = std::min(timing.firstCycle, timing.cycle);
    if (!previous)
        return std::max(first, std::chrono::milliseconds(1));
    return std::clamp(*previous * 2, std::chrono::milliseconds(1), timing.cycle);
}

void JobStatusNotifier::dispose()
{
    // Its loops end too: a job number it still follows is another job on
    // the daemon that comes next.
    _alive.clear();
    if (_timer) {
        _timer->stop();
        _timer->deleteLater();
        _timer = nullptr;
    }
}

QCoro::Task<void> JobStatusNotifier::processJobQueue()
{
    const AliveToken alive = _alive.token();
    while (*alive) {
        qint64 jobId = 0;
        {
            auto guard = co_await _queueLock.lock();
            if (!*alive)
                co_return;
            // An empty queue needs no retry: the timer sleeps until the next
            // registration.
            if (_queue.isEmpty() && _timer)
                _timer->stop();
            if (_running >= _limit || _queue.isEmpty())
                co_return;
            jobId = _queue.dequeue();
            ++_running;
        }
        runDetached(runLoop(jobId), QStringLiteral("Following a job"));
    }
}

QCoro::Task<void> JobStatusNotifier::runLoop(qint64 jobId)
{
    const AliveToken alive = _alive.token();
    try {
        co_await fetchJobStatus(jobId);
    } catch (...) {
        // An error outside a cycle's handling ends the loop without effect.
    }
    if (!*alive)
        co_return;
    {
        auto guard = co_await _queueLock.lock();
        --_running;
    }
    if (*alive)
        runDetached(processJobQueue(), QStringLiteral("Processing the job queue"));
}

QCoro::Task<void> JobStatusNotifier::fetchJobStatus(qint64 jobId)
{
    const AliveToken alive = _alive.token();
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    QElapsedTimer running;
    running.start();
    std::shared_ptr<JobGroupInfo> group = _groups.value(jobId);
    if (!group)
        group = co_await JobGroupManager::instance().getJobGroupInfo(statsGroupOfJob(jobId));
    // Failed cycles of this job only: one job's trouble never gives up
    // another job.
    int failures = 0;
    // Waits grow from firstCycle to cycle; while they grow, every cycle asks
    // for the status, so a short job's end is seen soon after it comes.
    std::optional<std::chrono::milliseconds> wait;
    while (*alive) {
        if (!_changedPaths.contains(jobId))
            co_return;
        try {
            if (fetchesTransferredItems(group))
                runDetached(CoreTransferredNotifier::instance().coreTransferred(jobId, false, group),
                            QStringLiteral("Reading a job's transfers"));
            // The first request comes after the first wait, not at once.
            const bool settling = wait && *wait < _timing.cycle;
            if (settling || (wait && sinceStatus.elapsed() >= _timing.statusInterval.count())) {
                const JobStatus status = co_await JobStatusSource::getJobStatus(jobId);
                if (!*alive)
                    co_return;
                if (status.finished.value_or(false)) {
                    co_await finishJob(jobId, group, status);
                    co_return;
                }
                runDetached(CoreStatsNotifier::instance().coreStat(jobId, group),
                            QStringLiteral("Reading a job's stats"));
                failures = 0;
                sinceStatus.restart();
            }
            wait = nextCycleWait(_timing, wait);
            const std::optional<JobStatus> ended = co_await sleepOrSeeEnd(jobId, *wait, running.elapsed());
            if (!*alive)
                co_return;
            if (ended) {
                co_await finishJob(jobId, group, *ended);
                co_return;
            }
            continue;
        } catch (...) {
            // Handled below: nothing may be awaited inside a handler.
        }
        if (!*alive)
            co_return;
        ++failures;
        if (failures >= kMaxFailures) {
            co_await abandonJob(jobId, group, failures);
            co_return;
        }
        // Below the limit the next cycle starts at once.
    }
}

QCoro::Task<std::optional<JobStatus>> JobStatusNotifier::sleepOrSeeEnd(qint64 jobId, std::chrono::milliseconds wait,
                                                                       qint64 runningMs)
{
    using std::chrono::milliseconds;
    const AliveToken alive = _alive.token();
    QElapsedTimer slept;
    slept.start();
    while (*alive && _awaited.contains(jobId)) {
        const milliseconds look
            = std::max(_timing.awaitedLook, milliseconds((runningMs + slept.elapsed()) / std::max(1, _timing.awaitedLookShare)));
        // The cycle's own status request comes at the end of the wait.
        if (milliseconds(slept.elapsed()) + look >= wait)
            break;
        co_await QCoro::sleepFor(look);
        if (!*alive || !_changedPaths.contains(jobId))
            co_return std::nullopt;
        try {
            JobStatus status = co_await JobStatusSource::getJobStatus(jobId);
            if (status.finished.value_or(false))
                co_return status;
        } catch (...) {
            // Failures are the cycle's to count; this look just missed.
        }
    }
    const milliseconds rest = wait - milliseconds(slept.elapsed());
    if (*alive && rest > milliseconds(0))
        co_await QCoro::sleepFor(rest);
    co_return std::nullopt;
}

QCoro::Task<OnJobFinished> JobStatusNotifier::takeCallback(qint64 jobId)
{
    auto guard = co_await _queueLock.lock();
    OnJobFinished callback = _callbacks.take(jobId);
    co_return callback;
}

QCoro::Task<void> JobStatusNotifier::finishJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group, JobStatus status)
{
    const QDateTime end = reportedEndTime(status).value_or(QDateTime::currentDateTime());
    // The group reads as finished only with its last numbers: a list drawn
    // while they are read would show the outcome of the earlier ones.
    co_await CoreStatsNotifier::instance().coreStat(jobId, group);
    if (group) {
        group->finished = true;
        if (!group->endTime)
            group->endTime = end;
        group->applyFinishedJobStatus(status);
    }

    // The callback is taken under the lock and run outside it, so a slow
    // callback never holds up registrations or other jobs; taken first, it
    // never runs twice.
    const OnJobFinished callback = co_await takeCallback(jobId);
    if (callback)
        co_await callback(group);

    QSet<QString> paths;
    {
        auto guard = co_await _queueLock.lock();
        paths = _changedPaths.value(jobId);
    }
    publishPathsLater(paths);
    co_await removeJobStatusFetch(jobId);
    runDetached(CoreStatsNotifier::instance().removeJob(jobId), QStringLiteral("Ending a job's stats"));
    runDetached(CoreTransferredNotifier::instance().coreTransferred(jobId, true, group),
                QStringLiteral("Reading a finished job's transfers"));
}

QCoro::Task<void> JobStatusNotifier::abandonJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group, int failures)
{
    if (group) {
        group->markFinished();
        group->errors += 1;
        if (group->lastError.isEmpty())
            group->lastError = QStringLiteral("Job monitoring failed after ") + QString::number(failures)
                + QStringLiteral(" retries");
        logSyncResult(group->totalBytes, group->totalTransfers, jobGroupTypeLabel(group->jobGroupType),
                      QStringLiteral("timeout"), false);
    }
    const OnJobFinished callback = co_await takeCallback(jobId);
    co_await removeJobStatusFetch(jobId);
    runDetached(CoreStatsNotifier::instance().removeJob(jobId), QStringLiteral("Ending a job's stats"));
    runDetached(CoreTransferredNotifier::instance().coreTransferred(jobId, true, group),
                QStringLiteral("Reading a finished job's transfers"));
    // The registrant still learns that its job ended (as failed), so its run
    // record never stays "running". No folder is published.
    if (callback) {
        try {
            co_await callback(group);
        } catch (...) {
        }
    }
}

QCoro::Task<void> JobStatusNotifier::removeJobStatusFetch(qint64 jobId)
{
    auto guard = co_await _queueLock.lock();
    _changedPaths.remove(jobId);
    _callbacks.remove(jobId);
    _groups.remove(jobId);
    _awaited.remove(jobId);
    _stopRequested.remove(jobId);
}

void JobStatusNotifier::publishPathsLater(const QSet<QString>& paths)
{
    if (paths.isEmpty())
        return;
    QStringList sorted(paths.begin(), paths.end());
    sorted.sort();
    QTimer::singleShot(_timing.publishDelay, &_context, [this, sorted] {
        for (const QString& path : sorted) {
            QList<JobStatusItem> list = _state.value();
            list.append(JobStatusItem { path });
            // Nobody may come to handle them: the oldest go beyond the cap.
            while (list.size() > kMaxPublishedPaths)
                list.removeFirst();
            _state.set(list);
        }
    });
}

void JobStatusNotifier::removePathAfterDelay(const QString& path)
{
    QTimer::singleShot(_timing.removePathDelay, &_context, [this, path] { removePath(path); });
}

void JobStatusNotifier::stopAll(const QString& reason)
{
    for (auto it = _changedPaths.cbegin(); it != _changedPaths.cend(); ++it) {
        const qint64 jobId = it.key();
        // Asked again while the quit waits: only jobs followed since are new.
        if (_stopRequested.contains(jobId))
            continue;
        _stopRequested.insert(jobId);
        if (const std::shared_ptr<JobGroupInfo> group = _groups.value(jobId)) {
            group->isCancelJob = true;
            if (!group->endReason)
                group->endReason = reason;
        }
        _awaited.insert(jobId);
        // A stop that fails is logged by the call; the job is then seen to
        // end with the daemon.
        runDetached(API::cancelJob(jobId), QStringLiteral("Stopping a job"));
    }
}

int JobStatusNotifier::jobsUnderWay() const
{
    return int(_changedPaths.size()) + CoreTransferredNotifier::instance().savesInFlight();
}

void JobStatusNotifier::removePath(const QString& path)
{
    QList<JobStatusItem> list = _state.value();
    list.removeIf([&](const JobStatusItem& item) { return item.path == path; });
    _state.set(list);
}

} // namespace cirrodesk
