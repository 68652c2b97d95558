// Cancelling a transfer waits for rclone's answer: only a confirmed stop of a
// job that did not end on its own marks the row's group cancelled.
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "transfers/transfer_actions.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

// JobGroupManager is one instance for the whole process, so it is reset before and after each
// test. Otherwise a group left under the same job number could be found by the next test.
class TransferCancelTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        JobGroupManager::resetForTests();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the registry is emptied while the base fixture is still in place.
        JobGroupManager::resetForTests();
        ApiFakeServerTest::TearDown();
    }

    // Registers a copy job of run "run-1" and returns the row built from it. The group is also
    // kept in the fixture, so that a test can see whether a cancel changed it after the row was
    // taken.
    TransferJob runningRow(qint64 jobId)
    {
        JobGroupManager::NewGroup spec;
        spec.jobGroupIdString = QStringLiteral("job/") + QString::number(jobId);
        spec.jobGroupType = JobGroupType::copy;
        spec.sessionId = QStringLiteral("run-1");
        spec.startTime = QDateTime::currentDateTime();
        spec.srcRemote = QStringLiteral("local:src");
        spec.dstRemote = QStringLiteral("mem:dst");
        group = awaitTask(JobGroupManager::instance().addOrUpdateJobGroupInfo(spec));
        // 10 of 100 bytes, so the transfer is under way and not complete.
        group->bytes = 10;
        group->totalBytes = 100;
        group->isExpanded = false;
        return buildTransferRows({ group }).first();
    }

    std::shared_ptr<JobGroupInfo> group;
};

} // namespace

TEST_F(TransferCancelTest, OnlyAConfirmedStopMarksTheRowCancelled)
{
    const struct {
        const char* name;
        int stopStatus;
        // A default-made Json is null, which is how the refused stop says that no status answer is
        // to be queued.
        Json status; // job/status after the stop; null: not asked
        TransferCancelOutcome outcome;
        bool cancelled;
    } cases[] = {
        { "stop refused", 500, Json(), TransferCancelOutcome::failed, false },
        { "stopping", 200, Json({ { "id", 7 }, { "finished", false }, { "success", false }, { "error", "" } }),
          TransferCancelOutcome::stopped, true },
        { "stopped", 200,
          Json({ { "id", 7 }, { "finished", true }, { "success", false }, { "error", "context canceled" } }),
          TransferCancelOutcome::stopped, true },
        { "ended by itself", 200, Json({ { "id", 7 }, { "finished", true }, { "success", true }, { "error", "" } }),
          TransferCancelOutcome::alreadyDone, false },
    };
    // A confirmed stop is not enough by itself: job/status then decides. A job finished with
    // success ended on its own and its group stays unmarked, while one still unfinished, or
    // finished with "context canceled", counts as stopped.
    for (const auto& c : cases) {
        const TransferJob row = runningRow(7);
        server.enqueue("POST", "/job/stop",
                       c.stopStatus == 200 ? FakeHttpServer::Response::json(Json::object())
                                           : FakeHttpServer::Response::json({ { "error", "boom" } }, c.stopStatus));
        if (!c.status.is_null())
            server.enqueue("POST", "/job/status", FakeHttpServer::Response::json(c.status));
        EXPECT_EQ(awaitTask(TransferActions::cancel(row)), c.outcome) << c.name;
        EXPECT_EQ(group->isCancelJob, c.cancelled) << c.name;
        // Checked in the refused case too: the request has to carry the row's job number whatever
        // the answer is.
        EXPECT_EQ(lastBody("/job/stop"), Json({ { "jobid", 7 } })) << c.name;
    }
}

TEST_F(TransferCancelTest, ARowOfAnEarlierRunSendsNothing)
{
    TransferJob row = runningRow(3);
    // Job numbers are only unique within a run, so without comparing the session the stop would
    // reach job 3 of "run-1", which has nothing to do with this row.
    row.sessionId = QStringLiteral("run-0"); // the registry holds job 3 of another run
    EXPECT_EQ(awaitTask(TransferActions::cancel(row)), TransferCancelOutcome::earlierRun);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/job/stop")).isEmpty());
    EXPECT_FALSE(group->isCancelJob);
}

TEST_F(TransferCancelTest, RetryOfAnEarlierRunStartsNothing)
{
    TransferJob row = runningRow(4);
    row.sessionId = QStringLiteral("run-0");
    EXPECT_EQ(awaitTask(TransferActions::retry(QPointer<QObject>(&view), row)), TransferRetryOutcome::earlierRun);
    // Stricter than the cancel test above: no request of any kind may be sent, not just none that
    // starts a job.
    EXPECT_TRUE(server.requests().isEmpty());
}
