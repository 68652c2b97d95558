// The quota cache against a real daemon, on a clock the test moves.
#include "remotes/remote_quota_cache.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Drives the quota cache with a request counter, a clock and a connection name that belong to the
// fixture. The cache calls back into the fixture for all three, so a test moves time by assigning
// now, switches daemons by assigning connection, and sees from requests whether an answer came
// from the cache. Real requests go to the daemon unless failNext asks for a failure.
class RemoteQuotaCacheTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        API::SignInHooks::admit = [](QString, bool) -> QCoro::Task<SignInGate> { co_return SignInGate(); };
    }

    // The real request, counted per remote; failNext makes the next ones
    // fail as an unreachable daemon does.
    RemoteQuotaCache::Fetch countingFetch()
    {
        return [this](QString remote) -> QCoro::Task<RemoteAbout> {
            // The coroutine gets the fixture and the name as parameters, which are kept in its
            // frame. Captures would live in the lambda object, which can be gone when the
            // coroutine resumes.
            return [](RemoteQuotaCacheTest* test, QString name) -> QCoro::Task<RemoteAbout> {
                // Counted before the failure check, so failed requests are in the numbers too.
                ++test->requests[name];
                if (test->failNext > 0) {
                    --test->failNext;
                    RemoteAbout failed;
                    failed.unavailable = true;
                    co_return failed;
                }
                co_return co_await API::fetchRemoteAbout(name);
            }(this, std::move(remote));
        };
    }

    RemoteQuotaCache makeCache()
    {
        // Both lambdas read the members at each call, so a later change to now or connection takes
        // effect in a cache that already exists.
        return RemoteQuotaCache(countingFetch(), [this] { return now; }, [this] { return connection; });
    }

    QHash<QString, int> requests;
    int failNext = 0;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    QString connection = s("first");
};

TEST_F(RemoteQuotaCacheTest, AnswersAreKeptForFiveMinutesAndSharedWhileAsked)
{
    RemoteQuotaCache cache = makeCache();
    EXPECT_FALSE(cache.peek(s("local")));
    // Both calls are made before either is awaited, so the second one joins the request that is
    // under way and the count stays at 1.
    auto a = cache.get(s("local"));
    auto b = cache.get(s("local"));
    const auto first = test::awaitTask(std::move(a));
    const auto second = test::awaitTask(std::move(b));
    ASSERT_TRUE(first);
    EXPECT_GT(first->total, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->total, first->total);
    EXPECT_EQ(requests.value(s("local")), 1);

    // At 299 s the answer is still valid; the one second added further down makes it 300, and at
    // exactly five minutes it has expired.
    now = now.addSecs(299);
    EXPECT_TRUE(cache.peek(s("local")));
    EXPECT_TRUE(test::awaitTask(cache.get(s("local"))));
    EXPECT_EQ(requests.value(s("local")), 1);
    now = now.addSecs(1);
    EXPECT_FALSE(cache.peek(s("local")));
    EXPECT_TRUE(test::awaitTask(cache.get(s("local"))));
    EXPECT_EQ(requests.value(s("local")), 2);

    // Another connection's remote of the same name is its own entry.
    connection = s("second");
    EXPECT_FALSE(cache.peek(s("local")));
    EXPECT_TRUE(test::awaitTask(cache.get(s("local"))));
    EXPECT_EQ(requests.value(s("local")), 3);
    // An empty remote name has no quota.
    EXPECT_FALSE(test::awaitTask(cache.get(QString())));
}

TEST_F(RemoteQuotaCacheTest, ARemoteWithoutQuotaIsNotAskedAgainButAFailureIs)
{
    RemoteQuotaCache cache = makeCache();
    // The memory backend reports no quota: none, for good.
    EXPECT_FALSE(test::awaitTask(cache.get(s("mem"))));
    // An hour is far beyond the five minutes, so the unchanged count shows that "no quota" does
    // not expire like an answer.
    now = now.addSecs(3600);
    EXPECT_FALSE(test::awaitTask(cache.get(s("mem"))));
    EXPECT_EQ(requests.value(s("mem")), 1);

    // A failed request hides the quota for 20 s only.
    failNext = 1;
    EXPECT_FALSE(test::awaitTask(cache.get(s("local"))));
    // peek shows no quota after a failure either, and it starts no request.
    EXPECT_FALSE(cache.peek(s("local")));
    // At 19 s the failure is still remembered and nothing is asked; at 20 s the next get asks
    // again and succeeds.
    now = now.addSecs(19);
    EXPECT_FALSE(test::awaitTask(cache.get(s("local"))));
    EXPECT_EQ(requests.value(s("local")), 1);
    now = now.addSecs(1);
    EXPECT_TRUE(test::awaitTask(cache.get(s("local"))));
    EXPECT_EQ(requests.value(s("local")), 2);

    // So does a daemon that does not answer at all.
    now = now.addSecs(300);
    // The 300 s just added make the stored quota expire. Without them the cache would answer from
    // memory and never notice the stopped daemon.
    daemon.stop();
    EXPECT_FALSE(test::awaitTask(cache.get(s("local"))));
    ASSERT_TRUE(daemon.start());
    selectDaemon(daemon);
    // Lets the 20 s hold after the failure run out, or the restarted daemon would not be asked.
    now = now.addSecs(20);
    EXPECT_TRUE(test::awaitTask(cache.get(s("local"))));
}

TEST_F(RemoteQuotaCacheTest, ASlowAnswerCountsAsAFailure)
{
    // The answer takes 500 ms: too long for the first limit of 50 ms, well within the second of 5
    // s.
    RemoteQuotaCache cache(
        [](QString) -> QCoro::Task<RemoteAbout> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(500));
            RemoteAbout about;
            about.total = 10;
            co_return about;
        },
        [this] { return now; }, [] { return s("c"); });
    // This limit runs on real time, unlike the expiry, which follows the test's clock.
    cache.fetchLimit = std::chrono::milliseconds(50);
    EXPECT_FALSE(test::awaitTask(cache.get(s("slow"))));
    cache.fetchLimit = std::chrono::seconds(5);
    // The timeout is held for 20 s like other failures, so the clock has to move before a new
    // request is made.
    now = now.addSecs(20);
    const auto about = test::awaitTask(cache.get(s("slow")));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->total, 10);
}

} // namespace
