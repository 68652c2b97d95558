// Copying, deleting and the history family of saved jobs against a real job
// database, copying and deleting batch jobs with their schedules, and the
// history date filter on stored start times.
#include "core/jobs/job_monitor_support.h"
#include "support/text.h"

#include "batch/batch_job.h"
#include "batch/batch_scheduled_run.h"
#include "db/batch_job_history.h"
#include "db/history.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "job_manager/job_history_model.h"
#include "job_manager/job_list_entries.h"
#include "job_manager/job_manager_operations.h"
#include "jobs/cron_scheduler.h"
#include "jobs/job_run_hooks.h"
#include "jobs/task_scheduler.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

class JobManagerOperationsTest : public JobMonitorTest {
protected:
    void SetUp() override { JobRunHooks::rescheduleTasks = []() -> QCoro::Task<void> { co_return; }; }

    Job store(const char* title, qint64 type, const char* dst, bool child = false, const char* connection = "home")
    {
        Job job;
        job.title = s(title);
        job.type = type;
        job.srcRemote = s("local");
        job.srcPath = s("src");
        job.dstRemote = s("local");
        job.dstPath = s(dst);
        job.configJson = s(R"({"enableScheduling": false})");
        job.createFolderName = s("made");
        job.isChildJob = child ? s("true") : s("false");
        job.connectionName = s(connection);
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // A parent with two children, linked both ways.
    Job storeFamily(const char* title)
    {
        Job a = store(title, 7, "a", true);
        Job b = store(title, 7, "b", true);
        Job parent = store(title, 7, "main");
        parent.anotherAddTargetList = QString::fromStdString(nlohmann::json::array({ *a.id, *b.id }).dump());
        awaitTask(Job::update(parent));
        awaitTask(Job::updateParentId(*a.id, *parent.id));
        awaitTask(Job::updateParentId(*b.id, *parent.id));
        return parent;
    }

    void storeRun(qint64 jobId, const char* start, const char* status = "completed")
    {
        History run;
        run.jobId = jobId;
        run.startTime = s(start);
        run.status = s(status);
        awaitTask(History::insert(run));
    }

    // Runs of the job one minute apart from 2025-03-01 00:00, in one
    // transaction; every third one also a run of `other`, so the job's ids
    // have gaps.
    void storeRuns(qint64 jobId, qint64 other, int count)
    {
        auto work = [jobId, other, count](QSqlDatabase& c) {
            sql::transaction(c, [&] {
                const QDateTime first(QDate(2025, 3, 1), QTime(0, 0));
                for (int i = 0; i < count; ++i) {
                    const QString start = dbvalue::isoLocal(first.addSecs(qint64(i) * 60));
                    sql::insert(c, QStringLiteral("history"), { { s("jobId"), jobId }, { s("startTime"), start },
                                                                { s("status"), s("completed") } });
                    if (i % 3 == 0)
                        sql::insert(c, QStringLiteral("history"), { { s("jobId"), other }, { s("startTime"), start },
                                                                    { s("status"), s("error") } });
                }
            });
        };
        auto db = awaitTask(JobDatabase::database());
        awaitTask(db->run(std::move(work)));
    }

    // A read of the database thread on a loaded machine: far beyond what a
    // page or the count takes, far below the test's own limit.
    static constexpr int kPageWait = 60000;

    // The run the view shows at a row, read as the view reads it: asked for
    // through data(), then waited for while its page comes in.
    static History runAt(const JobHistoryModel& model, int row)
    {
        if (!model.isRowRead(row)) {
            model.data(model.index(row, 0));
            EXPECT_TRUE(QTest::qWaitFor([&] { return model.isRowRead(row); }, kPageWait)) << "row " << row;
        }
        return model.rowAt(row).value_or(History {});
    }

    static QStringList startsOf(const JobHistoryModel& model)
    {
        QStringList starts;
        for (int row = 0; row < model.rowCount(); ++row)
            starts.append(runAt(model, row).startTime.valueOr(QString()));
        return starts;
    }

    static QString startOfRun(int i)
    {
        return dbvalue::isoLocal(QDateTime(QDate(2025, 3, 1), QTime(0, 0)).addSecs(qint64(i) * 60));
    }
};

TEST_F(JobManagerOperationsTest, DuplicateMakesLinkedCopiesUnderTheNextFreeTitle)
{
    const Job parent = storeFamily("Backup");
    store("Backup (1)", 9, "x");
    store("Backup (2)", 9, "y", false, "office");

    const qint64 copyId = awaitTask(duplicateJobWithChildren(parent, awaitTask(Job::getAll()), s("home")));
    const Job copy = awaitTask(Job::get(copyId));
    EXPECT_EQ(*copy.title, s("Backup (3)"));
    EXPECT_EQ(*copy.isChildJob, s("false"));
    EXPECT_EQ(*copy.connectionName, s("home"));
    EXPECT_EQ(copy.lastExecution.valueOr(s("unset")), QString());
    EXPECT_EQ(*copy.createFolderName, s("made"));
    const QList<qint64> childIds = jobListChildIds(copy);
    ASSERT_EQ(childIds.size(), 2);
    QStringList destinations;
    for (qint64 id : childIds) {
        const Job child = awaitTask(Job::get(id));
        EXPECT_EQ(*child.title, s("Backup (3)"));
        EXPECT_EQ(*child.isChildJob, s("true"));
        EXPECT_EQ(*child.parentId, QString::number(copyId));
        destinations.append(*child.dstPath);
    }
    EXPECT_EQ(destinations, (QStringList { s("a"), s("b") }));
    // The original family is untouched.
    EXPECT_EQ(jobListChildIds(awaitTask(Job::get(*parent.id))).size(), 2);
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 3 + 2 + 3);
}

