/*
 * Tests the window server over real loopback sockets, with raw peers in the same process that
 * write the protocol's lines by hand. The fixture starts a server on a free port and points the
 * static hooks of CommServer at recorders, so a test sends text and then checks the reply, the
 * events list, the log or the client count. Server and peers move only while a wait runs the event
 * loop. The hooks and the key source hold the fixture's address, which is why the server is
 * destroyed before the hooks are replaced.
 */
#include "ipc/comm_server.h"

#include "base/global.h"
#include "ipc/comm.h"
#include "base/preferences.h"

#include "comm_test_support.h"
#include "support/temp_environment.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

class CommServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        key = Global::generateCommAuthKey();
        CommServer::rescheduleTasks = [this]() -> QCoro::Task<void> {
            events.append("reschedule");
            co_return;
        };
        // Records first and then suspends for 20 ms, so the handling of a restart can still be
        // under way when a following message has already arrived.
        CommServer::onDaemonRestartedElsewhere = [this](std::optional<int> port) -> QCoro::Task<void> {
            events.append(port ? QStringLiteral("restarted:%1").arg(*port) : QStringLiteral("restarted"));
            co_await QCoro::sleepFor(20ms);
        };
        CommServer::appLockShowGate = [this]() -> QCoro::Task<bool> {
            events.append("gate");
            co_return gateAllows;
        };
        CommServer::showMainWindow = [this] { events.append("show main"); };
        CommServer::isMainWindowVisible = [this] { return mainVisible; };
        server = makeServer(freeLoopbackPort());
        server->start();
        ASSERT_TRUE(server->boundPort());
    }

    void TearDown() override
    {
        server.reset();
        CommServer::rescheduleTasks = []() -> QCoro::Task<void> { co_return; };
        CommServer::onDaemonRestartedElsewhere = [](std::optional<int>) -> QCoro::Task<void> { co_return; };
        CommServer::appLockShowGate = []() -> QCoro::Task<bool> { co_return true; };
        CommServer::showMainWindow = [] {};
        CommServer::isMainWindowVisible = [] { return false; };
        Global::resetForTests();
    }

    std::unique_ptr<CommServer> makeServer(int port)
    {
        auto made = std::make_unique<CommServer>(port);
        // The key is read through the fixture whenever the source is called, not copied here, so
        // the fixture has to outlive the server.
        made->setExpectedKeySource([this] { return key; });
        return made;
    }

    int port() const { return *server->boundPort(); }

    // A raw peer that has proven the key as the given window.
    std::unique_ptr<RawPeer> authenticatedPeer(int windowId)
    {
        // Waiting for one client more than before means the peer is accepted when this returns.
        // Peers made one after the other therefore stand in getClients() in that order, which
        // tests rely on. No other peer may leave meanwhile, as the count would then miss its
        // target.
        const int before = server->clientCount();
        auto peer = std::make_unique<RawPeer>(port());
        peer->send(commAuthMessage(windowId, key).toLatin1());
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == before + 1; }, 5000));
        return peer;
    }

    QString key;
    QStringList events;
    bool gateAllows = true;
    bool mainVisible = false;
    std::unique_ptr<CommServer> server;
};

TEST_F(CommServerTest, AuthenticatedWindowsAreCountedInOrderUntilTheyLeave)
{
    QSignalSpy changes(server.get(), &CommServer::clientsChanged);
    auto first = authenticatedPeer(4);
    auto second = authenticatedPeer(2);
    ASSERT_EQ(server->getClients().size(), 2);
    // The list follows the order of arrival and not the window ids: window 4 came first and stays
    // ahead of window 2.
    EXPECT_EQ(server->windowIdOf(server->getClients().at(0)), 4);
    EXPECT_EQ(server->windowIdOf(server->getClients().at(1)), 2);
    EXPECT_EQ(server->clientCount(), 2);
    EXPECT_TRUE(logged(QStringLiteral("Child window 4 connected (1)")));

    server->broadcastMessage("show_window");
    EXPECT_TRUE(first->waitFor("show_window"));
    EXPECT_TRUE(second->waitFor("show_window"));

    first->socket.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
    EXPECT_EQ(server->windowIdOf(server->getClients().at(0)), 2);
    EXPECT_TRUE(logged(QStringLiteral("Child window 4 has been disconnected and removed.")));
    EXPECT_EQ(changes.count(), 3);
}

