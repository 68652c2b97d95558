// Telegram, Slack and Discord reports against loopback fakes of their APIs.
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "notify/discord_service.h"
#include "notify/notification_text.h"
#include "notify/slack_service.h"
#include "notify/telegram_service.h"
#include "settings/settings_controller.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// It forms part of the request path for Telegram, so it can surface in an error text that quotes
// the address.
const QString kChatTestToken = QStringLiteral("123456:SECRET-token");

// Points the three services at one local server and gives them fresh settings. The services keep
// their base addresses, bindings and live client in static state, so whatever a test changes there
// has to be undone in TearDown.
class ChatNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server must listen before url() is used below, as the address depends on the port it
        // got.
        ASSERT_TRUE(server.listen());
        // Drops an instance left by an earlier test; otherwise instance() could return one tied to
        // that test's destroyed preferences.
        SettingsController::resetForTests();
        settings = &SettingsController::instance(preferences, secure);
        // The order Telegram, Slack, Discord matters, because TearDown restores the addresses by
        // index.
        saved = { TelegramService::apiBase, SlackService::apiBase, DiscordService::apiBase };
        TelegramService::apiBase = server.url();
        SlackService::apiBase = server.url() + s("/api");
        DiscordService::apiBase = server.url() + s("/api/v10");
        SlackService::clearBindings();
        server.route("POST", s("/bot") + kChatTestToken + s("/sendMessage"),
                     [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json({ { "ok", true } }); });
        for (const char* method : { "/api/chat.postMessage", "/api/chat.postEphemeral" })
            server.route("POST", s(method),
                         [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json({ { "ok", true } }); });
        server.route("GET", s("/api/v10/users/@me"), [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "id", "900" }, { "username", "bot" } });
        });
        // A direct message takes two requests: this one opens the channel and returns id 555, and
        // the text then goes to the route below that carries this id.
        server.route("POST", s("/api/v10/users/@me/channels"), [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "id", "555" }, { "type", 1 } });
        });
        // The fake enforces the limit itself, so a part that is too long fails here as it would
        // with the real service.
        server.route("POST", s("/api/v10/channels/555/messages"), [](const FakeHttpServer::Request& request) {
            // Discord refuses a message above 2,000 characters.
            const QString content = QString::fromStdString(request.json().value("content", std::string()));
            if (content.size() > 2000)
                return FakeHttpServer::Response::json({ { "message", "Invalid Form Body" } }, 400);
            return FakeHttpServer::Response::json({ { "id", "1" } });
        });
    }
    // Runs before the members are destroyed, so the settings instance is let go while the
    // preferences it was built on still exist.
    void TearDown() override
    {
        TelegramService::apiBase = saved[0];
        SlackService::apiBase = saved[1];
        DiscordService::apiBase = saved[2];
        DiscordService::clearLiveClient(DiscordService::liveClient().get());
        SlackService::clearBindings();
        SettingsController::resetForTests();
    }

    // A log line has 99 characters and counts as 100 with its line break, so batchReport(5000)
    // yields 50 lines and batchReport(0) none. Other amounts round up: 150 would give two lines.
    static BatchFinishedMessage batchReport(int logCharacters)
    {
        BatchFinishedMessage message;
        message.title = s("Nightly");
        message.durationText = s("00:01:00");
        message.startText = s("2026-01-01 01:00:00");
        message.endText = s("2026-01-01 01:01:00");
        message.stepsCompleted = 3;
        message.totalSteps = 3;
        message.success = true;
        QString line = s("step done ");
        while (line.size() < 99)
            line += u'x';
        for (int written = 0; written < logCharacters; written += 100)
            message.logLines.append(line);
        return message;
    }

    // Returns one entry per request in the order received. A request without the field gives an
    // empty string, so the number of entries still equals the number of requests.
    QStringList textsSentTo(const QString& path, const char* field) const
    {
        QStringList texts;
        for (const auto& request : server.requestsTo(path))
            texts.append(QString::fromStdString(request.json().value(field, std::string())));
        return texts;
    }

    // The order of these members matters: preferences takes its path from environment, and secure
    // is built on preferences. They are destroyed in the reverse order.
    TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    SettingsController* settings = nullptr;
    FakeHttpServer server;
    QStringList saved;
};

