// The automatic showing of the promotion with fake window callbacks: a hidden
// window arms the listener and the next focus shows the dialog once; a dialog
// that stays open blocks the attempt; a showing from the menu makes it
// not due.
#include "mobile/mobile_launch_auto_show.h"

#include "base/preferences.h"

#include "support/await_task.h"
#include "support/text.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;
using cirrodesk::test::s;
using namespace std::chrono_literals;
using Result = MobileLaunchAutoShowResult;

namespace {

QCoro::Task<void> finishedTask()
{
    co_return;
}

// The page, the window and the preferences that an attempt looks at.
struct FakePage {
    bool visible = true;
    bool blocked = false;
    bool mounted = true;
    bool shownFlag = false; // "mobileLaunch110Shown"
    int shows = 0;
    int prefetches = 0;
    int blockedChecks = 0;
    std::function<void()> onBlockedCheck;

    MobileLaunchAutoShowSteps steps()
    {
        MobileLaunchAutoShowSteps st;
        st.isDue = [this] { return !shownFlag; };
        st.isWindowVisible = [this] { return visible; };
        st.isBlocked = [this] {
            ++blockedChecks;
            if (onBlockedCheck)
                onBlockedCheck();
            return blocked;
        };
        st.isMounted = [this] { return mounted; };
        st.prefetch = [this] {
            ++prefetches;
            return finishedTask();
        };
        st.show = [this] {
            ++shows;
            shownFlag = true;
        };
        st.waitStep = 5ms;
        return st;
    }
};

TEST(MobileLaunchAutoShowTest, AHiddenWindowArmsTheListenerAndTheNextFocusShowsOnce)
{
    FakePage page;
    page.visible = false;
    int arms = 0;
    int disarms = 0;
    QList<Result> reports;
    MobileLaunchAutoShowSequencer sequencer({
        [&page] { return tryAutoShowMobileLaunch(page.steps()); },
        [&arms] { ++arms; },
        [&disarms] { ++disarms; },
        [&page] { return page.mounted; },
        [&reports](Result result, const QString&) { reports.append(result); },
    });

    awaitTask(sequencer.run(s("startup")));
    EXPECT_EQ(reports, QList<Result> { Result::windowHidden });
    EXPECT_TRUE(sequencer.armed());
    EXPECT_EQ(page.prefetches, 0);

    page.visible = true;
    sequencer.onWindowMaybeShown(s("window focus"));
    ASSERT_TRUE(QTest::qWaitFor([&reports] { return reports.size() == 2; }, 5000));
    EXPECT_EQ(reports.last(), Result::shown);
    EXPECT_EQ(page.shows, 1);
    EXPECT_EQ(disarms, 1);
    EXPECT_FALSE(sequencer.armed());

    // Not armed any more: focus events do nothing.
    sequencer.onWindowMaybeShown(s("window focus"));
    QTest::qWait(50); // quiet period: a show would be reported in this time
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(page.shows, 1);
    EXPECT_EQ(arms, 1);
}

TEST(MobileLaunchAutoShowTest, ADialogOpenForEveryWaitBlocksTheAttempt)
{
    FakePage page;
    page.blocked = true;
    EXPECT_EQ(awaitTask(tryAutoShowMobileLaunch(page.steps())), Result::blocked);
    // Looked 25 times: once, then after each of the 24 waits.
    EXPECT_EQ(page.blockedChecks, 25);
    EXPECT_EQ(page.shows, 0);

    // Closed before the last look: shown.
    FakePage closing;
    closing.blocked = true;
    closing.onBlockedCheck = [&closing] { closing.blocked = closing.blockedChecks < 25; };
    EXPECT_EQ(awaitTask(tryAutoShowMobileLaunch(closing.steps())), Result::shown);
}

TEST(MobileLaunchAutoShowTest, AShowingFromTheMenuWhileWaitingMakesItNotDue)
{
    FakePage page;
    page.blocked = true;
    // The menu opens the dialog (which sets the shown flag) and closes it.
    page.onBlockedCheck = [&page] {
        if (page.blockedChecks == 3) {
            page.shownFlag = true;
            page.blocked = false;
        }
    };
    EXPECT_EQ(awaitTask(tryAutoShowMobileLaunch(page.steps())), Result::notDue);
    EXPECT_EQ(page.shows, 0);
}

TEST(MobileLaunchAutoShowTest, TheWindowHiddenDuringTheWaitEndsTheAttempt)
{
    FakePage page;
    page.blocked = true;
    page.onBlockedCheck = [&page] { page.visible = page.blockedChecks < 2; };
    EXPECT_EQ(awaitTask(tryAutoShowMobileLaunch(page.steps())), Result::windowHidden);
    FakePage gone;
    gone.mounted = false;
    EXPECT_EQ(awaitTask(tryAutoShowMobileLaunch(gone.steps())), Result::blocked);
}

TEST(MobileLaunchAutoShowTest, ShownOrSwitchedOffIsNeverDueAgain)
{
    QTemporaryDir dir;
    Preferences preferences(dir.filePath(s("p.ini")));
    EXPECT_TRUE(shouldAutoShowMobileLaunch(preferences));
    preferences.setBool(QString::fromLatin1(kMobileLaunchDontShowAgainKey), true);
    EXPECT_FALSE(shouldAutoShowMobileLaunch(preferences));
    preferences.remove(QString::fromLatin1(kMobileLaunchDontShowAgainKey));
    preferences.setBool(QString::fromLatin1(kMobileLaunchShownKey), true);
    EXPECT_FALSE(shouldAutoShowMobileLaunch(preferences));
}

} // namespace
