// Manual batch runs on a real SQLite file: what a run logs, the one history
// row it writes (also when cancelled), the column it touches in the job row,
// its notifications, its retries, and the claim that keeps a batch job from
// running twice, also across processes; the scheduled run.
#include "core/batch/batch_runner_support.h"
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_retry.h"
#include "batch/batch_run.h"
#include "batch/batch_run_lock.h"
#include "batch/batch_run_record.h"
#include "batch/batch_scheduled_run.h"
#include "batch/batch_utility_steps.h"
#include "db/batch_job_history.h"
#include "settings/settings_state.h"

#include "support/child_process.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <stdexcept>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Stands in for stopping a job on the daemon: it answers true at once for whatever job id it gets,
// so cancelling needs no daemon.
QCoro::Task<bool> batchRunStopped(qint64)
{
    co_return true;
}

// A null path leaves the parameter out altogether. The retry tests use the path to hold references
// such as {{x.file_list}}, which make one step depend on another.
BatchStep retryStepOf(const char* id, qint64 order, const char* path = nullptr)
{
    BatchStep step;
    step.id = QString::fromUtf8(id);
    step.type = BatchStepType::mkdir;
    step.order = order;
    if (path)
        step.parameters.set(QStringLiteral("path"), QString::fromUtf8(path));
    return step;
}

// Runs batches with scripted steps instead of a daemon. The constructor swaps process-wide hooks
// and the destructor puts them back, so a test that replaces a further hook must make sure it is
// restored too.
class BatchRunTest : public JobMonitorTest {
protected:
    BatchRunTest()
    {
        // Claims are shared by the whole process, so one left over from an earlier test would make
        // start() refuse here.
        BatchRuns::resetForTests();
        // A lock folder of its own keeps the claims of this test apart from those of other
        // processes. The claim test hands this same folder to its child so that the two do meet.
        BatchRunLock::folderOverride = environment.makeDir(s("locks"));
        // The lambda copies the shared pointer, so runners and test work on the same script:
        // answers set later in a test reach the runner, and its calls can be read back. The scope
        // is ignored, which is why some tests can pass a null one.
        BatchRun::createRunner = [script = script](const std::shared_ptr<const BatchStateScope>&, const BatchJob& job) {
            BatchStepExecutors table;
            for (BatchStepType type : batchStepTypes()) {
                table.insert(type, [script](QPointer<BatchJobRunner> runner, QString stepId, BatchParameters parameters) {
                    return batchScriptedAttempt(script, std::move(runner), std::move(stepId), std::move(parameters));
                });
            }
            // Has to follow the loop, so that the real sleep replaces a scripted entry for the
            // same type. The progress lines in the log come from it.
            table.insert(BatchStepType::sleep, &BatchUtilitySteps::executeSleep);
            auto* runner = new BatchJobRunner(job, table);
            runner->stopJob = &batchRunStopped;
            return runner;
        };
        // One tick still counts as one second in the log but lasts a millisecond, so a sleep of 4
        // is over almost at once.
        BatchUtilitySteps::sleepTick = std::chrono::milliseconds(1);
        BatchNotificationHooks::notifyTelegram = [this](BatchFinishedMessage message) {
            return note(s("telegram ") + message.title, false);
        };
    }

    ~BatchRunTest() override
    {
        BatchRun::createRunner = &BatchRun::defaultRunner;
        // The constructor does not set this hook, but a test replaces it with a lambda that refers
        // to its own local variable, so it must not outlive that test.
        BatchRun::recordEnd = &BatchRun::defaultRecordEnd;
        BatchUtilitySteps::sleepTick = std::chrono::seconds(1);
        BatchRuns::resetForTests();
        BatchRunLock::folderOverride.clear();
    }

    // Takes the line by value because a coroutine may go on after the caller's string is gone. The
    // line is added before the throw, so a notice that fails still shows up in sent.
    QCoro::Task<void> note(QString line, bool fail)
    {
        sent.append(line);
        if (fail)
            throw std::runtime_error("chat service down");
        co_return;
    }

