// The batch runner with small scripted executors: the order of its events,
// error policies, retries and their wait, references that cannot be filled,
// steps that cannot run, usage events and cancel.
#include "batch_runner_support.h"

#include "support/text.h"

#include <QElapsedTimer>
#include <QTest>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Drives a BatchJobRunner through scripted executors and checks what comes out of it. A test
// builds a job with batchJobOf, sets answers in script by step id, then awaits execute for the
// overall result. What happened on the way is read from the event lines in EventLog, the calls and
// parameters kept in script, and the texts in usage. An EventLog has to exist before execute
// starts, and its lines are compared only after waitClosed, so that the closing event is part of
// them.
class BatchJobRunnerTest : public BatchRunnerTest { };

TEST_F(BatchJobRunnerTest, RetryCountTwoGivesThreeAttemptsThenTheBatchFails)
{
    BatchJob job = batchJobOf({ step(s("s1"), BatchStepType::sleep, 0,
                                     { { s("error_policy"), s("retry") }, { s("retry_count"), s("2") },
                                       { s("retry_delay_sec"), s("3") } }),
                                step(s("s2"), BatchStepType::sleep, 1) });
    // A single entry answers all three attempts with the same failure.
    script->answers[s("s1")] = { failure(s("disk full")) };
    BatchJobRunner runner(job, executors());
    QList<qint64> delays;
    // Takes the configured seconds and returns the time really waited, so two waits of 3 seconds
    // cost about 10 ms while delays still records what was asked for.
    runner.retryDelay = [&delays](qint64 seconds) {
        delays.append(seconds);
        return std::chrono::milliseconds(5);
    };
    EventLog log(runner);

    EXPECT_FALSE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    // The fraction is attempts used over attempts allowed, 1/3 and 2/3, while the text counts
    // retries out of two. The step's own failure is published once, after the last attempt, and s2
    // never starts.
    EXPECT_EQ(log.lines, (QStringList { s("started s1"), s("progress 0.33 Retrying (1/2)"), s("progress 0.67 Retrying (2/2)"),
                                        s("failed s1: disk full"), s("batch failed s1: disk full"), s("closed") }));
    EXPECT_EQ(script->calls.value(s("s1")), 3);
    EXPECT_EQ(script->calls.value(s("s2")), 0);
    EXPECT_EQ(delays, (QList<qint64> { 3, 3 })) << "the wait comes between attempts only";
    // Usage events name steps by type, not by id, so the failed step appears as sleep and not as
    // s1.
    EXPECT_EQ(usage, (QStringList { s("batch_job_start step_count=2 step_types=sleep,sleep"),
                                    s("batch_job_end failed_step=sleep result=failed") }));
    // A failed step still leaves a result in the context. Its is_success output is the text
    // "false", not a boolean, and later steps can refer to it.
    EXPECT_EQ(runner.context().stepResults.value(s("s1")).outputs.find(s("is_success")), QVariant(s("false")));
}

TEST_F(BatchJobRunnerTest, PolicyAndRetryCountTexts)
{
    const struct {
        const char* name;
        BatchParameters parameters;
        // Counts the first call as well as the retries: a count of 1 gives 2 attempts, the
        // unreadable "many" falls back to 3 retries and gives 4, and -2 leaves just the first
        // call.
        int attempts;
        // The step fails on every attempt, so the batch can succeed only where the policy comes
        // out as skip.
        bool result;
    } cases[] = {
        { "no policy: stop", {}, 1, false },
        { "retry without a count: 3 retries", { { s("error_policy"), s("retry") } }, 4, false },
        { "count not a number", { { s("error_policy"), s("retry") }, { s("retry_count"), s("many") } }, 4, false },
        { "negative count", { { s("error_policy"), s("retry") }, { s("retry_count"), s("-2") } }, 1, false },
        { "policy in capitals", { { s("error_policy"), s("RETRY") }, { s("retry_count"), s("1") } }, 2, false },
        { "unknown policy: stop", { { s("error_policy"), s("later") }, { s("retry_count"), s("5") } }, 1, false },
        { "fallback keys", { { s("_errorPolicy"), s("retry") }, { s("_retryCount"), s("1") } }, 2, false },
        { "error_policy wins", { { s("error_policy"), s("skip") }, { s("_errorPolicy"), s("retry") } }, 1, true },
        { "policy from a variable", { { s("error_policy"), s("{{seed.policy}}") }, { s("retry_count"), s("0") } }, 1, true },
    };
    for (const auto& c : cases) {
        // Call counts have to start from zero in each case, and the scripted answer is set again
        // after the reset.
        resetScript();
        script->answers[s("s1")] = { failure(s("nope")) };
        BatchJobRunner runner(batchJobOf({ step(s("s1"), BatchStepType::mkdir, 0, c.parameters) }), executors());
        // Only the variable case refers to this seed. There {{seed.policy}} becomes skip, which
        // shows that the policy is read after references have been filled.
        const BatchStepResult seed = BatchStepResult::succeeded(s("seed"), { { s("policy"), s("skip") } });
        EXPECT_EQ(awaitTask(runner.execute(std::nullopt, { seed })), c.result) << c.name;
        EXPECT_EQ(script->calls.value(s("s1")), c.attempts) << c.name;
    }
}

