// The display rules of the Transfers rows, their retry controls and the
// rows the list model keeps, changes and removes.
#include "base/filesize_formatter.h"
#include "jobs/job_group_manager.h"
#include "rc/stats_item.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "transfers/transfer_actions.h"
#include "transfers/transfer_job.h"
#include "transfers/transfer_retry.h"
#include "transfers/job_transfer_notifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace cirrodesk;

namespace {

// Builds a job group without a daemon. The id enters through the "job/<id>" text, and rows report
// it back as jobId. Errors, transfers, deletes and renames keep their defaults, so a test sets
// those it needs afterwards.
std::shared_ptr<JobGroupInfo> makeGroup(qint64 jobId, JobGroupType type, qint64 bytes, qint64 totalBytes,
                                        bool finished, const QString& session = QStringLiteral("run-1"))
{
    JobGroupInfo::Options options;
    options.sessionId = session;
    auto group = std::make_shared<JobGroupInfo>(QStringLiteral("mem:dst"), QStringLiteral("mem:dst"),
                                                QStringLiteral("job/") + QString::number(jobId), type,
                                                QStringLiteral("src"), QStringLiteral("local:src"),
                                                QDateTime::currentDateTime(), true, options);
    group->bytes = bytes;
    group->totalBytes = totalBytes;
    group->finished = finished;
    // A running group is left without an end time; setting it for every group would describe a job
    // that runs and has ended at once.
    if (finished)
        group->endTime = QDateTime::currentDateTime();
    return group;
}

// Collapses the group first, so its file rows stay out of the list and first() is the job's own
// row. The change stays on the shared group: a test that wants file rows afterwards has to expand
// it again.
TransferJob jobRowOf(const std::shared_ptr<JobGroupInfo>& group)
{
    group->isExpanded = false;
    const QList<TransferJob> rows = buildTransferRows({ group });
    return rows.first();
}

// A file report as it looks while bytes move: not a mere check, and without an error. Passing
// nullopt for bytes stands for a report that carries no byte count, which is different from a
// count of 0.
TransferredItem transferredFile(const QString& name, std::optional<qint64> bytes, qint64 size)
{
    TransferredItem item;
    item.name = name;
    item.bytes = bytes;
    item.size = size;
    item.checked = false;
    item.what = QStringLiteral("transferring");
    return item;
}

} // namespace

