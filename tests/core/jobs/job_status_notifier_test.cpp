// The job monitor against scripted daemon answers.
#include "job_monitor_support.h"

#include "jobs/job_group_info.h"

#include <QElapsedTimer>
#include <QHash>

#include <qcoro/qcorotimer.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

JobStatus runningStatus(qint64 id)
{
    JobStatus s;
    s.id = id;
    s.finished = false;
    return s;
}

// A finished job as the daemon reports it. The error is set only when there is a text, so a job
// that fails through the success flag alone carries no message.
JobStatus finishedStatus(qint64 id, bool success = true, const QString& error = {})
{
    JobStatus s;
    s.id = id;
    s.finished = true;
    s.success = success;
    if (!error.isEmpty())
        s.error = error;
    // The zero time of Go, which rclone sends when no end time is set. The monitor has to
    // recognise it and use the current time instead.
    s.endTime = QStringLiteral("0001-01-01T00:00:00Z");
    return s;
}

// A scripted daemon: each job runs for a number of status requests; a job
// may throw a number of times before answering.
class ScriptedMonitorTest : public JobMonitorTest {
protected:
    ScriptedMonitorTest()
    {
        JobStatusSource::getJobStatus = [this](qint64 jobId) -> QCoro::Task<JobStatus> {
            // Requests that end in a scripted failure are counted too. With throwsLeft 2 and
            // runsFor 4, requests 1 and 2 throw, 3 reports running and 4 reports the end.
            statusRequests[jobId] += 1;
            if (throwsLeft.value(jobId) > 0) {
                throwsLeft[jobId] -= 1;
                throw std::runtime_error("scripted failure");
            }
            // Checked before the request count, so a stuck job keeps running however often it is
            // asked. Once its id is removed, the next request can already report the end.
            if (stuck.contains(jobId))
                co_return runningStatus(jobId);
            // A job without an entry in runsFor ends at its first status request.
            if (statusRequests[jobId] >= runsFor.value(jobId, 1))
                co_return finishedStatus(jobId, !failing.contains(jobId));
            co_return runningStatus(jobId);
        };
        JobStatusSource::coreStatsJob = [](qint64) -> QCoro::Task<StatsItem> {
            StatsItem s;
            s.bytes = 10;
            s.transfers = 1;
            co_return s;
        };
        JobStatusSource::fetchTransferredJob = [](qint64, QSet<QString>, JobStatusSource::BackupCopiesHandler)
            -> QCoro::Task<QList<TransferredItem>> { co_return QList<TransferredItem> {}; };
        JobStatusSource::fetchNormalizedFs = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        CoreTransferredNotifier::instance();
    }

    // Builds a registration for a copy job. With finishedOrder given, its callback notes the order
    // in which jobs end; without it, the job has no callback at all.
    JobRegistration registration(const QStringList& paths, QList<qint64>* finishedOrder = nullptr)
    {
        JobRegistration r;
        r.paths = paths;
        r.jobGroupType = JobGroupType::copy;
        r.srcRemote = QStringLiteral("local:");
        r.dstRemote = QStringLiteral("mem:");
        r.isDirectory = true;
        if (finishedOrder)
            r.onJobFinished = [this, finishedOrder](std::shared_ptr<JobGroupInfo> group) -> QCoro::Task<void> {
                // The group id has the form "job/7", so dropping four characters leaves the number
                // 7. A missing group is noted as -1.
                finishedOrder->append(group ? group->jobGroupIdString.mid(4).toLongLong() : -1);
                // Grows in step with finishedOrder, so the same index in both lists means the same
                // job.
                lastGroups.append(group);
                co_return;
            };
        return r;
    }

    QStringList published() const
    {
        QStringList out;
        for (const auto& item : JobStatusNotifier::instance().state().value())
            out.append(item.path);
        return out;
    }

    QHash<qint64, int> statusRequests;
    QHash<qint64, int> runsFor;
    QHash<qint64, int> throwsLeft;
    QSet<qint64> stuck;
    QSet<qint64> failing;
    QList<std::shared_ptr<JobGroupInfo>> lastGroups;
};

} // namespace