TEST_F(BatchJobRunnerTest, SkipGoesOnAndLaterStepsSeeTheFailure)
{
    // The list holds b before a on purpose: the order numbers 2 and 1 decide, so a runs first and
    // its result is there when b needs it.
    BatchJob job = batchJobOf({ step(s("b"), BatchStepType::shellCommand, 2, { { s("command"), s("echo {{a.is_success}}") } }),
                                step(s("a"), BatchStepType::mkdir, 1, { { s("error_policy"), s("skip") } }) });
    script->answers[s("a")] = { failure(s("exists")) };
    script->answers[s("b")] = { BatchStepResult::succeeded(s("b"), { { s("exit_code"), 0 } }) };
    BatchJobRunner runner(job, executors());
    EventLog log(runner);

    EXPECT_TRUE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    EXPECT_EQ(log.lines, (QStringList { s("started a"), s("failed a: exists"),
                                        s("progress 1.00 Step failed but skipped by policy"), s("started b"),
                                        s("completed b: exit_code=0 is_success=true"), s("batch completed"), s("closed") }));
    ASSERT_EQ(script->seen.value(s("b")).size(), 1);
    // A shell command gets the value through its environment, never as text
    // of its command line.
    EXPECT_EQ(script->seen.value(s("b")).first().value(s("command")), s("echo \"${CIRRODESK_VALUE_1}\""));
    // A JSON object carries the values by variable name. The value is "false" because a failed,
    // even though its failure was skipped.
    EXPECT_EQ(script->seen.value(s("b")).first().value(s("_commandValues")), s(R"({"CIRRODESK_VALUE_1":"false"})"));
    // A skipped failure counts as success here, and the failed step is still part of step_count.
    EXPECT_EQ(usage.last(), s("batch_job_end result=success step_count=2"));
}

TEST_F(BatchJobRunnerTest, AReferenceThatCannotBeFilledHoldsTheStepBack)
{
    // The two references differ: late is a step of this job that runs after early, while nowhere
    // is no step at all. Only the first kind holds a step back. The skip policy lets the batch go
    // on to late.
    BatchJob job = batchJobOf({ step(s("early"), BatchStepType::mkdir, 0,
                                     { { s("path"), s("{{late.full_path}}/{{nowhere.x}}") }, { s("_name"), s("{{late.x}}") },
                                       { s("error_policy"), s("skip") } }),
                                step(s("late"), BatchStepType::mkdir, 1, { { s("path"), s("{{nowhere.x}}") } }) });
    BatchJobRunner runner(job, executors());
    EventLog log(runner);

    EXPECT_TRUE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    // The message names just the first reference to late; the one in _name is not listed.
    EXPECT_EQ(log.lines.at(1), s("failed early: Not run: {{late.full_path}}: late has not run"));
    EXPECT_EQ(script->calls.value(s("early")), 0);
    ASSERT_EQ(script->seen.value(s("late")).size(), 1);
    EXPECT_EQ(script->seen.value(s("late")).first().value(s("path")), s("{{nowhere.x}}")) << "runs with the text as it stands";
}

