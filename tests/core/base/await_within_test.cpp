// Waiting for work at most a while, leaving it running when the wait gives up.

#include "base/await_within.h"

#include "support/await_task.h"

#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> awaitWithinSlowValue(std::chrono::milliseconds delay, int value, std::shared_ptr<bool> ended)
{
    QTimer timer;
    timer.start(delay);
    co_await timer;
    *ended = true;
    co_return value;
}

QCoro::Task<int> awaitWithinFailure()
{
    co_await QCoro::sleepFor(10ms);
    throw std::runtime_error("refused");
}

} // namespace

TEST(AwaitWithin, AnswersInTimeGivesUpLateAndPassesErrorsOn)
{
    auto ended = std::make_shared<bool>(false);
    EXPECT_EQ(test::awaitTask(awaitWithin(awaitWithinSlowValue(20ms, 7, ended), 2s, QStringLiteral("quick"))),
              std::optional<int>(7));

    *ended = false;
    EXPECT_EQ(test::awaitTask(awaitWithin(awaitWithinSlowValue(600ms, 8, ended), 100ms, QStringLiteral("slow"))),
              std::nullopt);
    EXPECT_FALSE(*ended);
    // The work was not cancelled: it ends in the background.
    EXPECT_TRUE(QTest::qWaitFor([ended] { return *ended; }, 5000));

    EXPECT_THROW(test::awaitTask(awaitWithin(awaitWithinFailure(), 2s, QStringLiteral("failing"))), std::runtime_error);
}
