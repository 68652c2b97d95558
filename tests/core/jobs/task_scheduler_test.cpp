// The scheduler of timed tasks and the task scheduler that gives saved jobs
// their tasks, against a real job database and a clock the test sets.
#include "jobs/cron_expression.h"
#include "jobs/cron_scheduler.h"
#include "jobs/job_start.h"
#include "jobs/task_scheduler.h"

#include "../db/db_test_support.h"

#include "base/global.h"
#include "base/preferences.h"
#include "db/history.h"
#include "db/job.h"
#include "db/job_database.h"

#include <QFile>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

QDateTime schedTestTime(int h, int mi, int s = 0) { return QDateTime(QDate(2026, 6, 1), QTime(h, mi, s)); }

// A clock the test sets by hand.
struct SchedTestClock {
    // Half a minute into 10:00, so that minute's start has already passed when a scheduler is
    // built.
    QDateTime now = schedTestTime(10, 0, 30);
};

// What the fake actions saw.
struct SchedTestActions {
    int started = 0;
    int finished = 0;
    bool release = true;
};

// The coroutine takes the shared pointer by value, so the counters live as long as a run is
// pending. started rises before the wait and finished after it, which lets a test tell a held run
// from a completed one.
QCoro::Task<void> schedTestAction(std::shared_ptr<SchedTestActions> seen)
{
    ++seen->started;
    // Each sleep hands control back to the event loop, so a test can keep ticking while this run
    // is held open.
    while (!seen->release)
        co_await QCoro::sleepFor(5ms);
    ++seen->finished;
}

} // namespace

TEST(CronExpressionTest, ExpressionFormOfTheStoredFields)
{
    // Starting at 0 and adding 15 while the value is at most 59 gives 0, 15, 30 and 45.
    EXPECT_EQ(expandRange(QStringLiteral("0-59/15")), QStringLiteral("0,15,30,45"));
    // A reversed range selects nothing and becomes an empty string, which the parser later
    // refuses.
    EXPECT_EQ(expandRange(QStringLiteral("10-5/2")), QString());
    // A step of 0 would never reach the end of the range, so the text is returned unchanged.
    EXPECT_EQ(expandRange(QStringLiteral("0-59/0")), QStringLiteral("0-59/0"));
    // A list is not expanded here. Its stepped part is resolved when the expression is parsed.
    EXPECT_EQ(expandRange(QStringLiteral("1,3-10/3")), QStringLiteral("1,3-10/3"));
    // A range stored by other means is read within the field's bounds.
    EXPECT_EQ(expandRange(QStringLiteral("0-999999999/1")), QStringLiteral("0-999999999/1"));
    // Next to the largest number the last step must not overflow.
    EXPECT_EQ(expandRange(QStringLiteral("9223372036854775800-9223372036854775807/5")),
              QStringLiteral("9223372036854775800,9223372036854775805"));
    // Hours are limited to 0 to 23, so the huge range yields 24 values instead of being counted
    // out.
    EXPECT_EQ(CronExpression::parse(QStringLiteral("0 0-999999999/1 * * *")).matchSets().hours.size(), 24);

    // Fields left empty turn into "*" as long as at least one field names a time.
    const TaskSchedule schedule = TaskSchedule::fromFields({ QStringLiteral("0-59/15"), QStringLiteral("2"), {}, {}, {} }, true);
    EXPECT_EQ(schedule.expression(), QStringLiteral("0,15,30,45 2 * * *"));
    EXPECT_EQ(schedule.parse().matchSets().minutes, QList<int>({ 0, 15, 30, 45 }));

    // A stepped range inside a list selects what the preview shows.
    EXPECT_EQ(CronExpression::parse(QStringLiteral("1,3-10/3 * * * *")).matchSets().minutes, QList<int>({ 1, 3, 6, 9 }));
    // 7 is Sunday as well.
    EXPECT_EQ(CronExpression::parse(QStringLiteral("0 0 * * 7,1")).matchSets().daysOfWeek, QList<int>({ 0, 1 }));

    // Schedules that cannot run are refused with their reason.
    const QStringList refused {
        QStringLiteral("0,15 2 * *"),   // four fields
        QStringLiteral(" 2 * * *"),     // an empty field
        QStringLiteral("a 2 * * *"),    // unreadable
        QStringLiteral("0 0 30 2 *"),   // 30 February
        QStringLiteral("0 0 * 10-3 *"), // months that select nothing
    };
    for (const QString& text : refused)
        EXPECT_THROW(CronExpression::parse(text), CronScheduleError) << text.toStdString();
    // fromFields accepts this, since a field is filled in; the range then expands to nothing and
    // parse() refuses it.
    EXPECT_THROW(TaskSchedule::fromFields({ QStringLiteral("10-5/2"), {}, {}, {}, {} }, true).parse(), CronScheduleError);
    // Enabled with every field empty names no time; disabled it is no error.
    EXPECT_THROW(TaskSchedule::fromFields({ QStringLiteral(" "), {}, QStringLiteral(","), {}, {} }, true), CronScheduleError);
    // With scheduling off, empty fields are no mistake, so nothing may be thrown.
    EXPECT_NO_THROW(TaskSchedule::fromFields({}, false));
}