struct RefusalCase {
    const char* name;
    // "<key>" stands for the right key.
    QString text;
    // True for a key message that fails, which is answered with auth_failed before the close. A
    // command sent before any key gets no answer at all.
    bool answeredAuthFailed;
    QString logLine;
};

class RefusedConnections : public CommServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedConnections, AreClosedWithoutAnythingActedOn)
{
    const RefusalCase& param = GetParam();
    QString text = param.text;
    // The parameters are built before SetUp() generates the key, so the right key can be put in
    // only here.
    text.replace("<key>", key);
    RawPeer peer(port());
    ASSERT_TRUE(peer.connected);
    peer.send(text.toLatin1());
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(peer.received, param.answeredAuthFailed ? QByteArray("auth_failed\n") : QByteArray());
    EXPECT_EQ(server->clientCount(), 0);
    // Quiet period: anything acted on after the close would show in this time.
    QTest::qWait(50);
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
    EXPECT_TRUE(logged(param.logLine)) << param.logLine.toStdString();
}

// The ten-digit case carries the right key, so only the window id can be the reason for its
// refusal, although 1234567890 would still fit a 32-bit int. Each case gets a fresh server, which
// makes its connection number 1 in the log.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedConnections,
    ::testing::Values(
        RefusalCase { "WrongKey", "auth_key:3:" + Global::generateCommAuthKey() + "reschedule_tasks", true,
                      "Connection 1 failed authentication" },
        RefusalCase { "EmptyKey", "auth_key:3:", true, "Connection 1 failed authentication" },
        RefusalCase { "TenDigitWindowId", "auth_key:1234567890:<key>", true, "Connection 1 failed authentication" },
        RefusalCase { "ActivateBeforeAuthenticating", "activate_app", false,
                      "Connection 1 sent a request before authenticating; closing it" },
        RefusalCase { "CommandBeforeAuthenticating", "reschedule_tasks", false,
                      "Connection 1 sent a request before authenticating; closing it" }),
    [](const auto& info) { return std::string(info.param.name); });


TEST_F(CommServerTest, AKeyOneCharacterShortIsRefused)
{
    RawPeer peer(port());
    // Every character sent is right, so a comparison that stopped at the end of the shorter text
    // would accept it. The refusal shows that the length counts too.
    peer.send(("auth_key:3:" + key.left(42)).toLatin1());
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(peer.received, QByteArray("auth_failed\n"));
    EXPECT_EQ(server->clientCount(), 0);
}

// A key message that stalls half-way is waited for: the line end, not a quiet
// time, ends a message.
TEST_F(CommServerTest, AKeyMessageThatStallsHalfWayStillAuthenticates)
{
    RawPeer peer(port());
    const QByteArray message = commAuthMessage(3, key).toLatin1();
    // The key starts after the 11 characters of auth_key:3:, so these 20 bytes end 9 characters
    // into it.
    peer.sendRaw(message.left(20));
    // Quiet period: the stall itself; a quiet time must not end the message.
    QTest::qWait(400);
    EXPECT_EQ(server->clientCount(), 0);
    // The rest of the key, its line end and a second message go out in one write. The answer 1 is
    // this one window with the main window hidden, and it shows that the second message was
    // handled after the key was accepted.
    peer.sendRaw(message.mid(20) + "\nvisible_window_count\n");
    EXPECT_TRUE(peer.waitFor("1\n"));
    EXPECT_EQ(server->clientCount(), 1);
    EXPECT_FALSE(peer.closed);
}

struct OverlongCase {
    const char* name;
    bool authenticated;
};

