/*
 * Runs the window side of the line-based loopback link (CommClient) against a CommServer, a
 * raw-byte FakeMain or a plain QTcpServer. The fixture points the static hooks of CommClient and
 * CommServer at lambdas that append short texts to one shared list, events, so a test reads both
 * the effects and their order from it. Sockets and coroutines move on while a wait turns the event
 * loop; hence an action is followed by qWaitFor, and the absence of an effect is shown by a fixed
 * quiet period. The hooks outlive a test, so TearDown replaces them before the fixture they
 * capture is gone.
 */
#include "ipc/comm_client.h"

#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_server.h"

#include "platform/linux_platform.h"

#include "comm_test_support.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

// A main window that speaks raw bytes: accepts one connection at a time,
// keeps what it received and answers the window's first question (its
// window count) as the window server does.
class FakeMain {
public:
    FakeMain()
    {
        server.listen(QHostAddress::LocalHost, 0);
        // A new connection replaces socket and clears both received and answeredCount, so a client
        // that reconnects gets its first question answered again.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            received.clear();
            answeredCount = false;
            // The socket is captured by value so that the answer goes to the connection the bytes
            // came from, even if the member points to a later one by then.
            QObject::connect(socket, &QTcpSocket::readyRead, [this, s = socket] {
                received += s->readAll();
                // Searching the accumulated bytes finds a question split over two reads. The flag
                // is needed because the text stays in received and would match again on the next
                // read; it also leaves a later count request on the same connection for the test
                // to answer.
                if (!answeredCount && received.contains("visible_window_count\n")) {
                    answeredCount = true;
                    s->write("1\n");
                }
            });
        });
    }

    int port() const { return server.serverPort(); }
    // Looks just for a non-null socket, so a test that serves several clients from one FakeMain
    // has to null it before each connect, or the previous connection would satisfy the wait.
    bool waitAccepted() { return QTest::qWaitFor([this] { return socket != nullptr; }, 5000); }
    bool waitFor(const QByteArray& text) { return QTest::qWaitFor([&] { return received.contains(text); }, 5000); }
    // One message, framed as the main window frames it.
    void send(const QByteArray& message) { sendRaw(message + '\n'); }
    // Needs an accepted connection, as socket is dereferenced unchecked. Flushing and waiting hand
    // the bytes to the system before the return, so the two halves of a cut message leave as
    // separate writes.
    void sendRaw(const QByteArray& bytes)
    {
        socket->write(bytes);
        socket->flush();
        socket->waitForBytesWritten(1000);
    }

    QTcpServer server;
    // Becomes null by itself when the socket object is deleted, for example together with the
    // server that owns it.
    QPointer<QTcpSocket> socket;
    QByteArray received;
    bool answeredCount = false;
};

class CommClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        // The id goes into the authentication message, which is why tests expect
        // commAuthMessage(5, key) and windowIdOf() equal to 5.
        Global::setWindowId(5);
        key = Global::generateCommAuthKey();
        CommClient::showWindow = [this] { events.append("show"); };
        CommClient::hideWindow = [this] { events.append("hide"); };
        CommClient::exitApp = [this](int code) { events.append(QStringLiteral("exit:%1").arg(code)); };
        // The hook is a coroutine that never suspends, so its entry is in events before the call
        // returns. The lambda itself stays in the static hook, which keeps the captured fixture
        // pointer valid while the task runs.
        CommClient::showAlertDialog = [this](QString title, QString text, QString button) -> QCoro::Task<void> {
            events.append("alert:" + title + "|" + text + "|" + button);
            co_return;
        };
        CommClient::onInternalConnectionChanged = [this](std::optional<int> port) -> QCoro::Task<void> {
            // The two forms keep a message with a port apart from one without: 6000 gives
            // "internal:6000", no port gives "internal".
            events.append(port ? QStringLiteral("internal:%1").arg(*port) : QStringLiteral("internal"));
            co_return;
        };
        // This hook belongs to CommServer, yet a restart message received by a client ends up here
        // too, so it is recorded in the same list.
        CommServer::onDaemonRestartedElsewhere = [this](std::optional<int> port) -> QCoro::Task<void> {
            events.append(port ? QStringLiteral("restarted:%1").arg(*port) : QStringLiteral("restarted"));
            co_return;
        };
    }

    void TearDown() override
    {
        // Clients go first, while the hooks they may still call are in place. After that the hooks
        // are replaced, since they hold a pointer to this fixture and would dangle in the next
        // test.
        clients.clear();
        CommClient::showWindow = [] {};
        CommClient::hideWindow = [] {};
        CommClient::exitApp = [](int code) { CommClient::defaultExitApp(code); };
        CommClient::showAlertDialog = [](QString, QString, QString) -> QCoro::Task<void> { co_return; };
        CommClient::onInternalConnectionChanged = [](std::optional<int>) -> QCoro::Task<void> { co_return; };
        CommServer::onDaemonRestartedElsewhere = [](std::optional<int>) -> QCoro::Task<void> { co_return; };
        CommServer::onRemoteDeletedElsewhere = [](const QString&) {};
        Global::resetForTests();
    }

    // The fixture owns the client; the reference stays good when the vector grows because only the
    // unique_ptr moves. The retry delay of 20 ms keeps tests short, and a test that needs another
    // timing sets it before the step that depends on it.
    CommClient& makeClient(int port)
    {
        clients.push_back(std::make_unique<CommClient>("127.0.0.1", port));
        CommClient& client = *clients.back();
        client.timing.retryDelay = 20ms;
        return client;
    }

    // Port 0 means any free loopback port, while a given port lets a test start the server where a
    // client is already trying. The key source reads the fixture's key when it is asked, so the
    // server must not outlive the fixture.
    std::unique_ptr<CommServer> makeServer(int port = 0)
    {
        auto server = std::make_unique<CommServer>(port ? port : freeLoopbackPort());
        server->setExpectedKeySource([this] { return key; });
        server->start();
        return server;
    }

    QString key;
    QStringList events;
    std::vector<std::unique_ptr<CommClient>> clients;
};

TEST_F(CommClientTest, ConnectsWithTheKeyObeysTheMainWindowAndEndsOnTerminate)
{
    auto server = makeServer();
    CommClient& client = makeClient(*server->boundPort());
    client.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
    EXPECT_EQ(server->windowIdOf(server->getClients().at(0)), 5);
    EXPECT_TRUE(logged(QStringLiteral("Connected to main window at 127.0.0.1:%1").arg(*server->boundPort())));

    // Both messages are sent without waiting in between; the exact list further down proves that
    // they are obeyed in the order sent.
    server->broadcastMessage("show_window");
    server->broadcastMessage("hide_window");
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 5000));
    server->broadcastMessage("terminate");
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() == 3; }, 5000));
    // An ordered end exits with code 0, unlike a refused key, which exits with 1.
    EXPECT_EQ(events, (QStringList { "show", "hide", "exit:0" }));
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 5000));
    // Quiet period: a retry after the ordered end would be logged in this time.
    QTest::qWait(100);
    // The wait covers five retry delays of 20 ms, so a client that had scheduled a retry would
    // have logged it by now.
    EXPECT_EQ(loggedCount(QStringLiteral("Retrying connection")), 0);
}

TEST_F(CommClientTest, AnswersWhetherJobsRunOnceItsStateExists)
{
    auto server = makeServer();
    CommClient& client = makeClient(*server->boundPort());
    client.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
    const int id = server->getClients().at(0);
    // waitFor turns the event loop until the task ends, which lets the client in this same process
    // answer. With no state reader set, the reply is "unknown" rather than a guessed "no".
    EXPECT_EQ(QCoro::waitFor(server->sendMessageAndReceiveResponse(id)), "unknown");
    bool running = true;
    client.setStateReader([&] { return running; });
    EXPECT_EQ(QCoro::waitFor(server->sendMessageAndReceiveResponse(id)), "yes");
    // The reader is called for each question, so changing the variable is enough to change the
    // next answer; a value cached by setStateReader would still say "yes".
    running = false;
    EXPECT_EQ(QCoro::waitFor(server->sendMessageAndReceiveResponse(id)), "no");
}

