// The Telegram bot against a loopback Bot API that long-polls as Telegram
// does, with a real daemon and job database behind the commands.
#include "bot_test_support.h"
#include "telegram_fake.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "bots/telegram_commands.h"
#include "bots/telegram_control_service.h"
#include "db/history.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "notify/telegram_service.h"

#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QFile>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The log test at the end searches for a part of this text, so the two must be changed together.
const QString kTelegramToken = QStringLiteral("777001:TELEGRAM-secret-token");
// Used both as sender and as chat, because in a private Telegram chat the two ids are the same. It
// must match the chat id set in SetUp.
constexpr qint64 kUser = 4242;

// Tests push updates into the fake, the bot fetches them by polling, and its answers land in
// telegram.sent. telegram.offsets holds the offsets the bot asked for, which shows how far it has
// confirmed the updates.
class TelegramBotTest : public BotTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(telegram.listen());
        savedBase = TelegramService::apiBase;
        TelegramService::apiBase = telegram.url();
        TelegramCommands::resetForTests();
        settings->updateTelegramNotifyEnabled(true);
        settings->updateTelegramToken(kTelegramToken);
        // Surrounding spaces do not matter.
        settings->updateTelegramChatId(s(" 4242 "));
    }
    void TearDown() override
    {
        // A test that ends the bot itself resets service, so the loop is not awaited here a second
        // time after it was moved from. Otherwise the loop has to finish before the members it
        // uses are destroyed.
        if (service) {
            service->stop();
            awaitTask(std::move(*loop));
        }
        TelegramService::apiBase = savedBase;
    }

    void startBot()
    {
        service = std::make_unique<TelegramControlService>([this] { return currentSettings(); },
                                                           [this](bool connected) { flags.append(connected); });
        // start() returns the task of the polling loop, which runs until stop(). It is kept so
        // that its end can be awaited.
        loop = std::make_unique<QCoro::Task<void>>(service->start());
        // Also waits for the first recorded poll, so tests may call offsets.last() without
        // checking for an empty list.
        ASSERT_TRUE(waitUntil([&] { return service->isConnected() && !telegram.offsets.isEmpty(); }));
    }

    // Waits for the reply number n (counted from 1).
    QString reply(qsizetype n)
    {
        EXPECT_TRUE(waitUntil([&] { return telegram.sent.size() >= n; })) << "reply " << n << " never came";
        return telegram.sent.size() >= n ? telegram.sent.at(n - 1) : QString();
    }

    TelegramFake telegram { kTelegramToken };
    QString savedBase;
    std::unique_ptr<TelegramControlService> service;
    std::unique_ptr<QCoro::Task<void>> loop;
    QList<bool> flags;
};

