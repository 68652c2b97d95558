// The Discord bot against a loopback REST API and gateway: the gateway
// conversation (hello, identify, heartbeats, ready, resume), the one-time
// command registration, the caller check, and the commands against a real
// daemon and job database.
#include "bot_test_support.h"
#include "socket_fakes.h"

#include "bots/discord_commands.h"
#include "bots/discord_control_service.h"
#include "bots/discord_gateway_client.h"
#include "db/history.h"
#include "jobs/job_run_hooks.h"
#include "notify/discord_service.h"

#include "support/fake_http_server.h"

#include <QTest>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

// Runs the real control service against two loopback fakes: a WebSocket gateway that plays the
// other end of the conversation and an HTTP server that records what the bot sends. SetUp points
// the static addresses at the fakes, startBot connects, interact pushes a command through the
// gateway, and response waits for the matching HTTP callback. The two helpers meet through the
// interaction counter, which forms both the id and the token. TearDown has to stop the service
// before the static addresses are put back.
class DiscordBotTest : public BotTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listen());
        ASSERT_TRUE(gateway.listen());
        savedApi = DiscordService::apiBase;
        savedGateway = DiscordGatewayClient::gatewayUrl;
        savedDelay = DiscordGatewayClient::reconnectDelay;
        DiscordService::apiBase = http.url() + s("/api/v10");
        DiscordGatewayClient::gatewayUrl = gateway.url() + s("/?v=10&encoding=json");
        DiscordGatewayClient::reconnectDelay = std::chrono::milliseconds(20);
        // Registration state is static and outlives a test; without the reset an earlier test's
        // registration could suppress the one expected here.
        DiscordControlService::resetRegistrationForTests();
        DiscordCommands::resetForTests();
        http.setFallback([this](const FakeHttpServer::Request& request,
                                std::function<void(const FakeHttpServer::Response&)> reply) {
            // Path and authorization header are kept as one string, so a single comparison shows
            // which application was registered with which token.
            if (request.method == "PUT" && request.path.endsWith(s("/commands"))) {
                registrations.append(request.path + u' ' + QString::fromUtf8(request.header("authorization")));
                reply(FakeHttpServer::Response::json(Json::array()));
            } else if (request.path.startsWith(s("/api/v10/interactions/"))) {
                callbacks.append({ request.path, request.json() });
                reply(FakeHttpServer::Response::text("", 204));
            } else if (request.path.startsWith(s("/api/v10/webhooks/"))) {
                followUps.append({ request.path, request.json() });
                reply(FakeHttpServer::Response::json({ { "id", "1" } }));
            } else {
                reply(FakeHttpServer::Response::json({ { "message", "Unknown" } }, 404));
            }
        });
        // The greeting asks for a beat every 100 ms, so that a test sees several within a short
        // wait.
        gateway.onConnection = [](QWebSocket* client) {
            SocketFake::send(client, { { "op", 10 }, { "d", { { "heartbeat_interval", 100 } } } });
        };
        gateway.onReceived = [this](QWebSocket* client, const Json& payload) {
            const int op = payload.value("op", -1);
            // A beat is acknowledged with a frame that carries no sequence number, so beats do not
            // move the number a resume reports.
            if (op == 1) {
                ++heartbeats;
                SocketFake::send(client, { { "op", 11 } });
            } else if (op == 2) {
                identified.append(payload["d"]);
                // Dispatches share one counter with interact, so the first READY carries 1. The
                // resume address leads back to this same fake.
                SocketFake::send(client, { { "op", 0 }, { "s", ++sequence }, { "t", "READY" },
                                           { "d", { { "session_id", "session-1" },
                                                    { "resume_gateway_url", gateway.url().toStdString() } } } });
            } else if (op == 6) {
                resumes.append(payload["d"]);
                SocketFake::send(client, { { "op", 0 }, { "s", ++sequence }, { "t", "RESUMED" }, { "d", nullptr } });
            }
        };
        settings->updateDiscordNotifyEnabled(true);
        // The token is set with spaces around it, while identify and the authorization header are
        // expected to carry it without them.
        settings->updateDiscordBotToken(s(" bot-token-1 "));
        settings->updateDiscordUserId(s("1001"));
        settings->updateDiscordApplicationId(s("555"));
    }
    void TearDown() override
    {
        // No service exists if a test never called startBot. Stopping is asynchronous: the loop
        // still uses the fakes, the settings and flags through this fixture, so it has to end
        // before any of them goes or the static addresses change.
        if (service) {
            service->stop();
            EXPECT_TRUE(waitUntil([&] { return !service->loopRunning(); }, 3000));
        }
        DiscordService::apiBase = savedApi;
        DiscordGatewayClient::gatewayUrl = savedGateway;
        DiscordGatewayClient::reconnectDelay = savedDelay;
    }

    void startBot()
    {
        // Settings are fetched through a callback, so a change made in the middle of a test
        // reaches the running bot.
        service = std::make_unique<DiscordControlService>([this] { return currentSettings(); },
                                                          [this](bool connected) { flags.append(connected); });
        service->start();
        ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }));
    }

    // An application command; a direct message names the user, a server
    // channel only the member.
    void interact(const QString& name, const Json& options = Json::array(), const QString& userId = s("1001"),
                  bool inServer = false)
    {
        // The first command gets id 1 and token itoken1, the second 2 and itoken2; response
        // rebuilds its path from the same number.
        const std::string id = std::to_string(++interactions);
        Json d = { { "id", id },
                   { "application_id", "555" },
                   { "type", 2 },
                   { "token", "itoken" + id },
                   { "data", { { "name", name.toStdString() }, { "options", options } } } };
        if (inServer)
            d["member"] = { { "user", { { "id", userId.toStdString() } } } };
        else
            d["user"] = { { "id", userId.toStdString() } };
        gateway.send({ { "op", 0 }, { "s", ++sequence }, { "t", "INTERACTION_CREATE" }, { "d", d } });
    }

    // The content of the response to interaction n (counted from 1).
    QString response(int n)
    {
        const QString path = s("/api/v10/interactions/") + QString::number(n) + s("/itoken") + QString::number(n)
            + s("/callback");
        const auto find = [&]() -> std::optional<Json> {
            for (const auto& [p, body] : callbacks)
                if (p == path)
                    return body;
            return std::nullopt;
        };
        EXPECT_TRUE(waitUntil([&] { return find().has_value(); })) << "no response to interaction " << n;
        const Json body = find().value_or(Json::object());
        EXPECT_EQ(body.value("type", 0), 4);
        EXPECT_EQ(body["data"].value("flags", 0), 64);
        return QString::fromStdString(body["data"].value("content", std::string()));
    }

    FakeHttpServer http;
    SocketFake gateway;
    QString savedApi;
    QString savedGateway;
    std::chrono::milliseconds savedDelay {};
    QStringList registrations;
    QList<std::pair<QString, Json>> callbacks;
    QList<std::pair<QString, Json>> followUps;
    QList<Json> identified;
    QList<Json> resumes;
    int heartbeats = 0;
    qint64 sequence = 0;
    int interactions = 0;
    std::unique_ptr<DiscordControlService> service;
    QList<bool> flags;
};

