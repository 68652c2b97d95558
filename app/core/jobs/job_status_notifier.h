#pragma once

#include "base/alive_flag.h"
#include "base/hook.h"
#include "rc/job_group_type.h"
#include "jobs/retry_spec.h"
#include "base/async_mutex.h"
#include "base/observable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace cirrodesk {

class JobGroupInfo;
struct JobStatus;

// One folder that a finished job changed, as an rclone path.
struct JobStatusItem {
    QString path;
    bool operator==(const JobStatusItem&) const = default;
};

// The completion callback of a registrant: gets the job's group (or none).
using OnJobFinished = std::function<QCoro::Task<void>(std::shared_ptr<JobGroupInfo> group)>;

// What a subsystem that started an rclone job tells the monitor about it.
struct JobRegistration {
    QStringList paths; // the folders the job changes, published when it ends
    JobGroupType jobGroupType = JobGroupType::none;
    QString srcRemote;
    QString dstRemote;
    bool isDirectory = false;
    bool jobGroupVisible = true;
    std::optional<qint64> jobManagerJobId;
    std::optional<QString> jobName;
    OnJobFinished onJobFinished;
    std::optional<RetrySpec> retrySpec;
    bool showErrorDialog = true;
    QString srcPath;
    // Someone waits for the job's end before going on (a batch step): its
    // end is also looked for between the cycles, so the wait ends soon after
    // the job does.
    bool awaited = false;
};

// The waits of the job monitor; tests shorten them.
//
// A job is asked for its status after firstCycle, and each later wait
// doubles until it reaches cycle: a short job is seen to end within
// a few tens of milliseconds, a long one costs one round of requests per
// cycle. From then on the status is asked at most once per statusInterval.
// An awaited job is also asked for its status within each wait, every
// 1/awaitedLookShare of the time it has run so far (at least awaitedLook
// apart), so its end is seen within about that share of its running time
// instead of up to a whole cycle later.
struct JobMonitorTiming {
    std::chrono::milliseconds tick { 1000 };           // queue retry while jobs wait for a free loop
    std::chrono::milliseconds cycle { 1000 };          // longest wait between cycles
    std::chrono::milliseconds statusInterval { 1000 }; // least time between status requests once settled
    std::chrono::milliseconds firstCycle { 20 };       // first wait between cycles; doubles up to cycle
    std::chrono::milliseconds publishDelay { 500 };    // job end to published folders
    std::chrono::milliseconds removePathDelay { 1000 };
    std::chrono::milliseconds awaitedLook { 10 }; // least wait between looks at an awaited job's end
    int awaitedLookShare = 10;                     // ... else its running time so far divided by this
};

// The job monitor: every started rclone job is registered here and polled
// (job/status, core/stats, core/transferred), soon after it starts and then
// less often up to about once a second, until it ends; then its completion
// callback runs, its group is saved and the folders it changed are
// published. At most `limit` jobs are polled at a time. Nothing runs while no
// job is registered.
class JobStatusNotifier {
public:
    using Timing = JobMonitorTiming;
    // Failed cycles in a row after which a job is given up.
    static constexpr int kMaxFailures = 3;
    // Published folders kept at most; the oldest go first.
    static constexpr int kMaxPublishedPaths = 500;

    // The installed monitor (AppServices), else the process-wide one.
    static JobStatusNotifier& instance();
    // Installs a monitor owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(JobStatusNotifier* notifier);
    // Tests only: stops the process-wide monitor; the next instance() without
    // an installed one is a new one that runs with this timing.
    static void resetForTests(Timing timing = Timing {});

    explicit JobStatusNotifier(Timing timing = Timing {});
    ~JobStatusNotifier();
    JobStatusNotifier(const JobStatusNotifier&) = delete;
    JobStatusNotifier& operator=(const JobStatusNotifier&) = delete;

    Observable<QList<JobStatusItem>>& state() { return _state; }

    // Completes when the job is queued, not when it ends.
    QCoro::Task<void> addJobStatusFetch(qint64 jobId, JobRegistration registration);
    void matchConcurrentJobs(int n);
    int limit() const { return _limit; }
    int running() const { return _running; }
    bool isMonitored(qint64 jobId) const { return _changedPaths.contains(jobId); }
    // Whether the queue timer runs (only while jobs wait for a free loop).
    bool queueTimerActive() const;
    // The wait after a cycle that waited `previous` (none: the first).
    static std::chrono::milliseconds nextCycleWait(const Timing& timing,
                                                   std::optional<std::chrono::milliseconds> previous);
    void removePathAfterDelay(const QString& path);
    // Stops every job followed now, for the reason given (the program
    // quits): each group is marked cancelled with that reason, the daemon is
    // asked to stop the job, and its end is looked for often, so that its
    // run and its transfer record are written soon.
    void stopAll(const QString& reason);
    // Jobs followed now, and finished jobs whose transfer record is still
    // being saved.
    int jobsUnderWay() const;
    void dispose();

    // Asks whether the daemon was restarted since the last look (which gives
    // the daemon run a new id); answers false until the supervision installs
    // its check.
    static inline Hook<QCoro::Task<bool>()> checkDaemonIdentity { "JobStatusNotifier::checkDaemonIdentity", []() -> QCoro::Task<bool> {
        co_return false;
    } };
    // The usage event of a job given up by the monitor.
    static inline Hook<void(qint64 bytes, qint64 files, const QString& jobType, const QString& result,
                                     bool scheduled)>
        logSyncResult { "JobStatusNotifier::logSyncResult", [](qint64, qint64, const QString&, const QString&, bool) {} };

private:
    QCoro::Task<void> startFetchJobStatus();
    QCoro::Task<void> processJobQueue();
    QCoro::Task<void> runLoop(qint64 jobId);
    QCoro::Task<void> fetchJobStatus(qint64 jobId);
    // Sleeps for wait; for an awaited job, looks at its status on the way
    // and gives the status as soon as it says finished.
    QCoro::Task<std::optional<JobStatus>> sleepOrSeeEnd(qint64 jobId, std::chrono::milliseconds wait,
                                                        qint64 runningMs);
    QCoro::Task<void> finishJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group, JobStatus status);
    QCoro::Task<void> abandonJob(qint64 jobId, std::shared_ptr<JobGroupInfo> group, int failures);
    QCoro::Task<OnJobFinished> takeCallback(qint64 jobId);
    QCoro::Task<void> removeJobStatusFetch(qint64 jobId);
    void publishPathsLater(const QSet<QString>& paths);
    void removePath(const QString& path);

    Timing _timing;
    Observable<QList<JobStatusItem>> _state;
    QHash<qint64, QSet<QString>> _changedPaths;
    QHash<qint64, OnJobFinished> _callbacks;
    QHash<qint64, std::shared_ptr<JobGroupInfo>> _groups; // each job's own group
    QSet<qint64> _awaited; // jobs whose end someone waits for
    QSet<qint64> _stopRequested; // jobs stopAll has asked rclone to stop
    QQueue<qint64> _queue;
    int _running = 0;
    int _limit = 4;
    QTimer* _timer = nullptr;
    QObject _context; // owner of the timer and the delayed publications
    AsyncMutex _timerLock;
    AsyncMutex _queueLock;
    AliveFlag _alive;
};

} // namespace cirrodesk