TEST(CronSchedulerTest, DueMinutesRunOnceAndUnobservedOnesAreNotMadeUp)
{
    SchedTestClock clock;
    // The scheduler reads the clock through a reference, so clock is declared first and destroyed
    // last.
    CronScheduler cron([&clock] { return clock.now; });
    auto quarter = std::make_shared<SchedTestActions>();
    auto minute = std::make_shared<SchedTestActions>();
    cron.addTask(CronExpression::parse(QStringLiteral("0,15,30,45 * * * *")), [quarter] { return schedTestAction(quarter); });
    cron.addTask(CronExpression::parse(QStringLiteral("* * * * *")), [minute] { return schedTestAction(minute); });

    cron.tick(schedTestTime(10, 0, 40)); // the build's own minute has passed its start
    EXPECT_EQ(minute->started, 0);
    cron.tick(schedTestTime(10, 1));
    // Ticks are told apart by minute, not by exact time: 10:01:30 falls into the minute already
    // handled at 10:01.
    cron.tick(schedTestTime(10, 1, 30)); // the same minute again
    EXPECT_EQ(minute->started, 1);
    EXPECT_EQ(quarter->started, 0);
    // The computer slept from 10:02 to 10:20: 10:15 is not made up.
    cron.tick(schedTestTime(10, 20));
    EXPECT_EQ(quarter->started, 0);
    // The minute of the tick itself, 10:20, is due and runs. The 18 minutes from 10:02 to 10:19
    // leave no trace, so the count goes from 1 to 2.
    EXPECT_EQ(minute->started, 2);
    cron.tick(schedTestTime(10, 30));
    EXPECT_EQ(quarter->started, 1);
    EXPECT_EQ(minute->started, 3);

    cron.close();
    // 10:45 would match both expressions, so unchanged counts show that a closed scheduler starts
    // nothing.
    cron.tick(schedTestTime(10, 45));
    EXPECT_EQ(quarter->started, 1);
    EXPECT_EQ(minute->started, 3);
}

TEST(CronSchedulerTest, ATaskStillRunningRunsOnceMoreAfterwards)
{
    SchedTestClock clock;
    CronScheduler cron([&clock] { return clock.now; });
    auto seen = std::make_shared<SchedTestActions>();
    // Holds the first run open, so the ticks that follow meet a task that is still busy.
    seen->release = false;
    cron.addTask(CronExpression::parse(QStringLiteral("* * * * *")), [seen] { return schedTestAction(seen); });

    // The first tick starts the run and the other three fall into it. They merge into a single
    // further run, so the total is 2 and not 4.
    for (int m = 1; m <= 4; ++m)
        cron.tick(schedTestTime(10, m));
    EXPECT_EQ(seen->started, 1);
    seen->release = true;
    // The follow-up run starts only after the held one ends, which needs the event loop to turn;
    // qWaitFor does that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->finished == 2; }, 5000));
    EXPECT_EQ(seen->started, 2);
    // Nothing is held back any more, so the next due minute starts an ordinary third run.
    cron.tick(schedTestTime(10, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->finished == 3; }, 5000));
}

