// The Slack bot against a loopback Web API and Socket Mode server, with a
// real daemon and job database behind the commands.
#include "bot_test_support.h"
#include "socket_fakes.h"

#include "bots/slack_commands.h"
#include "bots/slack_control_service.h"
#include "db/history.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "notify/slack_service.h"

#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The fixture plays both halves of Slack. The bot posts to apps.connections.open, gets the
// loopback socket's address and connects there; commands travel down that socket, and the answers
// come back as HTTP posts to /respond. Handlers append what they see to the lists below, and the
// tests wait on those lists.
class SlackBotTest : public BotTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listen());
        ASSERT_TRUE(socket.listen());
        // apiBase is shared by the whole process, so the old value is kept for TearDown to put
        // back; otherwise later tests would call a server that is gone.
        savedBase = SlackService::apiBase;
        SlackService::apiBase = http.url() + s("/api");
        SlackService::clearBindings();
        SlackCommands::resetForTests();
        clock.start();
        // Time and token are recorded before answering, so a test can measure the gaps between
        // tries and see which app token each one used. The socket address is read per request,
        // after listen() has fixed the port.
        http.route("POST", s("/api/apps.connections.open"), [this](const FakeHttpServer::Request& request) {
            opens.append(clock.elapsed());
            openTokens.append(QString::fromUtf8(request.header("authorization")));
            return FakeHttpServer::Response::json({ { "ok", true }, { "url", socket.url().toStdString() } });
        });
        // command() names this address as the response_url, which is how a command's answer ends
        // up in replies.
        http.route("POST", s("/respond"), [this](const FakeHttpServer::Request& request) {
            replies.append(request.json());
            return FakeHttpServer::Response::text("ok");
        });
        // These calls are accepted but not recorded, so replies counts only what was posted to the
        // response_url.
        for (const char* method : { "/api/chat.postMessage", "/api/chat.postEphemeral" })
            http.route("POST", s(method), [](const FakeHttpServer::Request&) {
                return FakeHttpServer::Response::json({ { "ok", true } });
            });
        // A test that assigns its own onConnection replaces this greeting, and its connections
        // then get no hello.
        socket.onConnection = [](QWebSocket* client) { SocketFake::send(client, { { "type", "hello" } }); };
        settings->updateSlackNotifyEnabled(true);
        settings->updateSlackAppToken(s("xapp-first"));
        settings->updateSlackBotToken(s("xoxb-bot"));
        // The spaces are deliberate: commands arrive from U1 without them, so they run only if the
        // id is trimmed before it is compared.
        settings->updateSlackUserId(s(" U1 "));
    }
    void TearDown() override
    {
        // The service's callbacks use this fixture's settings and lists, so its loop must have
        // ended before the members are destroyed. stop() only asks for that, hence the wait.
        if (service) {
            service->stop();
            EXPECT_TRUE(waitUntil([&] { return !service->loopRunning(); }, 3000));
        }
        SlackService::apiBase = savedBase;
        SlackService::clearBindings();
    }

    // Returns without waiting for a connection; tests wait on isConnected() themselves. Settings
    // are passed as a function, so a change made in the middle of a test can reach the running
    // bot.
    void startBot()
    {
        service = std::make_unique<SlackControlService>([this] { return currentSettings(); },
                                                        [this](bool connected) { flags.append(connected); });
        service->start();
    }

    // A slash command envelope.
    void command(const QString& envelope, const QString& command, const QString& text, const QString& user = s("U1"))
    {
        // The channel is always C1, which the binding check in the job test relies on. The user
        // defaults to the configured one, so a test names a user only to be refused.
        socket.send({ { "envelope_id", envelope.toStdString() },
                      { "type", "slash_commands" },
                      { "payload",
                        { { "command", command.toStdString() },
                          { "text", text.toStdString() },
                          { "response_url", (http.url() + s("/respond")).toStdString() },
                          { "channel_id", "C1" },
                          { "user_id", user.toStdString() } } } });
    }

    // n counts from 1, so replyText(2) reads replies.at(1). When the reply does not come in time
    // the test is marked failed and an empty string is returned, which avoids indexing past the
    // end.
    QString replyText(qsizetype n)
    {
        EXPECT_TRUE(waitUntil([&] { return replies.size() >= n; })) << "reply " << n << " never came";
        return replies.size() >= n ? QString::fromStdString(replies.at(n - 1).value("text", std::string())) : QString();
    }

    // Lists the envelope ids in the order the bot sent them. An object without an id becomes "?",
    // so an unexpected frame makes a comparison fail instead of going unnoticed.
    QStringList acks() const
    {
        QStringList ids;
        for (const auto& frame : socket.received)
            ids.append(QString::fromStdString(frame.value("envelope_id", std::string("?"))));
        return ids;
    }

    FakeHttpServer http;
    SocketFake socket;
    QString savedBase;
    QElapsedTimer clock;
    // Milliseconds since SetUp at which each socket address was requested.
    QList<qint64> opens;
    QStringList openTokens;
    QList<nlohmann::ordered_json> replies;
    std::unique_ptr<SlackControlService> service;
    // Each value given to the connection callback, in order, so repeated or missing reports show
    // up.
    QList<bool> flags;
};

