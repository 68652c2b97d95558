// Waiting for one signal at most a while.

#include "base/signal_wait.h"

#include "base/detached_task.h"

#include "support/await_task.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

// A sender whose signal a test can raise: a new name.
void signalWaitPing(QObject& sender)
{
    static int count = 0;
    sender.setObjectName(QString::number(++count));
}

struct SignalWaitRecord {
    int ended = 0;
    bool fired = false;
};

QCoro::Task<void> signalWaitRecorded(QObject* sender, std::chrono::milliseconds limit,
                                     std::shared_ptr<SignalWaitRecord> record)
{
    const bool fired = co_await signalWithin(sender, &QObject::objectNameChanged, limit);
    record->fired = fired;
    ++record->ended;
}

} // namespace

TEST(SignalWithin, ComesInTimeTimesOutOrEndsWithItsSender)
{
    QObject sender;
    QTimer::singleShot(20ms, &sender, [&sender] { signalWaitPing(sender); });
    EXPECT_TRUE(test::awaitTask(signalWithin(&sender, &QObject::objectNameChanged, 5s)));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(test::awaitTask(signalWithin(&sender, &QObject::objectNameChanged, 50ms)));
    EXPECT_GE(clock.elapsed(), 45);

    // A sender that goes away ends the wait at once, not at the limit.
    auto* doomed = new QObject;
    QTimer::singleShot(20ms, doomed, &QObject::deleteLater);
    clock.restart();
    EXPECT_FALSE(test::awaitTask(signalWithin(doomed, &QObject::objectNameChanged, 10s)));
    EXPECT_LT(clock.elapsed(), 5000);

    EXPECT_FALSE(test::awaitTask(signalWithin(static_cast<QObject*>(nullptr), &QObject::objectNameChanged, 1s)));
}

TEST(SignalWithin, ASignalMeetingTheTimeOutLeavesNothingBehindForTheEndedWait)
{
    // The sender outlives the wait and keeps signalling; under the address
    // sanitizer a call left behind for the ended wait is a use after free.
    QObject sender;
    auto record = std::make_shared<SignalWaitRecord>();
    runDetached(signalWaitRecorded(&sender, 1ms, record), QStringLiteral("signal wait"));
    QThread::msleep(20); // the time-out is due ...
    signalWaitPing(sender); // ... and the signal comes in the same turn
    ASSERT_TRUE(QTest::qWaitFor([record] { return record->ended > 0; }, 5000));
    EXPECT_TRUE(record->fired);
    for (int i = 0; i < 3; ++i) {
        signalWaitPing(sender);
        QTest::qWait(5); // quiet period: the ended wait must not run again
    }
    EXPECT_EQ(record->ended, 1);
}