TEST_F(TelegramBotTest, TheConfiguredUserListsStartsFollowsAndStopsAJob)
{
    RcloneDaemonFixture daemon;
    const Job job = startDaemonWithSlowMemCopy(daemon);
    QList<qint64> startedRcloneJobs;
    // Only records the id and sends nothing, so the number of messages counted at the end comes
    // from the commands alone.
    JobRunHooks::notifyJobStarted = [&](JobChatService service, JobStartedMessage message) -> QCoro::Task<void> {
        if (service == JobChatService::telegram)
            startedRcloneJobs.append(message.rcloneJobId);
        co_return;
    };

    startBot();
    telegram.push(s("/joblist"), kUser, kUser);
    const QString list = reply(1);
    EXPECT_TRUE(list.startsWith(s("📋 Cirrodesk List Jobs\nTotal: 1\n"))) << list.toStdString();
    EXPECT_TRUE(list.contains(s("1) Mem copy\n    Job type: Copy\n    Src: local:src\n    Dst: mem:dst\n")))
        << list.toStdString();

    telegram.push(s("/start #1"), kUser, kUser);
    EXPECT_EQ(reply(2), s("✅ Started job: Mem copy"));
    // The hook may run after the reply has been sent, so the id is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !startedRcloneJobs.isEmpty(); }));
    const qint64 rcloneJob = startedRcloneJobs.first();

    telegram.push(s("/jobstatus ") + QString::number(rcloneJob), kUser, kUser);
    const QString status = reply(3);
    EXPECT_TRUE(status.startsWith(s("📊 Cirrodesk Job status\nJob Id: ") + QString::number(rcloneJob) + s("\n")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(s("totalFiles: "))) << status.toStdString();

    telegram.push(s("/stop ") + QString::number(rcloneJob), kUser, kUser);
    QList<History> rows;
    // With no reply to wait for, the history is the only sign that the stop worked: its last row
    // must leave "running".
    ASSERT_TRUE(waitUntil([&] {
        rows = awaitTask(History::getHistoryOfJob(*job.id));
        return !rows.isEmpty() && rows.last().status.valueOr(QString()) != s("running");
    }, 30000));
    EXPECT_NE(rows.last().status.valueOr(QString()), s("completed"));
    // A stop sends no reply of its own.
    EXPECT_EQ(telegram.sent.size(), 3);

    // Stopped here rather than in TearDown so that the last report, false, can be checked.
    // Resetting service tells TearDown that there is nothing left to end.
    service->stop();
    awaitTask(std::move(*loop));
    service.reset();
    EXPECT_EQ(flags.first(), true);
    EXPECT_EQ(flags.last(), false);
}

TEST_F(TelegramBotTest, OnlyTheConfiguredUsersOwnNewMessagesAreCommands)
{
    startBot();
    // Read after the bot started; messages dated one second later cannot be refused for their age.
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char* what;
        qint64 from;
        qint64 chat;
        qint64 date;
        bool bot;
    };
    // Each case differs from an accepted message in exactly one respect, so a check that is
    // missing lets its own case through and raises the number of replies.
    const Case refused[] = {
        { "another chat", kUser, 999, startedAt + 1, false },
        { "another member of the configured chat", 555, kUser, startedAt + 1, false },
        { "a message sent before the bot started", kUser, kUser, startedAt - 3600, false },
        { "a bot writing as the user", kUser, kUser, startedAt + 1, true },
    };
    for (const Case& c : refused)
        telegram.push(s("/help"), c.from, c.chat, c.date, c.bot);
    telegram.pushUpdate("edited_message", { { "text", "/help" }, { "from", { { "id", kUser } } } });
    // The one valid command goes last: if an update before it had been answered, that answer would
    // be reply 1.
    telegram.push(s("/joblist"), kUser, kUser);
    // Only the last message was answered, and every update was confirmed.
    EXPECT_TRUE(reply(1).startsWith(s("📋 Cirrodesk List Jobs")));
    // A poll confirms updates by asking for the id after the last one served: once update 6 is
    // done, the offset is 7. Refused updates must be confirmed as well, or they would be delivered
    // again.
    EXPECT_TRUE(waitUntil([&] { return telegram.offsets.last() == telegram.lastUpdateId() + 1; }))
        << telegram.offsets.last();
    EXPECT_EQ(telegram.sent.size(), 1);
    EXPECT_EQ(telegram.sentTo.value(0), s("4242"));
    // The grammar: exact prefixes, and arguments that must be usable.
    for (const char* ignored : { "/start", "/start@cirrodesk_bot Nightly", "/stop now", "/jobstatus x", "/other" })
        telegram.push(s(ignored), kUser, kUser);
    // Only the start of the text is compared, so /helpme counts as /help. Its answer being reply 2
    // shows that the five messages before it got none.
    telegram.push(s("/helpme"), kUser, kUser);
    EXPECT_EQ(reply(2), TelegramCommands::helpText());
    // Every update served (the bot asks past the last one only then).
    EXPECT_TRUE(waitUntil([&] { return telegram.offsets.last() == telegram.lastUpdateId() + 1; }))
        << telegram.offsets.last();
    EXPECT_EQ(telegram.sent.size(), 2);
}