// Both cases must end alike; withKey chooses between a key the server does not expect and an empty
// one.
struct RefusedCase {
    const char* name;
    bool withKey;
};

class RefusedClient : public CommClientTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedClient, EndsWithCodeOne)
{
    auto server = makeServer();
    CommClient& client = makeClient(*server->boundPort());
    // The server compares with the fixture's key, so a freshly generated key has the right form
    // and the wrong value.
    client.connect(GetParam().withKey ? Global::generateCommAuthKey() : QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("exit:1"); }, 5000));
    // The exact list shows that a refusal is final: no alert, and no second exit from a further
    // attempt.
    EXPECT_EQ(events, QStringList { "exit:1" });
    EXPECT_TRUE(logged(QStringLiteral("Authentication failed"), AppLogLevel::error));
    EXPECT_EQ(logged(QStringLiteral("No window key was passed to this window (CIRRODESK_IPC_KEY)")),
              !GetParam().withKey);
    EXPECT_EQ(server->clientCount(), 0);
    EXPECT_FALSE(client.isConnected());
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedClient,
                         ::testing::Values(RefusedCase { "WrongKey", true }, RefusedCase { "NoKey", false }),
                         [](const auto& info) { return std::string(info.param.name); });

// The main window's messages, cut into two writes at every byte (and sent
// whole), are handled as the same messages in order; nothing after
// "terminate" is handled.
TEST_F(CommClientTest, MessagesCutAtEveryByteOrBatchedAreAllHandledInOrder)
{
    FakeMain main;
    // The stream has both port messages with and without a port, and puts one more command after
    // "terminate" to show that the batch is abandoned there.
    const QByteArray stream = "show_window\ninternal_connection_changed:6000;\nembedded_rclone_restarted\n"
                              "hide_window\nembedded_rclone_restarted:6001;\ninternal_connection_changed\n"
                              "terminate\nshow_window\n";
    const QStringList expected { "show",          "internal:6000", "restarted", "hide", "restarted:6001",
                                 "internal",      "exit:0" };
    // Cut 0 sends the stream in one write. Cut 14 first sends "show_window\nin", so one command is
    // complete and "in" has to be kept until the rest arrives.
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        events.clear();
        // Without this, waitAccepted() would succeed on the previous round's connection.
        main.socket = nullptr;
        CommClient& client = makeClient(main.port());
        QSignalSpy answered(&client, &CommClient::connected);
        client.connect(key);
        ASSERT_TRUE(main.waitAccepted());
        ASSERT_TRUE(main.waitFor(commAuthMessage(5, key).toLatin1()));
        // The signal may have fired during the waits above, and wait() only notices a new
        // emission, so the count is checked as well.
        ASSERT_TRUE(answered.wait(5000) || answered.count() == 1);
        if (cut > 0) {
            // The first part is read on its own before the rest is sent.
            auto* socket = client.findChild<QTcpSocket*>();
            ASSERT_TRUE(socket);
            // The spy is made before the bytes are sent, so the read cannot slip by unseen.
            // Waiting for it keeps both parts from being taken in one read, which would leave the
            // cut untested.
            QSignalSpy read(socket, &QTcpSocket::readyRead);
            main.sendRaw(stream.left(cut));
            ASSERT_TRUE(read.wait(5000) || read.count() > 0) << "cut at " << cut;
        }
        main.sendRaw(stream.mid(cut));
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("exit:0"); }, 5000)) << "cut at " << cut;
        // Quiet period: what follows the ending message must not be obeyed.
        QTest::qWait(5);
        EXPECT_EQ(events, expected) << "cut at " << cut;
        // The round's client is destroyed before events is cleared again, so nothing it does late
        // can show up in the next round.
        clients.clear();
    }
}