// Five frames come from the service before the first reply: two without a usable envelope, one
// from another user, one of another type and one valid /help. Acknowledging and running are
// checked apart, so e1 and e2 must appear in acks() although they get no reply.
TEST_F(SlackBotTest, EveryEnvelopeIsAcknowledgedAndOnlyTheConfiguredUsersCommandsRun)
{
    startBot();
    ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }));
    EXPECT_EQ(openTokens.value(0), s("Bearer xapp-first"));
    socket.send({ { "type", "events_api" } });                                  // no envelope id
    socket.current->sendTextMessage(s("not json"));
    command(s("e1"), s("/help"), QString(), s("U2"));                          // another user
    socket.send({ { "envelope_id", "e2" }, { "type", "interactive" } });
    command(s("e3"), s("/help"), QString());
    // If nothing arrives, value(0) yields a null JSON value, so the comparison below fails rather
    // than reading from an empty list.
    const auto reply = [&] {
        EXPECT_TRUE(waitUntil([&] { return !replies.isEmpty(); }));
        return replies.value(0);
    }();
    EXPECT_EQ(QByteArray::fromStdString(reply.dump()), SlackCommands::helpBody());
    // An unknown command from the right user is answered, not ignored. As the last frame sent, its
    // reply is also the signal that the totals below can be checked.
    command(s("e4"), s("/deploy"), s("now"));
    EXPECT_EQ(replyText(2), s("Unknown command: /deploy. Try `/help`."));
    EXPECT_EQ(acks(), (QStringList { s("e1"), s("e2"), s("e3"), s("e4") }));
    EXPECT_EQ(replies.size(), 2);

    // A new bot token or user id keeps the connection; a new app token
    // reconnects with it.
    settings->updateSlackBotToken(s("xoxb-other"));
    settings->updateSlackUserId(s("U1"));
    QTest::qWait(200); // quiet period: these settings must not reconnect
    EXPECT_EQ(socket.connections, 1);
    settings->updateSlackAppToken(s("xapp-second"));
    // The count is needed as well: isConnected() alone could still be true for the old connection.
    ASSERT_TRUE(waitUntil([&] { return socket.connections == 2 && service->isConnected(); }));
    EXPECT_EQ(openTokens.last(), s("Bearer xapp-second"));

    // Turned off: disconnected within a settings check.
    settings->updateSlackNotifyEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !service->isConnected(); }, 2000));
    // In order: the first connection, the drop and return caused by the new app token, and the
    // drop when notifications were turned off. A reconnect for the bot token or user id would add
    // another pair.
    EXPECT_EQ(flags, (QList<bool> { true, false, true, false }));
}

