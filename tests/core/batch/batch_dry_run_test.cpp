// The batch dry run without a daemon: the reader of rclone's dry-run log on
// output captured from rclone 1.60.1, the steps that are only described, the
// steps that use outputs of earlier steps, and the loop's stop policy.
#include "batch/batch_dry_run.h"

#include "support/await_task.h"
#include "support/text.h"

#include <QDate>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// rclone 1.60.1: sync of a folder holding "a" onto one holding "o", --dry-run.
const char* const kSync160 = R"LOG({"level":"warning","msg":"Skipped copy as --dry-run is set (size 6)","object":"a","objectType":"*local.Object","size":6,"skipped":"copy","source":"operations/operations.go:2404","time":"2026-12-17T10:30:42.731033+00:00"}
{"level":"warning","msg":"Skipped delete as --dry-run is set (size 4)","object":"o","objectType":"*local.Object","size":4,"skipped":"delete","source":"operations/operations.go:2404","time":"2026-12-17T10:30:42.731242+00:00"}
{"level":"warning","msg":"          6 B / 6 B, 100%, 0 B/s, ETA -\n","source":"accounting/stats.go:482","stats":{"bytes":6,"checks":1,"deletedDirs":0,"deletes":1,"elapsedTime":0.048747475,"errors":0,"eta":null,"fatalError":false,"renames":0,"retryError":false,"speed":0,"totalBytes":6,"totalChecks":1,"totalTransfers":1,"transferTime":0,"transfers":1},"time":"2026-12-17T10:30:42.731319+00:00"}
)LOG";

// rclone 1.60.1: sync from a folder that does not exist.
const char* const kMissingSource160 = R"LOG({"level":"error","msg":"error reading source root directory: directory not found","object":"Local file system at /tmp/cap/nope","objectType":"*local.Fs","source":"march/march.go:413","time":"2026-12-17T10:30:44.898994+00:00"}
{"level":"error","msg":"not deleting files as there were IO errors","object":"Local file system at /tmp/cap/dst","objectType":"*local.Fs","source":"sync/sync.go:905","time":"2026-12-17T10:30:44.899159+00:00"}
)LOG";

// rclone 1.60.1: delete --dry-run of a folder holding "o"; no stats entry.
const char* const kDelete160 = R"LOG({"level":"warning","msg":"Skipped delete as --dry-run is set (size 4)","object":"o","objectType":"*local.Object","size":4,"skipped":"delete","source":"operations/operations.go:2404","time":"2026-12-17T10:30:44.965694+00:00"}
)LOG";

// The operation name goes to the parser and to the result builder alike, so both judge the log as
// the same kind of run. The step type stays sync even where a test passes "delete" or "copy", so
// these tests check status, summary, figures and details, not the type.
DryRunStepResult readLog(const QString& output, const QString& operation)
{
    return batchDryRunLogResult(s("x"), s("X"), BatchStepType::sync, output, parseBatchDryRunLog(output, operation),
                                s("loc:src"), s("loc:dst"), operation);
}

// Only the id, the type and the parameters are filled in; the other members of the step keep their
// defaults.
BatchStep stepOf(const QString& id, BatchStepType type, BatchParameters parameters)
{
    BatchStep step;
    step.id = id;
    step.type = type;
    step.parameters = std::move(parameters);
    return step;
}

// Collects the statuses in step order, so one comparison checks the outcome of each step and the
// place where the loop stopped.
QList<DryRunStatus> statusesOf(const BatchDryRun& run)
{
    QList<DryRunStatus> out;
    for (const DryRunStepResult& result : run.results())
        out.append(result.status);
    return out;
}

// The assertion needs a function returning void. When it fails it leaves this helper only, and the
// calling test goes on with its own checks.
void runToEnd(BatchDryRun& run)
{
    run.start();
    // A run that has not begun is not running either, so the end time is asked for as well.
    // qWaitFor keeps the event loop turning while it waits, for at most 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&run] { return !run.isRunning() && run.endTime(); }, 30000));
}

} // namespace

