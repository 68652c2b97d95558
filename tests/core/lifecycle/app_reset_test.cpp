// The application reset: the main window's steps and their order, and a
// secondary window's hand-over over a real window channel (a window server
// and a window client on the loopback), with and without the main window's
// acknowledgement.
#include "lifecycle/app_reset.h"

#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"

#include "core/ipc/comm_test_support.h"
#include "support/await_task.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

// The fixture holds both ends of a reset in one process: a main-window AppReset and a server
// started in SetUp, plus a secondary side that a test builds through secondaryOperations. Both
// ends append to the same steps list, so a test reads the combined order of their work from one
// place.
class AppResetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        Global::setWindowId(4);
        key = Global::generateCommAuthKey();
        server = std::make_unique<CommServer>(freeLoopbackPort());
        // The source reads the key member at each call instead of keeping a copy, so the fixture
        // must outlive the server. TearDown destroys the server while the members still exist.
        server->setExpectedKeySource([this] { return key; });
        server->start();
        ASSERT_TRUE(server->boundPort());
        main = std::make_unique<AppReset>(mainOperations());
    }

    void TearDown() override
    {
        // The order matters: a reset handler set on the server calls main->handleRequest(), so
        // main may go only after the server. Default member destruction would run the other way
        // round and destroy main first.
        client.reset();
        server.reset();
        main.reset();
        Global::resetForTests();
    }

    // The main window's side, recording its steps.
    AppReset::Operations mainOperations()
    {
        AppReset::Operations operations;
        operations.isMainWindowProcess = [] { return true; };
        operations.settleDelay = 20ms;
        operations.terminateSubWindows = [this] { steps.append("terminate"); };
        operations.wipe = [this]() -> QCoro::Task<void> {
            steps.append("wipe");
            // This lambda is not a coroutine itself, so the step is recorded and wipeFails is read
            // at the moment of the call. A test can therefore switch wipeFails after main was
            // built.
            return wipeStep(wipeFails);
        };
        operations.exitAfterReset = [this]() -> QCoro::Task<void> {
            steps.append("exit");
            return QCoro::sleepFor(1ms);
        };
        operations.showFailure = [this](QString error) -> QCoro::Task<void> {
            steps.append("failure shown: " + error);
            return QCoro::sleepFor(1ms);
        };
        return operations;
    }

    static QCoro::Task<void> wipeStep(bool fails)
    {
        // Suspending before the throw makes the failure surface through the awaited task, not out
        // of the call that started the wipe.
        co_await QCoro::sleepFor(30ms);
        if (fails)
            throw std::runtime_error("disk full");
    }

    // A secondary window's side over a real client of the server.
    AppReset::Operations secondaryOperations()
    {
        // The port is dereferenced here, so the server must already be bound. Assigning also
        // destroys a previous client, which invalidates the raw pointer held by operations built
        // earlier.
        client = std::make_unique<CommClient>(QStringLiteral("127.0.0.1"), *server->boundPort());
        AppReset::Operations operations;
        operations.isMainWindowProcess = [] { return false; };
        CommClient* channel = client.get();
        operations.askMainWindow = [channel](QString request, std::function<bool(const QString&)> accepts,
                                             std::chrono::milliseconds limit) {
            return channel->sendMessageAndReceiveResponse(std::move(request), std::move(accepts), limit);
        };
        operations.confirmHandOver = [channel] { return channel->sendMessageAndFlush(); };
        operations.closeThisWindow = [this]() -> QCoro::Task<void> {
            steps.append("window closed");
            return QCoro::sleepFor(1ms);
        };
        operations.replyLimit = 1s;
        operations.retryDelay = 10ms;
        return operations;
    }

    void connectClient()
    {
        // Awaiting the connect covers the client's end only. The wait below makes sure the server
        // counts the client too before a test sends its request. A failed assertion here leaves
        // just this helper, not the calling test.
        awaitTask(client->connect(key));
        ASSERT_TRUE(QTest::qWaitFor([this] { return server->clientCount() == 1; }, 5000));
    }

    QString key;
    std::unique_ptr<CommServer> server;
    std::unique_ptr<CommClient> client;
    std::unique_ptr<AppReset> main;
    QStringList steps;
    bool wipeFails = false;
};

TEST_F(AppResetTest, TheMainWindowEndsTheOtherWindowsWipesAndExitsOnceForTwoPresses)
{
    // Both tasks exist before either is awaited. QCoro tasks start running when called, so the
    // first run is already under way when the second one asks and joins it.
    QCoro::Task<void> first = main->run();
    QCoro::Task<void> second = main->run();
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(steps, (QStringList { "terminate", "wipe", "exit" }));
    EXPECT_TRUE(logged(QStringLiteral("reset: a reset is already in progress; joining it")));

    // A failed wipe reaches the caller (the lock dialog shows it) and the
    // application does not exit.
    steps.clear();
    // The same object is used again: a finished reset does not block a later one, as the second
    // "terminate" shows.
    wipeFails = true;
    EXPECT_THROW(awaitTask(main->run()), std::runtime_error);
    EXPECT_EQ(steps, (QStringList { "terminate", "wipe" }));
}