TEST_F(ScriptedMonitorTest, LimitClampsAndAFifthJobWaitsForAFreeLoop)
{
    auto& monitor = JobStatusNotifier::instance();
    // The limit is kept between 4 and 32: a request for 1 is raised to 4, one for 100 is lowered
    // to 32.
    monitor.matchConcurrentJobs(1);
    EXPECT_EQ(monitor.limit(), 4);
    monitor.matchConcurrentJobs(100);
    EXPECT_EQ(monitor.limit(), 32);
    monitor.matchConcurrentJobs(4);

    QList<qint64> finished;
    // Four jobs that do not end occupy all four loops, so the fifth has to wait.
    for (qint64 id = 1; id <= 4; ++id)
        stuck.insert(id);
    for (qint64 id = 1; id <= 5; ++id)
        awaitTask(monitor.addJobStatusFetch(id, registration({}, &finished)));
    // Three requests for job 1 give the monitor enough rounds to have started job 5 wrongly, which
    // makes the count of 0 below meaningful.
    ASSERT_TRUE(waitUntil([&] { return statusRequests.value(1) >= 3; }));
    EXPECT_EQ(monitor.running(), 4);
    EXPECT_EQ(statusRequests.value(5), 0);

    // Job 2 now ends at its next request and frees its loop for job 5, so 2 must be the first
    // entry in finished.
    stuck.remove(2);
    ASSERT_TRUE(waitUntil([&] { return finished.contains(5); }));
    EXPECT_EQ(finished.first(), 2);
    EXPECT_LE(monitor.running(), 4);
    stuck.clear();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 5; }));
    ASSERT_TRUE(waitUntil([&] { return monitor.running() == 0; }));
}

TEST_F(ScriptedMonitorTest, FinishedJobRunsItsCallbackOnceAndPublishesItsFolders)
{
    auto& monitor = JobStatusNotifier::instance();
    QList<qint64> finished;
    // Three requests against six make job 1 end clearly before job 2, so the expected order does
    // not depend on chance.
    runsFor[1] = 3;
    runsFor[2] = 6;
    failing.insert(2);
    awaitTask(monitor.addJobStatusFetch(1, registration({ "mem:a", "mem:shared" }, &finished)));
    awaitTask(monitor.addJobStatusFetch(2, registration({ "mem:shared", "mem:b" }, &finished)));
    // Registering a monitored id again adds its folders and keeps the first callback.
    JobRegistration again = registration({ "mem:c" });
    int secondCallback = 0;
    again.onJobFinished = [&](std::shared_ptr<JobGroupInfo>) -> QCoro::Task<void> {
        ++secondCallback;
        co_return;
    };
    awaitTask(monitor.addJobStatusFetch(1, again));

    // The registrations name five folders, but "mem:shared" appears in two of them, so four
    // entries are complete.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2 && published().size() == 4; }));
    EXPECT_EQ(finished, (QList<qint64> { 1, 2 }));
    EXPECT_EQ(secondCallback, 0);
    // A folder registered by two jobs is published by the later one only.
    EXPECT_EQ(published(), (QStringList { "mem:a", "mem:c", "mem:b", "mem:shared" }));
    const auto failedGroup = lastGroups.at(1);
    // The scripted statistics set no error, so this one is added by the monitor because the job
    // status reported no success.
    EXPECT_EQ(failedGroup->errors, 1);
    EXPECT_TRUE(failedGroup->failedByJobStatus);
    EXPECT_TRUE(failedGroup->finished);
    // The year 1 means "unset": the end is now.
    ASSERT_TRUE(failedGroup->endTime.has_value());
    EXPECT_GT(failedGroup->endTime->date().year(), 2000);
    ASSERT_TRUE(waitUntil([&] { return !monitor.isMonitored(1) && !monitor.isMonitored(2); }));
    EXPECT_TRUE(CoreStatsNotifier::instance().jobs().isEmpty() || waitUntil([] {
        return CoreStatsNotifier::instance().jobs().isEmpty();
    }));

    monitor.removePathAfterDelay("mem:shared");
    ASSERT_TRUE(waitUntil([&] { return published().size() == 3; }));
    EXPECT_FALSE(published().contains("mem:shared"));
}

