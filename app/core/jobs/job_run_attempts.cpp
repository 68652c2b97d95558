/*
 * Carries one job run through its attempts: a failed rclone job is judged, waited on and sent
 * again until it succeeds, is stopped or may not be retried. create() lists the run, start()
 * watches its first rclone job, and attemptFinished() either ends the run or hands the record to
 * decide(), which waits, resends and watches again. Those paths end in finish(), which acts once
 * per run. The static tables hold weak pointers, so they never keep a run alive; cancelling sets a
 * flag and wakes the wait, and decide() rereads that flag after its waits. endJobRuns() stops what
 * is left at quit.
 */
#include "jobs/job_run_attempts.h"
#include "jobs/job_start.h"

#include "base/app_scoped.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "jobs/job_group_info.h"
#include "jobs/job_status_notifier.h"
#include "rc/rclone_values.h"
#include "base/duration_text.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<Observable<int>> g_jobRunAttemptWaits;
} // namespace

namespace {

// Every attempt's rclone job id to the tracker of its run.
QHash<qint64, std::weak_ptr<JobRunAttempts>>& attemptRuns()
{
    static QHash<qint64, std::weak_ptr<JobRunAttempts>> runs;
    return runs;
}

// The runs created for a saved job, by the job's id.
QMultiHash<qint64, std::weak_ptr<JobRunAttempts>>& savedJobRuns()
{
    static QMultiHash<qint64, std::weak_ptr<JobRunAttempts>> runs;
    return runs;
}

// Finishes whose callback still runs (history rows, notices).
int g_jobRunFinishesInFlight = 0;

// The records waiting for their next attempt, by identity.
QHash<const JobGroupInfo*, QDateTime>& attemptWaits()
{
    static QHash<const JobGroupInfo*, QDateTime> waits;
    return waits;
}

// Adding one makes the value differ from the last one for whoever observes it; the number is a
// change count, not how many records are waiting.
void raiseAttemptWaitsChanged()
{
    Observable<int>& counter = JobRunAttempts::waitsChanged();
    counter.set(counter.value() + 1);
}

// Fractions are cut towards zero, so the number 2.9 gives 2. Text must be a whole integer apart
// from spaces around it: " 5 " gives 5, while "2.9" or "five" gives no value.
std::optional<qint64> attemptIntegerOf(const FlagValue& value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isNumber())
        return static_cast<qint64>(std::trunc(value.toDouble()));
    if (value.type() == FlagValue::Type::Text) {
        bool ok = false;
        const qint64 parsed = value.toText().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// A plain number counts seconds here, so 1.5 becomes 1,500,000 microseconds. Text goes through the
// duration parser instead, and other value types count as not set.
std::optional<std::chrono::microseconds> attemptDurationOf(const FlagValue& value)
{
    if (value.isNumber())
        return std::chrono::microseconds(std::llround(value.toDouble() * 1e6));
    if (value.type() == FlagValue::Type::Text)
        return parseRcloneDuration(value.toText());
    return std::nullopt;
}

// A JSON value of the daemon's options; a list stands for its last element.
const nlohmann::ordered_json* attemptLastOf(const nlohmann::ordered_json& value)
{
    // An empty list has no last element; the null tells the callers to treat the option as not
    // set.
    if (value.is_array())
        return value.empty() ? nullptr : &value.back();
    return &value;
}

std::optional<qint64> attemptJsonInteger(const nlohmann::ordered_json& raw)
{
    const nlohmann::ordered_json* value = attemptLastOf(raw);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number())
        return static_cast<qint64>(std::trunc(value->get<double>()));
    if (value->is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// Unlike a flag, a plain number here counts nanoseconds: 10,000,000,000 becomes 10,000,000
// microseconds, which is 10 seconds. Anything under 1000 ns is cut to zero. A string is read as
// duration text, not as nanoseconds.
std::optional<std::chrono::microseconds> attemptJsonNanoseconds(const nlohmann::ordered_json& raw)
{
    const nlohmann::ordered_json* value = attemptLastOf(raw);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return std::chrono::microseconds(value->get<qint64>() / 1000);
    if (value->is_number())
        return std::chrono::microseconds(static_cast<qint64>(value->get<double>() / 1000));
    if (value->is_string())
        return parseRcloneDuration(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

// A missing flag and a flag whose value cannot be read give the same empty answer, so
// jobRetryPlan() falls back to its next source in both cases.
std::optional<qint64> attemptFlagInteger(const CustomFlagMap& flags, const char* name)
{
    const CustomFlag* flag = flags.find(QLatin1String(name));
    if (!flag)
        return std::nullopt;
    const std::optional<FlagValue> value = flag->lastValue();
    return value ? attemptIntegerOf(*value) : std::nullopt;
}

std::optional<std::chrono::microseconds> attemptFlagDuration(const CustomFlagMap& flags, const char* name)
{
    const CustomFlag* flag = flags.find(QLatin1String(name));
    if (!flag)
        return std::nullopt;
    const std::optional<FlagValue> value = flag->lastValue();
    return value ? attemptDurationOf(*value) : std::nullopt;
}

QString attemptIntervalText(std::chrono::microseconds interval)
{
    // Whole milliseconds: less than one is "0s", not "0ms".
    return formatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(interval),
                          DurationStyle::compactSecondsOrMilliseconds);
}

} // namespace

QString JobRetryPlan::toString() const
{
    return QStringLiteral("JobRetryPlan(%1, %2)").arg(retries).arg(formatDuration(interval, DurationStyle::preciseClock));
}

// Tries "off" (zero), then rclone's duration notation, then a bare number. An empty answer means
// the text is no duration at all, which callers keep apart from a real zero.
std::optional<std::chrono::microseconds> parseRcloneDuration(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed == QLatin1String("off"))
        return std::chrono::microseconds(0);
    // The parser's marker for "off" is not a length, so it must not be turned into microseconds.
    // Rounding is to the nearest microsecond: 1500 ns gives 2.
    if (const std::optional<qint64> ns = parseRcloneDurationNs(trimmed); ns && *ns != kRcloneDurationOff)
        return std::chrono::microseconds(std::llround(static_cast<double>(*ns) / 1000.0));
    // A bare number counts seconds.
    bool ok = false;
    const double seconds = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

// The first source with a readable value wins. For the attempts that is the "retries" flag, the
// job's own number, the daemon's option, then 3; for the pause it is the flag, the daemon's
// option, then zero. With the flag at 5 and the job's number at 2, the plan has 5 attempts.
JobRetryPlan jobRetryPlan(const CustomFlagMap& flags, const std::optional<nlohmann::ordered_json>& daemonOptions,
                          std::optional<int> jobRetries)
{
    std::optional<qint64> attempts = attemptFlagInteger(flags, "retries");
    if (!attempts && jobRetries)
        attempts = *jobRetries;
    const bool haveOptions = daemonOptions && daemonOptions->is_object();
    if (!attempts && haveOptions && daemonOptions->contains("Retries"))
        attempts = attemptJsonInteger(daemonOptions->at("Retries"));
    JobRetryPlan plan;
    // The value is clamped while still 64 bits wide, so a huge number cannot wrap when narrowed to
    // int. Retries counts all attempts including the first, so 0 or a negative number still gives
    // 1.
    plan.retries = static_cast<int>(std::clamp<qint64>(attempts.value_or(3), 1, 1000000));

    std::optional<std::chrono::microseconds> interval = attemptFlagDuration(flags, "retries-sleep");
    if (!interval && haveOptions && daemonOptions->contains("RetriesInterval"))
        interval = attemptJsonNanoseconds(daemonOptions->at("RetriesInterval"));
    // A negative pause becomes zero, which decide() takes as retrying without a wait.
    plan.interval = std::max(interval.value_or(std::chrono::microseconds(0)), std::chrono::microseconds(0));
    return plan;
}

// True when at least one half of the plan would have to come from the daemon's options. It has to
// name the same sources as jobRetryPlan() reads before them; a source added there belongs here
// too.
bool jobRetryPlanNeedsDaemon(const CustomFlagMap& flags, std::optional<int> jobRetries)
{
    const bool attemptsKnown = attemptFlagInteger(flags, "retries").has_value() || jobRetries.has_value();
    return !(attemptsKnown && attemptFlagDuration(flags, "retries-sleep").has_value());
}

// The failure text is built up front because most verdicts share it. Attempt 2 of 3 of "Backup"
// with one error begins: Job "Backup": attempt 2/3 failed with 1 error. An empty lastError leaves
// out the "and:" part.
QString jobAttemptLogLine(const QString& title, JobAttemptVerdict verdict, int attempt, int attempts, qint64 errors,
                          const QString& lastError, std::chrono::microseconds sleep)
{
    const QString head = QStringLiteral("Job \"") + title + QStringLiteral("\": attempt ") + QString::number(attempt)
        + QStringLiteral("/") + QString::number(attempts);
    QString failure = head + QStringLiteral(" failed with ") + QString::number(errors) + QStringLiteral(" error")
        + (errors == 1 ? QString() : QStringLiteral("s"));
    if (!lastError.isEmpty())
        failure += QStringLiteral(" and: ") + lastError;
    switch (verdict) {
    case JobAttemptVerdict::succeeded:
        return head + QStringLiteral(" succeeded");
    case JobAttemptVerdict::cancelled:
        return head + QStringLiteral(" cancelled - not attempting retries");
    case JobAttemptVerdict::fatal:
        return failure + QStringLiteral(" - fatal error received, not attempting retries");
    case JobAttemptVerdict::signInRefused:
        return failure + QStringLiteral(" - sign-in refused, not attempting retries (#1113)");
    case JobAttemptVerdict::notRetryable:
        return failure + QStringLiteral(" - can't retry any of the errors, not attempting retries");
    case JobAttemptVerdict::outOfAttempts:
        return failure;
    case JobAttemptVerdict::retry:
        if (sleep >= std::chrono::microseconds(1))
            return failure + QStringLiteral(" - retrying in ") + attemptIntervalText(sleep);
        return failure + QStringLiteral(" - retrying");
    }
    return failure;
}

// Go's own message for a cancelled context, spelled with one "l" and matched by case. It lets a
// stop be recognised when it shows only in the error text.
bool isRcloneCancellation(const QString& text) { return text.contains(QLatin1String("context canceled")); }

Observable<int>& JobRunAttempts::waitsChanged()
{
    return g_jobRunAttemptWaits.get([] { return new Observable<int>(0); });
}

std::shared_ptr<JobRunAttempts> JobRunAttempts::create(QString title, Callbacks callbacks,
                                                       std::optional<qint64> savedJobId)
{
    std::shared_ptr<JobRunAttempts> run(new JobRunAttempts(std::move(title), std::move(callbacks)));
    if (savedJobId) {
        // Runs that ended (or were let go) leave the list here.
        QMultiHash<qint64, std::weak_ptr<JobRunAttempts>>& runs = savedJobRuns();
        // The sweep goes over the runs of all saved jobs, not just this one. erase() returns the
        // next entry, so the iterator is moved on by hand only when an entry stays.
        for (auto it = runs.begin(); it != runs.end();) {
            const std::shared_ptr<JobRunAttempts> other = it->lock();
            it = !other || other->_finished ? runs.erase(it) : std::next(it);
        }
        // Listed before start(), so cancelRunsOfJob() and hasRunOfJob() find the run while it has
        // no rclone job yet. A job may have several entries, one per run.
        runs.insert(*savedJobId, run);
    }
    return run;
}

JobRunAttempts::JobRunAttempts(QString title, Callbacks callbacks)
    : _title(std::move(title))
    , _callbacks(std::move(callbacks))
{
}

// The id is recorded before the watch begins, so a cancel arriving during the watch can already be
// matched to this run. The run must be owned by a shared_ptr, as create() makes it, or the weak
// pointer stored here is empty.
QCoro::Task<void> JobRunAttempts::start(qint64 jobId)
{
    _jobIds.append(jobId);
    attemptRuns().insert(jobId, weak_from_this());
    // The copy lives in this coroutine's frame, so the callable and its captures outlast a
    // suspension even if the run itself is released. The other callbacks awaited in this class are
    // copied for the same reason.
    const auto watch = _callbacks.watch;
    co_await watch(jobId, 1);
}

QCoro::Task<void> JobRunAttempts::attemptFinished(Record record)
{
    std::shared_ptr<JobRunAttempts> self = shared_from_this();
    if (_finished)
        co_return;
    // No record, no errors or a stopped record ends the run at once. Only a record with at least
    // one error, not marked as stopped, is judged for a retry.
    if (!record || record->errors < 1 || record->isCancelJob) {
        // A first attempt that ends here writes no line; only a run that was retried logs how its
        // last attempt came out.
        if (record && _attempt > 1) {
            const JobAttemptVerdict verdict
                = record->isCancelJob ? JobAttemptVerdict::cancelled : JobAttemptVerdict::succeeded;
            appLogInfo(jobAttemptLogLine(_title, verdict, _attempt, _plan ? _plan->retries : _attempt));
        }
        co_await finish(self, record);
        co_return;
    }
    // Set until the next attempt's id is stored. Meanwhile the last id belongs to a job that has
    // ended, so the cancel functions send it no stop and leave it to decide() to notice the
    // cancel.
    _judging = true;
    // Judged apart from the monitor, which must not wait through a retry's
    // interval.
    runDetached(decide(self, record), QStringLiteral("Deciding on a job retry"));
}

// Judges a failed attempt and, if a retry is due, carries it out in this order: wait, sign-in
// check, resend, watch. Each await lets a cancel in, so the flag is read again afterwards. The
// self parameter keeps the run alive throughout.
QCoro::Task<void> JobRunAttempts::decide(std::shared_ptr<JobRunAttempts> self, Record record)
{
    try {
        // Asked for at the first failure and then kept, so the attempt limit and the pause stay
        // the same for the rest of the run.
        if (!self->_plan) {
            const auto provider = self->_callbacks.retryPlan;
            self->_plan = co_await provider();
        }
        const JobRetryPlan plan = *self->_plan;
        const bool cancelled = self->_cancelled || record->isCancelJob || isRcloneCancellation(record->lastError);
        // Always asked: it marks the refused remotes for a new sign-in check.
        const bool signInRefused = self->_callbacks.signInRefusalNote ? self->_callbacks.signInRefusalNote(record)
                                                                       : false;
        JobAttemptVerdict verdict = JobAttemptVerdict::notRetryable;
        // The first match wins, so a fatal error is not retried even if retryError is set too. An
        // error that is neither marked retryable nor reported by the job status stays
        // notRetryable. With 3 retries, attempts 1 and 2 give retry and attempt 3 gives
        // outOfAttempts.
        if (cancelled)
            verdict = JobAttemptVerdict::cancelled;
        else if (record->errors <= 0)
            verdict = JobAttemptVerdict::succeeded;
        else if (record->fatalError)
            verdict = JobAttemptVerdict::fatal;
        else if (signInRefused)
            verdict = JobAttemptVerdict::signInRefused;
        else if (record->retryError || record->failedByJobStatus)
            verdict = self->_attempt < plan.retries ? JobAttemptVerdict::retry : JobAttemptVerdict::outOfAttempts;
        appLogWarning(jobAttemptLogLine(self->_title, verdict, self->_attempt, plan.retries, record->errors,
                                        record->lastError, plan.interval));

        if (verdict != JobAttemptVerdict::retry) {
            // A run cancelled during the judging must end as stopped, whatever its errors say;
            // finish() also relies on this mark to add the reason.
            if (self->_cancelled)
                record->isCancelJob = true;
            co_await finish(self, record);
            co_return;
        }

        // The record counts as waiting even with a zero pause, and stays so through the sign-in
        // check and the resend, so its due time can already lie in the past.
        self->setWaiting(record, QDateTime::currentDateTime().addMSecs(
                                     std::chrono::duration_cast<std::chrono::milliseconds>(plan.interval).count()));
        if (plan.interval > std::chrono::microseconds(0) && !self->_cancelled && !record->isCancelJob)
            co_await self->waitOrStop(plan.interval);
        // The wait also ends early on a cancel, so its return alone does not mean that the retry
        // is due.
        if (self->_cancelled || record->isCancelJob) {
            co_await endCancelled(self, record);
            co_return;
        }

        const auto check = self->_callbacks.signInCheck;
        const bool admitted = check ? co_await check() : true;
        const QString next = QString::number(self->_attempt + 1) + QStringLiteral("/") + QString::number(plan.retries);
        // A refused check starts no new rclone job: the run ends with the record of the failed
        // attempt, or as cancelled if a stop came in during the check.
        if (!admitted) {
            appLogWarning(QStringLiteral("Job \"") + self->_title + QStringLiteral("\": attempt ") + next
                          + QStringLiteral(" not sent - the sign-in check holds the remote back (#1113)"));
            if (self->_cancelled)
                co_await endCancelled(self, record);
            else
                co_await finish(self, record);
            co_return;
        }

        const auto resend = self->_callbacks.resend;
        const std::optional<qint64> jobId = co_await resend();
        if (!jobId) {
            appLogWarning(QStringLiteral("Job \"") + self->_title + QStringLiteral("\": attempt ") + next
                          + QStringLiteral(" could not be started"));
            co_await finish(self, record);
            co_return;
        }
        // Added only once the next attempt exists, so these sums cover the attempts before the
        // current one. If attempt 1 moved 10 files, the sum is 10 while attempt 2 runs, and
        // attempt 2's own files are not in it.
        self->_earlierFiles += record->transfers;
        self->_earlierBytes += record->bytes;
        self->_attempt += 1;
        self->_jobIds.append(*jobId);
        attemptRuns().insert(*jobId, std::weak_ptr<JobRunAttempts>(self));
        // Cleared only after the new id is last in the list, because from here on the cancel
        // functions stop that last id.
        self->_judging = false;
        self->setWaiting(record, std::nullopt);
        const auto watch = self->_callbacks.watch;
        co_await watch(*jobId, self->_attempt);
        // A cancel during the resend found _judging set and sent no stop. The job started in the
        // meantime is therefore stopped here, once it is watched.
        if (self->_cancelled)
            co_await stopQuietly(self, *jobId);
        co_return;
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Job \"") + self->_title + QStringLiteral("\": retry after attempt ")
                    + QString::number(self->_attempt) + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
    // Reached only after an exception, as every path inside the try returns. It stands outside
    // because C++ forbids co_await in a catch block, and without it the run would never report its
    // end.
    co_await finish(self, record);
}

QCoro::Task<void> JobRunAttempts::endCancelled(std::shared_ptr<JobRunAttempts> self, Record record)
{
    appLogWarning(jobAttemptLogLine(self->_title, JobAttemptVerdict::cancelled, self->_attempt,
                                    self->_plan ? self->_plan->retries : self->_attempt));
    // Must be set before finish(), which fills in the end reason only on a record marked as
    // stopped.
    record->isCancelJob = true;
    co_await finish(self, record);
}

QCoro::Task<void> JobRunAttempts::finish(std::shared_ptr<JobRunAttempts> self, Record record)
{
    if (self->_finished)
        co_return;
    // Set before anything can suspend, so a second call arriving while the callback runs returns
    // at once and the end is reported a single time.
    self->_finished = true;
    if (self->_waitingRecord)
        self->setWaiting(self->_waitingRecord, std::nullopt);
    for (qint64 id : std::as_const(self->_jobIds)) {
        auto it = attemptRuns().find(id);
        // The id may have been entered again for another run, which replaces the entry; only
        // entries still pointing to this run are removed.
        if (it != attemptRuns().end() && it->lock() == self)
            attemptRuns().erase(it);
    }
    self->fireStop();
    if (record && record->isCancelJob && self->_cancelReason && !record->endReason)
        record->endReason = self->_cancelReason;
    const auto callback = self->_callbacks.finish;
    if (!callback)
        co_return;
    // With _finished set, runsUnderWay() no longer counts this run itself. This counter stands in
    // for it until the callback is done, and the guard lowers it even when the callback throws.
    ++g_jobRunFinishesInFlight;
    const auto finished = qScopeGuard([] { --g_jobRunFinishesInFlight; });
    co_await callback(record);
}

// Errors are logged and go no further. In decide(), an exception from here would lead to finish()
// and end the run while its new attempt is being watched.
QCoro::Task<void> JobRunAttempts::stopQuietly(std::shared_ptr<JobRunAttempts> self, qint64 jobId)
{
    try {
        const auto stop = self->_callbacks.stop;
        if (stop)
            co_await stop(jobId);
        co_return;
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Job \"") + self->_title + QStringLiteral("\": stopping attempt ")
                    + QString::number(self->_attempt) + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> JobRunAttempts::waitOrStop(std::chrono::microseconds interval)
{
    std::shared_ptr<JobRunAttempts> self = shared_from_this();
    // A stop fired before the signal object exists would not be heard, and the full interval would
    // pass; the flag remembers it.
    if (_stopFired)
        co_return;
    auto signal = std::make_unique<ObservableNotifier>();
    ObservableNotifier* raw = signal.get();
    _stopSignal = raw;
    // Rounded up so the pause is never shorter than planned: 1500 microseconds wait 2 ms, where
    // cutting would give 1.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(interval);
    // The timer and fireStop() emit the same signal, so whichever comes first ends the wait. With
    // the signal object as its context, the timer does nothing once that object is gone.
    QTimer::singleShot(ms, raw, [raw] { emit raw->changed(); });
    co_await qCoro(raw, &ObservableNotifier::changed);
    // Cleared while the signal object still exists; it is destroyed when this coroutine ends, and
    // fireStop() would otherwise use a dangling pointer.
    self->_stopSignal = nullptr;
}

// A due time enters the record in the table, none takes it out. The record is passed by value, so
// it survives the reset below even when the caller passes _waitingRecord itself.
void JobRunAttempts::setWaiting(Record record, std::optional<QDateTime> due)
{
    if (!record)
        return;
    if (due) {
        // The table is keyed by the bare address; holding the record here keeps that address from
        // being reused while the entry stands.
        _waitingRecord = record;
        attemptWaits().insert(record.get(), *due);
        raiseAttemptWaitsChanged();
    } else {
        _waitingRecord.reset();
        if (attemptWaits().remove(record.get()) > 0)
            raiseAttemptWaitsChanged();
    }
}

void JobRunAttempts::fireStop()
{
    _stopFired = true;
    if (_stopSignal)
        emit _stopSignal->changed();
}

// Answers whether the id belongs to a tracked run, also when that run is already cancelled or
// finished. Any attempt's id will do: with attempts 7 and 12, a call with 7 stops 12, while a call
// with 12 only marks the run and sends no stop from here.
bool JobRunAttempts::cancelRunOf(qint64 jobId)
{
    const std::shared_ptr<JobRunAttempts> run = attemptRuns().value(jobId).lock();
    if (!run)
        return false;
    if (run->_finished || run->_cancelled)
        return true;
    run->markCancelled();
    if (!run->_jobIds.isEmpty() && run->_jobIds.last() != jobId && !run->_judging)
        runDetached(stopQuietly(run, run->_jobIds.last()), QStringLiteral("Stopping a job run"));
    return true;
}

void JobRunAttempts::markCancelled()
{
    // The flag comes before the wake-up, since decide() reads it right after its wait and would
    // otherwise send the next attempt.
    _cancelled = true;
    fireStop();
    const auto told = _callbacks.cancelled;
    if (told)
        told();
}

// Unlike cancelRunOf(), this stops the current rclone job itself. The answer counts the unfinished
// runs found, including those cancelled earlier, which get no second stop.
int JobRunAttempts::cancelRunsOfJob(qint64 savedJobId)
{
    QList<std::shared_ptr<JobRunAttempts>> found;
    for (const std::weak_ptr<JobRunAttempts>& entry : savedJobRuns().values(savedJobId)) {
        std::shared_ptr<JobRunAttempts> run = entry.lock();
        if (run && !run->_finished)
            found.append(std::move(run));
    }
    for (const std::shared_ptr<JobRunAttempts>& run : std::as_const(found)) {
        if (run->_cancelled)
            continue;
        run->markCancelled();
        if (!run->_jobIds.isEmpty() && !run->_judging)
            runDetached(stopQuietly(run, run->_jobIds.last()), QStringLiteral("Stopping a job run"));
    }
    return int(found.size());
}

// Marks the runs and wakes their waits but sends no rclone stop itself; endJobRuns() pairs it with
// the notifier's stopAll().
int JobRunAttempts::cancelAll(const QString& reason)
{
    QList<std::shared_ptr<JobRunAttempts>> found;
    const auto collect = [&found](const std::weak_ptr<JobRunAttempts>& entry) {
        std::shared_ptr<JobRunAttempts> run = entry.lock();
        if (run && !run->_finished && !found.contains(run))
            found.append(std::move(run));
    };
    // Both tables are needed: a run not yet started is only in the first, a run without a saved
    // job only in the second. A run in both is collected once.
    for (const std::weak_ptr<JobRunAttempts>& entry : std::as_const(savedJobRuns()))
        collect(entry);
    for (const std::weak_ptr<JobRunAttempts>& entry : std::as_const(attemptRuns()))
        collect(entry);
    for (const std::shared_ptr<JobRunAttempts>& run : std::as_const(found)) {
        // The first reason given is kept, and a run cancelled earlier without one still receives
        // it. finish() copies it to the record.
        if (!run->_cancelReason)
            run->_cancelReason = reason;
        if (!run->_cancelled)
            run->markCancelled();
    }
    return int(found.size());
}

// Counts open runs once each, plus the finish callbacks still running. Two open runs and one
// callback give 3. The bare pointers are only compared, never followed, since the lock is released
// after each entry.
int JobRunAttempts::runsUnderWay()
{
    QList<const JobRunAttempts*> open;
    const auto count = [&open](const std::weak_ptr<JobRunAttempts>& entry) {
        const std::shared_ptr<JobRunAttempts> run = entry.lock();
        if (run && !run->_finished && !open.contains(run.get()))
            open.append(run.get());
    };
    for (const std::weak_ptr<JobRunAttempts>& entry : std::as_const(savedJobRuns()))
        count(entry);
    for (const std::weak_ptr<JobRunAttempts>& entry : std::as_const(attemptRuns()))
        count(entry);
    return int(open.size()) + g_jobRunFinishesInFlight;
}

bool JobRunAttempts::hasRunOfJob(qint64 savedJobId)
{
    for (const std::weak_ptr<JobRunAttempts>& entry : savedJobRuns().values(savedJobId)) {
        const std::shared_ptr<JobRunAttempts> run = entry.lock();
        // Ended runs can stay listed until the next create() with a saved job sweeps them out, so
        // being listed is not enough.
        if (run && !run->_finished)
            return true;
    }
    return false;
}

// Looks up by address, so a copy of a waiting record is not found.
std::optional<QDateTime> JobRunAttempts::nextAttemptOf(const JobGroupInfo* record)
{
    if (!record)
        return std::nullopt;
    const auto it = attemptWaits().constFind(record);
    if (it == attemptWaits().constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<void> endJobRuns(QString reason, std::chrono::milliseconds limit)
{
    // The runs first: a run whose job ends now finishes as stopped, with the
    // time since its start, and starts no further attempt.
    JobRunAttempts::cancelAll(reason);
    JobStatusNotifier::instance().stopAll(reason);
    QElapsedTimer waited;
    waited.start();
    // A run still starting (its running row written, its job not yet
    // followed) holds its start claim: it counts as under way.
    const auto underWay = [] {
        return JobRunAttempts::runsUnderWay() + JobStatusNotifier::instance().jobsUnderWay()
            + JobStartGuard::instance().claimedCount();
    };
    // Checks every 20 ms, so the limit can be overrun by about one pause. Reaching it is only
    // logged; the caller is not told.
    while (underWay() > 0 && waited.elapsed() < limit.count()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // A run that was starting when the quit came (its running row
        // written, its job not yet followed) is followed only now: it stops
        // too, rather than going on until the daemon ends under it.
        JobRunAttempts::cancelAll(reason);
        JobStatusNotifier::instance().stopAll(reason);
    }
    if (underWay() > 0)
        appLogWarning(QStringLiteral("Job runs: a stopped run did not record its end in time"));
}

} // namespace cirrodesk
