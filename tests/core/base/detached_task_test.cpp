#include "base/detached_task.h"

#include "base/app_logger.h"
#include "base/global.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cirrodesk;

namespace {

QCoro::Task<void> failingLater(QString text)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    throw std::runtime_error(text.toStdString());
}

QCoro::Task<bool> failingWithResultLater(QString text)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    throw std::runtime_error(text.toStdString());
    co_return true;
}

QCoro::Task<void> succeeding(bool* done)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    *done = true;
}

// Work with a result goes the same way: the result is dropped, the failure
// is not.
TEST(DetachedTask, AFailureIsLoggedAndReportedAndASuccessIsSilent)
{
    Global::resetForTests();
    const auto saved = DetachedTaskHooks::reportFailure.function();
    QStringList reported;
    DetachedTaskHooks::reportFailure = [&](const QString& error) { reported.append(error); };

    bool done = false;
    runDetached(succeeding(&done), QStringLiteral("quiet work"));
    runDetached(failingLater(QStringLiteral("disk full")), QStringLiteral("saving the tabs"));
    runDetached(failingWithResultLater(QStringLiteral("no such remote")), QStringLiteral("editing a remote"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && reported.size() == 2; }, 5000));

    EXPECT_EQ(reported, (QStringList { QStringLiteral("disk full"), QStringLiteral("no such remote") }));
    QStringList messages;
    for (const AppLogRecord& record : Global::appLogger().history())
        messages.append(record.message);
    EXPECT_EQ(messages, (QStringList { QStringLiteral("saving the tabs failed: disk full"),
                                       QStringLiteral("editing a remote failed: no such remote") }));

    DetachedTaskHooks::reportFailure = saved;
    Global::resetForTests();
}

} // namespace