// Units step at powers of 1024. The unit is picked before rounding: 1048575 is still below 1024 *
// 1024, so it is divided by 1024 to 1023.999 and printed as "1024.00 kB/s". A negative speed or
// NaN falls back to zero instead of reaching the row.
TEST(TransferJobFormatTest, ByteRates)
{
    const struct {
        double speed;
        const char* text;
    } cases[] = {
        { 0, "0.00 B/s" },
        { 1023, "1023.00 B/s" },
        { 1024, "1.00 kB/s" },
        { 1536, "1.50 kB/s" },
        { 1048575, "1024.00 kB/s" },
        { 1048576, "1.00 MB/s" },
        { 5.5 * 1048576, "5.50 MB/s" },
        { -5, "0.00 B/s" },
        { std::numeric_limits<double>::quiet_NaN(), "0.00 B/s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferJob::transferSpeedText(c.speed), QString::fromUtf8(c.text)) << c.speed;
}

// A copy that ends within the speed estimate's warm-up has no smoothed
// speed: its row reads the average over its transfer time, not 0.
TEST(TransferJobFormatTest, AShortCopyThatMovedBytesReadsItsAverageSpeed)
{
    auto group = makeGroup(1, JobGroupType::copy, 0, 0, false);
    // 3072 bytes in 0.5 s of transfer time are 6144 B/s, which is 6.00 kB/s. Dividing by the
    // elapsed 0.6 s would give 5.00 kB/s, so the numbers tell the two times apart.
    group->updateStats(StatsItem::fromJson(nlohmann::ordered_json::parse(
        R"({"bytes": 3072, "totalBytes": 3072, "transfers": 3, "totalTransfers": 3, "transferTime": 0.5,
            "speed": 6144, "elapsedTime": 0.6})")));
    group->finished = true;
    EXPECT_EQ(group->speed, 0) << "the estimate is still warming up";
    EXPECT_EQ(jobRowOf(group).displaySpeed(), QStringLiteral("6.00 kB/s"));
    // Nothing moved: nothing to average.
    EXPECT_EQ(jobRowOf(makeGroup(2, JobGroupType::copy, 0, 0, true)).displaySpeed(), QStringLiteral("0.00 B/s"));
}

// 100 % is reserved for a job that has ended, because the byte count can reach the total, or pass
// it, before the job is done. A running row is therefore capped at 99 %, in the text and in the
// bar alike.
TEST(TransferJobFormatTest, PercentageAndProgressNeverShowARunningJobComplete)
{
    const struct {
        qint64 bytes;
        qint64 total;
        bool finished;
        const char* percent;
        double progress;
    } cases[] = {
        { 9999, 10000, false, "99%", 0.99 },    // 99.99 % rounds to 100 but the job still runs
        { 10000, 10000, false, "99%", 0.99 },   // every byte through, rclone not done yet
        { 5000, 10000, false, "50%", 0.5 },
        { 0, 0, false, "0%", 0.0 },
        { 10000, 10000, true, "100%", 1.0 },
        { 0, 0, true, "100%", 1.0 },            // finished without anything to copy
        { 20000, 10000, false, "99%", 0.99 },   // a ratio above 1 while running
    };
    for (const auto& c : cases) {
        // The progress is compared as well as the text because the two could drift apart: 9999 of
        // 10000 has to give 0.99 for the bar, not the raw 0.9999.
        const TransferJob row = jobRowOf(makeGroup(1, JobGroupType::copy, c.bytes, c.total, c.finished));
        EXPECT_EQ(row.displayPercentage(), QString::fromUtf8(c.percent)) << c.bytes << "/" << c.total;
        EXPECT_DOUBLE_EQ(row.progress(), c.progress) << c.bytes << "/" << c.total;
    }
    // A finished row with an error shows a full bar.
    auto failed = makeGroup(2, JobGroupType::copy, 10, 100, true);
    // 10 of 100 bytes would fill a tenth of the bar. With the job ended by an error the bar is
    // full all the same, so a full bar alone does not mean success.
    failed->errors = 1;
    failed->lastError = QStringLiteral("boom");
    EXPECT_DOUBLE_EQ(jobRowOf(failed).progress(), 1.0);
}

TEST(TransferJobFormatTest, ACancelledCopyShowsWhatWasMovedOfItsTotal)
{
    // core/stats of a copy of a 20 MB file as rclone reports it while it runs
    // and after job/stop: the unfinished rest leaves its total.
    const nlohmann::ordered_json running = { { "bytes", 15233024 }, { "totalBytes", 20000000 }, { "errors", 0 },
                                             { "totalTransfers", 1 }, { "transfers", 0 } };
    // After the stop the total has shrunk to the bytes moved, so bytes over total would read 100 %
    // for a copy that is about a fifth short.
    const nlohmann::ordered_json stopped = { { "bytes", 16183296 }, { "totalBytes", 16183296 }, { "errors", 0 },
                                             { "totalTransfers", 0 }, { "transfers", 0 } };
    // Replays the two reports in the order they arrive. The cancel flag is set between them
    // because the second update is where the shrunken total comes in: with the flag set the group
    // keeps the earlier 20000000, without it the group takes 16183296.
    const auto cancelledAfter = [&](bool cancelled) {
        auto group = makeGroup(1, JobGroupType::copy, 0, 0, false);
        group->updateStats(StatsItem::fromJson(running));
        group->isCancelJob = cancelled;
        group->updateStats(StatsItem::fromJson(stopped));
        group->finished = true;
        group->endTime = QDateTime::currentDateTime();
        return jobRowOf(group);
    };
    const TransferJob row = cancelledAfter(true);
    EXPECT_EQ(row.statusInfo().status, TransferJobStatus::canceled);
    EXPECT_EQ(row.receivedSize(), FileSizeFormatter::readableFileSize(16183296));
    EXPECT_EQ(row.displaySize(), FileSizeFormatter::readableFileSize(20000000));
    // 16183296 / 20000000 is 0.809, and the text rounds it to 81 where cutting off would give 80.
    EXPECT_EQ(row.displayPercentage(), QStringLiteral("81%"));
    EXPECT_NEAR(row.progress(), 16183296.0 / 20000000.0, 1e-9);

    // Cancelled before a byte moved: nothing is shown complete.
    auto early = makeGroup(2, JobGroupType::copy, 0, 0, true);
    // The same finished 0 of 0 reads 100 % when it was not cancelled, so the flag alone makes the
    // difference here.
    early->isCancelJob = true;
    EXPECT_EQ(jobRowOf(early).displayPercentage(), QStringLiteral("0%"));
    EXPECT_DOUBLE_EQ(jobRowOf(early).progress(), 0.0);

    // A job that ended by itself keeps rclone's final numbers and reads 100 %.
    const TransferJob finished = cancelledAfter(false);
    // The same two reports without the cancel flag: the smaller final total is taken over, and
    // bytes equal total.
    EXPECT_EQ(finished.displaySize(), FileSizeFormatter::readableFileSize(16183296));
    EXPECT_EQ(finished.displayPercentage(), QStringLiteral("100%"));
}

// Time left is the missing bytes divided by the speed, written as hours, minutes and seconds. A
// dash stands for a job that has ended or has nothing left to move.
TEST(TransferJobFormatTest, TimeLeft)
{
    // 1000000000 bytes at 10 B/s would take 100000000 s, about 27778 hours, and that reads as
    // endless. 8759 hours is still written out, with the hours running past 24 instead of turning
    // into days.
    const struct {
        qint64 bytes;
        qint64 total;
        double speed;
        bool finished;
        const char* text;
    } cases[] = {
        { 0, 1000LL * 1000 * 1000, 10, false, "∞" },
        { 0, 100, 1, false, "00:01:40" },
        { 50, 100, 1, true, "-" }, // finished with bytes left
        { 100, 100, 5, false, "-" },
        { 0, 3600LL * 8759, 1, false, "8759:00:00" },
    };
    for (const auto& c : cases) {
        auto group = makeGroup(1, JobGroupType::copy, c.bytes, c.total, c.finished);
        // The speed is set directly, after the group is built, so that the estimate's warm-up
        // plays no part in the result.
        group->speed = c.speed;
        EXPECT_EQ(jobRowOf(group).remainingTime(), QString::fromUtf8(c.text)) << c.total;
    }
}

// Status, label and explanation of a job row, each worked out from the group's flags and counters.
// The rows are built from groups that differ from one another in as few fields as possible, so a
// failing case points to the field that decided.
TEST(TransferJobStatusTest, JobRowRules)
{
    auto queued = makeGroup(1, JobGroupType::copy, 0, 100, false);
    auto running = makeGroup(2, JobGroupType::copy, 10, 100, false);
    auto canceled = makeGroup(3, JobGroupType::copy, 10, 100, true);
    // Finished with 10 of 100 bytes and no error: the cancel flag is what keeps this from counting
    // as a success.
    canceled->isCancelJob = true;
    auto failed = makeGroup(4, JobGroupType::copy, 10, 100, true);
    failed->errors = 1;
    // rclone's text begins in lower case; the explanation expected below begins with a capital
    // letter and is otherwise unchanged.
    failed->lastError = QStringLiteral("directory not found");
    // Nothing moved and no counter raised, which is the one case here that reads "No Changes". The
    // delete job on the next line has the same zeros and still counts as a change, because of its
    // type.
    auto noChanges = makeGroup(5, JobGroupType::copy, 0, 0, true);
    auto deleted = makeGroup(6, JobGroupType::delete_, 0, 0, true);
    auto copied = makeGroup(7, JobGroupType::copy, 100, 100, true);
    auto stoppedByQuit = makeGroup(9, JobGroupType::copy, 10, 100, true);
    stoppedByQuit->isCancelJob = true;
    // A recorded end reason takes the place of "Stopped by user."; the status and its label stay
    // those of a cancelled job.
    stoppedByQuit->endReason = QStringLiteral("Stopped because Cirrodesk quit");
    // No byte moved, yet each changed something.
    auto emptyFiles = makeGroup(10, JobGroupType::copy, 0, 0, true);
    // Two files without content leave the byte count at 0, so the bytes alone cannot tell whether
    // a job did anything. The transfers, deletes and renames counters each have to be looked at as
    // well.
    emptyFiles->transfers = 2;
    auto movedOntoSame = makeGroup(11, JobGroupType::move, 0, 0, true);
    movedOntoSame->deletes = 1;
    auto renamed = makeGroup(12, JobGroupType::sync, 0, 0, true);
    renamed->renames = 1;
    const struct {
        std::shared_ptr<JobGroupInfo> group;
        TransferJobStatus status;
        const char* label;
        const char* explain;
    } cases[] = {
        // The daemon runs every job it has numbered: before its first byte
        // it lists and compares, and waits for no worker.
        { queued, TransferJobStatus::running, "Running", "Transferring... Time left is estimated from current speed." },
        { running, TransferJobStatus::running, "Running", "Transferring... Time left is estimated from current speed." },
        { canceled, TransferJobStatus::canceled, "Canceled", "Stopped by user." },
        { failed, TransferJobStatus::failed, "Failed", "Directory not found" },
        { noChanges, TransferJobStatus::successNoOperation, "No Changes", "Completed - no changes detected." },
        { deleted, TransferJobStatus::successOperated, "Success", "Completed - changes applied." },
        { copied, TransferJobStatus::successOperated, "Success", "Completed - changes applied." },
        { stoppedByQuit, TransferJobStatus::canceled, "Canceled", "Stopped because Cirrodesk quit" },
        { emptyFiles, TransferJobStatus::successOperated, "Success", "Completed - changes applied." },
        { movedOntoSame, TransferJobStatus::successOperated, "Success", "Completed - changes applied." },
        { renamed, TransferJobStatus::successOperated, "Success", "Completed - changes applied." },
    };
    for (const auto& c : cases) {
        const TransferJobStatusInfo info = jobRowOf(c.group).statusInfo();
        EXPECT_EQ(info.status, c.status) << c.label;
        EXPECT_EQ(info.label, QString::fromUtf8(c.label));
        EXPECT_EQ(info.statusExplain(), QString::fromUtf8(c.explain));
    }
    // A failure without a text explains itself plainly.
    auto silent = makeGroup(8, JobGroupType::copy, 10, 100, true);
    // Errors are counted but lastError is left unset, so there is no text to show.
    silent->errors = 2;
    EXPECT_EQ(jobRowOf(silent).statusInfo().statusExplain(), QStringLiteral("Transfer failed due to errors."));
}

TEST(TransferRetryTest, RetryButtonRules)
{
    using S = TransferJobStatus;
    using A = RetryAvailability;
    using B = RetryButton;
    // Only failed and cancelled jobs can offer a retry. A failed job whose retry is unavailable
    // keeps a disabled button; a cancelled one hides it, except after a retry was already started.
    // In the job manager the cancelled row has no button at all, and a file row has none even when
    // its status is failed.
    const struct {
        S status;
        A availability;
        bool fileRow;
        bool jobManager;
        B button;
    } cases[] = {
        { S::failed, A::available, true, false, B::hidden },
        { S::failed, A::available, false, false, B::enabled },
        { S::failed, A::alreadyStarted, false, false, B::disabled },
        { S::failed, A::batchStep, false, false, B::disabled },
        { S::failed, A::noRecordedCall, false, false, B::disabled },
        { S::failed, A::available, false, true, B::enabled },
        { S::canceled, A::available, false, true, B::hidden },
        { S::canceled, A::available, false, false, B::enabled },
        { S::canceled, A::alreadyStarted, false, false, B::disabled },
        { S::canceled, A::batchStep, false, false, B::hidden },
        { S::canceled, A::noRecordedCall, false, false, B::hidden },
        { S::running, A::available, false, false, B::hidden },
        { S::successOperated, A::available, false, false, B::hidden },
        { S::successNoOperation, A::available, false, false, B::hidden },
        { S::queued, A::available, false, false, B::hidden },
    };
    for (const auto& c : cases)
        EXPECT_EQ(retryButtonFor(c.status, c.availability, c.fileRow, c.jobManager), c.button)
            << int(c.status) << " " << int(c.availability) << " " << c.fileRow << " " << c.jobManager;

    // The messages are compared with the localization's own texts, not with fixed words, so the
    // wording can change without touching this test.
    const AppLocalizations& t = textsOf();
    EXPECT_EQ(retryUnavailableMessage(t, A::batchStep), t.jobRetryUnavailableBatch());
    EXPECT_EQ(retryUnavailableMessage(t, A::alreadyStarted), t.jobRetryAlreadyStarted());
    EXPECT_EQ(retryUnavailableMessage(t, A::noRecordedCall), t.jobRetryUnavailable());
    EXPECT_EQ(retryResumeHint(t, JobGroupType::download), t.jobRetryResumeHint());
    // The resume hint is expected for a download. A sync and a job of unknown type yield no value,
    // which a caller must tell apart from an empty text.
    EXPECT_EQ(retryResumeHint(t, JobGroupType::sync), std::nullopt);
    EXPECT_EQ(retryResumeHint(t, std::nullopt), std::nullopt);
}

// The remaining milliseconds are rounded up to whole seconds: 400 ms reads 1 and 2001 ms reads 3.
// Rounding down would show 0 while there is still time to wait. Once the moment is reached or
// past, the text drops the number.
TEST(TransferRetryTest, WaitCountdownRoundsUp)
{
    const AppLocalizations& t = textsOf();
    // One moment serves every check. Reading the clock again for each line would let a few
    // milliseconds slip in and move 2001 ms below the edge it is meant to test.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(retryWaitText(t, now, now.addMSecs(400)), t.transferRetryingIn(1));
    EXPECT_EQ(retryWaitText(t, now, now.addMSecs(2001)), t.transferRetryingIn(3));
    EXPECT_EQ(retryWaitText(t, now, now), t.transferRetrying());
    EXPECT_EQ(retryWaitText(t, now, now.addSecs(-5)), t.transferRetrying());
}

TEST(TransferRowsTest, FileRowsFollowTheirGroup)
{
    auto group = makeGroup(1, JobGroupType::copy, 50, 300, false);
    TransferredItem done = transferredFile(QStringLiteral("src/done.txt"), std::nullopt, 100);
    // Final reports are kept in items under the file's name, reports in progress in
    // transferringItems. The shared name is what lets the two be matched.
    group->items.insert(*done.name, done);
    TransferredItem live = transferredFile(QStringLiteral("src/live.txt"), 50, 200);
    group->transferringItems.prepend(live);
    // An in-progress report of a file whose final report has arrived.
    TransferredItem stale = transferredFile(QStringLiteral("src/done.txt"), 10, 100);
    group->transferringItems.prepend(stale);

    group->isExpanded = false;
    // Building the rows also tidies the group: a report in progress gives way to a final report of
    // the same file. The function therefore changes the groups it is given.
    EXPECT_EQ(buildTransferRows({ group }).size(), 1);
    // The reconciled in-progress report is gone even while collapsed.
    EXPECT_EQ(group->transferringItems.size(), 1);

    group->isExpanded = true;
    const QList<TransferJob> rows = buildTransferRows({ group });
    // One row for the job, one for live.txt and one for done.txt. If the stale report had stayed,
    // done.txt would show up twice.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0].isChild);
    EXPECT_EQ(rows[1].name, QStringLiteral("src/live.txt")); // files in progress first
    EXPECT_EQ(rows[1].statusInfo().status, TransferJobStatus::running);
    // 50 of 200 bytes, the file's own numbers; the job's 50 of 300 would give 17 %.
    EXPECT_EQ(rows[1].displayPercentage(), QStringLiteral("25%"));
    EXPECT_EQ(rows[2].name, QStringLiteral("src/done.txt"));
    // A transferred file whose final report carries no byte count is complete.
    EXPECT_EQ(rows[2].statusInfo().status, TransferJobStatus::successOperated);
    // The count is missing, not 0, so the size stands in for it and the received size on the next
    // lines equals the full size.
    EXPECT_EQ(rows[2].displayPercentage(), QStringLiteral("100%"));
    EXPECT_EQ(rows[2].receivedSize(), rows[2].displaySize());
    // The name keeps the whole "src/done.txt", while the source text leaves out the leading
    // folder.
    EXPECT_EQ(rows[2].srcPathText(), QStringLiteral("done.txt"));
    EXPECT_EQ(rows[2].dstPathText(), QStringLiteral("(New)"));
    EXPECT_FALSE(transferCompletedAt(rows[1]).has_value());

    // Collapsed groups hide their file rows under every filter.
    for (const TransfersFilter filter : { TransfersFilter::all, TransfersFilter::running }) {
        group->isExpanded = false;
        // The rows were built once, while the group was expanded, and are not built again here.
        // The answer can change between the two checks because matching looks at the group's
        // current isExpanded, not at a copy in the row.
        applyTransfersFilter({ group }, filter);
        EXPECT_FALSE(matchesTransferJob(rows[1], filter));
        group->isExpanded = true;
        EXPECT_TRUE(matchesTransferJob(rows[1], filter));
    }
    applyTransfersFilter({ group }, TransfersFilter::failedOrCanceled);
    // The job runs without an error, so neither its own row nor its file row belongs under this
    // filter, although the group is expanded.
    EXPECT_FALSE(matchesTransferJob(rows[0], TransfersFilter::failedOrCanceled));
    EXPECT_FALSE(matchesTransferJob(rows[1], TransfersFilter::failedOrCanceled));
}

// rclone keeps the final reports of its last transfers only: a file seen
// only in progress takes its job's outcome once the job has ended.
TEST(TransferRowsTest, AFileSeenOnlyInProgressTakesTheOutcomeOfItsEndedJob)
{
    // A null percentage means that the case checks the status alone.
    struct Case {
        const char* what;
        bool cancelled;
        qint64 errors;
        TransferJobStatus status;
        const char* percentage;
    };
    const Case cases[] = {
        { "ended well", false, 0, TransferJobStatus::successOperated, "100%" },
        { "cancelled", true, 0, TransferJobStatus::canceled, nullptr },
        { "failed", false, 2, TransferJobStatus::failed, nullptr },
    };
    for (const Case& c : cases) {
        // The job has ended with all its 300 bytes through, while its file is still on record at
        // 80 of 200. With the job ended well the file has to read 100 %, not the 40 % of its last
        // report.
        auto group = makeGroup(1, JobGroupType::copy, 300, 300, true);
        group->isCancelJob = c.cancelled;
        group->errors = c.errors;
        group->isExpanded = true;
        group->transferringItems.prepend(transferredFile(QStringLiteral("src/last.bin"), 80, 200));
        const QList<TransferJob> rows = buildTransferRows({ group });
        // Stops the test before rows[1] is read if the file row is missing.
        ASSERT_EQ(rows.size(), 2) << c.what;
        EXPECT_EQ(rows[1].statusInfo().status, c.status) << c.what;
        if (c.percentage) {
            EXPECT_EQ(rows[1].displayPercentage(), QString::fromLatin1(c.percentage)) << c.what;
        }
    }
    // While the job runs the file is running.
    auto running = makeGroup(1, JobGroupType::copy, 80, 300, false);
    running->isExpanded = true;
    running->transferringItems.prepend(transferredFile(QStringLiteral("src/last.bin"), 80, 200));
    EXPECT_EQ(buildTransferRows({ running })[1].statusInfo().status, TransferJobStatus::running);
}

TEST(TransferRowsTest, DeleteDestinationsAndJobNames)
{
    auto folder = makeGroup(1, JobGroupType::delete_, 0, 0, true);
    // For a delete job the number of transfers decides the wording: more than one file reads as a
    // folder, a single one as a plain delete. The same group is reused because jobRowOf builds its
    // row anew on each call.
    folder->transfers = 2;
    EXPECT_EQ(jobRowOf(folder).dstPathText(), QStringLiteral("(Folder deleted)"));
    folder->transfers = 1;
    EXPECT_EQ(jobRowOf(folder).dstPathText(), QStringLiteral("(Delete)"));
    EXPECT_EQ(jobRowOf(folder).files(), QStringLiteral("1"));

    // Without a name the cell falls back to the job's number. A name of 20 characters fits; one of
    // 21 is cut to its first 17 plus three dots, which makes 20 again.
    auto named = makeGroup(7, JobGroupType::sync, 0, 0, false);
    EXPECT_EQ(jobRowOf(named).jobCellName(), QStringLiteral("#7"));
    named->jobName = QStringLiteral("12345678901234567890");
    EXPECT_EQ(jobRowOf(named).jobCellName(), QStringLiteral("12345678901234567890"));
    named->jobName = QStringLiteral("123456789012345678901");
    EXPECT_EQ(jobRowOf(named).jobCellName(), QStringLiteral("12345678901234567..."));
    // Epoch zero stands for a time that was not set and gives an empty text, not a date in 1970.
    EXPECT_EQ(transferTimeShort(QDateTime::fromMSecsSinceEpoch(0)), QString());
}

TEST(TransferRowsTest, ADeletedFileReadsAsChangedAndAPlainCheckAsUnchanged)
{
    // Both kinds arrive as checks that moved no bytes. The word in what is the one thing that
    // separates a removed file from one that was compared and left alone.
    const auto checkedFile = [](const char* name, const char* what) {
        TransferredItem item = transferredFile(QString::fromUtf8(name), 0, 10);
        item.checked = true;
        item.what = QString::fromUtf8(what);
        return item;
    };
    auto removal = makeGroup(1, JobGroupType::delete_, 0, 0, true);
    auto sync = makeGroup(2, JobGroupType::sync, 0, 0, true);
    for (const TransferredItem& item : { checkedFile("src/gone.txt", "deleting") })
        removal->items.insert(*item.name, item);
    for (const TransferredItem& item : { checkedFile("src/old.txt", "deleting"), checkedFile("src/same.txt", "checking") })
        sync->items.insert(*item.name, item);
    removal->isExpanded = true;
    sync->isExpanded = true;

    const struct {
        const char* name;
        TransferJobStatus status;
    } cases[] = {
        { "src/gone.txt", TransferJobStatus::successOperated },
        { "src/old.txt", TransferJobStatus::successOperated },
        { "src/same.txt", TransferJobStatus::successNoOperation },
    };
    // Both groups go into one list, so a delete job and a sync are judged by the same pass. The
    // rows are then looked up by name, which keeps the test free of their order.
    const QList<TransferJob> rows = buildTransferRows({ removal, sync });
    for (const auto& c : cases) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&c](const TransferJob& r) { return r.name == QString::fromUtf8(c.name); });
        // Has to stop the test here, since the next line reads through the iterator.
        ASSERT_NE(row, rows.end()) << c.name;
        EXPECT_EQ(row->statusInfo().status, c.status) << c.name;
    }
}