// Follows one service through a drop, a token change and the loss of the application id; the
// recorded counts tell a resumed session from a new one.
TEST_F(DiscordBotTest, TheGatewayIdentifiesBeatsResumesAndRegistersOncePerTokenAndApplication)
{
    startBot();
    ASSERT_EQ(identified.size(), 1);
    EXPECT_EQ(identified[0].value("token", std::string()), "bot-token-1");
    EXPECT_EQ(identified[0].value("intents", 0), 37377);
    EXPECT_TRUE(waitUntil([&] { return heartbeats >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return registrations.size() == 1; }));
    EXPECT_EQ(registrations[0], s("/api/v10/applications/555/commands Bot bot-token-1"));
    EXPECT_TRUE(DiscordService::liveClient());

    // Dropped by Discord: the client resumes its session by itself.
    gateway.current->close(QWebSocketProtocol::CloseCode(4000));
    // isConnected may still hold from before the drop, so the recorded resume is awaited together
    // with it.
    ASSERT_TRUE(waitUntil([&] { return resumes.size() == 1 && service->isConnected(); }));
    EXPECT_EQ(resumes[0].value("session_id", std::string()), "session-1");
    // READY was the only dispatch so far and carried 1, so that is the last number the client can
    // report.
    EXPECT_EQ(resumes[0].value("seq", 0), 1);
    EXPECT_EQ(identified.size(), 1);
    QTest::qWait(150); // quiet period: a resumed session registers nothing again
    EXPECT_EQ(registrations.size(), 1);

    // A new token: a new connection, and one registration for it.
    settings->updateDiscordBotToken(s("bot-token-2"));
    ASSERT_TRUE(waitUntil([&] { return identified.size() == 2 && service->isConnected(); }));
    EXPECT_EQ(identified[1].value("token", std::string()), "bot-token-2");
    ASSERT_TRUE(waitUntil([&] { return registrations.size() == 2; }));

    // Without an application id it disconnects and registers nothing.
    settings->updateDiscordApplicationId(QString());
    ASSERT_TRUE(waitUntil([&] { return !service->isConnected(); }));
    EXPECT_FALSE(DiscordService::liveClient());
    // 150 ms covers three settings checks at 50 ms and several reconnect delays of 20 ms, so a
    // late connection would show up.
    QTest::qWait(150); // quiet period: nothing registers or connects after this
    EXPECT_EQ(registrations.size(), 2);
    EXPECT_EQ(identified.size(), 2);
}