TEST_F(SlackBotTest, AnswersAndFramesThatCannotBeReadAreLoggedAndSkippedAndTheBotStaysConnected)
{
    // Created before the bot starts, so that the damaged first answer is counted too.
    const SkippedMessageLog skipped;
    // The first Socket Mode answer is cut short: the next one opens.
    http.enqueue("POST", s("/api/apps.connections.open"),
                 FakeHttpServer::Response::text(R"({"ok":true,"url":"ws://127.0.0.1:)", 200, "application/json"));
    startBot();
    ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }));
    EXPECT_EQ(skipped.count(s("Slack Socket Mode: skipped a message that cannot be read (not valid JSON)")), 1)
        << skipped.messages().join(u'\n').toStdString();
    // Taken once connected, since the failed first try may already have reported something. The
    // bad frames below must add nothing to it.
    const qsizetype flagsWhenConnected = flags.size();

    // Only b2 and b3 get an acknowledgement: their outer object and id are readable and just the
    // payload is wrong. b1 is cut short, the numeric id 5 is not usable, and b4 and b5 are
    // rejected whole for depth and size. The two literals of b3 join into one frame.
    const std::string frames[] = {
        R"({"envelope_id":"b1","type":"slash_commands","payload":{"command":"/help")", // cut short
        "[]",
        "7",
        R"({"envelope_id":5,"type":["slash_commands"]})",
        R"({"envelope_id":"b2","type":"slash_commands","payload":"/help"})",
        R"({"envelope_id":"b3","type":"slash_commands","payload":{"command":7,"text":null,"response_url":[],)"
        R"("channel_id":{},"user_id":1}})",
        R"({"envelope_id":"b4","type":"slash_commands","payload":)" + deeplyNestedJson() + "}",
        R"({"envelope_id":"b5","type":"slash_commands","payload":{"command":"/help","text":)" + oversizedJsonText()
            + "}}",
    };
    for (const std::string& frame : frames)
        socket.current->sendTextMessage(QString::fromStdString(frame));
    // A good command sent last: its reply shows that the bot got through all the bad frames on the
    // same connection.
    command(s("e9"), s("/help"), QString());
    ASSERT_TRUE(waitUntil([&] { return !replies.isEmpty(); }));
    EXPECT_EQ(QByteArray::fromStdString(replies[0].dump()), SlackCommands::helpBody());
    EXPECT_EQ(acks(), (QStringList { s("b2"), s("b3"), s("e9") }));
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(socket.connections, 1);
    EXPECT_EQ(flags.size(), flagsWhenConnected);
    // The two invalid texts are the cut-short HTTP answer and b1; the two that are no object are
    // "[]" and "7"; b4 is the one nested too deeply and b5 the one too large.
    const std::pair<QString, qsizetype> reasons[] = {
        { s("not valid JSON"), 2 }, { s("no JSON object"), 2 }, { s("nested deeper than"), 1 }, { s("bytes, more than"), 1 }
    };
    for (const auto& [reason, times] : reasons)
        EXPECT_EQ(skipped.count(reason), times) << reason.toStdString() << '\n' << skipped.messages().join(u'\n').toStdString();
}