class OverlongMessages : public CommServerTest, public ::testing::WithParamInterface<OverlongCase> {};

// Neither a stranger nor a window can make the server hold more than one
// message's worth of bytes: the connection is closed.
TEST_P(OverlongMessages, CloseTheConnection)
{
    std::unique_ptr<RawPeer> peer = GetParam().authenticated ? authenticatedPeer(2) : std::make_unique<RawPeer>(port());
    ASSERT_TRUE(peer->connected);
    // No line end is ever sent. After the fifth chunk 5000 bytes have gone out, more than the
    // limit of 4096, so eight chunks are enough. The loop stops early once the close is seen.
    const QByteArray chunk(1000, 'a');
    for (int i = 0; i < 8 && !peer->closed; ++i)
        peer->sendRaw(chunk);
    EXPECT_TRUE(peer->waitClosed());
    EXPECT_EQ(server->clientCount(), 0);
    EXPECT_TRUE(logged(QStringLiteral("sent a message longer than 4096 bytes; closing it")));
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Peers, OverlongMessages,
                         ::testing::Values(OverlongCase { "Stranger", false }, OverlongCase { "Window", true }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommServerTest, SilentConnectionsAreClosedAtTheAuthenticationLimit)
{
    // Replaces the fixture's server, which still holds its own port while the new one is made, so
    // the two ports differ. The limit is set before start() so that it is in place for the first
    // connection.
    server = makeServer(freeLoopbackPort());
    server->timing.authLimit = 300ms;
    server->start();
    // Before the connection: the server's limit starts when it accepts it.
    QElapsedTimer clock;
    clock.start();
    RawPeer silent(port());
    RawPeer proving(port());
    proving.send(commAuthMessage(1, key).toLatin1());
    EXPECT_TRUE(silent.waitClosed());
    // A coarse timer may fire up to 5 % early, here at 285 ms; 250 leaves some room below that.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_TRUE(logged(QStringLiteral("Connection 1 did not authenticate in time; closing it")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
    // Quiet period: the proven connection outlives the key limit.
    QTest::qWait(200);
    EXPECT_FALSE(proving.closed);
    EXPECT_EQ(server->clientCount(), 1);
}

TEST_F(CommServerTest, SilentConnectionIsClosedAfterTheRealTenSeconds)
{
    QElapsedTimer clock;
    clock.start();
    RawPeer silent(port());
    // Runs with the limit the server has by default. Ten seconds less 5 % is 9.5 s, so the
    // connection must still be open at 9 s, and the further 4 s give a slow run time to see the
    // close.
    EXPECT_FALSE(QTest::qWaitFor([&] { return silent.closed; }, 9000));
    EXPECT_TRUE(silent.waitClosed(4000));
    EXPECT_GE(clock.elapsed(), 9400); // a coarse timer may fire up to 5 % early
}

// One stream of window messages, cut into two writes at every byte (and sent
// whole), is handled as the same messages in the same order each time.
TEST_F(CommServerTest, MessagesCutAtEveryByteOrBatchedAreAllHandledInOrder)
{
    const QByteArray stream = (commAuthMessage(7, key) + "\nreschedule_tasks\nembedded_rclone_restarted:5582;\n"
                               + "child_closing:7\nvisible_window_count\nembedded_rclone_restarted:0;\n"
                               + "reschedule_tasks\n")
                                  .toLatin1();
    const QStringList expected { "reschedule", "restarted:5582", "restarted", "reschedule" };
    // Cut 0 sends the whole stream in one write. The last cut leaves one byte for the second
    // write, so that write is never empty.
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        events.clear();
        const int closingLines = loggedCount(QStringLiteral("Child window 7 is closing"));
        RawPeer peer(port());
        ASSERT_TRUE(peer.connected);
        if (cut > 0) {
            // The first part is read on its own before the rest is sent.
            QTcpSocket* accepted = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (accepted = serverSideOf(*server, peer)) != nullptr; }, 5000));
            // Watches the server's own end of the connection. Without waiting for its read, both
            // writes could reach the server as one and the cut would test nothing.
            QSignalSpy read(accepted, &QTcpSocket::readyRead);
            peer.sendRaw(stream.left(cut));
            // wait() sees only signals that come after it starts; the count covers one that was
            // emitted before.
            ASSERT_TRUE(read.wait(5000) || read.count() > 0) << "cut at " << cut;
        }
        peer.sendRaw(stream.mid(cut));
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= expected.size(); }, 5000)) << "cut at " << cut;
        EXPECT_EQ(events, expected) << "cut at " << cut;
        EXPECT_TRUE(peer.waitFor("1\n")) << "cut at " << cut;
        EXPECT_EQ(peer.received, QByteArray("1\n")) << "cut at " << cut;
        EXPECT_EQ(loggedCount(QStringLiteral("Child window 7 is closing")), closingLines + 1) << "cut at " << cut;
        peer.socket.disconnectFromHost();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 5000));
    }
}