TEST(ChatChunking, CutsAtTheLimitOrAtALateLineBreak)
{
    // A text of exactly the limit stays whole; one character more makes a second part with just
    // that character.
    EXPECT_EQ(chunkChatText(QString(3800, u'a'), 3800).size(), 1);
    const QStringList plain = chunkChatText(QString(3801, u'a'), 3800);
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0].size(), 3800);
    EXPECT_EQ(plain[1].size(), 1);

    // The break at 100 is too early to cut at: it would leave a tiny first part. The text is split
    // 3800 and 1200 instead.
    QString early(5000, u'a');
    early[100] = u'\n';
    const QStringList cutAtLimit = chunkChatText(early, 3800);
    ASSERT_EQ(cutAtLimit.size(), 2);
    EXPECT_EQ(cutAtLimit[0].size(), 3800);

    // The break at 3700 is near enough to the limit, so the cut falls there. The line break itself
    // opens the second part, and 3700 + 1300 gives the full 5000: no character is dropped.
    QString late(5000, u'a');
    late[3700] = u'\n';
    const QStringList cutAtBreak = chunkChatText(late, 3800);
    ASSERT_EQ(cutAtBreak.size(), 2);
    EXPECT_EQ(cutAtBreak[0], QString(3700, u'a'));
    EXPECT_TRUE(cutAtBreak[1].startsWith(u'\n'));
    EXPECT_EQ(cutAtBreak[1].size(), 1300);
}

TEST(ChatChunking, NeverSplitsASurrogatePair)
{
    // 🚀 is two UTF-16 units; one straddles the limit.
    const QString text = QString(1799, u'a') + QString::fromUtf8("🚀") + QString(10, u'b');
    const QStringList parts = chunkChatText(text, 1800);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QString(1799, u'a'));
    EXPECT_TRUE(parts[1].startsWith(QString::fromUtf8("🚀")));
    // Joining the parts without a separator restores the text, so a caller may not assume that a
    // separator was removed at the cut.
    EXPECT_EQ(parts.join(QString()), text);
}