TEST_F(SlackBotTest, TheConfiguredUserStartsFollowsAndStopsAJobAndARefusedStartLeavesNoBinding)
{
    RcloneDaemonFixture daemon;
    // The copy has to be slow: it must still be running when e3 tries to start it again, e4 asks
    // for its progress and e5 stops it.
    const Job job = startDaemonWithSlowMemCopy(daemon);
    QList<qint64> started;
    // The hook keeps the rclone job id the later commands need, then passes the message on to the
    // real Slack code, which makes the binding checked below. Reports for other chats are left
    // out.
    JobRunHooks::notifyJobStarted = [&](JobChatService chat, JobStartedMessage message) -> QCoro::Task<void> {
        if (chat == JobChatService::slack) {
            started.append(message.rcloneJobId);
            co_await SlackService::notifyJobStarted(message, SettingsController::instance().state());
        }
    };
    startBot();
    ASSERT_TRUE(waitUntil([&] { return service->isConnected(); }));

    command(s("e1"), s("/joblist"), QString());
    EXPECT_EQ(replyText(1), s("📋 Cirrodesk job list\nTotal: 1\n1) *Mem copy*\n> Type: Copy\n> Source: local:src\n"
                              "> Destination: mem:dst\n> Last run: \n"));
    EXPECT_EQ(replies.value(0).value("mrkdwn", false), true);
    // The number is the position in the list just sent, and the spaces around it must not matter.
    command(s("e2"), s("/start"), s(" #1 "));
    EXPECT_EQ(replyText(2), s("✅ Job started: Mem copy"));
    // The reply and the start report are separate events, so seeing the reply does not prove that
    // the id is there yet.
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    const qint64 rcloneJob = started.first();
    // Its reports go to the command's channel and user.
    EXPECT_EQ(SlackService::runningJobBinding(rcloneJob), std::make_optional(std::make_pair(s("C1"), s("U1"))));

    // Started again while it runs: refused, and the binding is dropped.
    command(s("e3"), s("/start"), s("Mem copy"));
    EXPECT_EQ(replyText(3), s("⚠️ Job not started: Mem copy is already running."));
    // A made-up start report for the same job, with the rclone id 77. Had the refused start left
    // its channel and user waiting for the job, this report would have picked them up and bound 77
    // to them.
    awaitTask(SlackService::notifyJobStarted(JobStartedMessage { s("a"), s("b"), 77, *job.id, s("Mem copy"), s("t") },
                                             currentSettings()));
    EXPECT_EQ(SlackService::runningJobBinding(77), std::nullopt);

    command(s("e4"), s("/jobstatus"), QString::number(rcloneJob));
    const QString status = replyText(4);
    EXPECT_TRUE(status.startsWith(s("📊 *Cirrodesk job status*\n> Progress: "))) << status.toStdString();
    EXPECT_TRUE(status.contains(s("\n> Transferred: "))) << status.toStdString();

    command(s("e5"), s("/stop"), QString::number(rcloneJob));
    EXPECT_EQ(replyText(5), s("🛑 Stop requested (Job ID: ") + QString::number(rcloneJob) + s(")"));
    QList<History> rows;
    // The stop reply only says that a stop was requested, so the history is read again until its
    // last row is no longer "running". An empty history counts as not there yet.
    EXPECT_TRUE(waitUntil([&] {
        rows = awaitTask(History::getHistoryOfJob(*job.id));
        return !rows.isEmpty() && rows.last().status.valueOr(QString()) != s("running");
    }, 30000));
    // A status of "completed" would mean that the copy ran to its end and the stop had no effect.
    EXPECT_NE(rows.last().status.valueOr(QString()), s("completed"));
    // A job the daemon does not know.
    command(s("e6"), s("/stop"), s("987654"));
    EXPECT_EQ(replyText(6), s("⚠️ Job not found: 987654"));
    // Only one job is saved, so 5 lies outside the range 1 to 1.
    command(s("e7"), s("/start"), s("#5"));
    EXPECT_EQ(replyText(7), s("⚠️ Job number out of range.\nValid range: 1 ~ 1"));
    command(s("e8"), s("/jobstatus"), s("abc"));
    EXPECT_EQ(replyText(8), s("⚠️ Please enter a valid numeric job ID."));
}

TEST_F(SlackBotTest, ASocketThatDropsAtOnceIsRetriedWithADoublingBackOff)
{
    // Short times keep the test quick, and a cap of four times the start lets the doubling reach
    // it within three steps.
    BotTiming::backoffStart = std::chrono::milliseconds(200);
    BotTiming::backoffCap = std::chrono::milliseconds(800);
    BotTiming::connectionProbation = std::chrono::milliseconds(50);
    bool keepOpen = false;
    // Timed at the socket: the HTTP client may send an answered request
    // again when the server closes right after answering, which would look
    // like a try without its back-off.
    QList<qint64> connections;
    // When the first connection that is left open was accepted; the stable time is counted from
    // here.
    std::optional<qint64> keptFrom;
    socket.onConnection = [&](QWebSocket* client) {
        connections.append(clock.elapsed());
        if (keepOpen && !keptFrom)
            keptFrom = connections.last();
        // Closing after 10 ms falls inside the 50 ms probation, so none of these connections gets
        // past it.
        QPointer<QWebSocket> guarded(client);
        if (!keepOpen)
            QTimer::singleShot(10, client, [guarded] {
                if (guarded)
                    guarded->close();
            });
    };
    startBot();
    ASSERT_TRUE(waitUntil([&] { return connections.size() >= 6; }, 10000));
    // Each new try waits the connection's probation and then the back-off:
    // 200, 400, 800, 800 ms.
    const qint64 expected[] = { 250, 450, 850, 850, 850 };
    // Six connections give five gaps, each the 50 ms probation plus the back-off: 50 + 200 = 250,
    // 50 + 400 = 450, then 50 + 800 = 850 three times. The first gap may thus lie between 232 and
    // 649 ms. Gap i ends with try i + 2, counted from 1.
    for (int i = 0; i < 5; ++i) {
        const qint64 gap = connections[i + 1] - connections[i];
        // Timers may fire up to 5 % early.
        EXPECT_GE(gap, expected[i] * 93 / 100) << "try " << i + 2;
        EXPECT_LT(gap, expected[i] + 400) << "try " << i + 2;
    }
    // A connection that lived past the stable time resets the back-off.
    keepOpen = true;
    // Past the stable time of the connection that stays open, and a
    // settings check after it.
    const qint64 stable = BotTiming::stableConnection.count() + 4 * BotTiming::settingsCheck.count() + 100;
    // The sixth connection was accepted before keepOpen changed, so its timer still closes it. The
    // one that stays is the next, and keptFrom marks it.
    ASSERT_TRUE(waitUntil(
        [&] { return keptFrom && service->isConnected() && clock.elapsed() - *keptFrom > stable; }, int(stable) + 5000));
    // Set before the close, so that the connections that follow are dropped again and leave a gap
    // to measure.
    keepOpen = false;
    const qsizetype before = connections.size();
    socket.current->close();
    // The second connection after the close is needed to measure a gap. At the cap it would be
    // about 850 ms; 600 separates that from the early steps of 250 and 450.
    ASSERT_TRUE(waitUntil([&] { return connections.size() >= before + 2; }, 5000));
    EXPECT_LT(connections[before + 1] - connections[before], 600);
}