TEST_F(ScriptedMonitorTest, ThreeFailuresGiveUpTheJobButStillReportItsEnd)
{
    auto& monitor = JobStatusNotifier::instance();
    QStringList usage;
    JobStatusNotifier::logSyncResult = [&](qint64, qint64, const QString& type, const QString& result, bool) {
        usage.append(type + QLatin1Char(' ') + result);
    };
    QList<qint64> finished;
    stuck.insert(1);
    // Far more failures than the monitor accepts. The throw comes before the check for stuck jobs,
    // so no request for this job gets an answer.
    throwsLeft[1] = 100;
    awaitTask(monitor.addJobStatusFetch(1, registration({ "mem:x" }, &finished)));
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    const auto group = lastGroups.first();
    EXPECT_TRUE(group->finished);
    EXPECT_EQ(group->errors, 1);
    EXPECT_EQ(group->lastError, "Job monitoring failed after 3 retries");
    EXPECT_EQ(statusRequests.value(1), 3);
    EXPECT_EQ(usage, QStringList { "Copy timeout" });
    // No folder is published for a job that was given up.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    // The condition is never met, so this simply keeps waiting for 150 ms and gives a late
    // publication the chance to show up.
    waitUntil([] { return false; }, 150);
    EXPECT_TRUE(published().isEmpty());
}

TEST_F(ScriptedMonitorTest, FailuresAreCountedPerJob)
{
    auto& monitor = JobStatusNotifier::instance();
    QList<qint64> finished;
    // Two failures each, interleaved: with one shared count the second job's
    // failures would give it up.
    throwsLeft[1] = 2;
    throwsLeft[2] = 2;
    runsFor[1] = 4;
    runsFor[2] = 4;
    awaitTask(monitor.addJobStatusFetch(1, registration({}, &finished)));
    awaitTask(monitor.addJobStatusFetch(2, registration({}, &finished)));
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    for (const auto& group : lastGroups) {
        EXPECT_EQ(group->errors, 0) << group->jobGroupIdString.toStdString();
        EXPECT_TRUE(group->lastError.isEmpty());
    }
}

TEST_F(ScriptedMonitorTest, ASlowCallbackDoesNotHoldUpOtherJobs)
{
    auto& monitor = JobStatusNotifier::instance();
    bool release = false;
    bool slowDone = false;
    JobRegistration slow = registration({ "mem:slow" });
    // Stays suspended until the test sets release, looking at the flag every 10 ms without
    // blocking the event loop.
    slow.onJobFinished = [&](std::shared_ptr<JobGroupInfo>) -> QCoro::Task<void> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        slowDone = true;
    };
    awaitTask(monitor.addJobStatusFetch(1, slow));
    // Job 1 ends at its first status request, so from here on it is its callback that keeps it
    // from being finished.
    ASSERT_TRUE(waitUntil([&] { return statusRequests.value(1) >= 1; }));

    QList<qint64> finished;
    runsFor[2] = 2;
    awaitTask(monitor.addJobStatusFetch(2, registration({ "mem:fast" }, &finished)));
    ASSERT_TRUE(waitUntil([&] { return finished.contains(2); }, 5000));
    // Proves that job 2 ended while the callback of job 1 was still waiting, and not after it.
    EXPECT_FALSE(slowDone);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return slowDone && published().contains("mem:slow"); }));
}