TEST(NotificationSizeText, WritesEachRange)
{
    // Three digits are shown, with fewer decimals as the number grows: 1.50, 10.0, 100. Sizes
    // below zero read as zero, and units step by 1024 up to PB, which has no successor, so 2^60
    // becomes "1024 PB".
    const std::pair<qint64, const char*> cases[] = {
        { -5, "0 B" },           { 0, "0 B" },          { 1, "1.00 B" },       { 1023, "1023 B" },
        { 1536, "1.50 KB" },     { 10240, "10.0 KB" },  { 102400, "100 KB" },  { 5242880, "5.00 MB" },
        { 1LL << 50, "1.00 PB" }, { 1LL << 60, "1024 PB" },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(notificationSizeText(bytes), s(expected)) << bytes;
}

TEST_F(ChatNotificationsTest, TelegramNeedsTokenAndChatIdAndSendsPlainJson)
{
    // The token alone is set, so the missing chat id is the one thing that can stop the message.
    settings->updateTelegramToken(kChatTestToken);
    const TelegramSendResult noChat = awaitTask(TelegramService::sendTestTelegram(settings->state()));
    EXPECT_EQ(noChat.message, s("Telegram chat id is required."));
    EXPECT_EQ(noChat.error, TelegramConfigurationError::missingChatId);
    // The check comes before any network use: an incomplete configuration costs no request.
    EXPECT_TRUE(server.requests().isEmpty());

    settings->updateTelegramChatId(s("4242"));
    JobFinishedMessage finished;
    finished.name = s("Photos");
    // 1536 / 1024 gives the "1.50 KB" expected below; the exact count follows it in brackets.
    finished.totalBytes = 1536;
    finished.totalFiles = 2;
    const TelegramSendResult sent = awaitTask(TelegramService::notifyJobFinished(finished, settings->state()));
    ASSERT_TRUE(sent.success) << sent.message.toStdString();
    const auto requests = server.requestsTo(s("/bot") + kChatTestToken + s("/sendMessage"));
    ASSERT_EQ(requests.size(), 1);
    const nlohmann::ordered_json body = requests[0].json();
    EXPECT_EQ(body["chat_id"], "4242");
    EXPECT_EQ(body["disable_web_page_preview"], true);
    // Without parse_mode Telegram shows the text as it is, so an underscore or asterisk in a job
    // name cannot be taken for markup and make the message fail.
    EXPECT_FALSE(body.contains("parse_mode"));
    EXPECT_TRUE(QString::fromStdString(body["text"].get<std::string>()).contains(s("Bytes: 1.50 KB (1536 B)")));
}

TEST_F(ChatNotificationsTest, AChunkedTelegramReportSucceedsOnlyWhenEveryPartDid)
{
    settings->updateTelegramToken(kChatTestToken);
    settings->updateTelegramChatId(s("4242"));
    // The log alone is 50 × 99 characters plus 49 line breaks, 4999 in total. With the heading
    // that is too long for one message and short enough for two.
    const TelegramSendResult whole = awaitTask(TelegramService::notifyBatchJobFinished(batchReport(5000), settings->state()));
    EXPECT_TRUE(whole.success);
    EXPECT_EQ(whole.message, s("Batch job notification sent"));
    const QStringList parts = textsSentTo(s("/bot") + kChatTestToken + s("/sendMessage"), "text");
    ASSERT_EQ(parts.size(), 2);
    for (const QString& part : parts)
        EXPECT_LE(part.size(), TelegramService::chunkLimit);

    server.clearRequests();
    // Queued answers are used up in order ahead of the standing route: the first part gets through
    // and the second is refused with 429. The result must then be a failure, even though half of
    // the report arrived.
    server.enqueue("POST", s("/bot") + kChatTestToken + s("/sendMessage"), FakeHttpServer::Response::json({ { "ok", true } }));
    server.enqueue("POST", s("/bot") + kChatTestToken + s("/sendMessage"),
                   FakeHttpServer::Response::text("{\"ok\":false,\"description\":\"Too Many Requests\"}", 429));
    const TelegramSendResult broken = awaitTask(TelegramService::notifyBatchJobFinished(batchReport(5000), settings->state()));
    EXPECT_FALSE(broken.success);
    EXPECT_TRUE(broken.message.startsWith(s("[TelegramService] sendMessage failed : 429"))) << broken.message.toStdString();
}

TEST_F(ChatNotificationsTest, NoTelegramFailureTextHoldsTheToken)
{
    settings->updateTelegramToken(kChatTestToken);
    settings->updateTelegramChatId(s("4242"));
    // The refusal quotes the request path and with it the token, so passing the server's text on
    // unchanged would reveal it.
    server.enqueue("POST", s("/bot") + kChatTestToken + s("/sendMessage"),
                   FakeHttpServer::Response::text("no route for /bot" + kChatTestToken.toUtf8(), 404));
    const TelegramSendResult refused = awaitTask(TelegramService::sendTestTelegram(settings->state()));
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.message.contains(kChatTestToken)) << refused.message.toStdString();

    // Nobody listens there: the failure names the kind, not the address.
    FakeHttpServer closed;
    // This second server accepts connections and drops them without a reply, which gives a
    // transport error in place of an HTTP status and so takes the other failure path.
    ASSERT_TRUE(closed.listen());
    // Replaced for the rest of this test only; TearDown puts the saved address back.
    TelegramService::apiBase = closed.url();
    closed.setFallback([](const FakeHttpServer::Request&, std::function<void(const FakeHttpServer::Response&)> reply) {
        FakeHttpServer::Response drop;
        drop.dropConnection = true;
        reply(drop);
    });
    const TelegramSendResult unreachable = awaitTask(TelegramService::sendTestTelegram(settings->state()));
    EXPECT_FALSE(unreachable.success);
    EXPECT_TRUE(unreachable.message.startsWith(s("[TelegramService] exception: "))) << unreachable.message.toStdString();
    // Network error texts tend to quote the full address, which here would contain both the token
    // and the host.
    EXPECT_FALSE(unreachable.message.contains(kChatTestToken));
    EXPECT_FALSE(unreachable.message.contains(s("127.0.0.1")));
}

