/*
 * Runs both ends of the quit handshake in one process, joined by a ChannelMessenger. A quit
 * request makes AppDelegate send quitRequested; the scripted application records it and answers,
 * and may later send approveQuit, quitCancelled or terminateNow back. Ending the process and
 * logging are replaced by hooks that count and collect, so a termination shows up as a number.
 * Channel messages are queued, so a test has to run the event loop before it can see their effect.
 */
#include "app_delegate.h"

#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

// The application's side of the quit channel, answering as scripted.
struct ScriptedApplication {
    enum class Answer { Acknowledge, Error, NotImplemented, Silent };

    explicit ScriptedApplication(ChannelMessenger& messenger)
        : channel(messenger, channels::appQuit, ChannelMessenger::Side::App)
    {
        // The script is looked up when a call arrives, not when the handler is set, so a test can
        // change the answer after construction. The handler holds this object's address, so the
        // object must stay where it was built.
        channel.setMethodCallHandler([this](const QString& method, const QVariant&, MethodReply reply) {
            received << method;
            switch (answer) {
            case Answer::Acknowledge: reply(MethodResponse::success()); break;
            case Answer::Error: reply(MethodResponse::error(QStringLiteral("boom"))); break;
            case Answer::NotImplemented: reply(MethodResponse::notImplemented()); break;
            // The reply is stored and not called, so the delegate gets no answer and its time
            // limit keeps running.
            case Answer::Silent: pending = reply; break;
            }
        });
    }

    void send(const QString& method) { channel.invokeMethod(method); }

    MethodChannel channel;
    Answer answer = Answer::Acknowledge;
    QStringList received;
    MethodReply pending;
};

class QuitHandshake : public ::testing::Test {
protected:
    QuitHandshake()
        : delegate(&messenger)
        , application(messenger)
    {
        // The hooks are in place before the launch call and before any request, so a termination
        // adds to exits and does not end the test process. The limit of 200 ms keeps the tests of
        // an unanswered request short.
        delegate.quitAckTimeout = 200ms;
        delegate.exitApplication = [this] { ++exits; };
        delegate.log = [this](const QString& line) { logLines << line; };
        delegate.applicationDidFinishLaunching();
    }

    // Quiet period: lets queued channel traffic and timers run for a while,
    // for checks that something does not happen.
    void settle(int ms = 50) { QTest::qWait(ms); }

    // Runs queued channel traffic and timers until the condition holds.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

    // Declared before the delegate and the application because both are built on it; it is also
    // destroyed after them.
    ChannelMessenger messenger;
    AppDelegate delegate;
    ScriptedApplication application;
    int exits = 0;
    QStringList logLines;
};

TEST_F(QuitHandshake, FirstRequestAsksTheApplicationAndWaits)
{
    // The system's request is refused for now, because the decision has passed to the application;
    // the quit counts as in progress from this call on, before the message has been delivered.
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateCancel);
    EXPECT_TRUE(delegate.quitInProgress());
    ASSERT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    EXPECT_EQ(application.received, QStringList { QStringLiteral("quitRequested") });
    settle(400);  // acknowledged: the time limit does nothing
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(delegate.quitApproved());
}

TEST_F(QuitHandshake, SecondRequestWhileAskedIsCancelledWithoutAskingAgain)
{
    application.answer = ScriptedApplication::Answer::Acknowledge;
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateCancel);
    // Gives a wrongly sent second quitRequested time to arrive; without this pause the count below
    // could be 1 just because the message was still queued.
    settle();
    EXPECT_EQ(application.received.size(), 1);
    EXPECT_EQ(exits, 0);
}

TEST_F(QuitHandshake, FailedAnswersTerminateAtOnce)
{
    for (const auto answer : { ScriptedApplication::Answer::Error, ScriptedApplication::Answer::NotImplemented }) {
        // Each answer gets its own messenger, delegate and application, so the approval left by
        // the first round cannot decide the second.
        ChannelMessenger localMessenger;
        AppDelegate localDelegate(&localMessenger);
        ScriptedApplication localApplication(localMessenger);
        localApplication.answer = answer;
        int localExits = 0;
        QStringList lines;
        localDelegate.exitApplication = [&] { ++localExits; };
        localDelegate.log = [&](const QString& line) { lines << line; };
        // Longer than the 5 seconds waitFor allows, so an exit seen in that time comes from the
        // failed answer and not from the time limit.
        localDelegate.quitAckTimeout = 10s;
        localDelegate.requestQuit();
        ASSERT_TRUE(waitFor([&] { return localExits > 0; }));
        EXPECT_EQ(localExits, 1);
        EXPECT_TRUE(localDelegate.quitApproved());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Cirrodesk: the application did not handle the quit request")));
    }
}

TEST_F(QuitHandshake, NoAcknowledgementWithinTheLimitTerminates)
{
    application.answer = ScriptedApplication::Answer::Silent;
    // The exit's time is taken from a clock started before the request, so a
    // slow machine can only make it later: not before the limit (200 ms).
    QElapsedTimer sinceRequest;
    qint64 exitedAfter = -1;
    delegate.exitApplication = [&] {
        ++exits;
        exitedAfter = sinceRequest.elapsed();
    };
    sinceRequest.start();
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return exits > 0; }));
    // Asks for half of the 200 ms limit: a timer that fires slightly early, say at 195 ms, passes,
    // while an exit made right after sending the request fails.
    EXPECT_GE(exitedAfter, 100);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(delegate.quitApproved());
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.last().contains(QStringLiteral("did not acknowledge")));
}

