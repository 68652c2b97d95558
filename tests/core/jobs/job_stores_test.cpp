// The statistics holder and the transferred-job store against scripted
// daemon answers and a real job database.
#include "job_monitor_support.h"

#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "jobs/job_group_info.h"
#include "rc/stats_item.h"
#include "transfers/transfer_job.h"

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The totals stay fixed at 1000 bytes and 3 transfers, so a test varies just the running counts.
// errors and lastError default to unset, which is not the same as an error count of 0.
StatsItem statsWith(qint64 bytes, qint64 transfers, std::optional<qint64> errors = std::nullopt,
                    std::optional<QString> lastError = std::nullopt)
{
    StatsItem s;
    s.bytes = bytes;
    s.totalBytes = 1000;
    s.transfers = transfers;
    s.totalTransfers = 3;
    s.errors = errors;
    s.lastError = lastError;
    return s;
}

// Registers a group under the id "job/<number>" and waits until the manager has it. The returned
// pointer is the registered object itself, so a test can set flags on it and read back what a
// store changed.
std::shared_ptr<JobGroupInfo> registerGroup(qint64 jobId, JobGroupType type, const QString& session,
                                            bool isDirectory = true)
{
    JobGroupManager::NewGroup spec;
    spec.jobGroupIdString = QStringLiteral("job/") + QString::number(jobId);
    spec.jobGroupType = type;
    spec.sessionId = session;
    spec.startTime = QDateTime::currentDateTime();
    spec.srcRemote = QStringLiteral("local:src");
    // The last segment, report.pdf, matters for single-file jobs: it is what gets appended to
    // srcRemote when such a job ends.
    spec.srcPath = QStringLiteral("docs/report.pdf");
    spec.dstRemote = QStringLiteral("mem:dst");
    spec.isDirectory = isDirectory;
    return awaitTask(JobGroupManager::instance().addOrUpdateJobGroupInfo(spec));
}

TransferredItem transferred(const QString& name, const QString& error = {})
{
    TransferredItem t;
    t.name = name;
    t.checked = false;
    t.size = 10;
    t.started_at = QStringLiteral("2026-02-01T10:00:00Z");
    // An empty argument leaves the item's error untouched, so the item counts as a success.
    if (!error.isEmpty())
        t.error = error;
    return t;
}

// Replaces the daemon read and the error dialog with lambdas that record into the fixture. Each
// coreStat of a tracked job takes the next entry of answers, so a test fills that list before it
// awaits the calls.
class StatsHolderTest : public JobMonitorTest {
protected:
    StatsHolderTest()
    {
        JobStatusSource::coreStatsJob = [this](qint64 jobId) -> QCoro::Task<StatsItem> {
            requests.append(jobId);
            // Once the script is used up the read yields a default StatsItem, the same value the
            // tests use to play a failed read.
            co_return answers.isEmpty() ? StatsItem {} : answers.takeFirst();
        };
        CoreStatsNotifier::showNetworkErrorDialog = [this](const QString& title, const QString& message) {
            // Title and text are joined into one string, so one comparison covers both, and the
            // list length shows how often a dialog came up.
            dialogs.append(title + QStringLiteral(" | ") + message);
        };
    }
    QList<qint64> requests;
    QList<StatsItem> answers;
    QStringList dialogs;
};

} // namespace

TEST_F(StatsHolderTest, UntrackedJobsSendNothingAndFirstErrorIsReportedOnce)
{
    auto& holder = CoreStatsNotifier::instance();
    // Job 5 has not been added yet, so the call must return without asking the daemon.
    awaitTask(holder.coreStat(5));
    EXPECT_TRUE(requests.isEmpty());

    auto group = registerGroup(5, JobGroupType::copy, "run");
    holder.addJob(5);
    // Two reads that both carry errors: the count goes from 1 to 4 and the text changes, which
    // separates what is overwritten from what is kept.
    answers = { statsWith(100, 1, 1, QStringLiteral("disk full")), statsWith(200, 2, 4, QStringLiteral("worse")) };
    awaitTask(holder.coreStat(5));
    awaitTask(holder.coreStat(5));
    ASSERT_EQ(holder.jobs().size(), 1);
    EXPECT_EQ(holder.jobs().first().stats.bytes, 200);
    EXPECT_EQ(group->bytes, 200);
    // The count follows the latest read (4), while the text stays that of the first error.
    EXPECT_EQ(group->errors, 4);
    EXPECT_EQ(group->lastError, "disk full");
    // Two reads with errors, yet one dialog: the job is reported when its first error shows up and
    // not again.
    EXPECT_EQ(dialogs, QStringList { "Network Error | Job 5 encountered error(s). Please check the logs." });

    // An added job starts expanded, so a single toggle collapses it.
    holder.toggleExpand(5);
    EXPECT_FALSE(holder.jobs().first().isExpanded);
    awaitTask(holder.removeJob(5));
    EXPECT_TRUE(holder.jobs().isEmpty());
    // After removal the job is untracked again, so the number of requests stays at the two made
    // above.
    awaitTask(holder.coreStat(5));
    EXPECT_EQ(requests.size(), 2);
}