TEST_F(BatchJobRunnerTest, StepsThatCannotRunNeverRunAsSomethingElse)
{
    // Unreadable steps fail the batch with a clear text.
    for (const char* stored : { "[{", R"([{"id":"a","type":"mkdir","parameters":{},"order":"1"}])" }) {
        // The first text is JSON cut short. The second is well-formed, but its order is the text
        // "1" instead of a number, and it is refused rather than converted.
        BatchJob job;
        job.id = 5;
        job.title = s("broken");
        job.stepsJson = s(stored);
        BatchJobRunner runner(job, executors());
        EventLog log(runner);
        EXPECT_FALSE(awaitTask(runner.execute())) << stored;
        ASSERT_TRUE(log.waitClosed());
        // One batch failure and the closing event: no step is announced before the steps have been
        // read.
        ASSERT_EQ(log.lines.size(), 2) << stored;
        // The step id before the colon is empty, since no single step caused the failure.
        EXPECT_TRUE(log.lines.first().startsWith(s("batch failed : The batch cannot run: The steps "))) << stored;
    }
    // A batch whose steps cannot be read sends neither a start nor an end event.
    EXPECT_TRUE(usage.isEmpty());

    // An unknown type fails with its name; a type without an executor too.
    resetScript();
    BatchJob job = batchJobOf({ step(s("t"), BatchStepType::copyFolder, 0, { { s("error_policy"), s("skip") } }),
                                step(s("u"), BatchStepType::check, 1, { { s("error_policy"), s("skip") } }) });
    // The type is swapped in the stored JSON text. Unlike the broken texts above, an unknown type
    // name leaves the other steps readable, so it fails as a step and its skip policy applies.
    job.stepsJson = QString(*job.stepsJson).replace(s("\"copyFolder\""), s("\"teleport\""));
    BatchStepExecutors partial = executors();
    partial.remove(BatchStepType::check);
    BatchJobRunner runner(job, partial);
    EventLog log(runner);
    EXPECT_TRUE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    EXPECT_TRUE(log.lines.contains(s("failed t: Unknown step type \"teleport\": this step cannot run")));
    EXPECT_TRUE(log.lines.contains(s("failed u: No executor for step type \"check\"")));
    EXPECT_TRUE(script->calls.isEmpty());
    // The unknown type is reported under its stored name.
    EXPECT_EQ(usage.first(), s("batch_job_start step_count=2 step_types=teleport,check"));
}

TEST_F(BatchJobRunnerTest, EmptyJobsSelectionsAndSeededResults)
{
    BatchJobRunner empty(batchJobOf({}), executors());
    EventLog emptyLog(empty);
    EXPECT_TRUE(awaitTask(empty.execute()));
    ASSERT_TRUE(emptyLog.waitClosed());
    EXPECT_EQ(emptyLog.lines, (QStringList { s("batch completed"), s("closed") }));
    EXPECT_TRUE(usage.isEmpty());

    const BatchJob job = batchJobOf({ step(s("a"), BatchStepType::mkdir, 0),
                                      step(s("b"), BatchStepType::mkdir, 1, { { s("path"), s("{{a.full_path}}") } }) });
    BatchJobRunner none(job, executors());
    EventLog noneLog(none);
    // An empty set is not the same as no selection: it picks no step, so nothing runs, whereas
    // std::nullopt runs the whole job.
    EXPECT_TRUE(awaitTask(none.execute(QSet<QString>())));
    ASSERT_TRUE(noneLog.waitClosed());
    EXPECT_EQ(noneLog.lines, (QStringList { s("batch completed"), s("closed") }));
    // These two entries come from the empty selection alone, as the job without steps sent none.
    // step_count is 2, the size of the job, although no step ran.
    EXPECT_EQ(usage, (QStringList { s("batch_job_start retry_only=true step_count=2 step_types=mkdir,mkdir"),
                                    s("batch_job_end result=success step_count=2") }));

    // Retrying b alone: a's result from the earlier run fills the reference.
    BatchJobRunner retry(job, executors());
    const BatchStepResult earlier = BatchStepResult::succeeded(s("a"), { { s("full_path"), s("x/y") } });
    EXPECT_TRUE(awaitTask(retry.execute(QSet<QString> { s("b") }, { earlier })));
    EXPECT_EQ(script->calls.value(s("a")), 0);
    EXPECT_EQ(script->seen.value(s("b")).first().value(s("path")), s("x/y"));
    // The seeded result stays in the context unchanged after the run.
    EXPECT_EQ(retry.context().stepResults.value(s("a")), earlier);
}