TEST_F(TelegramBotTest, AListNumberOfADeletedJobStartsNothing)
{
    // The saved remote and path carry extra slashes and a colon, and the list must show them
    // joined as gdrive:Photos. The empty destination is shown as a dash.
    const Job kept = saveBotJob(s("Kept"), 9, s("gdrive:/"), s("/Photos"), QString(), QString());
    const Job gone = saveBotJob(s("Gone"), 7, s("mem"), s("c"), s("mem"), s("d"));
    startBot();
    telegram.push(s("/joblist"), kUser, kUser);
    const QString list = reply(1);
    EXPECT_TRUE(list.contains(s("1) Kept\n    Job type: Copy\n    Src: gdrive:Photos\n    Dst: -\n"))) << list.toStdString();
    EXPECT_TRUE(list.contains(s("2) Gone\n    Job type: Sync\n"))) << list.toStdString();
    // Removed after the list was sent, so number 2 is still a valid position but its job no longer
    // exists.
    awaitTask(Job::remove(*gone.id));
    telegram.push(s("/start #2"), kUser, kUser);
    EXPECT_EQ(reply(2), s("⚠️ Job not found: \"#2\"\nTip: Use /listjobs or /start #<number>"));
    // The range is still 1 to 2 with one job left in the database, so numbers are checked against
    // the list that was sent, not against the current jobs.
    telegram.push(s("/start #3"), kUser, kUser);
    EXPECT_EQ(reply(3), s("⚠️ Job index out of range.\nValid range: 1 ~ 2"));
    // A refused start must leave neither a history row nor a claim on the job.
    EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*gone.id)).isEmpty());
    EXPECT_FALSE(JobStartGuard::instance().isClaimed(*gone.id));
    EXPECT_FALSE(JobStartGuard::instance().isClaimed(*kept.id));
}

TEST_F(TelegramBotTest, AnswersAndUpdatesThatCannotBeReadAreLoggedAndSkippedAndTheBotStaysConnected)
{
    const SkippedMessageLog skipped;
    const QString path = s("/bot") + kTelegramToken + s("/getUpdates");
    // One second ahead, so that these messages are refused for their contents and not for being
    // older than the bot's start.
    const std::string now = std::to_string(QDateTime::currentSecsSinceEpoch() + 1);
    // In order: cut short, a result that is no array, nested too deeply, nested too deeply inside
    // a message, and too large. The last one is readable as a whole, but each of its updates has a
    // wrong type, such as a text where is_bot should be a boolean.
    const std::string answers[] = {
        R"({"ok":true,"result":[{"update_id":1)", // cut short
        R"({"ok":true,"result":{"update_id":1}})",
        R"({"ok":true,"result":[)" + deeplyNestedJson() + "]}",
        R"({"ok":true,"result":[{"update_id":2,"message":{"chat":{"id":4242},"date":)" + now + R"(,"from":)"
            + deeplyNestedJson() + "}}]}",
        R"({"ok":true,"result":[],"pad":)" + oversizedJsonText() + "}",
        R"({"ok":true,"result":[{"update_id":"abc"},7,{"update_id":3,"message":"/help"},)"
        R"({"update_id":4,"message":{"chat":{"id":4242},"from":{"id":4242,"is_bot":"no"},"date":)" + now
            + R"(,"text":"/help"}}]})",
    };
    // Queued before the bot starts, so its first polls receive them.
    for (const std::string& answer : answers)
        telegram.server.enqueue("GET", path,
                                FakeHttpServer::Response::text(QByteArray::fromStdString(answer), 200, "application/json"));
    startBot();
    const qsizetype flagsWhenConnected = flags.size();
    const qint64 date = QDateTime::currentSecsSinceEpoch() + 1;
    // Wrong types in the updates of one answer; the last one is served.
    telegram.pushUpdate("message", { { "chat", "4242" }, { "from", { { "id", kUser } } }, { "date", date }, { "text", "/help" } });
    telegram.pushUpdate("message", { { "chat", { { "id", kUser } } }, { "from", { { "id", kUser } } }, { "date", "now" },
                                     { "text", "/help" } });
    telegram.pushUpdate("message", { { "chat", { { "id", kUser } } }, { "from", { { "id", kUser } } }, { "date", date },
                                     { "text", 5 } });
    telegram.push(s("/help"), kUser, kUser);
    EXPECT_EQ(reply(1), TelegramCommands::helpText());
    EXPECT_TRUE(waitUntil([&] { return telegram.offsets.last() == telegram.lastUpdateId() + 1; }));
    // Any of the bad /help messages would have got the same text, so the count is what proves that
    // just the last one was served.
    EXPECT_EQ(telegram.sent.size(), 1);
    // Never shown as disconnected.
    EXPECT_EQ(flags, QList<bool> { true });
    EXPECT_EQ(flags.size(), flagsWhenConnected);
    // The cut-short answer is the invalid one, the two nested ones count together, and the padded
    // one is too large. The other two answers are valid JSON within the limits and add to none of
    // these counts.
    const std::pair<QString, qsizetype> reasons[] = {
        { s("not valid JSON"), 1 }, { s("nested deeper than"), 2 }, { s("bytes, more than"), 1 }
    };
    for (const auto& [reason, times] : reasons)
        EXPECT_EQ(skipped.count(reason), times) << reason.toStdString() << '\n' << skipped.messages().join(u'\n').toStdString();
}