TEST_F(StatsHolderTest, CancelledJobShowsCanceledEvenWithoutErrorDialogs)
{
    auto group = registerGroup(6, JobGroupType::sync, "run");
    // Cancelling has its own notice. It must come up although showErrorDialog is off, which
    // silences only the ordinary error message.
    group->isCancelJob = true;
    group->showErrorDialog = false;
    CoreStatsNotifier::instance().addJob(6);
    // Two errors without a text: the group's lastError then falls back to the word "Error".
    answers = { statsWith(1, 0, 2) };
    awaitTask(CoreStatsNotifier::instance().coreStat(6));
    EXPECT_EQ(dialogs, QStringList { "Job Canceled | Job 6 was canceled by user" });
    EXPECT_EQ(group->lastError, "Error");
}

TEST_F(StatsHolderTest, FailedReadKeepsTheLastKnownCounts)
{
    auto group = registerGroup(7, JobGroupType::copy, "run");
    auto& holder = CoreStatsNotifier::instance();
    holder.addJob(7);
    // The second answer is an empty StatsItem. If it were copied over the group, 600 bytes and 2
    // transfers would be lost from the display.
    answers = { statsWith(600, 2), StatsItem {} };
    awaitTask(holder.coreStat(7));
    awaitTask(holder.coreStat(7));
    EXPECT_EQ(group->bytes, 600);
    EXPECT_EQ(group->transfers, 2);
    EXPECT_EQ(holder.jobs().first().stats.bytes, 600);
}

namespace {

// Scripts the finished transfers and the normalizing of an fs. The "normalized:" prefix makes it
// visible whether a destination went through that step before it reached the fetch.
class TransferredStoreTest : public JobMonitorTest {
protected:
    TransferredStoreTest()
    {
        // The job number and the backup handler are ignored, so answers are handed out purely in
        // call order. seenDestinations holds the set of the latest call.
        JobStatusSource::fetchTransferredJob = [this](qint64, QSet<QString> destinations,
                                                      JobStatusSource::BackupCopiesHandler) -> QCoro::Task<QList<TransferredItem>> {
            seenDestinations = destinations;
            co_return answers.isEmpty() ? QList<TransferredItem> {} : answers.takeFirst();
        };
        JobStatusSource::fetchNormalizedFs = [](QString fs) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("normalized:") + fs;
        };
    }

    // A store whose start-up load has run (against whatever is stored now).
    CoreTransferredNotifier& loadedStore()
    {
        // The load reads what is stored when it runs, so rows a test wants listed have to be
        // inserted before this call. EXPECT is used because gtest's ASSERT macros need a function
        // that returns void.
        auto& store = CoreTransferredNotifier::instance();
        EXPECT_TRUE(waitUntil([&] { return store.isLoaded(); }));
        return store;
    }

    QList<QList<TransferredItem>> answers;
    QSet<QString> seenDestinations;
};

} // namespace

TEST_F(TransferredStoreTest, SavingTwiceInOneRunUpdatesOneRowAndAnotherRunAddsOne)
{
    auto& store = loadedStore();
    auto group = registerGroup(1, JobGroupType::copy, "runA");
    // One inner list per call: the first save brings a and b, the second only c.
    answers = { { transferred("a"), transferred("b") }, { transferred("c") } };
    awaitTask(store.coreTransferred(1, true));
    // The group's dstRemote "mem:dst" must reach the fetch in its normalized form.
    EXPECT_EQ(seenDestinations, QSet<QString> { "normalized:mem:dst" });
    awaitTask(store.coreTransferred(1, true));
    ASSERT_EQ(store.groups().size(), 1);

    const QList<DbJobGroupInfo> rows = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(*rows.first().sessionId, "runA");
    const auto items = awaitTask(rows.first().getTransferredItems());
    // 2 + 1 = 3: the second save adds its item to the row of the same run instead of replacing the
    // first two.
    EXPECT_EQ(items.size(), 3);

    // Job 1 of a later daemon run: a row of its own; the earlier run's row
    // and items stay as they were.
    auto later = registerGroup(1, JobGroupType::copy, "runB");
    answers = { { transferred("z") } };
    awaitTask(store.coreTransferred(1, true));
    const QList<DbJobGroupInfo> both = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(both.size(), 2);
    // The later run comes first in getAll, so last() is runA with its 3 items and first() is runB
    // with 1.
    EXPECT_EQ(awaitTask(both.last().getTransferredItems()).size(), 3);
    EXPECT_EQ(awaitTask(both.first().getTransferredItems()).size(), 1);
    // The running group took the listed number's place.
    ASSERT_EQ(store.groups().size(), 1);
    // Both runs use the id "job/1"; the list shows one entry for it, and that is the object now
    // running.
    EXPECT_EQ(store.groups().first(), later);
}