// The skip policy covers failures that an executor returns, not exceptions it throws: b never
// starts.
TEST_F(BatchJobRunnerTest, AnExceptionEndsTheRunWhateverThePolicy)
{
    script->throwFor = s("a");
    BatchJobRunner runner(batchJobOf({ step(s("a"), BatchStepType::mkdir, 0, { { s("error_policy"), s("skip") } }),
                                       step(s("b"), BatchStepType::mkdir, 1) }),
                          executors());
    EventLog log(runner);
    EXPECT_FALSE(awaitTask(runner.execute()));
    ASSERT_TRUE(log.waitClosed());
    EXPECT_EQ(log.lines, (QStringList { s("started a"), s("failed a: Exception: disk on fire"),
                                        s("batch failed a: Exception: disk on fire"), s("closed") }));
    // An exception is reported as result=error, where a returned failure gives result=failed.
    EXPECT_EQ(usage.last(), s("batch_job_end failed_step=mkdir result=error"));
}

TEST_F(BatchJobRunnerTest, CancelStopsTheCurrentJobAndNoFurtherStepStarts)
{
    script->waitForCancel = s("a");
    BatchJobRunner runner(batchJobOf({ step(s("a"), BatchStepType::copyFolder, 0), step(s("b"), BatchStepType::mkdir, 1) }),
                          executors());
    QList<qint64> stopped;
    runner.stopJob = [&stopped](qint64 id) -> QCoro::Task<bool> {
        stopped.append(id);
        return batchTestReady(true);
    };
    EventLog log(runner);

    // The task is kept instead of awaited, so the test can act while step a is still held by the
    // script.
    QCoro::Task<bool> running = runner.execute();
    // Cancelling before the job id is known would leave no id to hand to stopJob.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.currentJobId() == 77; }, 5000));
    // The late end of an earlier job leaves the current one alone.
    runner.clearCurrentJobId(76);
    EXPECT_EQ(runner.currentJobId(), 77);
    runner.cancel();
    // The id is cleared by cancel itself, before the run has ended.
    EXPECT_EQ(runner.currentJobId(), std::nullopt);
    EXPECT_FALSE(awaitTask(std::move(running)));
    ASSERT_TRUE(log.waitClosed());
    EXPECT_EQ(stopped, (QList<qint64> { 77 }));
    // Two batch failures are published: one by cancel at once, the other when the held step comes
    // back with its own error. Listeners must cope with both.
    EXPECT_EQ(log.lines, (QStringList { s("started a"), s("batch failed a: Cancelled by user"), s("failed a: context canceled"),
                                        s("batch failed a: context canceled"), s("closed") }));
    EXPECT_EQ(script->calls.value(s("b")), 0);

    // A cancel after the end publishes nothing.
    runner.cancel();
    // Lets events still in the queue arrive; without this the size could be 5 merely because a
    // late line had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.lines.size(), 5);
}

TEST_F(BatchJobRunnerTest, ACancelEndsTheWaitBetweenAttempts)
{
    script->answers[s("a")] = { failure(s("busy")) };
    // Ten minutes between attempts, at real speed.
    BatchJobRunner runner(batchJobOf({ step(s("a"), BatchStepType::mkdir, 0,
                                            { { s("error_policy"), s("retry") }, { s("retry_delay_sec"), s("600") } }) }),
                          executors());
    EventLog log(runner);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<bool> running = runner.execute();
    // Once the first attempt has been made, the next one is ten minutes away, so the cancel falls
    // before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->calls.value(s("a")) == 1; }, 5000));
    runner.cancel();
    EXPECT_FALSE(awaitTask(std::move(running)));
    // The bound is wide for slow machines yet far below the 600 seconds of the full wait.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(script->calls.value(s("a")), 1);
    ASSERT_TRUE(log.waitClosed());
    // The run ends with the error of the last attempt, busy, and no Retrying line appears because
    // the second attempt is never reached.
    EXPECT_EQ(log.lines, (QStringList { s("started a"), s("batch failed a: Cancelled by user"), s("failed a: busy"),
                                        s("batch failed a: busy"), s("closed") }));
}

TEST_F(BatchJobRunnerTest, TheRetryDelayIsWaitedAtRealSpeed)
{
    // Answers are used in order: the first attempt fails, the second succeeds.
    script->answers[s("a")] = { failure(s("busy")), BatchStepResult::succeeded(s("a")) };
    BatchJobRunner runner(batchJobOf({ step(s("a"), BatchStepType::mkdir, 0,
                                            { { s("error_policy"), s("retry") }, { s("retry_delay_sec"), s("1") } }) }),
                          executors());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(awaitTask(runner.execute()));
    // Allows 50 ms less than the full second, for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_EQ(script->calls.value(s("a")), 2);
}

} // namespace