TEST_F(CommClientTest, RepliesCompleteTheAwaitedRequestAndAreOtherwiseUnexpected)
{
    FakeMain main;
    CommClient& client = makeClient(main.port());
    QSignalSpy answered(&client, &CommClient::connected);
    client.connect(key);
    ASSERT_TRUE(main.waitFor(commAuthMessage(5, key).toLatin1()));
    ASSERT_TRUE(answered.wait(5000) || answered.count() == 1);
    // Drops the client's own opening count question, so the wait below can match only the request
    // made by this test.
    main.received.clear();

    auto count = std::make_shared<TextOutcome>();
    captureText<CommTimeoutError>(
        client.sendMessageAndReceiveResponse(
            "visible_window_count",
            [](const QString& reply) {
                // Accepts only text that parses as an int: "12" is a reply, "show_window" is not
                // and is still obeyed as a command while the request is pending.
                bool ok = false;
                reply.toInt(&ok);
                return ok;
            },
            2s),
        count);
    ASSERT_TRUE(main.waitFor("visible_window_count"));
    auto busy = std::make_shared<TextOutcome>();
    // Just one request may be pending. The second fails without waiting for the event loop, so its
    // outcome is checked at once, and the first must survive the refusal because it is completed
    // below.
    captureText<CommTimeoutError>(client.sendMessageAndReceiveResponse("reset_app_request", isResetAppReply, 3s), busy);
    EXPECT_TRUE(busy->done);
    EXPECT_EQ(busy->error, "A pending response already exists");

    // A reply that stalls half-way is not cut in two.
    main.sendRaw("show_window\n1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("show"); }, 5000));
    // The "1" received so far would pass the predicate, so completing before the line end would
    // return 1 instead of 12.
    EXPECT_FALSE(count->done);
    main.sendRaw("2\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->done; }, 5000));
    EXPECT_EQ(count->value, "12");
    EXPECT_EQ(events, QStringList { "show" });

    // The same text would answer a pending reset request; with none pending it is only logged and
    // completes nothing.
    main.send("reset_app_accepted");
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return logged(QStringLiteral("Unexpected message from main window: reset_app_accepted")); }, 5000));

    auto silent = std::make_shared<TextOutcome>();
    captureText<CommTimeoutError>(client.sendMessageAndReceiveResponse("reset_app_request", isResetAppReply, 100ms),
                                  silent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent->done; }, 5000));
    // The time limit is reported as its own error type, which lets a caller tell silence from a
    // lost connection.
    EXPECT_TRUE(silent->timedOut);

    // This request also proves that the timed-out one freed its place; otherwise it would fail
    // with "A pending response already exists".
    auto dropped = std::make_shared<TextOutcome>();
    captureText<CommTimeoutError>(client.sendMessageAndReceiveResponse("reset_app_request", isResetAppReply, 3s),
                                  dropped);
    main.socket->abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped->done; }, 5000));
    // The connection loss must end the request itself. The wait is longer than the 3 s limit, so
    // the error text, not the time taken, tells this ending from a timeout.
    EXPECT_EQ(dropped->error, "Disconnected from the main window");
}

TEST_F(CommClientTest, AnOverlongMessageEndsTheConnection)
{
    FakeMain main;
    CommClient& client = makeClient(main.port());
    // A delay longer than the test's waits keeps the client from reconnecting before isConnected()
    // is checked.
    client.timing.retryDelay = 10s;
    client.connect(key);
    ASSERT_TRUE(main.waitFor(commAuthMessage(5, key).toLatin1()));
    QSignalSpy gone(&client, &CommClient::disconnected);
    // 5000 bytes without a line end pass the limit of 4096 while no message is complete, so the
    // limit has to apply to the partial line too.
    main.sendRaw(QByteArray(5000, 'a'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.count() == 1; }, 5000));
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(logged(QStringLiteral("The main window sent a message longer than 4096 bytes; disconnecting")));
    // Only the connection ends: the window neither exits nor shows an alert for this.
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();
}