TEST(TransferRowsTest, StatusLabelsFollowTheInterfaceLanguageButErrorTextsStay)
{
    auto done = makeGroup(1, JobGroupType::copy, 0, 0, true);
    auto queued = makeGroup(2, JobGroupType::copy, 0, 100, false);
    auto broken = makeGroup(3, JobGroupType::copy, 10, 100, true);
    broken->errors = 1;
    TransferredItem bad = transferredFile(QStringLiteral("src/bad.txt"), 5, 10);
    // The error sits on the file's own report. The job has an error count but no text, so its row
    // and its file row take their labels from different places.
    bad.error = QStringLiteral("permission denied");
    broken->transferringItems.prepend(bad);
    done->isExpanded = false;
    queued->isExpanded = false;
    broken->isExpanded = true;
    // The language belongs to one shared instance and would carry over into later tests that
    // expect English, which is why the test ends by setting it back to 0.
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    const AppLocalizations& german = *LocalizationScope::instance().current();
    const QList<TransferJob> rows = buildTransferRows({ done, queued, broken });
    ASSERT_EQ(rows.size(), 4);
    // Job 3 has a row of its own and a file row under the same id, so the id alone does not
    // identify a row. If none matches, the returned text fails the comparison instead of breaking
    // off the lookup.
    const auto labelOf = [&](qint64 jobId, bool child) {
        for (const TransferJob& row : rows) {
            if (row.jobId == jobId && row.isChild == child)
                return row.statusInfo().displayLabel(german);
        }
        return QStringLiteral("(no row)");
    };
    EXPECT_EQ(labelOf(1, false), german.transferStatusNoChanges());
    EXPECT_EQ(labelOf(2, false), german.running());
    EXPECT_EQ(labelOf(3, false), german.failed());
    // The text comes from rclone, so it is not translated; its first letter is raised as in the
    // English rows.
    EXPECT_EQ(labelOf(3, true), QStringLiteral("Permission denied"));
    // Makes sure that a German text is really loaded. If the lookup fell back to English, the
    // label checks above would still pass.
    EXPECT_NE(german.transferStatusNoChanges(), QStringLiteral("No Changes"));
    LocalizationScope::instance().applyUiLanguage(0);
}