    static BatchStep step(const char* id, qint64 order, BatchParameters parameters = {},
                          BatchStepType type = BatchStepType::mkdir)
    {
        BatchStep step;
        step.id = s(id);
        step.type = type;
        step.order = order;
        step.parameters = std::move(parameters);
        return step;
    }

    // The id from the insert is put back into the returned job. Without it a run would count as
    // unsaved and would have no row to claim or to write history for.
    static BatchJob stored(const QList<BatchStep>& steps)
    {
        BatchJob job;
        job.title = s("nightly");
        job.connectionName = s("test");
        job.setSteps(steps);
        job.id = awaitTask(BatchJob::insert(job));
        return job;
    }

    static QList<BatchJobHistory> history(qint64 id) { return awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)); }

    // Log lines without their "[HH:mm:ss] " prefix.
    static QStringList texts(const QStringList& logs)
    {
        // Matches the time at the start of a line and the one space after it. A line without it
        // fails the test but is still returned, so the later comparison shows the whole log.
        static const QRegularExpression prefix(s(R"(^\[\d\d:\d\d:\d\d\] )"));
        QStringList out;
        for (const QString& line : logs) {
            EXPECT_TRUE(prefix.match(line).hasMatch()) << line.toStdString();
            out.append(QString(line).remove(prefix));
        }
        return out;
    }

    // The settings are copied into the lambda, so a run that reads them at its end gets the values
    // given here.
    static std::shared_ptr<const BatchStateScope> scopeWith(SettingsState settings)
    {
        auto scope = std::make_shared<BatchStateScope>();
        scope->settings = [settings] { return settings; };
        return scope;
    }

    std::shared_ptr<BatchScript> script = std::make_shared<BatchScript>();
    QStringList sent;
};