TEST_F(CommClientTest, WithoutAConnectionRequestsFailAndMessagesAreDropped)
{
    CommClient& client = makeClient(freeLoopbackPort());
    auto outcome = std::make_shared<TextOutcome>();
    // The failure comes before the coroutine ever waits, so the outcome is complete on the next
    // line. The empty predicate is never consulted.
    captureText<CommTimeoutError>(client.sendMessageAndReceiveResponse("visible_window_count", {}, 1s), outcome);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->error, "Not connected to the main window");
    // sendMessage() gives its caller no result, so the log is the one place where a dropped
    // message shows.
    client.sendMessage("child_closing:5");
    EXPECT_TRUE(logged(QStringLiteral("Not connected to the main window; dropped \"child_closing:5\"")));
}

TEST_F(CommClientTest, ConfirmationIsFlushedToTheMainWindow)
{
    FakeMain main;
    CommClient& client = makeClient(main.port());
    client.connect(key);
    ASSERT_TRUE(main.waitFor(commAuthMessage(5, key).toLatin1()));
    // The task is awaited to its end, as a caller would do that is about to quit and must not
    // leave the confirmation in the socket's buffer.
    QCoro::waitFor(client.sendMessageAndFlush());
    EXPECT_TRUE(main.waitFor("reset_app_confirm"));
}

TEST_F(CommClientTest, GivesUpAfterTenAttemptsAlertsAndKeepsTheWindowRunning)
{
    // Nothing listens on this port, so attempts are refused quickly and all of them fit well
    // within the 10 s wait.
    const int port = freeLoopbackPort();
    CommClient& client = makeClient(port);
    client.connect(key);
    const QString alert = QStringLiteral("alert:Error|Failed to connect to the main window. Please restart the application.|OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(alert); }, 10000));
    // Quiet period: time for more attempts or an exit, were there any.
    QTest::qWait(int(std::chrono::milliseconds(client.timing.retryDelay).count()) * 3 + 200);
    // A client that never reached its main window alerts and stays open; an "exit:" entry or a
    // second alert would break the exact match.
    EXPECT_EQ(events, QStringList { alert });
    for (int attempt = 1; attempt <= 10; ++attempt)
        EXPECT_TRUE(logged(QStringLiteral("(Attempt %1/10)").arg(attempt), AppLogLevel::warning)) << attempt;
    EXPECT_FALSE(logged(QStringLiteral("(Attempt 11/10)")));
    // Eleven failures are the first try plus ten retries; the attempt number in the log counts
    // retries only.
    EXPECT_EQ(loggedCount(QStringLiteral("Failed to connect to server: ")), 11);
    EXPECT_TRUE(logged(QStringLiteral("Failed to connect to server after 10 attempts. Exiting..."), AppLogLevel::error));
}

// Listeners on the port that are not the window server: one hangs up at
// once, one stays silent. Every attempt waits its delay, and the last ends
// with the alert.
struct ForeignListenerCase {
    const char* name;
    bool hangsUp;
};

class ForeignListener : public CommClientTest, public ::testing::WithParamInterface<ForeignListenerCase> {};

TEST_P(ForeignListener, IsTriedAgainAfterEachDelayAndGivenUpWithTheAlert)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> acceptedAt;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // One signal may stand for several pending connections, so they are all taken; otherwise
        // some attempts would be missing from acceptedAt.
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            acceptedAt.append(clock.elapsed());
            if (GetParam().hangsUp)
                socket->disconnectFromHost();
        }
    });
    CommClient& client = makeClient(listener.serverPort());
    client.timing.retryDelay = 150ms;
    client.timing.maxRetries = 3;
    // Bounds how long a silent listener may keep an attempt open. Without a limit the StaysSilent
    // case would hang on its first connection.
    client.timing.answerLimit = 300ms;
    QSignalSpy answered(&client, &CommClient::connected);
    client.connect(key);
    const QString alert = QStringLiteral("alert:Error|Failed to connect to the main window. Please restart the application.|OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(alert); }, 10000));
    // Quiet period: time for more attempts, were there any.
    QTest::qWait(500);
    EXPECT_EQ(events, QStringList { alert });
    // Three retries after the first try make four connections. The loop then checks the three gaps
    // between them against the 150 ms delay, which also holds for a listener that hangs up
    // immediately.
    ASSERT_EQ(acceptedAt.size(), 4);
    for (qsizetype attempt = 1; attempt < acceptedAt.size(); ++attempt)
        EXPECT_GE(acceptedAt.at(attempt) - acceptedAt.at(attempt - 1), 150) << attempt;
    EXPECT_EQ(loggedCount(QStringLiteral("did not answer as the main window")), 4);
    EXPECT_TRUE(logged(QStringLiteral("(Attempt 3/3)"), AppLogLevel::warning));
    EXPECT_TRUE(logged(QStringLiteral("Failed to connect to server after 3 attempts. Exiting..."), AppLogLevel::error));
    // An accepted TCP connection is not enough for connected(): the signal needs an answer from
    // the main window, and none came.
    EXPECT_EQ(answered.count(), 0);
    EXPECT_FALSE(client.isConnected());
}

