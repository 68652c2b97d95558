// A hook knows whether the production code installed it, a test's
// replacement is undone after the test, and the process-wide list names every
// hook that still does nothing.
#include "base/hook.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

TEST(HookTest, InstallMarksTheHookAndTheListDropsIt)
{
    Hook<int(int)> doubled { "HookTest::doubled", [](int) { return 0; } };
    EXPECT_FALSE(doubled.installed());
    EXPECT_EQ(doubled(4), 0);
    EXPECT_TRUE(HookBase::namesAtDefault().contains(QStringLiteral("HookTest::doubled")));

    doubled.install([](int value) { return value * 2; });
    EXPECT_TRUE(doubled.installed());
    EXPECT_EQ(doubled(4), 8);
    EXPECT_FALSE(HookBase::namesAtDefault().contains(QStringLiteral("HookTest::doubled")));
}

TEST(HookTest, AHookWithARealDefaultIsNeverListed)
{
    Hook<int()> clock { "HookTest::clock", realDefault, [] { return 7; } };
    Hook<int()> seam { "HookTest::seam", realDefault };
    const QStringList names = HookBase::namesAtDefault();
    EXPECT_FALSE(names.contains(QStringLiteral("HookTest::clock")));
    EXPECT_FALSE(names.contains(QStringLiteral("HookTest::seam")));
    EXPECT_FALSE(seam);
    EXPECT_EQ(clock(), 7);
}

TEST(HookTest, ATestReplacementIsNotAnInstallAndIsUndoneAfterTheTest)
{
    Hook<int()> answer { "HookTest::answer", [] { return 1; } };
    answer.install([] { return 2; });

    answer = [] { return 3; };
    answer = [] { return 4; };
    EXPECT_EQ(answer(), 4);
    EXPECT_TRUE(answer.installed());

    // What the test main does after each test: the state before the first
    // replacement comes back, installed flag included.
    HookBase::restoreTestReplacements();
    EXPECT_EQ(answer(), 2);
    EXPECT_TRUE(answer.installed());

    Hook<int()> fresh { "HookTest::fresh", [] { return 5; } };
    fresh = [] { return 6; };
    EXPECT_FALSE(fresh.installed());
    HookBase::restoreTestReplacements();
    EXPECT_EQ(fresh(), 5);
    EXPECT_TRUE(HookBase::namesAtDefault().contains(QStringLiteral("HookTest::fresh")));
}

// A test that runs a piece of the production wiring: its installs go with
// it too, in whichever order it also replaced the hook, and the next test
// finds the hook as the test main left it.
TEST(HookTest, AnInstallInsideATestIsUndoneAfterTheTest)
{
    Hook<int()> wired { "HookTest::wired", [] { return 1; } };
    const struct {
        const char* what;
        std::function<void()> during;
    } cases[] = {
        { "installed", [&wired] { wired.install([] { return 2; }); } },
        { "installed, then replaced",
          [&wired] {
              wired.install([] { return 2; });
              wired = [] { return 3; };
          } },
        { "replaced, then installed",
          [&wired] {
              wired = [] { return 3; };
              wired.install([] { return 2; });
          } },
        { "installed twice", [&wired] {
              wired.install([] { return 2; });
              wired.install([] { return 4; });
          } },
    };
    // The state the listener's test began with ends here: each case is a
    // test of its own, as the test main runs them.
    HookBase::endTest();
    for (const auto& c : cases) {
        HookBase::beginTest();
        c.during();
        EXPECT_NE(wired(), 1) << c.what;
        HookBase::endTest();
        EXPECT_EQ(wired(), 1) << c.what;
        EXPECT_FALSE(wired.installed()) << c.what;
    }
    // Outside a test (the main, before the first one) an install stays.
    wired.install([] { return 2; });
    HookBase::beginTest();
    wired = [] { return 3; };
    HookBase::endTest();
    EXPECT_EQ(wired(), 2);
    EXPECT_TRUE(wired.installed());
    HookBase::beginTest();
}

TEST(HookTest, TheRegistryListsEveryLiveHookOnce)
{
    const qsizetype before = HookBase::all().size();
    {
        Hook<void()> local { "HookTest::local" };
        EXPECT_EQ(HookBase::all().size(), before + 1);
        EXPECT_TRUE(HookBase::all().contains(&local));
    }
    EXPECT_EQ(HookBase::all().size(), before);
    // The application's own hooks registered themselves at start.
    bool found = false;
    for (const HookBase* hook : HookBase::all())
        found = found || QString::fromLatin1(hook->name()) == QStringLiteral("DetachedTaskHooks::reportFailure");
    EXPECT_TRUE(found);
}

} // namespace