TEST_F(ChatNotificationsTest, DiscordSendsALongReportInPartsUnderTheLimit)
{
    // The blanks around the id are deliberate: the recipient_id checked at the end has none, so
    // the service trims it before use.
    settings->updateDiscordUserId(s(" 1234567890 "));
    // No connected bot: nothing goes out.
    awaitTask(DiscordService::notifyBatchJobFinished(batchReport(5000), settings->state()));
    EXPECT_TRUE(server.requests().isEmpty());

    // The client takes its base address when it is built, so it has to be created after SetUp has
    // pointed apiBase at the fake server.
    DiscordService::setLiveClient(std::make_shared<DiscordRestClient>(s("discord-secret"), DiscordService::apiBase));
    awaitTask(DiscordService::notifyBatchJobFinished(batchReport(5000), settings->state()));
    const QStringList parts = textsSentTo(s("/api/v10/channels/555/messages"), "content");
    // More than 5000 characters do not fit into two messages of at most 2000, hence at least
    // three. The exact number depends on where the line breaks let the text be cut.
    ASSERT_GE(parts.size(), 3);
    qsizetype total = 0;
    for (const QString& part : parts) {
        EXPECT_LE(part.size(), DiscordService::chunkLimit);
        total += part.size();
    }
    // The log accounts for 4999 characters and the heading adds more, so a lost part would pull
    // the sum below this bound.
    EXPECT_GT(total, 5000);
    const auto opened = server.requestsTo(s("/api/v10/users/@me/channels"));
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened[0].json()["recipient_id"], "1234567890");
    EXPECT_EQ(opened[0].header("authorization"), QByteArray("Bot discord-secret"));
}

TEST_F(ChatNotificationsTest, DiscordTestSignsInOverRestOnItsOwn)
{
    // A token of blanks counts as missing, so trimming has to come before the check for empty.
    const ChatConnectionTestResult missing = awaitTask(DiscordService::testConnection(s(" "), s("1")));
    EXPECT_EQ(missing.message, s("Bot token and user id are required."));
    // No live client has been set in this test, so the connection test must sign in with the token
    // it is given.
    const ChatConnectionTestResult ok = awaitTask(DiscordService::testConnection(s("discord-secret"), s("77")));
    EXPECT_TRUE(ok.success) << ok.message.toStdString();
    EXPECT_EQ(ok.message, s("Connection successful! Check your Discord DM."));
    // The blank-token attempt above made no request, so the single sign-in belongs to the
    // successful one.
    EXPECT_EQ(server.requestsTo(s("/api/v10/users/@me")).size(), 1);
    EXPECT_EQ(textsSentTo(s("/api/v10/channels/555/messages"), "content"),
              QStringList { QString::fromUtf8("🔔 Cirrodesk Discord connection test") });

    // Setting the route again replaces the one from SetUp, so the same token is now refused.
    server.route("GET", s("/api/v10/users/@me"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "message", "401: Unauthorized" } }, 401);
    });
    const ChatConnectionTestResult refused = awaitTask(DiscordService::testConnection(s("discord-secret"), s("77")));
    EXPECT_FALSE(refused.success);
    // The number appears twice because the HTTP status is followed by the server's own message,
    // which starts with it as well.
    EXPECT_EQ(refused.message, s("Error: Discord answered HTTP 401: 401: Unauthorized"));
}