TEST(CronSchedulerTest, TheMinuteTimerFollowsTheClock)
{
    // The clock stands a second before a minute starts.
    const QDateTime real = QDateTime::currentDateTime();
    // Shifts the real time to one second before a full minute. At 20 seconds past, for example,
    // 60000 - 20000 - 1000 = 39000 ms, so the clock reads 59 seconds.
    const qint64 offset = 60000 - real.toMSecsSinceEpoch() % 60000 - 1000;
    // Unlike the other tests' clock this one keeps moving, because the timer is to reach the
    // minute by itself.
    CronScheduler cron([offset] { return QDateTime::currentDateTime().addMSecs(offset); });
    auto seen = std::make_shared<SchedTestActions>();
    cron.addTask(CronExpression::parse(QStringLiteral("* * * * *")), [seen] { return schedTestAction(seen); });
    cron.start();
    // tick() is not called here. The limit of 10 seconds passes only if the timer aims at the
    // start of the clock's next minute; waiting a full minute would miss it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->finished == 1; }, 10000));
}

namespace {

// What the job runner does with a scheduled start, as far as the scheduler
// sees it: a job that still runs gets a "skipped" row, else a "running" one.
struct SchedTestRunner {
    // Shared by all tests because runJob is static, so the fixture clears it before each one. The
    // order of entries is the order of starts.
    static inline QList<QPair<qint64, JobRunTrigger>> starts;
    // Starts that have ended, also by an error.
    static inline int ended = 0;
    // Counts in its destructor, which runs on co_return as well as when an exception leaves the
    // coroutine.
    struct EndCount {
        ~EndCount() { ++ended; }
    };
    // Waits until every start has ended, so that none reaches the database
    // after the test.
    static bool allEnded() { return QTest::qWaitFor([] { return ended == starts.size(); }, 5000); }

    static QCoro::Task<bool> runJob(Job job, JobRunTrigger trigger)
    {
        // Declared ahead of everything else, so a failing database call further down still counts
        // as an ended start.
        const EndCount endCount;
        // Recorded before the first database access, so a start is visible even if the database
        // cannot be opened. The job must be a stored one, as its id is dereferenced.
        starts.append({ *job.id, trigger });
        History row;
        row.jobId = *job.id;
        row.startTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        // 1 marks a scheduled start and 0 any other.
        row.executionType = trigger == JobRunTrigger::scheduled ? 1 : 0;
        // Decided from the stored history. This runner never completes its "running" row, so each
        // later start of the same job takes the skipped branch.
        if (co_await History::isJobRunning(*job.id)) {
            row.status = QStringLiteral("skipped");
            row.elapsedTime = 0;
            row.numFiles = 0;
            row.numBytes = 0;
            co_await History::insert(row);
            co_return false;
        }
        row.status = QStringLiteral("running");
        co_await History::insert(row);
        co_return true;
    }
};

// Gives each test a fresh TaskScheduler in window 0 with a fake runner and a clock that stands
// still. Tests drive time by calling tick() on the current cron scheduler.
class TaskSchedulerTest : public JobDatabaseTest {
protected:
    TaskSchedulerTest()
    {
        Global::setWindowId(0);
        TaskScheduler::resetForTests();
        SchedTestRunner::starts.clear();
        SchedTestRunner::ended = 0;
        TaskScheduler::Hooks::runJob = &SchedTestRunner::runJob;
        TaskScheduler::Hooks::newCron = [this] {
            // Counts how often the task set is built, which is how tests prove that a request did
            // or did not lead to a rebuild.
            ++builds;
            return new CronScheduler([this] { return clock.now; });
        };
    }
    ~TaskSchedulerTest() override
    {
        // Must come before the reset and before the base class takes the database away, or a late
        // start would write into the next test's surroundings.
        EXPECT_TRUE(SchedTestRunner::allEnded());
        TaskScheduler::resetForTests();
        Global::setWindowId(0);
    }