TEST_F(TransferredStoreTest, FinishedSingleFileAndDeleteGroupsAndErrorCount)
{
    auto& store = loadedStore();
    // isDirectory is false here, which makes this a single-file job.
    auto single = registerGroup(2, JobGroupType::copy, "run", false);
    single->finished = true;
    awaitTask(store.coreTransferred(2));
    // No item was scripted, so the name comes from the group itself: "local:src" plus the last
    // segment of "docs/report.pdf".
    EXPECT_EQ(single->srcRemote, "local:src/report.pdf");

    auto del = registerGroup(3, JobGroupType::delete_, "run");
    del->finished = true;
    // The daemon does report an item for the delete job, but a finished delete group must end up
    // with none.
    answers = { { transferred("gone") } };
    awaitTask(store.coreTransferred(3));
    EXPECT_TRUE(del->items.isEmpty());

    auto errs = registerGroup(4, JobGroupType::sync, "run");
    // Input for the two counts below: the group's own counter says 3, two of the three finished
    // items carry an error, and one item in progress does too.
    errs->errors = 3;
    TransferredItem inProgress = transferred("p", "broken");
    errs->transferringItems.append(inProgress);
    answers = { { transferred("x", "e1"), transferred("y", "e2"), transferred("ok") } };
    awaitTask(store.coreTransferred(4));
    // The two functions answer differently on the same data: 4 for the job number, 1 for the id
    // string.
    EXPECT_EQ(store.countErrorsForJob(4), 4);
    EXPECT_EQ(store.errorCountByJob("job/4"), 1);
}

TEST_F(TransferredStoreTest, RestartBringsBackVisibleJobGroupsNewestFirst)
{
    // Writes a stored run directly into the database, as an earlier session would have left it,
    // and returns its row id.
    auto insertRow = [](const QString& idString, const QString& session, const QString& start, std::optional<bool> visible) {
        DbJobGroupInfo row;
        row.jobGroupIdString = idString;
        row.sessionId = session;
        row.startTime = start;
        row.jobGroupType = QStringLiteral("Copy");
        // With std::nullopt the field is not set at all, so a row without a visibility value can
        // be tested apart from a hidden one.
        if (visible)
            row.visible = *visible;
        return awaitTask(DbJobGroupInfo::insert(row));
    };
    const qint64 withItems = insertRow("job/4", "old1", "2026-01-02T10:00:00.000", true);
    // The same id string in another session: both runs must be listed, so the id alone does not
    // identify a stored run.
    insertRow("job/4", "old2", "2026-01-03T10:00:00.000", true);
    // An unreadable start time must not drop the row. It is read as the epoch, which also sorts it
    // last.
    insertRow("job/9", "old1", "not a time", true);
    insertRow("job/8", "old1", "2026-01-04T10:00:00.000", false);
    insertRow("job/8b", "old1", "2026-01-04T10:00:00.000", std::nullopt);
    insertRow("batch/x", "old1", "2026-01-05T10:00:00.000", true);
    DbTransferredItem item;
    // Items hang on the numeric row id, not on "job/4", which two rows share.
    item.jobGroupInfoId = withItems;
    item.name = QStringLiteral("f.txt");
    item.checked = false;
    item.started_at = QStringLiteral("2026-01-02T10:00:01");
    awaitTask(DbTransferredItem::insert(item));

    auto& store = loadedStore();
    QStringList listed;
    for (const auto& g : store.groups())
        listed.append(g->jobGroupIdString + QLatin1Char('@') + g->sessionId);
    // Six rows give three entries: job/8 is hidden, job/8b has no visibility value, and the batch
    // group is kept out of the list.
    EXPECT_EQ(listed, (QStringList { "job/4@old2", "job/4@old1", "job/9@old1" }));
    EXPECT_EQ(store.groups().last()->startTime, QDateTime::fromMSecsSinceEpoch(0).toLocalTime());
    EXPECT_EQ(store.groups().at(1)->items.size(), 1);
    // A loaded run counts as finished, since its daemon run is over.
    EXPECT_TRUE(store.groups().first()->finished);
    // Registered but not listed.
    EXPECT_NE(JobGroupManager::instance().getJobGroupInfoNoWait("batch/x"), nullptr);

    // A copy job 4 of this run: both stored runs leave the list.
    auto running = registerGroup(4, JobGroupType::copy, "now");
    awaitTask(store.coreTransferred(4));
    // Three entries minus the two stored job/4 runs plus the running one gives 2; job/9 is the
    // other.
    ASSERT_EQ(store.groups().size(), 2);
    EXPECT_EQ(store.groups().first(), running);
    // Their rows stay.
    EXPECT_EQ(awaitTask(DbJobGroupInfo::getAll()).size(), 6);
}

