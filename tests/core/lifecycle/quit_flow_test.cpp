// The quit sequence's decisions with scripted windows: when the user is
// asked, what stops a quit, single flight, and the final exit's limits.

#include "lifecycle/quit_flow.h"

#include "base/global.h"
#include "platform/method_channel.h"
#include "base/app_logger.h"
#include "ipc/comm.h"

#include "support/await_task.h"

#include <QElapsedTimer>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

// Searches the whole log history for a substring, so a line logged earlier in the same test
// matches too.
bool loggedLine(const QString& text)
{
    for (const AppLogRecord& record : Global::appLogger().history()) {
        if (record.message.contains(text))
            return true;
    }
    return false;
}

// What a scripted secondary window answers to "has_jobs_running".
enum class Reply { no, yes, unknown, silent };

// The tests fill this by position, so the member order is part of its use. Script { true, {},
// false, true } means a local transfer, no secondary windows, a refused reveal and a confirmed
// dialog; members left out keep their defaults.
struct Script {
    bool localTransfers = false;
    QList<Reply> windows;
    bool revealAllowed = true;
    bool confirmAnswer = true;
    bool killSettingFails = false;
};

// The script is copied into the operations, while the counters and lists live in the fixture.
// Several flows in one test therefore add to the same counts.
class QuitFlowTest : public ::testing::Test {
protected:
    void SetUp() override { Global::resetForTests(); }
    void TearDown() override
    {
        // These are static states that outlive a test. The FinalExit hooks set below even capture
        // locals of their test by reference, so they must not be called once that test has
        // returned.
        AppQuitChannel::uninstall();
        AppQuitFlow::resetForTests();
        FinalExit::resetForTests();
        Global::resetForTests();
    }

    AppQuitFlow::Operations operations(const Script& script)
    {
        AppQuitFlow::Operations ops;
        ops.readKillSetting = [script]() -> QCoro::Task<bool> {
            if (script.killSettingFails)
                throw std::runtime_error("unreadable");
            co_return false;
        };
        ops.hasLocalTransfers = [script] { return script.localTransfers; };
        ops.subWindowIds = [script] {
            QList<int> ids;
            // Ids start at 1, so window i of the script has id i + 1 and askSubWindowTransfers
            // subtracts 1 to find its reply. Two windows give the ids 1 and 2.
            for (int i = 0; i < script.windows.size(); ++i)
                ids.append(i + 1);
            return ids;
        };
        ops.askSubWindowTransfers = [this, script](int id) -> QCoro::Task<QString> {
            // Recorded before the reply is chosen, so a window that never answers still counts as
            // asked.
            asked.append(id);
            switch (script.windows[id - 1]) {
            case Reply::no: co_return QStringLiteral("no");
            case Reply::yes: co_return QStringLiteral("yes");
            case Reply::unknown: co_return QStringLiteral("unknown");
            case Reply::silent: break;
            }
            // Only a silent window gets here: the other replies have already returned. It fails
            // with a timeout error after 20 ms, in place of returning a fourth kind of text.
            co_await QCoro::sleepFor(20ms);
            throw CommTimeoutError("Timeout waiting for response from client");
        };
        ops.revealWindow = [this, script]() -> QCoro::Task<bool> {
            ++reveals;
            co_return script.revealAllowed;
        };
        ops.confirm = [this, script](bool killRclone) -> QCoro::Task<bool> {
            ++confirms;
            confirmKill = killRclone;
            // The script is read again after this suspension through the lambda object, because
            // captures are not copied into a coroutine's frame. The stored operation must
            // therefore outlive the task.
            co_await QCoro::sleepFor(confirmDelay);
            co_return script.confirmAnswer;
        };
        ops.logQuitEvent = []() -> QCoro::Task<void> { co_return; };
        // flushTime is read when the flush is called, so a test may set it before or after
        // building the operations.
        ops.flushUsageData = [this]() -> QCoro::Task<void> { co_await QCoro::sleepFor(flushTime); };
        ops.terminateSubWindows = [this] { ++terminations; };
        ops.closeApp = [this](bool killRclone) -> QCoro::Task<void> {
            closes.append(killRclone);
            co_return;
        };
        return ops;
    }

    QList<int> asked;
    int reveals = 0;
    int confirms = 0;
    bool confirmKill = false;
    int terminations = 0;
    QList<bool> closes;
    std::chrono::milliseconds confirmDelay { 0 };
    std::chrono::milliseconds flushTime { 0 };
};

// expectQuestioned lists window ids in the order they are asked, not just how many.
struct AskCase {
    const char* name;
    Script script;
    bool expectAsked;
    QList<int> expectQuestioned;
};

class QuitFlowAsks : public QuitFlowTest, public ::testing::WithParamInterface<AskCase> {};