TEST_F(ChatNotificationsTest, DiscordRegistersTheFiveSlashCommandsWithPut)
{
    // A blank application id or a blank token ends the call with false and without a request.
    EXPECT_FALSE(awaitTask(DiscordService::registerCommands(s(" "), s("discord-secret"))));
    EXPECT_FALSE(awaitTask(DiscordService::registerCommands(s("42"), s("  "))));
    EXPECT_TRUE(server.requestsTo(s("/api/v10/applications/42/commands")).isEmpty());

    // Captured by reference, so changing it further down changes the next answer without setting
    // up the route again.
    int status = 201;
    server.route("PUT", s("/api/v10/applications/42/commands"), [&status](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json(nlohmann::ordered_json::array(), status);
    });
    // The padded id must end up as plain 42 in the path; with the blanks kept, the request would
    // miss this route.
    EXPECT_TRUE(awaitTask(DiscordService::registerCommands(s(" 42 "), s("discord-secret"))));
    const auto sent = server.requestsTo(s("/api/v10/applications/42/commands"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bot discord-secret"));
    EXPECT_EQ(sent[0].header("content-type"), QByteArray("application/json"));
    const nlohmann::ordered_json commands = sent[0].json();
    ASSERT_TRUE(commands.is_array());
    QStringList names;
    for (const auto& command : commands)
        names << QString::fromStdString(command["name"].get<std::string>());
    // The order is part of the check, and the lines below rely on it: index 2 is "start" and index
    // 4 is "jobstatus".
    EXPECT_EQ(names, (QStringList { s("help"), s("joblist"), s("start"), s("stop"), s("jobstatus") }));
    EXPECT_FALSE(commands[0].contains("options"));
    EXPECT_EQ(commands[2]["options"][0]["name"], "target");
    EXPECT_EQ(commands[2]["options"][0]["type"], 3);
    EXPECT_EQ(commands[2]["options"][0]["required"], true);
    EXPECT_EQ(commands[4]["options"][0]["description"], "Job ID");

    // Both 200 and 201 count as success, while 403 must come back as false and not as an
    // exception.
    status = 200;
    EXPECT_TRUE(awaitTask(DiscordService::registerCommands(s("42"), s("discord-secret"))));
    status = 403;
    EXPECT_FALSE(awaitTask(DiscordService::registerCommands(s("42"), s("discord-secret"))));
}

TEST_F(ChatNotificationsTest, ASlackCommandsRunReportsToItsChannelOnce)
{
    settings->updateSlackBotToken(s("xoxb-secret"));
    settings->updateSlackUserId(s("UCONFIGURED"));
    // 42 is the rclone job id, which the finished message carries too; 7 is the id that a pending
    // binding is stored under.
    JobStartedMessage started { s("local:/a"), s("mem:b"), 42, 7, s("Backup"), s("2026-01-01T01:00:00") };
    JobFinishedMessage finished;
    finished.rcloneJobId = 42;
    finished.name = s("Backup");
    finished.totalBytes = 1536;

    // Switched off: nothing is posted, although the token is set.
    SlackService::bindPendingJob(7, s("CCOMMAND"), s("UCOMMANDER"));
    awaitTask(SlackService::notifyJobStarted(started, settings->state()));
    EXPECT_TRUE(server.requests().isEmpty());

    settings->updateSlackNotifyEnabled(true);
    SlackService::bindPendingJob(7, s("CCOMMAND"), s("UCOMMANDER"));
    awaitTask(SlackService::notifyJobStarted(started, settings->state()));
    // The finished message knows nothing of job 7. It reaches the command's channel because the
    // start report tied the binding to rclone job 42.
    awaitTask(SlackService::notifyJobFinished(finished, settings->state()));
    const auto ephemeral = server.requestsTo(s("/api/chat.postEphemeral"));
    // One request for the start and one for the finish, both addressed to whoever gave the command
    // and not to the configured user.
    ASSERT_EQ(ephemeral.size(), 2);
    for (const auto& request : ephemeral) {
        EXPECT_EQ(request.json()["channel"], "CCOMMAND");
        EXPECT_EQ(request.json()["user"], "UCOMMANDER");
        EXPECT_EQ(request.header("authorization"), QByteArray("Bearer xoxb-secret"));
    }
    EXPECT_TRUE(QString::fromStdString(ephemeral[1].json()["text"].get<std::string>())
                    .contains(s("> Transferred: 1.50 KB (1536 B)")));
    EXPECT_TRUE(server.requestsTo(s("/api/chat.postMessage")).isEmpty());

    // The next run of the same job goes to the configured user again.
    awaitTask(SlackService::notifyJobStarted(started, settings->state()));
    // The binding was used up by the first run, so this start falls back to an ordinary message to
    // the configured user.
    const auto plain = server.requestsTo(s("/api/chat.postMessage"));
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].json()["channel"], "UCONFIGURED");
    EXPECT_FALSE(plain[0].json().contains("user"));
}

TEST_F(ChatNotificationsTest, SlackTestChecksBothTokens)
{
    // Slack reports a refused token in the body, with ok set to false and a reason in error, so
    // the caller has to read the body and cannot go by the HTTP status.
    server.route("POST", s("/api/apps.connections.open"), [](const FakeHttpServer::Request& request) {
        if (request.header("authorization") != "Bearer xapp-good")
            return FakeHttpServer::Response::json({ { "ok", false }, { "error", "invalid_auth" } });
        return FakeHttpServer::Response::json({ { "ok", true }, { "url", "wss://example.invalid" } });
    });
    const ChatConnectionTestResult badApp = awaitTask(SlackService::testConnection(s("xapp-bad"), s("xoxb"), s("U1")));
    EXPECT_EQ(badApp.message, s("App Token Error: invalid_auth"));
    const ChatConnectionTestResult good = awaitTask(SlackService::testConnection(s("xapp-good"), s("xoxb"), s("U1")));
    EXPECT_TRUE(good.success);
    EXPECT_EQ(good.message, s("Connection Successful! Check your Slack DM."));
    // A single message in total: the attempt with the bad app token stopped before it posted
    // anything.
    EXPECT_EQ(textsSentTo(s("/api/chat.postMessage"), "channel"), QStringList { s("U1") });
}

} // namespace