TEST_F(TransferredStoreTest, LateLoadNeverTakesARunningGroupsPlace)
{
    DbJobGroupInfo row;
    row.jobGroupIdString = QStringLiteral("job/1");
    row.sessionId = QStringLiteral("older");
    row.startTime = QStringLiteral("2026-01-02T10:00:00.000");
    row.visible = true;
    awaitTask(DbJobGroupInfo::insert(row));

    // The job registers before the store exists; the load then runs.
    auto running = registerGroup(1, JobGroupType::copy, "current");
    auto& store = loadedStore();
    // The load finds a stored "job/1" as well, but a lookup by that id must still give the running
    // object.
    EXPECT_EQ(JobGroupManager::instance().getJobGroupInfoNoWait("job/1"), running);
    // Passing true saves the current run, which adds the second row next to the older session's.
    awaitTask(store.coreTransferred(1, true));
    EXPECT_EQ(store.groups().first(), running);
    const auto rows = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(*rows.first().sessionId, "current");
}

TEST_F(TransferredStoreTest, AJobStoppedByTheQuitComesBackWithItsReasonItsTotalAndThePartDone)
{
    auto& store = loadedStore();
    auto group = registerGroup(5, JobGroupType::copy, "beforeQuit");
    // 7 % of a 3,000,000-byte copy; after the stop rclone's total is only
    // what was moved.
    StatsItem during;
    // 210,000 of 3,000,000 bytes is 0.07, the 7% expected after the restart.
    during.bytes = 210000;
    during.totalBytes = 3000000;
    group->updateStats(during);
    StatsItem afterStop = during;
    // Total and bytes are now equal. Taking over this smaller total would turn the 7% into 100%.
    afterStop.totalBytes = 210000;
    group->updateStats(afterStop);
    group->isCancelJob = true;
    // Flag, reason and finish are set before the save below, because only what is stored survives
    // the reset.
    group->endReason = QStringLiteral("Stopped because Cirrodesk quit");
    group->markFinished();
    awaitTask(store.coreTransferred(5, true));

    // The next start reads the stored run back.
    resetSingletons();
    auto& again = loadedStore();
    ASSERT_EQ(again.groups().size(), 1);
    const QList<TransferJob> rows = buildTransferRows(again.groups());
    // QList::first() must not be called on an empty list, so the test stops here if nothing came
    // back.
    ASSERT_FALSE(rows.isEmpty());
    const TransferJob& row = rows.first();
    const TransferJobStatusInfo info = row.statusInfo();
    EXPECT_EQ(info.status, TransferJobStatus::canceled);
    EXPECT_EQ(info.statusExplain(), QStringLiteral("Stopped because Cirrodesk quit"));
    EXPECT_EQ(row.totalBytes, 3000000);
    EXPECT_EQ(row.bytes, 210000);
    EXPECT_EQ(row.displayPercentage(), QStringLiteral("7%"));
    EXPECT_LT(row.progress(), 0.1);

    // A job stopped by hand still reads as the person's stop.
    auto byHand = registerGroup(6, JobGroupType::copy, "later");
    // Same figures as before but no endReason, which is the one difference that decides the
    // explanation shown.
    byHand->updateStats(during);
    byHand->isCancelJob = true;
    byHand->markFinished();
    awaitTask(again.coreTransferred(6, true));
    resetSingletons();
    // Two runs are stored by now. Newest first puts the one stopped by hand at the front.
    const QList<TransferJob> later = buildTransferRows(loadedStore().groups());
    ASSERT_FALSE(later.isEmpty());
    EXPECT_EQ(later.first().statusInfo().statusExplain(), QStringLiteral("Stopped by user."));
}