// A service that takes each connection and drops it a little later, past the
// probation but long before the connection counts as stable, is not tried
// again at once: every new try still waits its back-off.
TEST_F(SlackBotTest, ASocketThatDropsAfterItsProbationIsStillRetriedWithItsBackOff)
{
    BotTiming::backoffStart = std::chrono::milliseconds(200);
    BotTiming::backoffCap = std::chrono::milliseconds(800);
    BotTiming::connectionProbation = std::chrono::milliseconds(50);
    QList<qint64> connections;
    socket.onConnection = [&](QWebSocket* client) {
        connections.append(clock.elapsed());
        QPointer<QWebSocket> guarded(client);
        // 300 ms is well past the 50 ms probation, so the connection has already been accepted
        // when it drops.
        QTimer::singleShot(300, client, [guarded] {
            if (guarded)
                guarded->close();
        });
    };
    startBot();
    ASSERT_TRUE(waitUntil([&] { return connections.size() >= 4; }, 15000));
    // Each gap holds the connection's 300 ms and then 200, 400, 800 ms.
    const qint64 backoffs[] = { 200, 400, 800 };
    // The lower limits are 93 % of 500, 700 and 1100 ms, that is 465, 651 and 1023. There is no
    // upper limit, because the test is about trying again too early.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(connections[i + 1] - connections[i], (300 + backoffs[i]) * 93 / 100) << "try " << i + 2;
}

TEST_F(SlackBotTest, TheBackOffUsesRealTimeByDefault)
{
    // Set before the bot starts, in whole seconds where the tests above use milliseconds.
    BotTiming::settingsCheck = std::chrono::seconds(2);
    BotTiming::backoffStart = std::chrono::seconds(2);
    BotTiming::backoffCap = std::chrono::seconds(60);
    BotTiming::connectionProbation = std::chrono::seconds(2);
    socket.onConnection = [](QWebSocket* client) {
        QPointer<QWebSocket> guarded(client);
        QTimer::singleShot(10, client, [guarded] {
            if (guarded)
                guarded->close();
        });
    };
    startBot();
    // Timed at the HTTP requests rather than at the socket; three of them give the two gaps.
    ASSERT_TRUE(waitUntil([&] { return opens.size() >= 3; }, 15000));
    // Two seconds of probation, then 2 s and 4 s of back-off (timers may
    // fire up to 5 % early).
    EXPECT_GE(opens[1] - opens[0], 3720);
    // The lower limits are 93 % of 2 + 2 = 4 s and 2 + 4 = 6 s, the upper ones allow 1.5 s more.
    // The ranges do not overlap, so passing both proves that the wait grew.
    EXPECT_LT(opens[1] - opens[0], 5500);
    EXPECT_GE(opens[2] - opens[1], 5580);
    EXPECT_LT(opens[2] - opens[1], 7500);
}

} // namespace