    // Stores a job and returns its id. The parent is passed as the text of its id, the form in
    // which the child row keeps it.
    static qint64 addJob(const QString& title, const QString& config, const QString& connection = {},
                         const QString& childOf = {})
    {
        Job job;
        job.title = title;
        job.type = 9;
        job.configJson = config;
        job.connectionName = connection;
        if (!childOf.isEmpty()) {
            job.isChildJob = QStringLiteral("true");
            job.parentId = childOf;
        }
        return awaitTask(Job::insert(job));
    }
    // Puts the given minutes and hours into a job's stored schedule and leaves the other three
    // fields empty. With both arguments empty the schedule is enabled but names no time.
    static QString scheduled(const QString& minutes, const QString& hours = {})
    {
        return QStringLiteral(R"({"enableScheduling":true,"minutes":"%1","hours":"%2","daysOfWeek":"","daysOfMonth":"","months":""})")
            .arg(minutes, hours);
    }
    static QStringList statusesOf(qint64 jobId)
    {
        QStringList statuses;
        for (const History& row : awaitTask(History::getHistoryOfJob(jobId)))
            statuses.append(*row.status);
        // Sorted so that comparisons do not depend on row order; "running" comes before "skipped".
        statuses.sort();
        return statuses;
    }

    SchedTestClock clock;
    int builds = 0;
};

} // namespace

TEST_F(TaskSchedulerTest, OnlyValidEnabledParentJobsOfTheConnectionGetTasks)
{
    const qint64 parent = addJob(QStringLiteral("parent"), scheduled(QStringLiteral("0-59/15")));
    const qint64 child = addJob(QStringLiteral("child"), scheduled(QStringLiteral("0-59")), {}, QString::number(parent));
    // Parent and child refer to each other by id. The parent is therefore inserted first, then the
    // child, and only then can the parent's list be filled.
    Job parentRow = awaitTask(Job::get(parent));
    parentRow.anotherAddTargetList = QStringLiteral("[%1]").arg(child);
    awaitTask(Job::update(parentRow));
    addJob(QStringLiteral("no config"), {});
    addJob(QStringLiteral("disabled"), QStringLiteral(R"({"enableScheduling":false,"minutes":"5"})"));
    addJob(QStringLiteral("not enabled"), QStringLiteral(R"({"minutes":"5"})"));
    addJob(QStringLiteral("all empty"), scheduled({}));
    // Enabled and not empty, but 10-5/2 selects no minute, so it must not get a task.
    addJob(QStringLiteral("nothing selected"), scheduled(QStringLiteral("10-5/2")));
    addJob(QStringLiteral("broken"), QStringLiteral("{"));
    // The minutes are a number where text is expected. Such a row is skipped without spoiling the
    // build for the others.
    addJob(QStringLiteral("wrong type"), QStringLiteral(R"({"enableScheduling":true,"minutes":5})"));
    // A valid schedule that belongs to another connection name than the current one.
    addJob(QStringLiteral("elsewhere"), scheduled(QStringLiteral("0-59")), QStringLiteral("NAS"));

    TaskScheduler& scheduler = TaskScheduler::instance();
    awaitTask(scheduler.startScheduler());
    ASSERT_TRUE(scheduler.hasStarted());
    ASSERT_NE(scheduler.cron(), nullptr);
    // Ten jobs are stored and only the parent passes every condition.
    EXPECT_EQ(scheduler.cron()->taskCount(), 1);
    EXPECT_EQ(awaitTask(scheduler.activeScheduleCount()), 1);

    // At 10:15 the parent starts, then its child; the child's own schedule
    // (every minute) never runs it alone.
    scheduler.cron()->tick(schedTestTime(10, 1));
    // 10:01 is no quarter hour, so the parent stays idle there, while a task of the child's own
    // would have fired.
    scheduler.cron()->tick(schedTestTime(10, 15));
    ASSERT_TRUE(QTest::qWaitFor([] { return SchedTestRunner::starts.size() == 2; }, 5000));
    EXPECT_EQ(SchedTestRunner::starts,
              (QList<QPair<qint64, JobRunTrigger>> { { parent, JobRunTrigger::scheduled }, { child, JobRunTrigger::scheduled } }));

    // A second start while started does nothing.
    awaitTask(scheduler.startScheduler());
    // Still the one build from the first start.
    EXPECT_EQ(builds, 1);
}

