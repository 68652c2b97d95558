#pragma once

// The one entry through which every saved job (and the job dialog's unsaved
// one-time job) is started: by the job dialog, the job manager, the
// scheduler, the explorer's retry, the wizard, the chat bots and the web
// server. It keeps one job from starting twice, holds a job back while a
// password-login remote behind it failed its sign-in check, and hands the job
// to the run of its kind.

#include "rc/sign_in_gate.h"
#include "rc/job_group_type.h"
#include "jobs/job_run_hooks.h"

#include <QObject>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

struct History;
struct Job;
class JobGroupInfo;

enum class JobStartRefusalKind { alreadyRunning, signInFailed, signInNoAnswer, other };
QString toString(JobStartRefusalKind kind);

struct JobStartRefusal {
    JobStartRefusalKind kind = JobStartRefusalKind::other;
    std::optional<QString> remote;
    std::optional<QString> detail;
    friend bool operator==(const JobStartRefusal&, const JobStartRefusal&) = default;
    // "JobStartRefusal(<kind>[, <remote>])"
    QString toString() const;
};

// The job ids whose start is under way in this process.
class JobStartGuard {
public:
    static JobStartGuard& instance();
    // True when the id was free and had no "running" history row; the id is
    // then claimed. A database failure frees the id and passes on.
    QCoro::Task<bool> tryClaim(qint64 jobId);
    void release(std::optional<qint64> jobId);
    bool isClaimed(qint64 jobId) const { return _claimed.contains(jobId); }
    // Saved jobs whose run is being started (or runs) under a claim.
    int claimedCount() const { return int(_claimed.size()); }

    // A run ended but its "running" row could not be completed (a full disk,
    // say). The row no longer holds its job back, and it is stored as failed
    // with the reason as soon as the database takes it: right away when it
    // can, else at a later start of any job.
    QCoro::Task<void> endUnstoredRun(qint64 historyId, qint64 jobId, QString reason);
    // Tries to store every such end again; those that still fail stay.
    QCoro::Task<void> storeUnstoredEnds();
    bool hasUnstoredEnd(qint64 historyId) const { return _unstoredEnds.contains(historyId); }
    // Whether the job has a "running" row other than those of ended runs.
    QCoro::Task<bool> hasRunningRow(qint64 jobId);

private:
    QSet<qint64> _claimed;
    // By history row id: the job id and why its end is not stored.
    QHash<qint64, std::pair<qint64, QString>> _unstoredEnds;
};

struct RunJobOptions {
    // The window in which the sign-in dialog may be shown; without it the
    // user is never asked.
    QPointer<QObject> window;
    bool hasWindow = false;
    // Called once with the reason when the run did not start.
    std::function<void(const JobStartRefusal&)> onNotStarted;
    bool scheduledRun = false;
    bool withResync = false;
};

// Starts a job: true when the run of its kind accepted it. The run then
// writes its history and ends through its completion. An exception inside a
// run frees the job's claim and passes on (onNotStarted is not called).
// A job whose remote texts may not reach rclone (refusedRemoteOfJob) is not
// started, whoever wrote its row: an "error" row in its history says why.
QCoro::Task<bool> runJob(Job job, RunJobOptions options = {});

// Why the job's source, destination or backup folder (its configuration's
// backupDirPath, on the destination) may not reach rclone (an on-the-fly
// backend or connection-string options, which can run a program), naming
// the field; none for configured remotes and local paths. The paths are
// joined as the selected connection's daemon joins them; the form with
// windowsHost reads nothing but the job, so that it may run on any thread.
std::optional<QString> refusedRemoteOfJob(const Job& job);
std::optional<QString> refusedRemoteOfJob(const Job& job, bool windowsHost);

struct JobFieldRefusal {
    QString field; // "srcRemote", "dstPath", "configJson.backupDirPath"...
    QString text;  // what refusedRemoteOfJob answers
};
// The same with the field apart.
std::optional<JobFieldRefusal> refusedRemoteFieldOfJob(const Job& job);
std::optional<JobFieldRefusal> refusedRemoteFieldOfJob(const Job& job, bool windowsHost);

// The first sign-in gate of the job's source and destination remotes that is
// not "allowed"; none when every remote is admitted.
QCoro::Task<std::optional<SignInGate>> signInGateOfJob(Job job);

// The one-line text of a job held back by its gate.
QString signInGateText(const SignInGate& gate);

// Inserts a run's "running" row and frees the job's start claim (also when
// the insert throws); the new row id, -1 when the database failed.
QCoro::Task<qint64> insertRunningHistory(History row);

// The job-started chat messages of every enabled service, in order.
QCoro::Task<void> sendJobStartMessages(QString dstFs, qint64 rcloneJobId, Job job, QString srcFs, QString startTime);

// Local time now as the ISO-8601 text the history rows carry (no zone).
QString jobRunTimestamp();

// The group type of a saved job's transfer record by its type code.
JobGroupType jobGroupTypeOfJobType(std::optional<qint64> type);

} // namespace cirrodesk