TEST_F(JobManagerOperationsTest, DeleteTakesTheChildrenAndAllTheirRuns)
{
    const Job parent = storeFamily("Backup");
    const Job other = store("Other", 7, "o");
    const QList<qint64> childIds = jobListChildIds(parent);
    for (qint64 id : { *parent.id, childIds[0], childIds[1], *other.id })
        storeRun(id, "2025-03-07T10:00:00.000");

    awaitTask(deleteJobWithChildren(parent));
    const QList<Job> left = awaitTask(Job::getAll());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(*left.first().id, *other.id);
    const QList<History> runs = awaitTask(History::getAll());
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(*runs.first().jobId, *other.id);
}

TEST_F(JobManagerOperationsTest, ABatchJobIsCopiedAndDeletedTogetherWithItsSchedule)
{
    // The real task scheduler of the main window, on the batch jobs of the
    // selected connection.
    select(s("http://127.0.0.1:9/"), QString(), QString());
    TaskScheduler::resetForTests();
    TaskScheduler::Hooks::newCron = [] { return new CronScheduler([] { return QDateTime(QDate(2026, 6, 1), QTime(10, 0)); }); };
    TaskScheduler::Hooks::readBatchJobs = &readScheduledBatchJobs;
    JobRunHooks::rescheduleTasks = [] { return TaskScheduler::instance().rescheduleTasks(); };
    const auto taskCount = [] { return TaskScheduler::instance().cron()->taskCount(); };

    BatchJob nightly;
    nightly.title = s("Nightly");
    BatchStep step;
    step.id = s("step1");
    step.type = BatchStepType::mkdir;
    step.parameters = { { s("remote"), s("local") }, { s("path"), s("made") } };
    nightly.setSteps({ step });
    nightly.description = s("every night");
    nightly.risk = s("HIGH");
    nightly.connectionName = s("test");
    nightly.lastExecution = s("2026-05-31 02:00:05");
    nightly.scheduleEnabled = 1;
    nightly.scheduleMinutes = s("0");
    nightly.scheduleHours = s("2");
    nightly.id = awaitTask(BatchJob::insert(nightly));
    BatchJob taken;
    taken.title = s("Nightly (1)");
    taken.connectionName = s("office");
    const qint64 takenId = awaitTask(BatchJob::insert(taken));
    BatchJobHistory run;
    run.batchJobId = *nightly.id;
    run.startTime = s("2026-05-31T02:00:00.000");
    run.status = s("success");
    awaitTask(BatchJobHistory::insert(run));
    awaitTask(TaskScheduler::instance().startScheduler());
    ASSERT_EQ(taskCount(), 1);

    const std::optional<qint64> copyId = awaitTask(duplicateBatchJob(*nightly.id));
    ASSERT_TRUE(copyId);
    const std::optional<BatchJob> copy = awaitTask(BatchJob::get(*copyId));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title.valueOr(QString()), s("Nightly (2)"));
    EXPECT_EQ(copy->stepsJson, nightly.stepsJson);
    EXPECT_EQ(copy->description, nightly.description);
    EXPECT_EQ(copy->risk, nightly.risk);
    EXPECT_EQ(copy->connectionName, nightly.connectionName);
    EXPECT_EQ(copy->scheduleHours.valueOr(QString()), s("2"));
    EXPECT_TRUE(copy->lastExecution.valueOr(QString()).isEmpty());
    EXPECT_FALSE(copy->created.valueOr(QString()).isEmpty());
    EXPECT_TRUE(awaitTask(BatchJobHistory::getHistoryOfBatchJob(*copyId)).isEmpty());
    EXPECT_EQ(taskCount(), 2); // the copy runs on its schedule too

    awaitTask(deleteBatchJob(*nightly.id));
    EXPECT_FALSE(awaitTask(BatchJob::get(*nightly.id)));
    EXPECT_TRUE(awaitTask(BatchJobHistory::getHistoryOfBatchJob(*nightly.id)).isEmpty());
    EXPECT_TRUE(awaitTask(BatchJob::get(*copyId)));
    EXPECT_TRUE(awaitTask(BatchJob::get(takenId)));
    EXPECT_EQ(taskCount(), 1); // its schedule went with it

    // Gone already: nothing to copy, and a second delete is harmless.
    EXPECT_EQ(awaitTask(duplicateBatchJob(*nightly.id)), std::nullopt);
    awaitTask(deleteBatchJob(*nightly.id));
    EXPECT_EQ(awaitTask(BatchJob::getAll()).size(), 2);
    TaskScheduler::resetForTests();
}