TEST(BatchDryRunLog, ReadsRealLogsIntoStatusSummaryAndFigures)
{
    // The log tells of the same work twice: once as a skipped copy and a skipped delete, once in
    // the stats entry. The figures must stay at one transfer and one delete, and the 4 bytes of
    // the deleted file are not added to the 6 bytes to transfer.
    const DryRunStepResult sync = readLog(s(kSync160), s("sync"));
    EXPECT_EQ(sync.status, DryRunStatus::warning);
    EXPECT_EQ(sync.summary, s("1 file(s) to transfer · 6 B · 1 delete(s)"));
    EXPECT_EQ(sync.stats.value(s("transfers")).toLongLong(), 1);
    EXPECT_EQ(sync.stats.value(s("deletes")).toLongLong(), 1);
    EXPECT_EQ(sync.stats.value(s("bytes")).toLongLong(), 6);
    // A detail line is made of the entry's object, a colon and its message.
    EXPECT_TRUE(sync.details.contains(s("a: Skipped copy as --dry-run is set (size 6)")));
    // The elapsed time is shown to two decimals: 0.048747475 becomes 0.05.
    EXPECT_TRUE(sync.details.contains(s("Elapsed: 0.05s")));

    // Both entries here have the level "error" and there is no stats entry, which makes the step
    // fail with a general summary. The reason itself is found in the details.
    const DryRunStepResult failed = readLog(s(kMissingSource160), s("sync"));
    EXPECT_EQ(failed.status, DryRunStatus::failed);
    EXPECT_EQ(failed.summary, s("Error during dry run"));
    EXPECT_TRUE(failed.details.contains(
        s("Local file system at /tmp/cap/nope: error reading source root directory: directory not found")));

    // Without a stats entry the skipped deletes are the deletes.
    const DryRunStepResult removal = readLog(s(kDelete160), s("delete"));
    EXPECT_EQ(removal.status, DryRunStatus::warning);
    EXPECT_EQ(removal.stats.value(s("deletes")).toLongLong(), 1);

    // Empty output is a failure and must not be mistaken for a run that found nothing to do.
    const DryRunStepResult none = readLog(QString(), s("sync"));
    EXPECT_EQ(none.status, DryRunStatus::failed);
    EXPECT_EQ(none.summary, s("No response from rclone"));

    // The counterpart of the empty output: rclone did answer, and its stats entry holds only
    // zeros, so the step succeeds with nothing to change.
    const DryRunStepResult zeros
        = readLog(s(R"({"level":"info","msg":"x","stats":{"transfers":0,"bytes":0}})"), s("copy"));
    EXPECT_EQ(zeros.status, DryRunStatus::success);
    EXPECT_EQ(zeros.summary, s("No changes needed"));
}

// Covers the limit on the kept lines, then the byte figure of logs with skipped moves, then the
// small formatting helpers.
TEST(BatchDryRunLog, CapsLinesAndTakesSkippedMovesOffCopiesOnly)
{
    QString big;
    // Writes 6000 entries of one line each, 1000 more than the log keeps.
    for (int i = 0; i < 6000; ++i)
        big += s(R"({"level":"notice","msg":"m)") + QString::number(i) + s("\"}\n");
    const BatchDryRunLog log = parseBatchDryRunLog(big, s("sync"));
    // The 5000 kept lines are followed by one line that tells how many were dropped: 6000 - 5000 =
    // 1000, and 5000 + 1 = 5001 lines.
    ASSERT_EQ(log.lines.size(), 5001);
    EXPECT_EQ(log.lines.last(), s("... (1000 more log entries omitted)"));
    EXPECT_FALSE(log.error);
    // An error past the cap still marks the log, and is counted.
    const BatchDryRunLog late = parseBatchDryRunLog(big + s(R"({"level":"error","msg":"late"})"), s("sync"));
    EXPECT_TRUE(late.error);
    EXPECT_EQ(late.lines.last(), s("... (1001 more log entries omitted)"));

    // One skipped move of 4194304 bytes, followed by a stats entry whose total of 10485760 bytes
    // includes it or not, depending on the operation.
    const QString moves = s(R"({"level":"warning","msg":"Skipped move","skipped":"move","size":4194304}
{"level":"warning","msg":"s","stats":{"bytes":10485760,"transfers":1}}
)");
    // For a copy the skipped move is taken off the total: 10485760 - 4194304 = 6291456. For a move
    // the total stands as rclone gave it.
    EXPECT_EQ(parseBatchDryRunLog(moves, s("copy")).bytes, 6291456);
    EXPECT_EQ(parseBatchDryRunLog(moves, s("move")).bytes, 10485760);
    // Both helpers divide by 1024 at each unit, and 1610612736 / 1073741824 is 1.5. They differ in
    // the decimals they print, so one cannot replace the other in a text that is compared exactly.
    EXPECT_EQ(batchDryRunFormatBytes(1610612736), s("1.50 GB"));
    EXPECT_EQ(batchDryRunFormatSize(1610612736), s("1.5 GB"));
    // The colon after the remote is added when it is missing and not doubled when it is there
    // already.
    EXPECT_EQ(batchDryRunRemotePath(s("gdrive"), s("Photos/2024")), s("gdrive:Photos/2024"));
    EXPECT_EQ(batchDryRunRemotePath(s("gdrive:"), QString()), s("gdrive:"));
    EXPECT_EQ(batchDryRunRemotePath(s("C:\\data"), s("x")), s("C:\\datax"));
}