TEST_F(AppResetTest, ASecondaryWindowHandsTheResetOverAndClosesOnceTheMainWindowAccepted)
{
    server->setResetRequestHandler([this] { return main->handleRequest(); });
    AppReset secondary(secondaryOperations());
    connectClient();

    awaitTask(secondary.run());
    // The secondary's run can end while the main window is still wiping (30 ms) or exiting, so the
    // test waits for "exit" before it compares the steps.
    ASSERT_TRUE(QTest::qWaitFor([this] { return steps.contains("exit"); }, 5000));
    // The secondary window closes as the main window begins (in either order
    // here, both ends being one process).
    EXPECT_EQ(steps.count("window closed"), 1);
    steps.removeAll("window closed");
    EXPECT_EQ(steps, (QStringList { "terminate", "wipe", "exit" }));
    EXPECT_TRUE(logged(QStringLiteral("reset: the main window is resetting the app; closing this window")));
}

TEST_F(AppResetTest, WithoutTheMainWindowsAcknowledgementNothingIsResetAndTheWindowStays)
{
    struct Case {
        const char* name;
        bool connected;
        bool handler;
        const char* log;
    };
    const Case cases[] = {
        // The main window refuses: no reset handler there.
        { "refused", true, false, "reset: the main window did not take the reset over (reset_app_unavailable)" },
        // No main window to ask.
        { "not connected", false, true, "reset: the main window did not answer the reset request: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        // The log is not cleared between the cases, so the test compares counts and does not
        // merely look for the text.
        const int loggedBefore = loggedCount(QString::fromLatin1(c.log));
        server->setResetRequestHandler(c.handler ? std::function<QCoro::Task<void>()>([this] { return main->handleRequest(); })
                                                 : std::function<QCoro::Task<void>()>());
        // A client is created in both cases. Without connectClient the request goes out through a
        // client that never connected, which is the "not connected" case.
        AppReset secondary(secondaryOperations());
        if (c.connected)
            connectClient();
        EXPECT_THROW(awaitTask(secondary.run()), AppResetUnavailable);
        EXPECT_GT(loggedCount(QString::fromLatin1(c.log)), loggedBefore) << c.log;
        // The 100 ms exceed the 20 ms settle delay and the 30 ms wipe together, so a reset started
        // by mistake would have left its steps in the list.
        QTest::qWait(100); // quiet period: no reset step follows the refusal
        EXPECT_TRUE(steps.isEmpty()) << steps.join(", ").toStdString();
        // The server has to drop this client before the next round, or connectClient could take
        // the old connection for the new one when it waits for a count of 1.
        client.reset();
        ASSERT_TRUE(QTest::qWaitFor([this] { return server->clientCount() == 0; }, 5000));
    }
}

TEST_F(AppResetTest, ABusyChannelIsAskedOnceMoreAndAFailedResetForAWindowIsShownInTheMainWindow)
{
    // The client already waits for another reply: one retry after the wait.
    int asked = 0;
    AppReset::Operations operations = secondaryOperations();
    // The scripted replacement throws on the first call and accepts on the second, so asked ends
    // at 2. The client made by secondaryOperations is never connected, which is why
    // confirmHandOver is replaced as well.
    operations.askMainWindow = [&asked](QString, std::function<bool(const QString&)>,
                                        std::chrono::milliseconds) -> QCoro::Task<QString> {
        ++asked;
        if (asked == 1)
            throw PendingReplyInProgress();
        co_return QStringLiteral("reset_app_accepted");
    };
    operations.confirmHandOver = [this]() -> QCoro::Task<void> {
        steps.append("confirmed");
        return QCoro::sleepFor(1ms);
    };
    AppReset secondary(operations);
    awaitTask(secondary.run());
    EXPECT_EQ(asked, 2);
    // The order is the point here: the hand-over is confirmed before the window closes.
    EXPECT_EQ(steps, (QStringList { "confirmed", "window closed" }));
    EXPECT_TRUE(logged(QStringLiteral("reset: another request is in flight; retrying once")));

    // The main window's reset for a secondary window fails: it says so itself.
    steps.clear();
    wipeFails = true;
    // Unlike run(), which passes a failed wipe on to its caller, handleRequest() completes
    // normally after showing the error. An exception would escape awaitTask and fail the test.
    awaitTask(main->handleRequest());
    EXPECT_EQ(steps, (QStringList { "terminate", "wipe", "failure shown: disk full" }));
    EXPECT_TRUE(logged(QStringLiteral("reset: the reset a sub-window asked for failed: disk full")));
}

} // namespace
