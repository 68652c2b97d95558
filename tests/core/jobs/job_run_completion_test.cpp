// The end steps every run goes through: the completion e-mail with its size
// threshold and status, the chat messages and the usage event.
#include "job_monitor_support.h"
#include "support/text.h"

#include "db/job.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_completion.h"
#include "jobs/job_run_hooks.h"
#include "settings/settings_controller.h"

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// A binary megabyte, 1,048,576 bytes, so record(50, ...) holds 52,428,800 bytes and falls below
// the 100 MB limit set in SetUp, while record(200, ...) lies above it.
constexpr qint64 kCompletionTestMb = 1024LL * 1024;

// Turns the outgoing notices into lists the test can inspect: SetUp replaces the e-mail, chat and
// usage hooks with lambdas that append to emails, chats and events. The lambdas capture this, so
// they may run only while the fixture is alive.
class JobRunCompletionTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        SettingsController::resetForTests();
        SettingsController& settings = SettingsController::instance(preferences, secure);
        settings.updateNotifyJobCompletion(true);
        settings.updateNotificationRecipients({ s("ops@example.org") });
        settings.updateNotifyOnlyForJobsLargerThan(100);
        settings.updateNotifyOnlyForJobsUnit(NotificationSizeUnit::megabytes);
        settings.updateTelegramNotifyEnabled(true);
        settings.updateDiscordNotifyEnabled(true);
        JobRunHooks::sendJobCompletionEmail = [this](JobCompletionEmail email) -> QCoro::Task<void> {
            emails.append(email);
            co_return;
        };
        JobRunHooks::notifyJobFinished = [this](JobChatService service, JobFinishedMessage message) -> QCoro::Task<void> {
            // Appended before the throw below, so the failed Telegram attempt is counted as well
            // and a complete round leaves two entries, Telegram first.
            chats.append({ service, message });
            if (service == JobChatService::telegram)
                throw std::runtime_error("telegram is down"); // the next service still gets its message
            co_return;
        };
        JobRunHooks::logSyncResult = [this](const JobRunResultEvent& event) { events.append(event); };
    }
    void TearDown() override { SettingsController::resetForTests(); }

    static std::shared_ptr<JobGroupInfo> record(qint64 megabytes, qint64 errors, qint64 transfers, qint64 total,
                                                bool cancelled)
    {
        auto r = std::make_shared<JobGroupInfo>(s("b"), s("mem:"), s("job/7"), JobGroupType::copy, s("a"), s("local:"),
                                                QDateTime::currentDateTime(), false);
        r->totalBytes = megabytes * kCompletionTestMb;
        r->errors = errors;
        // The error text follows the counter: a record without errors gets an empty string, so the
        // two never contradict each other.
        r->lastError = errors ? s("boom") : QString();
        r->transfers = transfers;
        r->totalTransfers = total;
        r->isCancelJob = cancelled;
        return r;
    }

    QList<JobCompletionEmail> emails;
    QList<std::pair<JobChatService, JobFinishedMessage>> chats;
    QList<JobRunResultEvent> events;
};

TEST_F(JobRunCompletionTest, EmailThresholdStatusChatsAndUsageEvent)
{
    Job job;
    job.id = 3;
    job.title = s("Nightly");
    job.srcRemote = s("local");
    job.dstRemote = s("mem");
    // An email of nullopt means that no mail is expected. The last column can differ from the mail
    // status: the stopped run is mailed as cancelled yet logged as "failed", because its one error
    // decides the usage result. One of three files moved gives partial, none moved gives failed.
    const struct {
        const char* name;
        std::shared_ptr<JobGroupInfo> record;
        std::optional<JobCompletionEmailStatus> email;
        const char* result;
    } cases[] = {
        { "below the threshold", record(50, 0, 2, 2, false), std::nullopt, "success" },
        { "success", record(200, 0, 2, 2, false), JobCompletionEmailStatus::success, "success" },
        { "partial", record(200, 1, 1, 3, false), JobCompletionEmailStatus::partial, "failed" },
        { "nothing moved", record(200, 1, 0, 0, false), JobCompletionEmailStatus::failed, "failed" },
        { "stopped with errors", record(200, 1, 1, 3, true), JobCompletionEmailStatus::cancelled, "failed" },
    };
    for (const auto& c : cases) {
        // The hooks only append, so without clearing, the second row would find two usage events
        // instead of one.
        emails.clear();
        chats.clear();
        events.clear();
        // The arguments true and 42 come back below as the mail's scheduled flag and the chat
        // message's rcloneJobId.
        awaitTask(finishJobRunNotices(c.record, job, true, 42));
        // This has to be an ASSERT, since first() on an empty list is not allowed.
        ASSERT_EQ(emails.size(), c.email ? 1 : 0) << c.name;
        if (c.email) {
            EXPECT_EQ(emails.first().status, *c.email) << c.name;
            EXPECT_TRUE(emails.first().scheduled) << c.name;
            EXPECT_EQ(emails.first().name, s("Nightly")) << c.name;
        }
        ASSERT_EQ(chats.size(), 2) << c.name << ": the chat messages go out whatever the e-mail did";
        EXPECT_EQ(chats[0].first, JobChatService::telegram);
        EXPECT_EQ(chats[1].first, JobChatService::discord);
        EXPECT_EQ(chats[1].second.rcloneJobId, 42);
        // Read from the Discord entry, the one sent after Telegram threw, so it also shows that
        // the later message still has its full content.
        EXPECT_EQ(chats[1].second.hasErrors, c.record->errors > 0);
        ASSERT_EQ(events.size(), 1) << c.name;
        EXPECT_EQ(events.first().result, s(c.result)) << c.name;
    }

    // Without a record nothing is sent.
    emails.clear();
    chats.clear();
    events.clear();
    awaitTask(finishJobRunNotices(nullptr, job, false, 1));
    EXPECT_TRUE(emails.isEmpty() && chats.isEmpty() && events.isEmpty());
}

} // namespace
