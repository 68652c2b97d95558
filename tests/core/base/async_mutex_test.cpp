#include "base/async_mutex.h"

#include "support/await_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> holdFor(AsyncMutex* mutex, std::vector<int>* order, int id, std::chrono::milliseconds hold)
{
    auto guard = co_await mutex->lock();
    order->push_back(id);
    co_await QCoro::sleepFor(hold);
    order->push_back(-id);
}

} // namespace

TEST(AsyncMutexTest, WaitersRunOneAtATimeInArrivalOrder)
{
    AsyncMutex mutex;
    std::vector<int> order;
    // Started without waiting, as the poller starts its loops: the first holds
    // the lock across a suspension while the others queue behind it.
    auto a = holdFor(&mutex, &order, 1, 30ms);
    auto b = holdFor(&mutex, &order, 2, 1ms);
    auto c = holdFor(&mutex, &order, 3, 1ms);
    EXPECT_EQ(mutex.waiterCount(), 2);
    test::awaitTask(std::move(c));
    test::awaitTask(std::move(a));
    test::awaitTask(std::move(b));
    EXPECT_EQ(order, (std::vector<int> { 1, -1, 2, -2, 3, -3 }));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutexTest, ReleasedLockGoesToTheQueuedWaiterNotToANewcomer)
{
    AsyncMutex mutex;
    std::vector<int> order;
    auto a = holdFor(&mutex, &order, 1, 10ms);
    auto b = holdFor(&mutex, &order, 2, 1ms);
    test::awaitTask(std::move(a));
    // The lock was handed to 2, which has not resumed yet; 3 must queue.
    EXPECT_TRUE(mutex.isLocked());
    auto c = holdFor(&mutex, &order, 3, 1ms);
    test::awaitTask(std::move(c));
    test::awaitTask(std::move(b));
    EXPECT_EQ(order, (std::vector<int> { 1, -1, 2, -2, 3, -3 }));
}