TEST_F(JobManagerOperationsTest, HistoryFamilyOpensOnTheClickedChildsTab)
{
    const Job parent = storeFamily("Backup");
    const QList<Job> all = awaitTask(Job::getAll());
    const Job second = awaitTask(Job::get(jobListChildIds(parent)[1]));

    const JobHistoryFamily fromChild = awaitTask(jobHistoryFamilyOf(second, all));
    ASSERT_EQ(fromChild.jobs.size(), 3);
    EXPECT_EQ(*fromChild.jobs.first().id, *parent.id);
    EXPECT_EQ(fromChild.initialTab, 2);
    const JobHistoryFamily fromParent = awaitTask(jobHistoryFamilyOf(awaitTask(Job::get(*parent.id)), all));
    EXPECT_EQ(fromParent.initialTab, 0);
}

TEST_F(JobManagerOperationsTest, AWholeDayFilterKeepsRunsOfItsLastSecond)
{
    const Job job = store("Nightly", 7, "d");
    storeRun(*job.id, "2025-03-06T23:59:59.999");
    storeRun(*job.id, "2025-03-07T00:00:00.000");
    storeRun(*job.id, "2025-03-07T23:59:59.500");
    storeRun(*job.id, "2025-03-08T00:00:00.000");
    const DateRange day = historyWholeDayRange(QDate(2025, 3, 7), QDate(2025, 3, 7));
    const QList<History> runs = awaitTask(History::getHistoryOfJobWithDateRange(*job.id, day.start, day.end));
    QStringList starts;
    for (const History& run : runs)
        starts.append(*run.startTime);
    EXPECT_EQ(starts, (QStringList { s("2025-03-07T00:00:00.000"), s("2025-03-07T23:59:59.500") }));
}

// The history table counts every run of the job at once, so the scroll bar
// spans them all; it reads the pages the view shows (a jump anywhere reads
// that page alone, from the nearer end or beside a page already read),
// keeps a bounded window of them and reads a dropped page again by its key.
TEST_F(JobManagerOperationsTest, HistoryModelCountsEveryRunAtOnceAndReadsThePagesShown)
{
    const Job job = store("Nightly", 7, "d");
    const Job other = store("Other", 9, "e");
    const int pageRows = JobHistoryModel::kPageRows;
    const int count = (JobHistoryModel::kKeptPages + 2) * pageRows + 37; // more pages than are kept
    storeRuns(*job.id, *other.id, count);

    JobHistoryModel model(7);
    // The first page shows before the count, which then spans every run.
    awaitTask(model.load(*job.id, {}));
    EXPECT_EQ(model.keptPageCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isCounted(); }, kPageWait));
    ASSERT_EQ(model.rowCount(), count);
    EXPECT_EQ(model.rowAt(0)->startTime.valueOr(QString()), startOfRun(count - 1)); // the newest
    EXPECT_EQ(model.rowAt(0)->jobId.valueOr(0), *job.id);
    EXPECT_FALSE(model.isRowRead(pageRows));

    // A jump to the end reads the oldest runs alone; a jump to the middle
    // reads that page, and the pages either side are read beside it.
    EXPECT_EQ(runAt(model, count - 1).startTime.valueOr(QString()), startOfRun(0));
    EXPECT_EQ(model.keptPageCount(), 2);
    const int middle = (count / pageRows / 2) * pageRows + 3;
    for (const int row : { middle, middle - pageRows, middle + pageRows, count - pageRows - 1 })
        EXPECT_EQ(runAt(model, row).startTime.valueOr(QString()), startOfRun(count - 1 - row)) << "row " << row;

    // Scrolling through every run keeps a bounded window of pages, and
    // every row reads as it was stored, pages read again included.
    QStringList expected;
    for (int i = count - 1; i >= 0; --i)
        expected.append(startOfRun(i));
    EXPECT_EQ(startsOf(model), expected);
    EXPECT_LE(model.keptPageCount(), JobHistoryModel::kKeptPages);
    // A page that was dropped is read again by its key.
    int dropped = 0;
    while (dropped < count && model.isRowRead(dropped))
        dropped += pageRows;
    ASSERT_LT(dropped, count) << "no page was dropped";
    EXPECT_EQ(runAt(model, dropped).startTime.valueOr(QString()), startOfRun(count - 1 - dropped));
    for (const int row : { 0, pageRows * 7, count - 1 })
        ASSERT_EQ(runAt(model, row).jobId.valueOr(0), *job.id);

    // 01:00 up to 04:59:59.999: 240 runs, counted at once.
    const DateRange range { QDateTime(QDate(2025, 3, 1), QTime(1, 0)), QDateTime(QDate(2025, 3, 1), QTime(4, 59, 59, 999)) };
    awaitTask(model.load(*job.id, range));
    ASSERT_EQ(model.rowCount(), 240);
    EXPECT_EQ(startsOf(model).first(), s("2025-03-01T04:59:00.000"));
    EXPECT_EQ(startsOf(model).last(), s("2025-03-01T01:00:00.000"));

    // A load started while a page is on its way wins: the late page of the
    // earlier load is dropped.
    awaitTask(model.load(*job.id, {}));
    model.data(model.index(count - 1, 0));
    awaitTask(model.load(*other.id, {}));
    awaitTask(History::getAll()); // the dropped page was answered before this
    awaitTask(model.untilCounted());
    EXPECT_EQ(model.rowCount(), (count + 2) / 3);
    for (int row = 0; row < model.rowCount(); row += 97)
        ASSERT_EQ(runAt(model, row).status.valueOr(QString()), s("error"));
}