INSTANTIATE_TEST_SUITE_P(Listeners, ForeignListener,
                         ::testing::Values(ForeignListenerCase { "HangsUp", true }, ForeignListenerCase { "StaysSilent", false }),
                         [](const auto& info) { return std::string(info.param.name); });

// The main window ends and another program takes its port before this
// window is back: it ends rather than trying that program again and again.
TEST_F(CommClientTest, AnotherListenerOnTheGoneMainWindowsPortEndsTheWindow)
{
    auto server = makeServer();
    const int port = *server->boundPort();
    CommClient& client = makeClient(port);
    // Longer than the 5 s wait below, so the exit seen there cannot be the result of a delayed
    // retry.
    client.timing.retryDelay = 10s;
    client.timing.answerLimit = 300ms;
    QSignalSpy answered(&client, &CommClient::connected);
    client.connect(key);
    // The client must have been answered once. Before that, failures lead to retries and the
    // alert; after it, a vanished main window closes this window.
    ASSERT_TRUE(answered.wait(5000) || answered.count() == 1);

    server.reset();
    QTcpServer listener; // no turn of the event loop in between
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, quint16(port)));
    int accepted = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (listener.nextPendingConnection())
            ++accepted;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("exit:0"); }, 5000));
    // Quiet period: a reconnection to the new listener would come in this time.
    QTest::qWait(300);
    EXPECT_EQ(events, QStringList { "exit:0" });
    // One contact with the new listener is allowed, to find out that it does not answer as the
    // main window; a second would be the repeated trying ruled out here.
    EXPECT_LE(accepted, 1);
    EXPECT_TRUE(logged(QStringLiteral("The main window is gone; closing this window")));
    EXPECT_EQ(loggedCount(QStringLiteral("Retrying connection")), 0);
}

// The system's own answer to who listens on a port, which can be held back
// (a slow lookup) or fail (a tool that timed out, tables that could not be
// read).
class LookupPlatform : public LinuxPlatform {
public:
    QCoro::Task<QList<qint64>> listeningPids(int port, std::chrono::milliseconds timeout) override
    {
        ++lookups;
        // Checks every 5 ms and gives control back in between, so a test can change the connection
        // while the lookup is still under way.
        while (held)
            co_await QCoro::sleepFor(5ms);
        // Raised before a failure is thrown, so done counts finished lookups whether they
        // succeeded or not.
        ++done;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("the socket tables could not be read");
        }
        co_return co_await LinuxPlatform::listeningPids(port, timeout);
    }

    int lookups = 0;
    int done = 0;
    bool held = false;
    // How many of the next lookups fail; each failure uses one up, after which the real lookup
    // runs again.
    int failures = 0;
};

