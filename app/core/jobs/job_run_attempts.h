#pragma once

// The attempts of one sync or copy run: after an attempt that failed with
// errors rclone marks as retryable, the run waits the retry interval and sends
// the same start request again, up to the attempts of its retry plan. The
// tracker judges every failed attempt, keeps its waits visible to the
// transfers list, lets the user stop the whole sequence and calls the run's
// finish exactly once.

#include "base/observable.h"
#include "rc/rclone_flags.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class JobGroupInfo;

struct JobRetryPlan {
    int retries = 1; // attempts in all, at least 1
    std::chrono::microseconds interval { 0 }; // never negative
    friend bool operator==(const JobRetryPlan&, const JobRetryPlan&) = default;
    // "JobRetryPlan(3, 0:00:05.000000)"
    QString toString() const;
};

enum class JobAttemptVerdict { succeeded, cancelled, fatal, signInRefused, notRetryable, outOfAttempts, retry };

// The plan from the run's custom config entries, the daemon's main option
// block (none when not read) and the job's own retries setting.
JobRetryPlan jobRetryPlan(const CustomFlagMap& flags, const std::optional<nlohmann::ordered_json>& daemonOptions,
                          std::optional<int> jobRetries);
// Whether the daemon's main options must be read for the plan.
bool jobRetryPlanNeedsDaemon(const CustomFlagMap& flags, std::optional<int> jobRetries);

// rclone's duration texts ("1h30m", "1.5s", "2d", "off", a bare number of
// seconds); none when the text is none of them.
std::optional<std::chrono::microseconds> parseRcloneDuration(const QString& text);

// The log line of an attempt.
QString jobAttemptLogLine(const QString& title, JobAttemptVerdict verdict, int attempt, int attempts,
                          qint64 errors = 0, const QString& lastError = QString(),
                          std::chrono::microseconds sleep = std::chrono::microseconds(0));

// rclone's text of a job stopped through its context.
bool isRcloneCancellation(const QString& text);

class JobRunAttempts : public std::enable_shared_from_this<JobRunAttempts> {
public:
    using Record = std::shared_ptr<JobGroupInfo>;
    struct Callbacks {
        std::function<QCoro::Task<JobRetryPlan>()> retryPlan;
        // Sends the start request again: the new rclone job id, or none.
        std::function<QCoro::Task<std::optional<qint64>>()> resend;
        // Registers a job id with the monitor as the given attempt.
        std::function<QCoro::Task<void>(qint64 jobId, int attempt)> watch;
        // The run's finish, with the last attempt's record.
        std::function<QCoro::Task<void>(Record record)> finish;
        // Marks the remotes of the job that refused their sign-in; true when
        // there was one.
        std::function<bool(const Record& record)> signInRefusalNote;
        // True when no remote of the job is held back by the sign-in guard.
        std::function<QCoro::Task<bool>()> signInCheck;
        // Stops one rclone job.
        std::function<QCoro::Task<void>(qint64 jobId)> stop;
        // Told once when the run is stopped, before its current rclone job
        // is: a run that also works between its rclone jobs (downloading,
        // say) ends that work here.
        std::function<void()> cancelled;
    };

    // savedJobId: the saved job the run belongs to, through which a stop of
    // that job reaches the run also while no rclone job of it runs.
    static std::shared_ptr<JobRunAttempts> create(QString title, Callbacks callbacks,
                                                  std::optional<qint64> savedJobId = std::nullopt);

    // Records the first job id and watches it as attempt 1.
    QCoro::Task<void> start(qint64 jobId);
    // The monitor's completion callback of every attempt.
    QCoro::Task<void> attemptFinished(Record record);

    int attempt() const { return _attempt; }
    bool isFinished() const { return _finished; }
    QList<qint64> jobIds() const { return _jobIds; }
    // Files and bytes moved by the attempts before the last.
    qint64 earlierFiles() const { return _earlierFiles; }
    qint64 earlierBytes() const { return _earlierBytes; }
    bool stopped() const { return _cancelled; }

    // Stops the run the job id belongs to; false when no run is tracked for it.
    static bool cancelRunOf(qint64 jobId);
    // Stops every unfinished run created for the saved job, its current
    // rclone job included; the number of runs reached.
    static int cancelRunsOfJob(qint64 savedJobId);
    // Whether an unfinished run was created for the saved job.
    static bool hasRunOfJob(qint64 savedJobId);
    // Marks every unfinished run stopped, for the reason given (the program
    // quits): a wait for the next attempt ends, no further attempt starts,
    // and a stopped record the run ends with carries the reason. The rclone
    // jobs themselves are stopped by whoever follows them. The number of
    // runs reached.
    static int cancelAll(const QString& reason);
    // Runs not yet finished, and finishes still writing their records.
    static int runsUnderWay();
    // The reason the run was stopped for, when cancelAll stopped it.
    const std::optional<QString>& cancelReason() const { return _cancelReason; }
    // When the record's next attempt is due; none when it waits for none.
    static std::optional<QDateTime> nextAttemptOf(const JobGroupInfo* record);
    // Raised by one on every change of the waiting records.
    static Observable<int>& waitsChanged();

private:
    JobRunAttempts(QString title, Callbacks callbacks);
    static QCoro::Task<void> decide(std::shared_ptr<JobRunAttempts> self, Record record);
    static QCoro::Task<void> endCancelled(std::shared_ptr<JobRunAttempts> self, Record record);
    static QCoro::Task<void> finish(std::shared_ptr<JobRunAttempts> self, Record record);
    static QCoro::Task<void> stopQuietly(std::shared_ptr<JobRunAttempts> self, qint64 jobId);
    QCoro::Task<void> waitOrStop(std::chrono::microseconds interval);
    void setWaiting(Record record, std::optional<QDateTime> due);
    void fireStop();
    void markCancelled();

    QString _title;
    Callbacks _callbacks;
    int _attempt = 1;
    std::optional<JobRetryPlan> _plan;
    bool _finished = false;
    bool _cancelled = false;
    std::optional<QString> _cancelReason;
    bool _judging = false;
    QList<qint64> _jobIds;
    Record _waitingRecord;
    qint64 _earlierFiles = 0;
    qint64 _earlierBytes = 0;
    QPointer<ObservableNotifier> _stopSignal; // present while a wait runs
    bool _stopFired = false;
};

// Ends the work of every job run of this process (the program quits and
// the daemon is about to stop): the runs are marked stopped for the reason
// given, every job the monitor follows is stopped on the daemon, and the
// call waits (at most limit) until each run has written its history row and
// each job its transfer record, all as stopped.
QCoro::Task<void> endJobRuns(QString reason, std::chrono::milliseconds limit);

} // namespace cirrodesk