TEST_F(TaskSchedulerTest, AnEveryMinuteJobStillRunningGetsOneSkippedRowPerTick)
{
    const qint64 job = addJob(QStringLiteral("every minute"), scheduled(QStringLiteral("0-59")));
    TaskScheduler& scheduler = TaskScheduler::instance();
    awaitTask(scheduler.startScheduler());

    // Waits for each tick's row before the next tick. Ticks that meet a busy task are merged, so
    // without the wait some skipped rows would be missing.
    for (int m = 1; m <= 4; ++m) {
        scheduler.cron()->tick(schedTestTime(10, m));
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusesOf(job).size() == m; }, 5000)) << m;
    }
    EXPECT_EQ(statusesOf(job), QStringList({ "running", "skipped", "skipped", "skipped" }));
    // Skipped rows count as scheduled starts too, not only the one that ran.
    for (const History& row : awaitTask(History::getHistoryOfJob(job)))
        EXPECT_EQ(*row.executionType, 1);
}

// The same through the real job runner, as the main window wires it: a job
// whose run still holds its claim is recorded "skipped" on every due minute
// and never started twice.
TEST_F(TaskSchedulerTest, TheJobRunnerRecordsAScheduledStartOfARunningJobAsSkipped)
{
    // Swaps the fake for the real runner. SchedTestRunner then sees no starts, so the fixture's
    // final wait is met at once with 0 of 0.
    TaskScheduler::Hooks::runJob = [](Job job, JobRunTrigger trigger) {
        RunJobOptions options;
        options.scheduledRun = trigger == JobRunTrigger::scheduled;
        return runJob(std::move(job), std::move(options));
    };
    Job row;
    row.title = QStringLiteral("still running");
    row.type = 9;
    row.configJson = scheduled(QStringLiteral("0-59"));
    row.srcRemote = QStringLiteral("src");
    row.dstRemote = QStringLiteral("dst");
    const qint64 job = awaitTask(Job::insert(row));
    // Claims the job before any tick and holds it throughout, in place of a real run that has not
    // ended.
    ASSERT_TRUE(awaitTask(JobStartGuard::instance().tryClaim(job)));
    TaskScheduler& scheduler = TaskScheduler::instance();
    awaitTask(scheduler.startScheduler());

    for (int m = 1; m <= 3; ++m) {
        scheduler.cron()->tick(schedTestTime(10, m));
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusesOf(job).size() == m; }, 5000)) << m;
    }
    // The claimed run wrote no history of its own, so unlike the test above there is no "running"
    // row.
    EXPECT_EQ(statusesOf(job), QStringList({ "skipped", "skipped", "skipped" }));
    // A skipped start must not give up a claim it does not hold. The test releases it itself, as
    // the guard is a shared instance.
    EXPECT_TRUE(JobStartGuard::instance().isClaimed(job));
    JobStartGuard::instance().release(job);
}

TEST_F(TaskSchedulerTest, ReschedulesDuringABuildLeadToExactlyOneMoreBuild)
{
    addJob(QStringLiteral("quarterly"), scheduled(QStringLiteral("0-59/15")));
    TaskScheduler& scheduler = TaskScheduler::instance();
    // Three requests arrive while the first build is under way.
    std::vector<QCoro::Task<void>> requests;
    // Recorded from inside the hook, because the flag is down again once the awaited calls return.
    bool buildingMeanwhile = false;
    TaskScheduler::Hooks::newCron = [&] {
        // Requests are made during the first build only; making them in each build would ask for
        // ever more builds.
        if (++builds == 1) {
            buildingMeanwhile = scheduler.isBuilding();
            // QCoro tasks begin running when called, so all three requests reach the scheduler
            // while it is building. Keeping the tasks lets the test await them later.
            for (int i = 0; i < 3; ++i)
                requests.push_back(scheduler.rescheduleTasks());
        }
        return new CronScheduler([this] { return clock.now; });
    };
    awaitTask(scheduler.startScheduler());
    for (auto& request : requests)
        awaitTask(std::move(request));
    EXPECT_TRUE(buildingMeanwhile);
    EXPECT_EQ(requests.size(), 3u);
    // One build for the start and one for the three requests together, not four.
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(scheduler.isBuilding());
    EXPECT_TRUE(scheduler.hasStarted());
    EXPECT_EQ(scheduler.cron()->taskCount(), 1);

    // A reschedule after the build builds once more.
    awaitTask(scheduler.rescheduleTasks());
    EXPECT_EQ(builds, 3);
}

