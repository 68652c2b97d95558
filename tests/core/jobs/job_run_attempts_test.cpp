// The retry plan, rclone's duration texts, the attempt log lines and the
// attempt tracker with scripted callbacks.
#include "jobs/job_group_info.h"
#include "jobs/job_run_attempts.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

TEST(JobRetryPlanTest, DurationsOfRclone)
{
    // Letter case matters: 1m is a minute, 1M is 30 days, 30 * 86400 = 2592000 s. A bare number is
    // seconds and off is zero. A space, unknown text or an empty text gives no value, while a
    // negative duration is kept and left to the caller.
    const struct {
        const char* text;
        std::optional<std::chrono::microseconds> expected;
    } cases[] = {
        { "1h30m", 5400s }, { "1.5s", 1500000us }, { "-2m", -120s }, { "2d", 172800s }, { "1M", 2592000s },
        { "1m", 60s },      { "90", 90s },         { "off", 0us },   { "0", 0us },       { "1h 30m", std::nullopt },
        { "abc", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRcloneDuration(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(JobRetryPlanTest, AttemptsAndIntervalFromFlagsJobAndDaemon)
{
    const CustomFlagMap none;
    // With nothing set anywhere the plan is three attempts without a pause.
    EXPECT_EQ(jobRetryPlan(none, std::nullopt, std::nullopt), (JobRetryPlan { 3, 0us }));
    // RetriesInterval is in nanoseconds, so 5000000000 is 5 s; the number does not fit in 32 bits,
    // hence the LL.
    EXPECT_EQ(jobRetryPlan(none, Json { { "Retries", 5 }, { "RetriesInterval", 5000000000LL } }, std::nullopt),
              (JobRetryPlan { 5, 5s }));
    const CustomFlagMap zero = flagTokensToConfigMap({ QStringLiteral("--retries=0"), QStringLiteral("--retries-sleep=2s") });
    // Flags win over both other sources, 5 and 4. Zero retries still means one attempt, because
    // the job has to run once.
    EXPECT_EQ(jobRetryPlan(zero, Json { { "Retries", 5 } }, 4), (JobRetryPlan { 1, 2s }));
    // The third argument, 2, wins over the Retries of 5 in the JSON.
    EXPECT_EQ(jobRetryPlan(none, Json { { "Retries", 5 } }, 2), (JobRetryPlan { 2, 0us }));
    // A negative pause becomes zero.
    EXPECT_EQ(jobRetryPlan(flagTokensToConfigMap({ QStringLiteral("--retries-sleep=-3s") }), std::nullopt, 2),
              (JobRetryPlan { 2, 0us }));

    // The daemon is needed unless both the attempts and the pause are already known. Here the
    // flags give both; in the next two cases one of them is missing.
    EXPECT_FALSE(jobRetryPlanNeedsDaemon(zero, std::nullopt));
    EXPECT_TRUE(jobRetryPlanNeedsDaemon(none, 2));
    EXPECT_TRUE(jobRetryPlanNeedsDaemon(flagTokensToConfigMap({ QStringLiteral("--retries-sleep=1s") }), std::nullopt));
}

TEST(JobRetryPlanTest, LogLines)
{
    const QString t = QStringLiteral("Nightly");
    // The wording follows the numbers: one error is singular, the "and:" part appears only with an
    // error text, and a pause that is not a whole number of seconds is shown in milliseconds.
    EXPECT_EQ(jobAttemptLogLine(t, JobAttemptVerdict::retry, 1, 3, 1, QStringLiteral("boom"), 5s),
              QStringLiteral("Job \"Nightly\": attempt 1/3 failed with 1 error and: boom - retrying in 5s"));
    EXPECT_EQ(jobAttemptLogLine(t, JobAttemptVerdict::retry, 1, 3, 2, QString(), 1500ms),
              QStringLiteral("Job \"Nightly\": attempt 1/3 failed with 2 errors - retrying in 1500ms"));
    EXPECT_EQ(jobAttemptLogLine(t, JobAttemptVerdict::succeeded, 2, 3),
              QStringLiteral("Job \"Nightly\": attempt 2/3 succeeded"));
    EXPECT_EQ(jobAttemptLogLine(t, JobAttemptVerdict::outOfAttempts, 3, 3, 1, QStringLiteral("x")),
              QStringLiteral("Job \"Nightly\": attempt 3/3 failed with 1 error and: x"));
    EXPECT_EQ((JobRetryPlan { 3, 5s }).toString(), QStringLiteral("JobRetryPlan(3, 0:00:05.000000)"));
}

// One failed or clean attempt as the monitor hands it over.
struct ScriptedAttempt {
    qint64 errors = 0;
    bool retryError = false;
    bool fatalError = false;
    QString lastError;
};

// Builds the record of one attempt. Each one reports a single transferred file, which is why the
// tracker's earlierFiles later equals the number of attempts before the last.
std::shared_ptr<JobGroupInfo> attemptRecord(const ScriptedAttempt& a)
{
    auto record = std::make_shared<JobGroupInfo>(QString(), QStringLiteral("mem:dst"), QStringLiteral("job/1"),
                                                 JobGroupType::copy, QString(), QStringLiteral("mem:src"),
                                                 QDateTime::currentDateTime(), false);
    record->errors = a.errors;
    record->retryError = a.retryError;
    record->fatalError = a.fatalError;
    record->lastError = a.lastError;
    record->transfers = 1;
    record->bytes = 10;
    return record;
}

// A tracker whose monitor answers each watched attempt from a script.
struct ScriptedRun {
    QList<ScriptedAttempt> script;
    // A pause of 1 ms keeps the retry cases fast; the tests about stopping replace it with 60 s.
    JobRetryPlan plan { 3, 1ms };
    bool signInRefused = false;
    bool admitted = true;
    QList<qint64> watched;
    QList<qint64> stopped;
    int finishes = 0;
    std::shared_ptr<JobGroupInfo> finished;
    std::shared_ptr<JobRunAttempts> tracker;
    // The first attempt is watched as 100. resend increments before it returns, so the second
    // attempt is 101.
    qint64 nextId = 100;
    std::optional<qint64> savedJobId;

    // The callbacks capture this, so the ScriptedRun must stay where it is while its tracker can
    // still call back. Tests set script, plan and savedJobId before calling this, since savedJobId
    // is passed to create().
    void start()
    {
        JobRunAttempts::Callbacks c;
        c.retryPlan = [this]() -> QCoro::Task<JobRetryPlan> { co_return plan; };
        c.resend = [this]() -> QCoro::Task<std::optional<qint64>> { co_return ++nextId; };
        c.watch = [this](qint64 id, int attempt) -> QCoro::Task<void> {
            watched.append(id);
            // Attempts count from 1, so attempt n uses script entry n - 1, and one beyond the
            // script gets no answer. The stop tests use this to keep attempt 2 running.
            if (attempt > script.size())
                co_return; // runs until stopped
            const ScriptedAttempt a = script.value(attempt - 1);
            // The answer comes from a timer, after watch has returned, so the tracker is not
            // called back from inside its own callback. The attempt is captured by value because
            // the coroutine has ended by then.
            QTimer::singleShot(1ms, [this, a] { tracker->attemptFinished(attemptRecord(a)); });
            co_return;
        };
        c.finish = [this](std::shared_ptr<JobGroupInfo> record) -> QCoro::Task<void> {
            ++finishes;
            finished = record;
            co_return;
        };
        c.signInRefusalNote = [this](const std::shared_ptr<JobGroupInfo>&) { return signInRefused; };
        c.signInCheck = [this]() -> QCoro::Task<bool> { co_return admitted; };
        c.stop = [this](qint64 id) -> QCoro::Task<void> {
            stopped.append(id);
            co_return;
        };
        // tracker must be assigned before start() runs, because the timer in watch reaches it
        // through this member.
        tracker = JobRunAttempts::create(QStringLiteral("Nightly"), c, savedJobId);
        test::awaitTask(tracker->start(nextId));
    }
};

TEST(JobRunAttemptsTest, VerdictsEndInExactlyOneFinish)
{
    const ScriptedAttempt ok;
    // The values are errors, retryError, fatalError and lastError, in that order.
    const ScriptedAttempt retryable { 1, true, false, QStringLiteral("timeout") };
    const struct {
        const char* name;
        QList<ScriptedAttempt> script;
        bool signInRefused;
        bool admitted;
        // The number of attempts watched, not of retries. finalErrors belongs to the last attempt
        // alone: three failures with one error each end with 1, not 3.
        int attempts;
        qint64 finalErrors;
        bool cancelled;
    } cases[] = {
        { "clean", { ok }, false, true, 1, 0, false },
        { "retry then success", { retryable, ok }, false, true, 2, 0, false },
        { "out of attempts", { retryable, retryable, retryable }, false, true, 3, 1, false },
        { "fatal", { { 1, true, true, QStringLiteral("quota") } }, false, true, 1, 1, false },
        { "sign-in refused", { { 1, true, false, QStringLiteral("ssh: unable to authenticate") } }, true, true, 1, 1, false },
        { "not retryable", { { 2, false, false, QStringLiteral("bad") } }, false, true, 1, 2, false },
        // Not retried; the record is marked stopped only when the user stopped the run.
        { "cancelled by rclone", { { 1, true, false, QStringLiteral("context canceled") } }, false, true, 1, 1, false },
        { "held back before the resend", { retryable, ok }, false, false, 1, 1, false },
    };
    for (const auto& c : cases) {
        ScriptedRun run;
        run.script = c.script;
        run.signInRefused = c.signInRefused;
        run.admitted = c.admitted;
        run.start();
        // qWaitFor runs the event loop, without which neither the 1 ms answers nor the pauses
        // between attempts would fire.
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.finishes > 0; }, 5000)) << c.name;
        EXPECT_EQ(run.finishes, 1) << c.name;
        EXPECT_EQ(run.watched.size(), c.attempts) << c.name;
        ASSERT_TRUE(run.finished) << c.name;
        EXPECT_EQ(run.finished->errors, c.finalErrors) << c.name;
        EXPECT_EQ(run.finished->isCancelJob, c.cancelled) << c.name;
        EXPECT_EQ(run.tracker->earlierFiles(), c.attempts - 1) << c.name;
        EXPECT_FALSE(JobRunAttempts::cancelRunOf(run.watched.first())) << c.name << ": the run is no longer tracked";
    }
}

TEST(JobRunAttemptsTest, AStopEndsTheWaitAtOnceAndStopsTheLaterAttempt)
{
    ScriptedRun waiting;
    // The pause is far longer than the 5 s limits below, so the run can finish in time only if the
    // stop cuts the wait short.
    waiting.plan = { 3, 60s };
    waiting.script = { { 1, true, false, QStringLiteral("timeout") } };
    // This counter is shared by all runs in the process, so the test compares with its earlier
    // value instead of expecting a fixed one. A rise shows that the run has reached its wait.
    const int waitsBefore = JobRunAttempts::waitsChanged().value();
    waiting.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return JobRunAttempts::waitsChanged().value() > waitsBefore; }, 5000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(JobRunAttempts::cancelRunOf(100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.finishes == 1; }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    // The stopped run finishes with the record of its failed attempt, now marked as cancelled, and
    // attempt 2 is never sent.
    EXPECT_TRUE(waiting.finished->isCancelJob);
    EXPECT_FALSE(JobRunAttempts::nextAttemptOf(waiting.finished.get()));
    EXPECT_EQ(waiting.watched.size(), 1);

    // Stopping with attempt 1's id while attempt 2 runs stops attempt 2.
    ScriptedRun running;
    // Only attempt 1 has a script entry, so attempt 2 starts and then stays running.
    running.script = { { 1, true, false, QStringLiteral("timeout") } };
    running.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.watched.size() == 2; }, 5000));
    // Attempt 2 never finishes by itself: its record is answered only when stopped.
    EXPECT_TRUE(JobRunAttempts::cancelRunOf(100));
    // Id 100 leads to the same run, but the stop goes to 101, the attempt that is active now, and
    // not to the finished one.
    EXPECT_EQ(running.stopped, QList<qint64> { 101 });
}

TEST(JobRunAttemptsTest, AStopOfTheSavedJobEndsARunWaitingForItsNextAttempt)
{
    ScriptedRun waiting;
    // Ties the run to saved job 7, so it can be found without knowing any attempt id.
    waiting.savedJobId = 7;
    waiting.plan = { 3, 60s };
    waiting.script = { { 1, true, false, QStringLiteral("timeout") } };
    const int waitsBefore = JobRunAttempts::waitsChanged().value();
    waiting.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return JobRunAttempts::waitsChanged().value() > waitsBefore; }, 5000));
    EXPECT_TRUE(JobRunAttempts::hasRunOfJob(7));
    EXPECT_FALSE(JobRunAttempts::hasRunOfJob(8));
    QElapsedTimer clock;
    clock.start();
    // Returns how many runs were stopped. Like a stop by attempt id, it ends the pause at once,
    // and the finished run is no longer found under job 7.
    EXPECT_EQ(JobRunAttempts::cancelRunsOfJob(7), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.finishes == 1; }, 5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(waiting.finished->isCancelJob);
    EXPECT_EQ(waiting.watched.size(), 1);
    EXPECT_FALSE(JobRunAttempts::hasRunOfJob(7));
}

} // namespace