TEST_F(TelegramBotTest, FailuresNeverEndTheLoopAndTheTokenIsNeverLogged)
{
    // The job must exist, so that the later /start fails for lack of a main page and not because
    // its name is unknown.
    saveBotJob(s("Nightly"), 9, s("mem"), s("a"), s("mem"), s("b"));
    // Two refused polls first (a wrong token, say), then the real ones.
    for (int i = 0; i < 2; ++i)
        telegram.server.enqueue("GET", s("/bot") + kTelegramToken + s("/getUpdates"),
                                FakeHttpServer::Response::json({ { "ok", false } }, 401));
    service = std::make_unique<TelegramControlService>([this] { return currentSettings(); },
                                                       [this](bool connected) { flags.append(connected); });
    loop = std::make_unique<QCoro::Task<void>>(service->start());
    ASSERT_TRUE(waitUntil([&] { return telegram.offsets.size() >= 1 && service->isConnected(); }));
    // Each refused poll reports a lost connection, so there are at least two before the first
    // success.
    EXPECT_GE(flags.count(false), 2);

    // A start without a main page fails inside the poll; the next poll goes on.
    APICallLogWriter::mainPageContext = [] { return QPointer<QObject>(); };
    // The failed start sends no reply, which makes the help text reply 1. Getting it shows that
    // the loop outlived the failure.
    telegram.push(s("/start Nightly"), kUser, kUser);
    telegram.push(s("/help"), kUser, kUser);
    EXPECT_EQ(reply(1), TelegramCommands::helpText());
    EXPECT_EQ(telegram.sent.size(), 1);

    // Turned off: not connected, and it keeps checking the settings.
    settings->updateTelegramNotifyEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !service->isConnected(); }, 5000));

    // Stopped: the loop ends within its current wait.
    QElapsedTimer clock;
    clock.start();
    service->stop();
    awaitTask(std::move(*loop));
    // Keeps TearDown from awaiting the finished loop again.
    service.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    // The token is part of each request's path, so the refused polls above are a likely place for
    // it to reach the log. The whole history is searched, not just the last entries.
    for (const AppLogRecord& record : Global::appLogger().history())
        EXPECT_FALSE(record.message.contains(s("TELEGRAM-secret"))) << record.message.toStdString();
}

} // namespace