TEST_F(ChatNotificationsTest, EveryChatServiceReportsAFinishedBatchInTheSameWords)
{
    settings->updateTelegramToken(kChatTestToken);
    settings->updateTelegramChatId(s("4242"));
    settings->updateSlackBotToken(s("xoxb-secret"));
    settings->updateSlackUserId(s("UCONFIGURED"));
    settings->updateSlackNotifyEnabled(true);
    settings->updateDiscordUserId(s("1234567890"));
    DiscordService::setLiveClient(std::make_shared<DiscordRestClient>(s("discord-secret"), DiscordService::apiBase));
    // The warning sign is followed by U+FE0F, which asks for the emoji form. It is invisible in an
    // editor, so the text is built from code units to keep it from getting lost.
    const QString warning = QString(QChar(0x26A0)) + QChar(0xFE0F) + u' ';
    struct Case {
        bool success;
        QString plain;  // Telegram and Discord
        QString slack;
    };
    // The Slack text differs in form only: the title stands between asterisks, the other lines are
    // quoted with "> ", the blank line becomes a bare ">", and the text ends with a line break.
    const Case cases[] = {
        { true,
          QString::fromUtf8("✅ Cirrodesk Batch Job completed successfully\nBatch Job: Nightly\nStatus: Success\n"
                            "Started: 2026-01-01 01:00:00\nCompleted: 2026-01-01 01:01:00\nDuration: 00:01:00\n"
                            "Steps: 3/3\n\nExecution Log:\nfirst step\nsecond step"),
          QString::fromUtf8("✅ *Cirrodesk Batch Job completed successfully*\n> Batch Job: Nightly\n> Status: Success\n"
                            "> Started: 2026-01-01 01:00:00\n> Completed: 2026-01-01 01:01:00\n> Duration: 00:01:00\n"
                            "> Steps: 3/3\n>\n> Execution Log:\n> first step\n> second step\n") },
        { false,
          warning + s("Cirrodesk Batch Job failed\nBatch Job: Nightly\nStatus: Failed\n"
                      "Started: 2026-01-01 01:00:00\nCompleted: 2026-01-01 01:01:00\nDuration: 00:01:00\n"
                      "Steps: 3/3\n\nExecution Log:\nfirst step\nsecond step"),
          warning + s("*Cirrodesk Batch Job failed*\n> Batch Job: Nightly\n> Status: Failed\n"
                      "> Started: 2026-01-01 01:00:00\n> Completed: 2026-01-01 01:01:00\n> Duration: 00:01:00\n"
                      "> Steps: 3/3\n>\n> Execution Log:\n> first step\n> second step\n") },
    };
    for (const Case& c : cases) {
        // Both cases share one server, so the earlier messages must go before the next comparison.
        server.clearRequests();
        BatchFinishedMessage message = batchReport(0);
        // Nothing but the success flag and the log changes, so the failed report still shows
        // "Steps: 3/3".
        message.success = c.success;
        message.logLines = QStringList { s("first step"), s("second step") };
        EXPECT_TRUE(awaitTask(TelegramService::notifyBatchJobFinished(message, settings->state())).success);
        awaitTask(DiscordService::notifyBatchJobFinished(message, settings->state()));
        awaitTask(SlackService::notifyBatchJobFinished(message, settings->state()));
        // Joined with a bar, a second message or an unwanted split would appear in the text and
        // break the comparison.
        const auto sent = [this](const QString& path, const char* field) {
            return textsSentTo(path, field).join(u'|').toStdString();
        };
        EXPECT_EQ(sent(s("/bot") + kChatTestToken + s("/sendMessage"), "text"), c.plain.toStdString());
        EXPECT_EQ(sent(s("/api/v10/channels/555/messages"), "content"), c.plain.toStdString());
        EXPECT_EQ(sent(s("/api/chat.postMessage"), "text"), c.slack.toStdString());
    }
}