class CommClientLookupTest : public CommClientTest {
protected:
    void SetUp() override
    {
        CommClientTest::SetUp();
        Platform::setInstance(&platform);
    }
    void TearDown() override
    {
        // The base class destroys the clients while the platform is still installed. The pointer
        // is cleared afterwards because the platform is a member and dies with the fixture.
        CommClientTest::TearDown();
        Platform::setInstance(nullptr);
    }

    LookupPlatform platform;
};

struct UnknownListenerCase {
    const char* name;
    bool mainWindowStays;
};

class UnknownListener : public CommClientLookupTest, public ::testing::WithParamInterface<UnknownListenerCase> {};

// The connection to the main window is lost and the system cannot tell who
// listens on its port now: a main window still there is connected to again
// (its listener known once more), one that is gone ends this window. A
// failed lookup alone never closes the window.
TEST_P(UnknownListener, OnlyARefusedConnectionEndsTheWindow)
{
    FakeMain main;
    CommClient& client = makeClient(main.port());
    QSignalSpy answered(&client, &CommClient::connected);
    client.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 1; }, 5000));
    // The first lookup has finished by the time connected() is seen, so the failure set next hits
    // the lookup after the loss, not this one.
    ASSERT_EQ(platform.done, 1);

    platform.failures = 1;
    // Closing the listener leaves the accepted connection open. It is closed before the
    // disconnect, so a client that tries the port again is refused.
    if (!GetParam().mainWindowStays)
        main.server.close();
    main.socket->disconnectFromHost();
    if (GetParam().mainWindowStays) {
        // FakeMain starts afresh for the second connection and answers the count question again,
        // which is what makes this second connected() possible.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 2; }, 5000)) << events.join(u'|').toStdString();
        EXPECT_TRUE(client.mainWindowAnswered());
        EXPECT_TRUE(events.isEmpty()) << events.join(u'|').toStdString();
        EXPECT_EQ(loggedCount(QStringLiteral("Retrying connection")), 1);
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("exit:0"); }, 5000));
        EXPECT_EQ(events, QStringList { "exit:0" });
        EXPECT_EQ(answered.count(), 1);
        EXPECT_EQ(loggedCount(QStringLiteral("Retrying connection")), 0);
    }
    EXPECT_TRUE(logged(QStringLiteral("Could not tell which process listens on port")));
}

INSTANTIATE_TEST_SUITE_P(Lookups, UnknownListener,
                         ::testing::Values(UnknownListenerCase { "MainWindowStays", true },
                                           UnknownListenerCase { "MainWindowGone", false }),
                         [](const auto& info) { return std::string(info.param.name); });

// The connection ends while the process that answered on it is looked up:
// it is not reported as connected.
TEST_F(CommClientLookupTest, AConnectionLostWhileItsListenerIsLookedUpIsNotReportedAsConnected)
{
    // Set before connecting, so the first lookup stops half-way and the connection can be dropped
    // under it.
    platform.held = true;
    FakeMain main;
    CommClient& client = makeClient(main.port());
    QSignalSpy answered(&client, &CommClient::connected);
    client.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform.lookups == 1; }, 5000));
    main.server.close();
    main.socket->disconnectFromHost();
    // The exit comes while lookups are still held, so it cannot depend on the result of one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("exit:0"); }, 5000));
    platform.held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform.done == 1; }, 5000));
    // Gives the resumed lookup's caller a last chance to run; a wrong connected() would be emitted
    // by now and counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(answered.count(), 0);
    EXPECT_EQ(events, QStringList { "exit:0" });
}