TEST_F(CommServerTest, LastMessageBeforeTheWindowLeavesIsStillHandled)
{
    auto peer = authenticatedPeer(5);
    peer->sendRaw("reschedule_tasks\nchild_closing:5\n");
    // Leaves right after the write, so the disconnection follows close behind the data. Events are
    // checked without a further wait below, which requires both messages to be handled before the
    // window drops out of the count.
    peer->socket.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 5000));
    EXPECT_EQ(events, QStringList { "reschedule" });
    EXPECT_TRUE(logged(QStringLiteral("Child window 5 is closing")));
}

TEST_F(CommServerTest, VisibleWindowCountAddsTheMainWindowWhenShown)
{
    auto first = authenticatedPeer(1);
    auto second = authenticatedPeer(2);
    first->send("visible_window_count");
    EXPECT_TRUE(first->waitFor("2"));
    // The hook reads this at the moment of the request, so the same two windows now give 2 + 1 =
    // 3.
    mainVisible = true;
    second->send("visible_window_count");
    EXPECT_TRUE(second->waitFor("3"));
}

TEST_F(CommServerTest, ActivateShowsEveryWindowOnlyWhenTheGateAllows)
{
    auto first = authenticatedPeer(1);
    auto second = authenticatedPeer(2);
    gateAllows = false;
    first->send("activate_app");
    // A window's messages are handled one after the other: once the count is
    // answered, the activation has run to its end.
    first->send("visible_window_count");
    EXPECT_TRUE(first->waitFor("2\n"));
    EXPECT_EQ(events, QStringList { "gate" });
    EXPECT_TRUE(second->received.isEmpty());
    first->received.clear();

    gateAllows = true;
    first->send("activate_app");
    EXPECT_TRUE(second->waitFor("show_window"));
    EXPECT_TRUE(first->waitFor("show_window"));
    EXPECT_EQ(events, (QStringList { "gate", "gate", "show main" }));
}

TEST_F(CommServerTest, RestartIsFollowedThenRelayedToTheOtherWindowsOnly)
{
    auto sender = authenticatedPeer(1);
    auto second = authenticatedPeer(2);
    auto third = authenticatedPeer(3);
    sender->send("embedded_rclone_restarted:5590;");
    EXPECT_TRUE(second->waitFor("embedded_rclone_restarted:5590;"));
    EXPECT_TRUE(third->waitFor("embedded_rclone_restarted:5590;"));
    EXPECT_EQ(events, QStringList { "restarted:5590" });
    EXPECT_TRUE(logged(QStringLiteral("Child window 1 restarted rclone (port 5590)")));

    // 70000 is above 65535, the highest port, so the restart is followed and relayed as one
    // without a port.
    sender->send("embedded_rclone_restarted:70000;");
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->received.endsWith(";\nembedded_rclone_restarted\n"); }, 5000));
    EXPECT_EQ(third->received, QByteArray("embedded_rclone_restarted:5590;\nembedded_rclone_restarted\n"));
    EXPECT_EQ(events, (QStringList { "restarted:5590", "restarted" }));
    // Handled in order: by the count's answer the sender would have had any relay.
    sender->send("visible_window_count");
    EXPECT_TRUE(sender->waitFor("3\n"));
    EXPECT_EQ(sender->received, QByteArray("3\n"));
}