TEST(BatchDryRunDescribed, DescribesStepsWithoutRunningThem)
{
    struct Case {
        const char* name;
        BatchStepType type;
        BatchParameters parameters;
        DryRunStatus status;
        QString summary;
        QStringList details;
    };
    // The rows mix complete steps with incomplete ones. A missing path fails mkdir but makes
    // rmdirs and filelist aim at the root of the remote. A sleep of "1.5" is no whole number, so
    // the default of 10 seconds is described. An empty timeout is shown as it is stored, which
    // leaves "Timeout: s".
    const QList<Case> cases {
        { "mkdir", BatchStepType::mkdir, { { s("remote"), s("mem") }, { s("path"), s("a/b") } }, DryRunStatus::success,
          s("Would create directory"), { s("Target: mem:a/b") } },
        { "mkdir without path", BatchStepType::mkdir, { { s("remote"), s("mem") }, { s("path"), QString() } },
          DryRunStatus::failed, s("Missing required parameters"), { s("remote and path are required") } },
        { "rmdirs root", BatchStepType::rmdirs, { { s("remote"), s("mem") } }, DryRunStatus::success,
          s("Would remove empty directories"),
          { s("Target: mem:"), s("Leave root: true"), s("Only empty directories will be removed") } },
        { "filelist", BatchStepType::filelist, { { s("remote"), s("mem") } }, DryRunStatus::success,
          s("Would list files matching pattern"),
          { s("Target: mem:"), s("Pattern: *"), s("This is a read-only operation") } },
        { "sleep not a number", BatchStepType::sleep, { { s("sleep_seconds"), s("1.5") } }, DryRunStatus::success,
          s("Would sleep for 10 seconds"), { s("Duration: 10 seconds"), s("No rclone API calls") } },
        { "shell empty timeout", BatchStepType::shellCommand,
          { { s("command"), s("rm -rf /") }, { s("timeout_seconds"), QString() } }, DryRunStatus::success,
          s("Would execute: rm -rf /"), { s("Command: rm -rf /"), s("Timeout: s"), s("No rclone API calls") } },
        { "rename", BatchStepType::rename,
          { { s("src_remote"), s("mem") }, { s("src_path"), s("x.txt") }, { s("dst_remote"), s("mem") },
            { s("dst_path"), s("a/b/c.txt") } },
          DryRunStatus::success, s("Would rename/move"), { s("From: mem:x.txt"), s("To:   mem:a/b/c.txt") } },
    };
    for (const Case& c : cases) {
        // Names the row in the message of a failed check, since the rows share the same checks.
        SCOPED_TRACE(c.name);
        // The step goes to the simulator directly, without the loop, so neither the error policy
        // nor other steps play a part. The shell command of the table serves only as text for the
        // description.
        const DryRunStepResult result
            = awaitTask(BatchDryRunSimulators::dryRunStep(stepOf(s("s"), c.type, c.parameters), {}));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.summary, c.summary);
        EXPECT_EQ(result.details, c.details);
        EXPECT_EQ(result.type, c.type);
    }
}

TEST(BatchDryRunLoop, StepOutputsAreNotSimulatedAndAFailureStopsUnderStop)
{
    const QString today = QDate::currentDate().toString(s("yyyy-MM-dd"));
    // Five steps, one for each way through the loop: "a" succeeds; "b" names an output of "a"; "c"
    // lacks its parameters but has the policy "skip", so the loop goes on; "d" lacks them too and
    // has no policy, which counts as stop; "e" is therefore not reached.
    BatchDryRun run({ stepOf(s("a"), BatchStepType::mkdir,
                             { { s("_name"), s("Day {{current_date}}") }, { s("remote"), s("mem") },
                               { s("path"), s("{{current_date}}") } }),
                      stepOf(s("b"), BatchStepType::mkdir,
                             { { s("remote"), s("mem") }, { s("path"), s("x") },
                               { s("_description"), s("after {{a.file_count}}") } }),
                      stepOf(s("c"), BatchStepType::mkdir, { { s("error_policy"), s("skip") } }),
                      stepOf(s("d"), BatchStepType::mkdir, {}),
                      stepOf(s("e"), BatchStepType::sleep, {}) });
    // Before the start a result carries the name as stored. The date is filled in when the step's
    // turn comes, as the check after the run shows.
    EXPECT_EQ(run.results().at(0).name, s("Day {{current_date}}"));
    runToEnd(run);
    const QList<DryRunStepResult>& results = run.results();
    EXPECT_EQ(statusesOf(run), (QList<DryRunStatus> { DryRunStatus::success, DryRunStatus::warning, DryRunStatus::failed,
                                                       DryRunStatus::failed, DryRunStatus::skipped }));
    EXPECT_EQ(results.at(0).name, s("Day ") + today);
    EXPECT_EQ(results.at(0).details, QStringList { s("Target: mem:") + today });
    // The reference stands in the description of "b" alone, while its remote and path are
    // complete. That is enough to leave the step out with a warning, because a dry run has no real
    // outputs to put in.
    EXPECT_EQ(results.at(1).summary, s("Skipped — uses step output variables"));
    EXPECT_TRUE(results.at(1).details.contains(s("  {{a.file_count}}")));
    EXPECT_EQ(results.at(4).summary, s("Skipped (previous step failed)"));
    // This step has no "_name" parameter, so the label of its kind is used.
    EXPECT_EQ(results.at(4).name, s("Sleep"));
    // The copied text counts the steps from 1, so the result at index 4 is Step 5.
    EXPECT_TRUE(run.copyText().contains(s("═══ Step 5: Sleep ═══\nStatus: skipped\nSummary: Skipped (previous step failed)\n\n")));
}