TEST_F(TaskSchedulerTest, AFailedRebuildKeepsThePreviousTasks)
{
    addJob(QStringLiteral("quarterly"), scheduled(QStringLiteral("0-59/15")));
    TaskScheduler& scheduler = TaskScheduler::instance();
    awaitTask(scheduler.startScheduler());
    // Kept to compare addresses later: the same object means the old tasks were not replaced.
    CronScheduler* before = scheduler.cron();
    ASSERT_NE(before, nullptr);

    // The database cannot be opened any more: its folder is a file.
    awaitTask(JobDatabase::closeDatabase());
    const QString blocked = environment.root() + QStringLiteral("/blocked");
    QFile file(blocked);
    // Only the plain file is needed. A folder cannot be created beneath it, so opening the
    // database there fails.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both the support folder and the configured database folder lead below that file, so neither
    // offers a usable place.
    JobDatabase::debugSupportDirectory = [blocked] { return blocked + QStringLiteral("/Cirrodesk"); };
    Preferences::instance().setString(QStringLiteral("tovir.databaseFolder"), blocked + QStringLiteral("/db"));
    // The failure stays inside the scheduler: the awaited call returns normally and the checks
    // below run.
    awaitTask(scheduler.rescheduleTasks());
    EXPECT_EQ(scheduler.cron(), before);
    EXPECT_FALSE(scheduler.isBuilding());
    // hasStarted() turns false although the old tasks remain in force, so it does not tell whether
    // cron() still holds tasks.
    EXPECT_FALSE(scheduler.hasStarted());

    // The tasks in force still run.
    before->tick(schedTestTime(10, 15));
    // Waits for the recorded start and not for a history row, because the database is out of reach
    // here and no row can be written.
    ASSERT_TRUE(QTest::qWaitFor([] { return !SchedTestRunner::starts.isEmpty(); }, 5000));
}

TEST_F(TaskSchedulerTest, ASecondaryWindowForwardsAndHoldsNoTasks)
{
    addJob(QStringLiteral("every minute"), scheduled(QStringLiteral("0-59")));
    QStringList sent;
    TaskScheduler::Hooks::sendToMainWindow = [&sent](const QString& message) { sent.append(message); };
    // Any further call now comes from a window other than the main one, which has id 0 in these
    // tests.
    Global::setWindowId(2);
    TaskScheduler& scheduler = TaskScheduler::instance();

    // Neither starting nor a change of connection builds tasks here, and neither is passed on to
    // the main window.
    awaitTask(scheduler.startScheduler());
    awaitTask(scheduler.rescheduleForConnectionChange());
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(scheduler.cron(), nullptr);
    // Zero although the database holds a valid schedule: the count covers this window's own tasks.
    EXPECT_EQ(awaitTask(scheduler.activeScheduleCount()), 0);
    EXPECT_TRUE(sent.isEmpty());

    awaitTask(scheduler.rescheduleTasks());
    // Of the three calls only rescheduleTasks() is forwarded, and exactly once.
    EXPECT_EQ(sent, QStringList({ QStringLiteral("reschedule_tasks") }));
    EXPECT_EQ(builds, 0);
}

TEST_F(TaskSchedulerTest, BatchJobSchedules)
{
    ScheduledBatchJob batch;
    batch.id = 4;
    batch.title = QStringLiteral("nightly");
    batch.scheduleEnabled = 1;
    // Every column null names no time: no task.
    EXPECT_EQ(TaskScheduler::batchJobSchedule(batch), std::nullopt);
    // 0-59/20 gives the minutes 0, 20 and 40. The columns still null become "*" now that some time
    // is named.
    batch.scheduleMinutes = QStringLiteral("0-59/20");
    batch.scheduleHours = QStringLiteral("3");
    const auto expression = TaskScheduler::batchJobSchedule(batch);
    ASSERT_TRUE(expression.has_value());
    EXPECT_EQ(expression->text(), QStringLiteral("0,20,40 3 * * *"));
    // The switch outweighs valid columns: the same schedule yields nothing once it is off.
    batch.scheduleEnabled = 0;
    EXPECT_EQ(TaskScheduler::batchJobSchedule(batch), std::nullopt);
}