TEST_F(CommServerTest, ResetIsRefusedWithoutAHandler)
{
    auto peer = authenticatedPeer(2);
    peer->send("reset_app_request");
    EXPECT_TRUE(peer->waitFor("reset_app_unavailable"));
    EXPECT_TRUE(logged(QStringLiteral("Refused a reset request from child window 1 (no handler)")));
}

TEST_F(CommServerTest, ResetRunsOnceForAConfirmedRecentRequest)
{
    int resets = 0;
    server->setResetRequestHandler([&]() -> QCoro::Task<void> {
        ++resets;
        co_return;
    });
    auto peer = authenticatedPeer(2);
    peer->send("reset_app_confirm");
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return logged(QStringLiteral("Ignored a reset confirmation from child window 1 (no accepted request)")); },
        5000));

    peer->send("reset_app_request");
    EXPECT_TRUE(peer->waitFor("reset_app_accepted"));
    peer->send("reset_app_confirm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return resets == 1; }, 5000));
    EXPECT_TRUE(logged(QStringLiteral("Child window 2 confirmed the reset; resetting the app")));

    // A confirmation uses up the accepted request. Repeating it is treated like the one sent
    // without any request, so that log line appears for the second time.
    peer->send("reset_app_confirm");
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return loggedCount(QStringLiteral("(no accepted request)")) == 2; }, 5000));
    EXPECT_EQ(resets, 1);
}

TEST_F(CommServerTest, StaleResetConfirmationIsIgnored)
{
    int resets = 0;
    server->setResetRequestHandler([&]() -> QCoro::Task<void> {
        ++resets;
        co_return;
    });
    server->timing.resetConfirmLimit = 200ms;
    auto peer = authenticatedPeer(2);
    QElapsedTimer age;
    // Started before the request is sent, so the request is slightly younger than this clock.
    // Waiting to 300 ms leaves about 100 ms of room beyond the 200 ms limit.
    age.start();
    peer->send("reset_app_request");
    EXPECT_TRUE(peer->waitFor("reset_app_accepted"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return age.elapsed() > 300; }, 5000)); // the request is past its limit
    peer->send("reset_app_confirm");
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return logged(QStringLiteral("Ignored a reset confirmation from child window 2: the request is ")); },
        5000));
    EXPECT_EQ(resets, 0);
}

class CommServerReplies : public CommServerTest {
protected:
    // Starts the request and returns without waiting for the answer. The outcome is shared with
    // the running task, which fills it in later, so it stays valid whichever side ends first.
    // CommTimeoutError is named so that a timeout can be told from other failures.
    std::shared_ptr<TextOutcome> ask(int connectionId)
    {
        auto outcome = std::make_shared<TextOutcome>();
        captureText<CommTimeoutError>(server->sendMessageAndReceiveResponse(connectionId), outcome);
        return outcome;
    }
};

TEST_F(CommServerReplies, TheAnswerCompletesTheRequestWhileOtherMessagesAreStillHandled)
{
    auto peer = authenticatedPeer(3);
    const int id = server->getClients().at(0);
    auto outcome = ask(id);
    EXPECT_TRUE(peer->waitFor("has_jobs_running"));
    peer->send("reschedule_tasks");
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, 5000));
    EXPECT_FALSE(outcome->done);
    peer->send("yes");
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    EXPECT_EQ(outcome->value, "yes");
    EXPECT_TRUE(outcome->error.isEmpty());
}