TEST_F(ScriptedMonitorTest, AThrowingCallbackIsNotRunAgainAndTheJobStillEnds)
{
    auto& monitor = JobStatusNotifier::instance();
    int calls = 0;
    JobRegistration r = registration({ "mem:p" });
    r.onJobFinished = [&](std::shared_ptr<JobGroupInfo>) -> QCoro::Task<void> {
        ++calls;
        throw std::runtime_error("history write failed");
        // Never reached, but it makes the lambda a coroutine. The exception is therefore kept in
        // the task and appears when that is awaited, not at the call itself.
        co_return;
    };
    awaitTask(monitor.addJobStatusFetch(1, r));
    // The folder is published although the callback threw, so the error does not cut short the
    // remaining end steps.
    ASSERT_TRUE(waitUntil([&] { return published().contains("mem:p"); }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(monitor.isMonitored(1));
}

TEST(JobMonitorWaits, TheWaitStartsShortAndDoublesUpToTheCycle)
{
    using std::chrono::milliseconds;
    JobStatusNotifier::Timing timing;
    timing.firstCycle = milliseconds(20);
    timing.cycle = milliseconds(1000);
    // previous is the last wait, nullopt before the first one. Doubling 20 gives 40; doubling 640
    // would give 1280 and is cut to the cycle of 1000.
    const struct {
        std::optional<milliseconds> previous;
        milliseconds next;
    } cases[] = {
        { std::nullopt, milliseconds(20) },
        { milliseconds(20), milliseconds(40) },
        { milliseconds(640), milliseconds(1000) },
        { milliseconds(1000), milliseconds(1000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous ? c.previous->count() : -1);
        EXPECT_EQ(JobStatusNotifier::nextCycleWait(timing, c.previous), c.next);
    }
    // A cycle shorter than the first wait is never exceeded.
    timing.cycle = milliseconds(5);
    EXPECT_EQ(JobStatusNotifier::nextCycleWait(timing, std::nullopt), milliseconds(5));
}

// With the production cycle of one second, a job that ends at its third
// status request is seen to end well before the first full cycle; with no
// job left, the queue timer stops.
TEST_F(ScriptedMonitorTest, AShortJobIsSeenToEndBeforeTheFirstFullCycleAndTheMonitorThenSleeps)
{
    JobStatusNotifier::Timing timing = fastTiming();
    timing.tick = std::chrono::seconds(1);
    timing.cycle = std::chrono::seconds(1);
    timing.statusInterval = std::chrono::seconds(1);
    timing.firstCycle = std::chrono::milliseconds(20);
    // The monitor has to be rebuilt with the new timing before instance() is called, so that the
    // reference below belongs to the new one.
    resetSingletons(timing);
    auto& monitor = JobStatusNotifier::instance();
    QList<qint64> finished;
    runsFor[1] = 3;
    QElapsedTimer clock;
    clock.start();
    awaitTask(monitor.addJobStatusFetch(1, registration({}, &finished)));
    ASSERT_TRUE(waitUntil([&] { return finished.contains(1); }, 5000));
    // The waits between the three requests are 20 and 40 ms, about 60 ms together. The limit of
    // 500 ms leaves room for a slow machine and is still below one full cycle.
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(statusRequests.value(1), 3);
    ASSERT_TRUE(waitUntil([&] { return !monitor.queueTimerActive(); }, 3000));
}

// Two jobs end at the same moment, 1.4 s after they start, under the
// production cycle of one second: the one a step waits for is seen to end
// within a small share of its running time, the other at its next cycle
// (2.26 s after the start).
TEST_F(ScriptedMonitorTest, AnAwaitedJobIsSeenToEndSoonAfterItDoesAndTheOtherAtItsCycle)
{
    JobStatusNotifier::Timing timing = fastTiming();
    timing.tick = std::chrono::seconds(1);
    timing.cycle = std::chrono::seconds(1);
    timing.statusInterval = std::chrono::seconds(1);
    timing.firstCycle = std::chrono::milliseconds(20);
    resetSingletons(timing);
    // Kept by the hook itself, so a late request still reads it.
    const QDeadlineTimer ends(1400);
    JobStatusSource::getJobStatus = [ends](qint64 jobId) -> QCoro::Task<JobStatus> {
        co_return ends.hasExpired() ? finishedStatus(jobId) : runningStatus(jobId);
    };
    auto& monitor = JobStatusNotifier::instance();
    QList<qint64> finished;
    for (const qint64 jobId : { 1, 2 }) {
        JobRegistration r = registration({}, &finished);
        // Job 1 is asked after waits of 20, 40, 80, 160, 320 and 640 ms, the last of them at 1260
        // ms, just before the end at 1400. Its next wait is the full second, so it is seen at 2260
        // ms. Job 2 is marked as awaited and must be noticed sooner.
        r.awaited = jobId == 2;
        awaitTask(monitor.addJobStatusFetch(jobId, r));
    }
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }, 10000));
    // Job 2 was registered second, so its place at the front cannot come from the order of
    // registration.
    EXPECT_EQ(finished, (QList<qint64> { 2, 1 }));
    EXPECT_FALSE(monitor.isMonitored(2));
}