// A row the view asked for before its page was read shows empty, and is
// painted again once the page arrives; the page after it, the way the view
// went, is read ahead; read on from there, every run comes once and in
// order.
TEST_F(JobManagerOperationsTest, HistoryModelRepaintsARowShownBeforeItsPageArrived)
{
    const Job job = store("Nightly", 7, "d");
    const Job other = store("Other", 9, "e");
    const int pageRows = JobHistoryModel::kPageRows;
    const int count = 5 * pageRows + 11; // every page stays in the window
    storeRuns(*job.id, *other.id, count);
    JobHistoryModel model(7);
    awaitTask(model.load(*job.id, {}));
    awaitTask(model.untilCounted());
    ASSERT_EQ(model.rowCount(), count);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int shown = 3 * pageRows + 5;
    EXPECT_FALSE(model.data(model.index(shown, 0)).isValid()) << "not read yet";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRowRead(shown); }, kPageWait));
    // On its way down, the view finds the next page read before it asks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.isRowRead(shown + pageRows); }, kPageWait));
    QStringList expected;
    for (int i = count - 1; i >= 0; --i)
        expected.append(startOfRun(i));
    EXPECT_EQ(startsOf(model), expected);
    EXPECT_EQ(model.keptPageCount(), 6);
    const bool announced = std::any_of(changed.cbegin(), changed.cend(), [shown](const QList<QVariant>& signal) {
        return signal[0].toModelIndex().row() <= shown && shown <= signal[1].toModelIndex().row();
    });
    EXPECT_TRUE(announced) << "the row shown empty is painted again";
}

TEST_F(JobManagerOperationsTest, HistoryModelReadsTwoPagesAheadOfTheViewEachWithItsOwnRuns)
{
    const Job job = store("Nightly", 7, "d");
    const Job other = store("Other", 9, "e");
    const int pageRows = JobHistoryModel::kPageRows;
    const int count = 6 * pageRows + 11;
    storeRuns(*job.id, *other.id, count);
    JobHistoryModel model(7);
    awaitTask(model.load(*job.id, {}));
    awaitTask(model.untilCounted());

    // The view moves down onto the second page: it and the two after it are
    // read, the one past them is not.
    EXPECT_FALSE(model.data(model.index(pageRows + 1, 0)).isValid()) << "not read yet";
    for (const int page : { 1, 2, 3 })
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRowRead(page * pageRows); }, kPageWait)) << "page " << page;
    awaitTask(History::getAll()); // whatever was queued at the database before has answered
    EXPECT_FALSE(model.isRowRead(4 * pageRows));
    // A page read while the one before it was still on its way holds its own
    // runs, its first and last included.
    for (const int row : { 2 * pageRows, 3 * pageRows - 1, 3 * pageRows, 4 * pageRows - 1 })
        EXPECT_EQ(model.rowAt(row)->startTime.valueOr(QString()), startOfRun(count - 1 - row)) << "row " << row;
}

} // namespace