// The dialog is always confirmed in these cases, so each one ends in a quit, whether or not the
// user was asked. QList<bool> { false } is one close without stopping rclone, not an empty list.
TEST_P(QuitFlowAsks, AsksOnlyWhenATransferRunsOrAWindowCannotTell)
{
    const AskCase& c = GetParam();
    AppQuitFlow flow(operations(c.script));
    EXPECT_TRUE(awaitTask(flow.run()));
    EXPECT_EQ(confirms, c.expectAsked ? 1 : 0);
    EXPECT_EQ(reveals, c.expectAsked ? 1 : 0);
    EXPECT_EQ(asked, c.expectQuestioned);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(closes, QList<bool> { false });
    EXPECT_TRUE(flow.exiting());
}

// A local transfer already settles that the user is asked, so no window is questioned. Among
// windows, "yes" ends the round: { yes, no } questions only id 1. "unknown" and silence do not end
// it, so { unknown, no } questions 1 and 2 and still asks the user. The names become part of the
// test names, where GoogleTest does not accept spaces.
INSTANTIATE_TEST_SUITE_P(
    Windows, QuitFlowAsks,
    ::testing::Values(AskCase { "NothingRuns", Script { false, { Reply::no, Reply::no } }, false, { 1, 2 } },
                      AskCase { "NoSecondaryWindow", Script {}, false, {} },
                      AskCase { "LocalTransferSkipsTheQuestions", Script { true, { Reply::no } }, true, {} },
                      AskCase { "FirstYesEndsTheQuestions", Script { false, { Reply::yes, Reply::no } }, true, { 1 } },
                      AskCase { "UnknownAsks", Script { false, { Reply::unknown, Reply::no } }, true, { 1, 2 } },
                      AskCase { "SilentWindowAsks", Script { false, { Reply::silent, Reply::no } }, true, { 1, 2 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuitFlowTest, CancelOrARefusedGateStopsTheQuit)
{
    {
        // The window can be shown, but the user declines.
        AppQuitFlow flow(operations(Script { true, {}, true, false }));
        EXPECT_FALSE(awaitTask(flow.run()));
        EXPECT_FALSE(flow.exiting());
    }
    {
        // The dialog would be confirmed here, but the refused reveal stops the quit before it
        // opens, so confirms stays at the 1 left by the flow above.
        AppQuitFlow flow(operations(Script { true, {}, false, true }));
        EXPECT_FALSE(awaitTask(flow.run()));
        EXPECT_EQ(confirms, 1); // only the first flow's
        EXPECT_TRUE(loggedLine(QStringLiteral("quit: the window could not be shown for the confirmation; not quitting")));
    }
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(closes.isEmpty());
}

TEST_F(QuitFlowTest, TheLockDialogsExitAsksWithoutRevealingAgain)
{
    // revealAllowed is false, which stops an ordinary request as the test above shows. Success
    // here means that the reveal was skipped, not that it was allowed.
    AppQuitFlow flow(operations(Script { true, {}, false, true }));
    EXPECT_TRUE(awaitTask(flow.run(QuitOrigin::lockDialog)));
    EXPECT_EQ(reveals, 0);
    EXPECT_EQ(confirms, 1);
}

TEST_F(QuitFlowTest, AnUnreadableSettingStopsTheDaemonAndStillChecksTransfers)
{
    // When reading the setting throws, the flow continues with true as its value. Both the dialog
    // and the close receive that value, although the scripted setting would otherwise read false.
    Script script { true, {} };
    script.killSettingFails = true;
    AppQuitFlow flow(operations(script));
    EXPECT_TRUE(awaitTask(flow.run()));
    EXPECT_EQ(confirms, 1);
    EXPECT_TRUE(confirmKill);
    EXPECT_EQ(closes, QList<bool> { true });
}

TEST_F(QuitFlowTest, ASecondRequestJoinsTheRunAndNoneStartsOnceExiting)
{
    // The delay holds the first run in the confirmation while the second request arrives. The
    // joining line is checked before anything is awaited, so it must be logged during the call to
    // run() itself.
    confirmDelay = 100ms;
    AppQuitFlow flow(operations(Script { true, {} }));
    QCoro::Task<bool> first = flow.run(QuitOrigin::request);
    QCoro::Task<bool> second = flow.run(QuitOrigin::trayExit);
    EXPECT_TRUE(loggedLine(QStringLiteral("quit: a quit is already in progress; joining it")));
    EXPECT_TRUE(awaitTask(std::move(first)));
    EXPECT_TRUE(awaitTask(std::move(second)));
    EXPECT_EQ(confirms, 1);

    // The final exit runs (stopping the daemon): Exit again starts nothing.
    EXPECT_TRUE(awaitTask(flow.run(QuitOrigin::trayExit)));
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(closes.size(), 1);
}

TEST_F(QuitFlowTest, TheUsageFlushIsCutAtItsLimit)
{
    // The limit must be set before the run. The flush would need 5 s, so it is cut at 200 ms and
    // the close still follows: a slow flush delays the quit but does not stop it.
    AppQuitFlow::flushLimit = 200ms;
    flushTime = 5s;
    AppQuitFlow flow(operations(Script {}));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(awaitTask(flow.run()));
    EXPECT_LT(elapsed.elapsed(), 4000); // well below the 5 s the flush would take
    EXPECT_EQ(closes.size(), 1);
}

// The host's side of the quit channel, recording what the application sends.
class HostRecorder {
public:
    explicit HostRecorder(ChannelMessenger& messenger)
    {
        // The handler captures this, so the recorder must still exist whenever the messenger
        // delivers a message to the host side.
        messenger.setHandler(ChannelMessenger::Side::Host, channels::appQuit,
                             [this](const QString& method, const QVariant&, MethodReply reply) {
                                 received.append(method);
                                 // Each message is answered at once, so the application's call to
                                 // the host does not stay pending.
                                 reply(MethodResponse::success());
                             });
    }
    QStringList received;
};

TEST_F(QuitFlowTest, TheHostHearsTheOutcomeOfEachQuitRequest)
{
    ChannelMessenger messenger;
    HostRecorder host(messenger);
    AppQuitChannel::install(messenger);

    // Pairs a quit handler with the messages the host should then receive. A false result gives
    // "quitCancelled" and an exception gives "terminateNow". A true result sends nothing from
    // here, as the approval belongs to the final exit.
    struct Case {
        std::function<QCoro::Task<bool>(QuitOrigin)> quit;
        QStringList expected;
    };
    const QList<Case> cases {
        { [](QuitOrigin) -> QCoro::Task<bool> { co_return false; }, { "quitCancelled" } },
        { [](QuitOrigin) -> QCoro::Task<bool> {
              // The co_return after the throw is never reached, but it makes the lambda a
              // coroutine. The exception then travels in the returned task instead of leaving the
              // call directly.
              throw std::runtime_error("broken");
              co_return true;
          },
          { "terminateNow" } },
        { [](QuitOrigin) -> QCoro::Task<bool> { co_return true; }, {} },
    };
    for (const Case& c : cases) {
        host.received.clear();
        AppQuitChannel::registerAppQuitHandler(c.quit);
        const MethodResponse answer
            = awaitTask(messenger.call(ChannelMessenger::Side::App, channels::appQuit, QStringLiteral("quitRequested")));
        // The answer says only that the request was taken, and is a success even when the quit is
        // cancelled or fails. The outcome arrives as a separate message, hence the wait below.
        EXPECT_TRUE(answer.isSuccess());
        // With an empty expectation this holds at once (0 >= 0), so for the true result the quiet
        // period is the real check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.received.size() >= c.expected.size(); }, 5000));
        // Quiet period: nothing more follows.
        QTest::qWait(100);
        EXPECT_EQ(host.received, c.expected);
    }
    EXPECT_TRUE(loggedLine(QStringLiteral("quit: quit flow failed (broken); terminating")));

    const MethodResponse other
        = awaitTask(messenger.call(ChannelMessenger::Side::App, channels::appQuit, QStringLiteral("somethingElse")));
    EXPECT_EQ(other.kind, MethodResponse::Kind::NotImplemented);
    EXPECT_EQ(other.errorMessage, QStringLiteral("app_quit_channel: somethingElse"));
}

TEST_F(QuitFlowTest, FinalExitGivesUpOnAStuckDaemonAndStillApprovesOnce)
{
    ChannelMessenger messenger;
    HostRecorder host(messenger);
    AppQuitChannel::install(messenger);
    // The stop hook below sleeps for 10 s, so this limit is what ends the wait. stops is raised
    // before that sleep and therefore counts an attempt that is cut off.
    FinalExit::stopLimit = 200ms;
    int stops = 0;
    QList<int> exits;
    FinalExit::hideWindow = []() -> QCoro::Task<void> { co_return; };
    FinalExit::stopDaemon = [&stops]() -> QCoro::Task<void> {
        ++stops;
        co_await QCoro::sleepFor(10s);
    };
    FinalExit::destroyWindow = [] {};
    // Recording the code instead of ending the process lets the test continue and call the final
    // exit a second time.
    FinalExit::exitProcess = [&exits](int code) { exits.append(code); };

    QElapsedTimer elapsed;
    elapsed.start();
    awaitTask(FinalExit::closeAppAndKillRclone(true));
    EXPECT_LT(elapsed.elapsed(), 6000); // well below the stuck stop's 10 s
    // The repeated call must add nothing: one stop attempt, one exit with code 0 and one
    // "approveQuit" remain.
    awaitTask(FinalExit::closeAppAndKillRclone(true));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(exits, QList<int> { 0 });
    EXPECT_EQ(host.received, QStringList { "approveQuit" });
    EXPECT_TRUE(loggedLine(QStringLiteral("quit: stopping rclone failed")));
}

} // namespace