// The job column and the destinations that stand for no path speak the
// interface language too.
TEST(TransferRowsTest, JobKindsAndPlaceholderDestinationsAreInTheInterfaceLanguage)
{
    auto copy = makeGroup(1, JobGroupType::copy, 0, 100, false);
    copy->isExpanded = true;
    copy->transferringItems.prepend(transferredFile(QStringLiteral("src/a.txt"), 5, 10));
    auto folder = makeGroup(2, JobGroupType::delete_, 0, 0, true);
    folder->transfers = 2;
    // The rows are built before the language is switched. The Spanish texts below, and the English
    // one after switching back, come from these same rows, so the placeholder is worked out when
    // asked for and not stored while building.
    const QList<TransferJob> rows = buildTransferRows({ copy, folder });
    ASSERT_EQ(rows.size(), 3);
    const struct {
        int row;
        QString dst;
    } cases[] = { { 1, QStringLiteral("(Nuevo)") }, { 2, QStringLiteral("(Carpeta eliminada)") } };
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::spanish));
    for (const auto& c : cases)
        EXPECT_EQ(rows[c.row].dstPathText(), c.dst) << c.row;
    const AppLocalizations& spanish = *LocalizationScope::instance().current();
    EXPECT_EQ(transferJobTypeText(spanish, rows[0].jobType), spanish.copy());
    EXPECT_EQ(transferJobTypeText(spanish, rows[2].jobType), spanish.delete_());
    EXPECT_NE(spanish.copy(), QStringLiteral("Copy"));
    LocalizationScope::instance().applyUiLanguage(0);
    EXPECT_EQ(rows[1].dstPathText(), QStringLiteral("(New)"));
}