TEST_F(DiscordBotTest, OnlyTheConfiguredUserInADirectMessageIsServed)
{
    startBot();
    const QString refusal = s("⚠️ You are not allowed to control this bot.");
    interact(s("help"), Json::array(), s("1001"), true);  // the user, but in a server channel
    EXPECT_EQ(response(1), refusal);
    interact(s("help"), Json::array(), s("2002"));         // someone else in a direct message
    EXPECT_EQ(response(2), refusal);
    interact(s("help"));
    EXPECT_EQ(response(3), DiscordCommands::helpText());
    interact(s("reboot"));
    EXPECT_EQ(response(4), s("Unknown command: reboot"));
    // The # marks a list number, so x fails as a number and is not looked up as a job name.
    interact(s("start"), Json::array({ { { "name", "target" }, { "value", "#x" } } }));
    EXPECT_EQ(response(5), s("⚠️ Invalid job number. Use `/joblist` first, then `/start target:#<number>`"));
    interact(s("jobstatus"), Json::array({ { { "name", "id" }, { "value", "12a" } } }));
    EXPECT_EQ(response(6), s("⚠️ Invalid job id: 12a"));
}

TEST_F(DiscordBotTest, TheConfiguredUserListsStartsFollowsAndStopsAJob)
{
    RcloneDaemonFixture daemon;
    // At 200K per second the 4 MiB file needs about 20 seconds, which leaves the copy running
    // while its status is read and it is stopped.
    const Job job = startDaemonWithSlowMemCopy(daemon);
    // Enough jobs for the list to need follow-up messages.
    for (int i = 0; i < 25; ++i)
        saveBotJob(s("Filler job with a rather long title number ") + QString::number(i), 7, s("mem"), s("x"), s("mem"),
                   s("y"));
    QList<qint64> started;
    // The hook delivers the id that rclone gave the job, which is what jobstatus and stop expect;
    // the history below is looked up by the database id instead.
    JobRunHooks::notifyJobStarted = [&](JobChatService chat, JobStartedMessage message) -> QCoro::Task<void> {
        if (chat == JobChatService::discord)
            started.append(message.rcloneJobId);
        co_return;
    };
    startBot();

    interact(s("joblist"));
    const QString first = response(1);
    // 26 is Mem copy plus the 25 fillers; Mem copy was saved first and leads the list, which is
    // why #1 starts it below.
    EXPECT_TRUE(first.startsWith(s("📋 Cirrodesk jobs\nTotal: 26\nUsage: /start target:<name> or /start target:#<number>\n\n"
                                   "1) Mem copy\n   Type: Copy\n   Source: local:src\n   Dest: mem:dst\n")))
        << first.toStdString();
    EXPECT_LE(first.size(), 1800);
    // The rest of the list follows separately, addressed by the application id and the token of
    // the first interaction.
    ASSERT_TRUE(waitUntil([&] { return !followUps.isEmpty(); }));
    EXPECT_EQ(followUps[0].first, s("/api/v10/webhooks/555/itoken1"));
    EXPECT_EQ(followUps[0].second.value("flags", 0), 64);

    interact(s("start"), Json::array({ { { "name", "target" }, { "value", "#1" } } }));
    EXPECT_EQ(response(2), s("✅ Started job: Mem copy"));
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    const QString id = QString::number(started.first());

    interact(s("jobstatus"), Json::array({ { { "name", "id" }, { "value", id.toStdString() } } }));
    const QString status = response(3);
    // The figures depend on how far the copy has come, so only the fixed beginning and a label are
    // compared.
    EXPECT_TRUE(status.startsWith(s("📊 Cirrodesk job status\nProgress: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(s("\nTransferred: "))) << status.toStdString();

    interact(s("stop"), Json::array({ { { "name", "id" }, { "value", id.toStdString() } } }));
    EXPECT_EQ(response(4), s("🛑 Stop requested for Job ID ") + id);
    QList<History> rows;
    // A stop is only a request, so the history is polled until the last row leaves running. The
    // empty check comes first because last() needs an element.
    EXPECT_TRUE(waitUntil([&] {
        rows = awaitTask(History::getHistoryOfJob(*job.id));
        return !rows.isEmpty() && rows.last().status.valueOr(QString()) != s("running");
    }, 30000));
    // Any final state except completed will do: it shows that the stop took effect before the copy
    // finished.
    EXPECT_NE(rows.last().status.valueOr(QString()), s("completed"));
    interact(s("stop"), Json::array({ { { "name", "id" }, { "value", "987654" } } }));
    EXPECT_EQ(response(5), s("⚠️ Job not found: 987654"));
}

TEST_F(DiscordBotTest, GatewayFramesThatCannotBeReadAreLoggedAndSkippedAndTheBotStaysConnected)
{
    startBot();
    const SkippedMessageLog skipped;
    const int beatsBefore = heartbeats;
    // Nine frames, of which six are expected in the log under Discord gateway. Some are broken as
    // a whole, others are valid JSON with a field of the wrong type. Where a token is given it is
    // t, so a reply to such a frame could not be mistaken for the reply to the help command, whose
    // token is itoken1.
    const std::string frames[] = {
        R"({"op":0,"s":7,"t":"INTERACTION_CREATE","d":{"id":"1","type":2)", // cut short
        "[1,2,3]",
        "null",
        R"({"op":"0","t":"INTERACTION_CREATE"})",
        R"({"op":10,"d":{"heartbeat_interval":"soon"}})",
        R"({"op":0,"s":"8","t":"INTERACTION_CREATE","d":{"type":"2","id":"1","token":"t"}})",
        R"({"op":0,"t":"INTERACTION_CREATE","d":{"type":2,"id":"x","token":"t","user":"1001","data":"help"}})",
        R"({"op":0,"t":"INTERACTION_CREATE","d":{"type":2,"id":"y","token":"t","user":{"id":"1001"},)"
        R"("data":{"name":"start","options":[{"name":7,"value":"#1"}]}}})",
        R"({"op":0,"t":"INTERACTION_CREATE","d":{"type":2,"id":"z","nested":)" + deeplyNestedJson() + "}}",
    };
    for (const std::string& frame : frames)
        gateway.current->sendTextMessage(QString::fromStdString(frame));
    // Every frame that cannot be read has been read and skipped before the
    // command comes.
    ASSERT_TRUE(waitUntil([&] { return skipped.count(s("Discord gateway")) >= 6; }))
        << skipped.messages().join(u'\n').toStdString();

    interact(s("help"));
    EXPECT_EQ(response(1), DiscordCommands::helpText());
    // Two further beats show that the timer survived the greeting with the unreadable interval.
    EXPECT_TRUE(waitUntil([&] { return heartbeats >= beatsBefore + 2; }));
    EXPECT_TRUE(service->isConnected());
    // One connection, one identify and no resume: the bot did not recover by reconnecting.
    EXPECT_EQ(gateway.connections, 1);
    EXPECT_EQ(identified.size(), 1);
    EXPECT_TRUE(resumes.isEmpty());
    EXPECT_FALSE(flags.contains(false));
    for (const QString& reason : { s("not valid JSON"), s("nested deeper than"),
                                   s("unexpected type of \"op\""), s("unexpected type of \"heartbeat_interval\"") })
        EXPECT_EQ(skipped.count(reason), 1) << reason.toStdString() << '\n' << skipped.messages().join(u'\n').toStdString();
    EXPECT_EQ(skipped.count(s("Discord gateway")), 6) << skipped.messages().join(u'\n').toStdString();
}

// 1800 characters fit exactly in one part; one more needs a second.
TEST(DiscordChunks, ALongReplyIsCutInPartsOfAtMost1800Characters)
{
    EXPECT_EQ(DiscordCommands::chunkContent(QString(1800, u'a')).size(), 1);
    EXPECT_EQ(DiscordCommands::chunkContent(QString(1801, u'a')).size(), 2);
}

} // namespace