TEST_F(QuitHandshake, CancelledQuitAsksAgainNextTime)
{
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    application.send(QStringLiteral("quitCancelled"));
    // The cancellation has to be processed before the next request. While the quit is still in
    // progress, a new request is not passed on, and the count would stay at 1.
    ASSERT_TRUE(waitFor([this] { return !delegate.quitInProgress(); }));
    EXPECT_FALSE(delegate.quitInProgress());
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return application.received.size() >= 2; }));
    EXPECT_EQ(application.received.size(), 2);
    EXPECT_EQ(exits, 0);
}

TEST_F(QuitHandshake, ApprovedQuitTerminatesTheNextRequest)
{
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    application.send(QStringLiteral("approveQuit"));
    // approveQuit only records the approval and leaves exitApplication uncalled. Its effect shows
    // at the next system request, which is answered with TerminateNow and not with another
    // question.
    ASSERT_TRUE(waitFor([this] { return delegate.quitApproved(); }));
    EXPECT_TRUE(delegate.quitApproved());
    EXPECT_EQ(exits, 0);  // the application ends the process itself
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::TerminateNow);
}

TEST_F(QuitHandshake, TerminateNowFromTheApplicationEndsAtOnce)
{
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    application.send(QStringLiteral("terminateNow"));
    // Unlike approveQuit, terminateNow makes the delegate call exitApplication itself.
    ASSERT_TRUE(waitFor([this] { return exits > 0; }));
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(delegate.quitApproved());
}

TEST_F(QuitHandshake, SessionEndTerminatesEvenWhileARequestIsPending)
{
    application.answer = ScriptedApplication::Answer::Silent;
    delegate.requestQuit();
    ASSERT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    delegate.requestQuit(AppDelegate::QuitReason::SessionEnd);
    // Checked without running the event loop in between, so the exit has to happen inside the
    // requestQuit call: the end of a session does not wait for the silent application.
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(application.received.size(), 1);
}

// A quit by signal ends the process within its limit although the
// application acknowledged and then never finished, also when a quit asked
// earlier still waits for the person's answer.
TEST_F(QuitHandshake, ASignalQuitEndsWithinItsLimitWhateverTheApplicationDoes)
{
    for (const bool askedBefore : { false, true }) {
        SCOPED_TRACE(askedBefore);
        AppDelegate local(&messenger);
        // At 10 seconds this limit lies beyond the waits below, so the exit can only come from the
        // 300 ms limit for unattended quits.
        local.quitAckTimeout = 10s;
        local.unattendedQuitLimit = 300ms;
        int localExits = 0;
        local.exitApplication = [&localExits] { ++localExits; };
        local.log = [](const QString&) {};
        local.applicationDidFinishLaunching();
        // The application is shared by both rounds, so the first round's quitRequested must go
        // before the second counts its own.
        application.received.clear();
        if (askedBefore) {
            local.requestQuit();
            ASSERT_TRUE(waitFor([this] { return application.received.size() == 1; }));
        }
        local.requestQuit(AppDelegate::QuitReason::Signal);
        // At about 100 of the 300 ms the process must still be there: the signal leaves the
        // application its time to finish.
        settle(100);
        EXPECT_EQ(localExits, 0);
        ASSERT_TRUE(waitFor([&localExits] { return localExits == 1; }));
        // One question in both rounds: the signal sends it when nothing was asked before, and does
        // not repeat it when an earlier quit is still open.
        EXPECT_EQ(application.received, QStringList { QStringLiteral("quitRequested") });
        EXPECT_TRUE(local.quitApproved());
    }
}

TEST_F(QuitHandshake, UnknownMethodsAreNotImplemented)
{
    std::optional<MethodResponse> response;
    // Travels the other way, from the application to the delegate, which must answer that it does
    // not know the method and not leave the caller waiting.
    application.channel.invokeMethod(QStringLiteral("somethingElse"), {},
                                     [&](const MethodResponse& r) { response = r; });
    ASSERT_TRUE(waitFor([&] { return response.has_value(); }));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::NotImplemented);
}

TEST_F(QuitHandshake, QuitEventOfTheApplicationGoesThroughTheHandshake)
{
    delegate.installQuitEventFilter(QCoreApplication::instance());
    QEvent quit(QEvent::Quit);
    // sendEvent delivers at once, through the event filters of the application object, so the
    // delegate sees the quit before the application object would handle it.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    // A failure here must not leave the test, because the filter still has to be taken off the
    // application object that the other tests share.
    EXPECT_TRUE(waitFor([this] { return !application.received.isEmpty(); }));
    EXPECT_EQ(application.received, QStringList { QStringLiteral("quitRequested") });
    QCoreApplication::instance()->removeEventFilter(&delegate);
}

TEST(DockIcon, ReopenSendsOnDockIconClicked)
{
    ChannelMessenger messenger;
    AppDelegate delegate(&messenger);
    QStringList received;
    MethodChannel dock(messenger, channels::dockIcon, ChannelMessenger::Side::App);
    // The handler stands before the reopen call, so the message finds a receiver when the event
    // loop delivers it.
    dock.setMethodCallHandler([&](const QString& method, const QVariant&, MethodReply reply) {
        received << method;
        reply(MethodResponse::success());
    });
    delegate.applicationShouldHandleReopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList { QStringLiteral("onDockIconClicked") });
}

} // namespace