namespace {

// Stands in for the source of the job groups. Each model is a local of its test, is told of a
// change through the notifier and then fetches the list through a callback into this fixture, so
// both members outlive it.
class TransfersModelTest : public ::testing::Test {
protected:
    void SetUp() override { JobGroupManager::resetForTests(); }
    void publish(QList<std::shared_ptr<JobGroupInfo>> next)
    {
        // The list has to be in place before the signal goes out, because the model fetches it
        // while handling the signal. The parameter is a copy, so a test may pass the member itself
        // to announce groups it has changed in place.
        groups = std::move(next);
        emit changed.changed();
    }
    ObservableNotifier changed;
    QList<std::shared_ptr<JobGroupInfo>> groups;
};

} // namespace

TEST_F(TransfersModelTest, TicksUpdateRowsInPlace)
{
    auto a = makeGroup(1, JobGroupType::copy, 10, 100, false);
    auto b = makeGroup(2, JobGroupType::copy, 0, 100, true);
    a->isExpanded = false;
    b->isExpanded = false;
    groups = { a, b };
    JobTransferNotifier model(changed, [this] { return groups; });
    ASSERT_EQ(model.rowCount(), 2);
    // The spies are attached after the first load, so the counts below cover updates alone. They
    // add up over the whole test and are not cleared between steps.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);

    // A tick that only moves numbers.
    a->bytes = 60;
    publish(groups);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(inserted.size(), 0);
    // At least one, because the number of signals a tick is split into is left open.
    EXPECT_GE(changedRows.size(), 1);
    EXPECT_EQ(model.data(model.index(0, JobTransferNotifier::percentageColumn)).toString(), QStringLiteral("60%"));

    // A new job in front, then an expanded group's file appears.
    auto c = makeGroup(3, JobGroupType::copy, 0, 50, false);
    c->isExpanded = false;
    // Only the new job's row may be inserted. A reset would also show the right rows, but a view
    // loses its selection and scroll position on a reset.
    publish({ c, a, b });
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model.rowAt(0).jobId, 3);
    a->isExpanded = true;
    a->transferringItems.prepend(transferredFile(QStringLiteral("src/x"), 5, 50));
    publish(groups);
    EXPECT_EQ(inserted.size(), 2);
    // The file row follows its own job: job 3, job 1, src/x, job 2.
    EXPECT_EQ(model.rowAt(2).name, QStringLiteral("src/x"));

    // A cleared group leaves; nothing was reset on the way.
    publish({ c, a });
    EXPECT_EQ(removed.size(), 1);
    // Job 2 leaves with its single row; job 3, job 1 and the file of job 1 remain.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(model.resetCount(), 0);

    // Under "Running" the finished group is gone at the next update.
    model.setFilter(TransfersFilter::running);
    // Job 3 ends while the filter is on, so it has to leave without a new call to setFilter. What
    // stays is job 1 with its file row.
    c->bytes = 50;
    c->finished = true;
    publish(groups);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowAt(0).jobId, 1);
    EXPECT_TRUE(model.hasAnyRows());
}

// A job counts as completed once it has ended, whether it succeeded or failed; the running one is
// left alone. The groups are collected from the rows the model currently shows, so the filter
// limits what clearing can take.
TEST_F(TransfersModelTest, ClearingTakesOnlyCompletedRowsShown)
{
    auto running = makeGroup(1, JobGroupType::copy, 10, 100, false);
    auto done = makeGroup(2, JobGroupType::copy, 100, 100, true);
    auto failed = makeGroup(3, JobGroupType::copy, 10, 100, true);
    failed->errors = 1;
    for (const auto& g : { running, done, failed })
        g->isExpanded = false;
    groups = { running, done, failed };
    JobTransferNotifier model(changed, [this] { return groups; });
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(TransferActions::completedGroups(model.rows()), (QList<std::shared_ptr<JobGroupInfo>> { done, failed }));
    // Only what the view shows: under "Failed/Canceled" the success stays.
    model.setFilter(TransfersFilter::failedOrCanceled);
    EXPECT_EQ(TransferActions::completedGroups(model.rows()), (QList<std::shared_ptr<JobGroupInfo>> { failed }));
}