TEST_F(CommClientTest, ReconnectsWhenTheMainWindowComesAndEndsWhenItIsGone)
{
    const int port = freeLoopbackPort();
    CommClient& client = makeClient(port);
    // Ten retries at this delay last about a second, which leaves room to start the server between
    // the third and the tenth.
    client.timing.retryDelay = 100ms;
    client.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([] { return logged(QStringLiteral("(Attempt 3/10)")); }, 5000));
    auto server = makeServer(port);
    ASSERT_EQ(server->boundPort(), port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
    EXPECT_FALSE(logged(QStringLiteral("(Attempt 10/10)")));

    // The main window ends without a word (it crashed, or its "terminate" was
    // lost): nothing listens any more, and this window ends at once, quietly.
    client.timing.retryDelay = 10s;
    // Taken before the server goes, since retries were already logged while it was absent; the
    // count must not grow afterwards.
    const int attempts = loggedCount(QStringLiteral("Retrying connection"));
    server.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains("exit:0"); }, 5000));
    EXPECT_EQ(events, QStringList { "exit:0" });
    EXPECT_TRUE(logged(QStringLiteral("The main window is gone; closing this window")));
    EXPECT_EQ(loggedCount(QStringLiteral("Retrying connection")), attempts);
}

// The main window may end straight after telling the windows to: "terminate"
// still reaches them.
TEST_F(CommClientTest, TerminateSentJustBeforeTheMainWindowEndsArrives)
{
    auto server = makeServer();
    CommClient& client = makeClient(*server->boundPort());
    client.timing.retryDelay = 10s;
    client.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
    // The message and the end of the connection can reach the client together, so it has to read
    // what is buffered before it acts on the disconnect.
    server->broadcastMessage("terminate");
    server.reset(); // no turn of the event loop in between
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 5000));
    // A main window that is simply gone gives "exit:0" as well; only the log line below shows that
    // the message itself arrived.
    EXPECT_EQ(events, QStringList { "exit:0" });
    EXPECT_TRUE(logged(QStringLiteral("Received from main window: terminate")));
}

} // namespace

TEST_F(CommClientTest, ARemoteDeletedInOneWindowReachesEveryOtherWindow)
{
    CommServer::onRemoteDeletedElsewhere = [this](const QString& name) { events.append("deleted:" + name); };
    // The main window's own server, as announcing reaches it.
    Global::setCommServerPort(freeLoopbackPort());
    // Announcing is a static call that goes through the shared instance, so a server from
    // makeServer() would not be reached. The port is set first, before the instance is used.
    CommServer* server = &CommServer::instance();
    server->setExpectedKeySource([this] { return key; });
    server->start();
    ASSERT_TRUE(server->boundPort());
    CommClient& sender = makeClient(*server->boundPort());
    CommClient& other = makeClient(*server->boundPort());
    sender.connect(key);
    other.connect(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 2; }, 5000));

    // A secondary window tells the main window, which acts on it and passes
    // it on to the other windows, not back to the sender.
    sender.sendMessage(QString::fromLatin1(kRemoteDeletedPrefix) + "gdrive");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 5000));
    // Quiet period: a copy sent back to the sender would arrive in this time.
    QTest::qWait(100);
    // One entry comes from the main window and one from the other client, as all three share this
    // process and its hook. An echo to the sender would make a third.
    EXPECT_EQ(events, (QStringList { "deleted:gdrive", "deleted:gdrive" }));

    // The main window's own deletion reaches every window.
    events.clear();
    // With id 0 this process speaks as the main window. Both entries then come from the two
    // clients; the announcing side does not run the hook for its own deletion.
    Global::setWindowId(0);
    CommServer::announceRemoteDeleted("old s3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 5000));
    // Quiet period: a copy sent back to the sender would arrive in this time.
    QTest::qWait(100);
    EXPECT_EQ(events, (QStringList { "deleted:old s3", "deleted:old s3" }));
}