// Step a blocks until the cancel, which gives the test time to edit the job row while the run
// holds the claim. Cancelling leads to a failure of step a as well, and the test checks that the
// two endings together write one row and send one notice.
TEST_F(BatchRunTest, CancelledRunWritesOneCancelledRowAndKeepsEditsMadeMeanwhile)
{
    script->waitForCancel = s("a");
    const BatchJob job = stored({ step("a", 0), step("b", 1) });
    BatchRun run(job, s("Batch Job"), std::nullopt, scopeWith(SettingsState().withTelegramNotifyEnabled(true)));
    ASSERT_TRUE(run.start());
    // A second run of the same job is refused while the first holds the claim. It is kept and
    // started again at the end, to show that a refusal is not final and that the claim was given
    // back.
    BatchRun second(job, s("Batch Job"), std::nullopt, nullptr);
    EXPECT_FALSE(second.start());
    EXPECT_EQ(BatchRuns::manualRunOf(*job.id), &run);
    ASSERT_TRUE(waitUntil([&] { return run.stepStatus(s("a")) == BatchStepRunStatus::running; }));

    BatchJob edit;
    edit.id = *job.id;
    edit.description = s("edited while it ran");
    ASSERT_TRUE(awaitTask(BatchJob::update(edit)));
    run.cancel();
    // isRunning() turns false inside cancel(), but done() gets its value later, so the test has to
    // wait for that separately.
    EXPECT_FALSE(run.isRunning());
    ASSERT_TRUE(waitUntil([&] { return run.done().has_value(); }));
    EXPECT_FALSE(*run.done());
    // The failure events that follow the cancel add lines but no second row.
    ASSERT_TRUE(waitUntil([&] { return run.logs().last().contains(s("Batch job failed at step a")); }));
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    const QList<BatchJobHistory> rows = history(*job.id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status.valueOr(QString()), s("cancelled"));
    EXPECT_EQ(rows.first().stepsCompleted.valueOr(-1), 0);
    EXPECT_EQ(rows.first().totalSteps.valueOr(-1), 2);
    // The stored log ends where the cancel came. The failure lines waited for above are in the
    // run's own log but not in the row.
    EXPECT_TRUE(rows.first().executionLog.valueOr(QString()).endsWith(s("▶ Starting step: a")));
    // Step b did not run, yet the fingerprint names it: it describes the steps of the job, not
    // those that were reached.
    EXPECT_TRUE(rows.first().stepsFingerprint.valueOr(QString()).contains(s("\"b\"")));
    EXPECT_TRUE(QRegularExpression(s(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}$)"))
                    .match(rows.first().startTime.valueOr(QString()))
                    .hasMatch());
    const BatchJob after = *awaitTask(BatchJob::get(*job.id));
    // The end of the run writes the last execution alone. Saving the job as it was when the run
    // began would have wiped out this edit.
    EXPECT_EQ(after.description.valueOr(QString()), s("edited while it ran"));
    EXPECT_TRUE(QRegularExpression(s(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")).match(after.lastExecution.valueOr(QString())).hasMatch());
    EXPECT_EQ(sent, QStringList { s("telegram nightly") });
    EXPECT_FALSE(BatchRuns::isRunning(*job.id));
    EXPECT_EQ(BatchRuns::manualRunOf(*job.id), nullptr);
    EXPECT_TRUE(second.start());
}

TEST_F(BatchRunTest, LogShowsStepsOutputsAndProgressAndAnUnsavedRunStillNotifies)
{
    // Both values test the formatting: 2048 gets "(2.0 KB)" behind it, and the text of 150
    // characters is cut to 100 with "..." added.
    BatchOutputs outputs { { s("size"), qint64(2048) }, { s("text"), QString(150, u'x') } };
    script->answers[s("a")] = { BatchStepResult::succeeded(s("a"), outputs) };
    BatchJob job;
    job.title = s("");
    job.setSteps({ step("a", 0), step("z", 1, { { s("sleep_seconds"), s("4") } }, BatchStepType::sleep) });
    // Starts at a number so that an empty value at the end proves two things: the hook was called,
    // and the job it saw had no id.
    std::optional<qint64> recordedId = 42;
    BatchRun::recordEnd = [&recordedId](QPointer<BatchRun> run, bool cancelled, QDateTime end) {
        recordedId = run->job().id.toOptional();
        // Passing on to the default keeps the notices going, which the test waits for below.
        return BatchRun::defaultRecordEnd(run, cancelled, end);
    };
    BatchRun run(job, s("Batch Job"), std::nullopt, scopeWith(SettingsState().withTelegramNotifyEnabled(true)));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(waitUntil([&] { return run.done().has_value(); }));
    EXPECT_TRUE(*run.done());
    EXPECT_EQ(run.completedSteps(), 2);
    const QStringList lines = texts(run.logs());
    const QStringList expectedStart { s("▶ Starting step: a"), s("✓ Completed step: a"), s("  Outputs:"),
                                      s("    size: 2048 (2.0 KB)"), s("    text: ") + QString(100, u'x') + s("..."),
                                      s("    is_success: true"), s("▶ Starting step: z") };
    // The first seven lines are compared exactly. is_success is among them although the scripted
    // outputs do not contain it.
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(lines.contains(s("  1 / 4 sec (25.0%)"))) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.last(), s("\n═══ Batch job completed successfully ═══"));
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    EXPECT_EQ(recordedId, std::nullopt);
    // The job's title is empty, so the notice carries the fallback name given to the constructor.
    EXPECT_EQ(sent, QStringList { s("telegram Batch Job") });
}

// The steps are listed as d, a, b, c but have the orders 3, 0, 1, 2, and the log lines for the
// steps left out follow the order values: a, b, d. These count as completed from construction on,
// so 3 of 4 are done before the start.
TEST_F(BatchRunTest, OnlyTheChosenStepsRunTheOthersCountAsEarlierRuns)
{
    BatchJob job;
    job.title = s("four");
    job.setSteps({ step("d", 3), step("a", 0), step("b", 1), step("c", 2) });
    BatchRun run(job, s("Batch Job"), QSet<QString> { s("c") }, scopeWith(SettingsState()));
    EXPECT_EQ(run.completedSteps(), 3);
    EXPECT_EQ(texts(run.logs()), QStringList({ s("✓ Completed step: a (earlier run)"), s("✓ Completed step: b (earlier run)"),
                                               s("✓ Completed step: d (earlier run)") }));
    EXPECT_EQ(run.stepStatus(s("c")), BatchStepRunStatus::pending);
    // The chosen ids are given again here: the constructor used them for the display, while
    // start() uses them to decide what runs. No earlier results are passed in.
    ASSERT_TRUE(run.start({}, QSet<QString> { s("c") }));
    ASSERT_TRUE(waitUntil([&] { return run.done().has_value(); }));
    EXPECT_EQ(script->calls.keys(), QList<QString> { s("c") });
    EXPECT_EQ(run.completedSteps(), 4);

    BatchRun noScope(job, s("Batch Job"), std::nullopt, nullptr);
    BatchRun::createRunner = &BatchRun::defaultRunner;
    // A plain try block is used because the text of the exception matters too. It comes out of
    // start() itself, and the run must not be left marked as running afterwards.
    try {
        noScope.start();
        ADD_FAILURE() << "started without a scope";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "No ref to run batch job \"four\" with");
    }
    EXPECT_FALSE(noScope.isRunning());
}

TEST(BatchRunFormatTest, OutputValuesAndDurations)
{
    struct Case {
        std::optional<QVariant> value;
        const char* text;
    };
    // A unit appears above 1024, not at it: 1024 stays bare and 2048 becomes 2.0 KB. 5368709120 is
    // 5 * 1024 * 1024 * 1024 and is shown in GB with two decimals, where KB and MB have one.
    const Case cases[] = {
        { std::nullopt, "null" },
        { QVariant(qint64(1024)), "1024" },
        { QVariant(qint64(2048)), "2048 (2.0 KB)" },
        { QVariant(qint64(5 * 1024 * 1024)), "5242880 (5.0 MB)" },
        { QVariant(qint64(5368709120)), "5368709120 (5.00 GB)" },
        { QVariant(true), "true" },
        { QVariant(s("short")), "short" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatBatchOutputValue(c.value), s(c.text)) << c.text;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours do not roll over into days, so 26
    // hours stay "26:00:00".
    EXPECT_EQ(batchDurationText(std::chrono::seconds(3600 + 125)), s("01:02:05"));
    EXPECT_EQ(batchDurationText(std::chrono::hours(26)), s("26:00:00"));
}

// The Telegram hook notes its line and then throws. The lines of the other three must follow in
// the fixed order Telegram, Slack, Discord, email, and recordBatchRun must not pass the exception
// on.
TEST_F(BatchRunTest, ATelegramFailureStopsNoneOfTheOtherNoticesWhichGoInOrder)
{
    BatchNotificationHooks::notifyTelegram = [this](BatchFinishedMessage m) { return note(s("telegram ") + m.durationText, true); };
    BatchNotificationHooks::notifySlack = [this](BatchFinishedMessage m) { return note(s("slack ") + m.title, false); };
    BatchNotificationHooks::notifyDiscord = [this](BatchFinishedMessage m) {
        return note(s("discord %1/%2").arg(m.stepsCompleted).arg(m.totalSteps), false);
    };
    BatchNotificationHooks::sendCompletionEmail = [this](BatchCompletionEmail e) {
        return note(s("email cancelled=%1 failed=%2 %3").arg(int(e.cancelled)).arg(e.failedStepId.value_or(s("-")), e.message.startText),
                    false);
    };
    const SettingsState all = SettingsState()
                                  .withTelegramNotifyEnabled(true)
                                  .withSlackNotifyEnabled(true)
                                  .withDiscordNotifyEnabled(true)
                                  .withNotifyJobCompletion(true)
                                  .withNotificationRecipients({ s("ops@example.org") });
    const QDateTime start(QDate(2026, 12, 15), QTime(9, 30, 0));
    // No such job: the row update fails, the notices still go.
    BatchRunRecord record;
    record.batchJobId = 999;
    record.title = s("nightly");
    record.startTime = start;
    // 3725 seconds after the start, which the notices show as 01:02:05.
    record.endTime = start.addSecs(3725);
    record.cancelled = true;
    record.failedStepId = s("c");
    record.completedSteps = 2;
    record.totalSteps = 4;
    record.scope = scopeWith(all);
    awaitTask(recordBatchRun(record));
    EXPECT_EQ(sent, QStringList({ s("telegram 01:02:05"), s("slack nightly"), s("discord 2/4"),
                                  s("email cancelled=1 failed=c 2026-12-15 09:30:00") }));

    sent.clear();
    // Without an id the record belongs to an unsaved job, and the notices still go. An empty
    // recipient list is enough to drop the email although completion mails stay switched on, so
    // Telegram and Discord remain.
    record.batchJobId.reset();
    record.scope = scopeWith(all.withNotificationRecipients({}).withSlackNotifyEnabled(false));
    awaitTask(recordBatchRun(record));
    EXPECT_EQ(sent, QStringList({ s("telegram 01:02:05"), s("discord 2/4") }));
}

// Step c fails on its first attempt and succeeds on the second. Its path refers to a, which does
// not run again, so the retry works only if a's earlier result is handed to the new runner.
TEST_F(BatchRunTest, FailedRunRetriesTheStepsThatDidNotCompleteWithTheOthersSeeded)
{
    script->answers[s("c")] = { BatchStepResult::failed(QString(), s("disk full")), BatchStepResult::succeeded(QString()) };
    const BatchJob job = stored({ step("a", 0), step("b", 1), step("c", 2, { { s("path"), s("{{a.is_success}}") } }),
                                  step("d", 3) });
    BatchRun run(job, s("Batch Job"), std::nullopt, scopeWith(SettingsState()));
    // A retry is refused before the first start and again while the run is going, since neither
    // state has a finished failure to go on from.
    EXPECT_FALSE(run.retryFailedSteps());
    ASSERT_TRUE(run.start());
    EXPECT_FALSE(run.retryFailedSteps());
    ASSERT_TRUE(waitUntil([&] { return run.done().has_value(); }));
    EXPECT_FALSE(*run.done());
    EXPECT_EQ(run.failedStepId(), std::optional<QString>(s("c")));
    EXPECT_EQ(run.completedStepIds(), QStringList({ s("a"), s("b") }));
    // d was not reached, so it has no failure of its own, but it has to run as well for the batch
    // to be complete.
    EXPECT_EQ(run.retryStepIds(), QStringList({ s("c"), s("d") }));

    // Busy elsewhere (a scheduled run holds it): refused.
    ASSERT_TRUE(BatchRuns::claim(*job.id));
    EXPECT_FALSE(run.retryFailedSteps());
    // The claim taken by hand has to be released, otherwise the retry below would be refused for
    // the same reason.
    BatchRuns::release(*job.id);

    ASSERT_TRUE(run.retryFailedSteps());
    EXPECT_TRUE(texts(run.logs()).contains(s("\n═══ Retrying failed steps (c, d) ═══")));
    // Waiting for done() would end at once, because it still holds the answer of the first runner.
    // The state of the run itself has to be watched.
    ASSERT_TRUE(waitUntil([&] { return run.isFinished() && !run.isRunning(); }));
    EXPECT_TRUE(run.success());
    EXPECT_FALSE(*run.done()); // the first runner's answer stays
    EXPECT_EQ(run.completedSteps(), 4);
    EXPECT_EQ(script->calls.value(s("a")), 1);
    EXPECT_EQ(script->calls.value(s("b")), 1);
    EXPECT_EQ(script->calls.value(s("c")), 2);
    // c's reference to a resolved from the seeded result.
    EXPECT_EQ(script->seen.value(s("c")).last().value(s("path")), s("true"));
    // The history row of the retry may be written after the run has finished, so the test waits
    // until both rows are there.
    ASSERT_TRUE(waitUntil([&] { return history(*job.id).size() == 2; }));
    const QList<BatchJobHistory> rows = history(*job.id);
    EXPECT_EQ(rows.first().status.valueOr(QString()), s("success"));
    // From the stored row of the failed run: c and what it refers to (a),
    // then d.
    const BatchJobHistory failed = rows.first().id.valueOr(0) > rows.last().id.valueOr(0) ? rows.last() : rows.first();
    EXPECT_EQ(failed.status.valueOr(QString()), s("failed"));
    // The live retry took a's result from memory. Chosen from a stored row, a is added as a step
    // to run again because c refers to it, and it comes after the steps that did not complete.
    EXPECT_EQ(resolveRetryStepIdsFromHistory(failed, job.steps()), QStringList({ s("c"), s("d"), s("a") }));
}

TEST(BatchRetryTest, StepsChosenFromAHistoryLog)
{
    const QList<BatchStep> steps { retryStepOf("a", 0), retryStepOf("b", 1), retryStepOf("c", 2),
                                   retryStepOf("d", 3) };
    struct Case {
        const char* name;
        const char* log;
        std::optional<QString> failed;
        QStringList expected;
    };
    // The last mark of a step decides: b failed and then completed counts as done, a completed and
    // then failed is run again. If no line names a step of the job, the choice falls back to the
    // failed step and those after it, or to all steps when no failed step is known. A log in which
    // everything completed also gives all steps.
    const Case cases[] = {
        { "b failed then completed", "[1] ✓ Completed step: a\n[2] ✗ Failed step: b\n[3] ✓ Completed step: b\n[4] ✗ Failed step: c",
          s("c"), { s("c"), s("d") } },
        { "no step lines, failed c", "[1] something", s("c"), { s("c"), s("d") } },
        { "no step lines, no failed step", "", std::nullopt, { s("a"), s("b"), s("c"), s("d") } },
        { "only gone steps", "✓ Completed step: x\n✗ Failed step: y", s("b"), { s("b"), s("c"), s("d") } },
        { "all completed", "✓ Completed step: a\n✓ Completed step: b\n✓ Completed step: c\n✓ Completed step: d",
          std::nullopt, { s("a"), s("b"), s("c"), s("d") } },
        { "earlier run line", "[1] ✓ Completed step: a (earlier run)\n[2] ✗ Failed step: b", s("b"), { s("b"), s("c"), s("d") } },
        // Marks outside the step lines, several on one line, the first and
        // the last line without a line feed around them.
        { "marks in output lines", "✓ copied 3 files ✗\n✓ Completed step: a\n  ✓ ✗ ok\n✓ Completed step:b\n✗ Failed step: a",
          std::nullopt, { s("a"), s("c"), s("d") } },
        { "both markers on one line", "✗ Failed step: b ✓ Completed step: b\n✓ Completed step: a", s("c"),
          { s("c"), s("d") } },
        { "completed marker without a word", "✗ Failed step: a ✓ Completed step:\n\n✓ Completed step: b\r\n", s("d"),
          { s("a"), s("c"), s("d") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveRetryBaseStepIdsFromHistory(s(c.log), c.failed, steps), c.expected) << c.name;

    // c uses a, a uses x: retrying c from history runs c, a and x.
    const QList<BatchStep> chain { retryStepOf("x", 0), retryStepOf("a", 1, "{{x.file_list}}"),
                                   retryStepOf("b", 2), retryStepOf("c", 3, "{{a.full_path}}/{{c.none}}") };
    // The log leaves c to be run. Following its references adds a, and a's reference adds x. The
    // reference of c to itself adds nothing, and b stays out because it completed and nobody
    // refers to it.
    EXPECT_EQ(resolveRetryStepIdsFromHistory(s("✓ Completed step: x\n✓ Completed step: a\n✓ Completed step: b\n✗ Failed step: c"),
                                             s("c"), chain),
              QStringList({ s("c"), s("a"), s("x") }));
    // This form takes the ids that completed instead of a log and returns the remaining steps,
    // here c and d.
    EXPECT_EQ(resolveRetryStepIds({ s("a"), s("b") }, steps), QStringList({ s("c"), s("d") }));
}

// The fingerprint is taken before the edit, as a run would have stored it. Once b's path differs,
// its completed mark no longer counts, and the result is b and c in step order instead of c alone.
TEST(BatchRetryTest, AStepChangedSinceTheRunIsRetriedEvenThoughItCompleted)
{
    QList<BatchStep> steps { retryStepOf("a", 0), retryStepOf("b", 1), retryStepOf("c", 2) };
    const QString fingerprint = batchStepsFingerprint(steps);
    const QString log = s("✓ Completed step: a\n✓ Completed step: b\n✗ Failed step: c");
    EXPECT_EQ(resolveRetryBaseStepIdsFromHistory(log, s("c"), steps, fingerprint), QStringList { s("c") });
    steps[1].parameters.set(s("path"), s("elsewhere"));
    EXPECT_EQ(resolveRetryBaseStepIdsFromHistory(log, s("c"), steps, fingerprint), QStringList({ s("b"), s("c") }));
    // Rows written before the fingerprint was kept: the log alone decides.
    EXPECT_EQ(resolveRetryBaseStepIdsFromHistory(log, s("c"), steps, std::nullopt), QStringList { s("c") });
}

// ---- the claim across processes ---------------------------------------------

// Claims batch job 8 (held by the parent) and 7, reports, and waits to be killed.
int batchClaimChildMain(const QStringList& arguments)
{
    BatchRunLock::folderOverride = arguments.value(0);
    const bool eight = BatchRuns::claim(8);
    const bool seven = BatchRuns::claim(7);
    // The flags are printed as 0 or 1. With 8 held by the parent and 7 free, the line reads "8:0
    // 7:1".
    reportToParent(QStringLiteral("8:%1 7:%2").arg(eight).arg(seven));
    // If the parent dies before it can kill this process, the timer ends it after two minutes.
    // Until then the event loop keeps it alive and with it the claim on 7.
    QTimer::singleShot(std::chrono::seconds(120), [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

// The child is this same test program, started again. The name registered here is the one the
// parent puts into the environment variable to get this function run instead of the tests.
const ChildMainRegistration batchClaimChildRegistration("batch_claim", &batchClaimChildMain);

TEST_F(BatchRunTest, AnotherProcessCannotClaimAHeldBatchUntilTheHolderDies)
{
    // Has to come before the child starts, or the child could win the claim on 8.
    ASSERT_TRUE(BatchRuns::claim(8));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMainVariable), s("batch_claim"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { BatchRunLock::folderOverride });
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return child.canReadLine(); }, 30000));
    EXPECT_EQ(QString::fromUtf8(child.readLine()).trimmed(), s("8:0 7:1"));

    // The claim on 7 belongs to the child, yet isRunning() reports it here too, so the answer
    // covers other processes as well.
    EXPECT_FALSE(BatchRuns::claim(7));
    EXPECT_TRUE(BatchRuns::isRunning(7));
    // A killed process cannot release anything itself. The claim must become free through its
    // death, which may take a moment, so the test keeps trying.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([] { return BatchRuns::claim(7); }, 10000));
    EXPECT_FALSE(BatchRuns::claim(7)); // and this process holds it now
}

// The due entry has an id and a title but no steps, so the run has to read these from the stored
// row. b fails, c is not called, and the row says 1 of 3 completed.
TEST_F(BatchRunTest, ScheduledRunRecordsItsFailureAndTheLastExecution)
{
    script->answers[s("b")] = { BatchStepResult::failed(QString(), s("quota exceeded")) };
    const BatchJob job = stored({ step("a", 0), step("b", 1), step("c", 2) });
    ScheduledBatchJob due;
    due.id = *job.id;
    due.title = s("nightly");
    awaitTask(runScheduledBatchJob(due));
    const QList<BatchJobHistory> rows = history(*job.id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status.valueOr(QString()), s("failed"));
    EXPECT_EQ(rows.first().failedStepId.valueOr(QString()), s("b"));
    EXPECT_EQ(rows.first().errorMessage.valueOr(QString()), s("quota exceeded"));
    EXPECT_EQ(rows.first().stepsCompleted.valueOr(-1), 1);
    EXPECT_EQ(rows.first().totalSteps.valueOr(-1), 3);
    // The stored log is one string with line feeds. Splitting it and passing it through texts()
    // also checks that the resulting lines start with a time.
    const QStringList lines = texts(rows.first().executionLog.valueOr(QString()).split(u'\n'));
    EXPECT_EQ(lines.last(), s("═══ Batch job failed at step b ═══"));
    EXPECT_TRUE(lines.contains(s("  Error: quota exceeded")));
    EXPECT_FALSE(awaitTask(BatchJob::get(*job.id))->lastExecution.valueOr(QString()).isEmpty());
    EXPECT_EQ(script->calls.value(s("c")), 0);

    // stored() saves its jobs under the connection name "test", which is the name asked for here.
    const QList<ScheduledBatchJob> read = awaitTask(readScheduledBatchJobs(s("test")));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().id, *job.id);
}

// Scheduled runs of stored batches with the real step executors and a real
// daemon.
class BatchRunDaemonTest : public BatchRunTest {
protected:
    // Runs after the constructor of the base fixture, so the real runner replaces the scripted one
    // set there. The daemon must be up first, because its address and login are needed to select
    // it.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        BatchRun::createRunner = &BatchRun::defaultRunner;
    }

    // Returns after the scheduled run has ended, so callers can read the history without waiting.
    BatchJob due(const QList<BatchStep>& steps)
    {
        const BatchJob job = stored(steps);
        ScheduledBatchJob run;
        run.id = *job.id;
        run.title = s("nightly");
        awaitTask(runScheduledBatchJob(run));
        return job;
    }

    RcloneDaemonFixture daemon;
};

TEST_F(BatchRunDaemonTest, AStoredStepWhoseRemoteCouldRunAProgramIsHeldBackAndTheHistorySaysWhy)
{
    // Each case carries a command that would create this file. Its absence at the end shows that
    // none of them was executed, which the error texts alone would not prove.
    const QString marker = environment.root() + s("/ran");
    // The option sits in a different place each time: in a backend written out in the remote, in
    // options added to a configured remote, and in a path whose remote is empty. The error names
    // the parameter and the option, so the history tells which value to change.
    const struct {
        BatchStepType type;
        BatchParameters parameters;
        const char* error;
    } cases[] = {
        { BatchStepType::copyFolder,
          { { s("src_remote"), s(":webdav,url='http://127.0.0.1:9/',bearer_token_command='touch %1'").arg(marker) },
            { s("src_path"), s("") }, { s("dst_remote"), s("local") }, { s("dst_path"), s("dst") } },
          "Not run: \"src_remote\" names an on-the-fly backend (:webdav), which is not allowed here: "
          "bearer_token_command would run a program" },
        { BatchStepType::mkdir, { { s("remote"), s("local,ssh='touch %1'").arg(marker) }, { s("path"), s("x") } },
          "Not run: \"remote\" gives the remote local options of its own, which is not allowed here: ssh would run a program" },
        { BatchStepType::purge,
          { { s("remote"), s("") }, { s("path"), s("local,password_command='touch %1':x").arg(marker) } },
          "Not run: \"path\" names an on-the-fly backend (:local), which is not allowed here: "
          "password_command would run a program" },
    };
    // Each case stores a job of its own, so one history row is expected every time.
    for (const auto& c : cases) {
        const BatchJob job = due({ step("a", 0, c.parameters, c.type) });
        const QList<BatchJobHistory> rows = history(*job.id);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().status.valueOr(QString()), s("failed"));
        EXPECT_EQ(rows.first().failedStepId.valueOr(QString()), s("a"));
        EXPECT_EQ(rows.first().errorMessage.valueOr(QString()), s(c.error));
    }

    // A step on a configured remote still runs; by its end no program ran.
    const BatchJob plain = due({ step("a", 0, { { s("remote"), s("local") }, { s("path"), s("made") } }) });
    const QList<BatchJobHistory> rows = history(*plain.id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status.valueOr(QString()), s("success")) << rows.first().errorMessage.valueOr(QString()).toStdString();
    // The folder is looked for on disk, under the daemon's local root, so the success in the
    // history is backed by what the real daemon did.
    EXPECT_TRUE(QFileInfo(daemon.localRoot() + s("/made")).isDir());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

} // namespace