TEST_F(CommServerReplies, FailsForUnknownBusySilentOrLeavingWindows)
{
    server->timing.replyLimit = 200ms;
    auto unknown = ask(99);
    EXPECT_TRUE(unknown->done);
    EXPECT_EQ(unknown->error, "Client 99 not found");

    auto peer = authenticatedPeer(3);
    const int id = server->getClients().at(0);
    auto first = ask(id);
    // The first request is still open, so this one fails before ask() returns and sends nothing.
    // The first goes on to its own timeout.
    auto second = ask(id);
    EXPECT_TRUE(second->done);
    EXPECT_EQ(second->error, QStringLiteral("A pending response already exists for client %1").arg(id));

    EXPECT_TRUE(QTest::qWaitFor([&] { return first->done; }, 5000));
    EXPECT_TRUE(first->timedOut);

    // A limit far beyond the wait below, so that only the disconnection can
    // end this request.
    server->timing.replyLimit = 10s;
    auto leaving = ask(id);
    // Two questions for three requests: the one refused as busy was never sent. The new request is
    // taken because the timeout cleared the earlier one.
    EXPECT_TRUE(peer->waitFor("has_jobs_running\nhas_jobs_running\n"));
    QElapsedTimer clock;
    clock.start();
    peer->socket.abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return leaving->done; }, 8000));
    EXPECT_LT(clock.elapsed(), 8000); // well below the 10 s reply limit
    EXPECT_FALSE(leaving->timedOut);
    EXPECT_EQ(leaving->error, QStringLiteral("Client %1 disconnected").arg(id));
}

TEST_F(CommServerTest, NextFreePortIsTakenWhenTheFirstIsBusy)
{
    // Eleven ports in a row: the first taken by another program, then all.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Gives 20000 to 59999, so even the last port of the row stays below 65536.
        const int first = 20000 + QRandomGenerator::global()->bounded(40000);
        std::vector<std::unique_ptr<QTcpServer>> blockers;
        for (int port = first; port <= first + CommServer::kBindRetries; ++port) {
            auto blocker = std::make_unique<QTcpServer>();
            if (!blocker->listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
                break;
            blockers.push_back(std::move(blocker));
        }
        if (static_cast<int>(blockers.size()) != CommServer::kBindRetries + 1)
            continue;

        auto last = std::move(blockers.back());
        blockers.pop_back();
        last->close();
        // Ten ports are still blocked and only the last is free, so this server has to use its
        // last retry.
        CommServer later(first);
        later.start();
        EXPECT_EQ(later.boundPort(), first + CommServer::kBindRetries);

        // The server above still holds the last port, so all eleven are busy now and no try is
        // left.
        CommServer none(first);
        EXPECT_THROW(none.start(), CommError);
        EXPECT_TRUE(logged(QStringLiteral("Failed to find a free port after multiple attempts.")));
        return;
    }
    FAIL() << "found no eleven free ports in a row";
}

TEST_F(CommServerTest, StartUpStoresTheBoundPortOrLogsTheFailure)
{
    TempEnvironment environment;
    Preferences::resetInstance();
    // The fixture's server holds this port, so the start-up has to move on to another one and
    // store that instead of the port asked for.
    Global::setCommServerPort(port());
    ASSERT_TRUE(startWindowServer());
    const int bound = *CommServer::instance().boundPort();
    EXPECT_NE(bound, port());
    EXPECT_EQ(Global::commServerPort(), bound);
    EXPECT_EQ(Preferences::instance().getInt("serverPort"), bound);
    EXPECT_EQ(CommServer::instance().clientCount(), 0);

    Global::resetForTests();
    Global::setCommServerPort(70000);
    EXPECT_FALSE(startWindowServer());
    EXPECT_TRUE(logged(QStringLiteral("Window server failed to start: ")));
    Preferences::resetInstance();
}

TEST_F(CommServerTest, UnexpectedMessagesAreLoggedAndIgnored)
{
    auto peer = authenticatedPeer(1);
    peer->send("hello");
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return logged(QStringLiteral("Unexpected message from child window 1: hello")); }, 5000));
    // An unknown message from a proven window does not cost it the connection, unlike an overlong
    // one.
    EXPECT_EQ(server->clientCount(), 1);
}

} // namespace
