/*
 * Runs coroutines that nobody awaits through runDetached and checks where their failures end up.
 * Without a context argument, a failure is logged under the description of the work and its bare
 * text goes to the DetachedTaskHooks::reportFailure hook. With a context, it goes to the installed
 * UserPrompts: an alert over the view while that lives, a notice once it is gone. Outcomes arrive
 * only while the event loop runs, so each test starts its work first and then waits with qWaitFor.
 */
#include "base/detached_task.h"

#include "base/app_logger.h"
#include "base/global.h"
#include "base/user_prompts.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace cirrodesk;

namespace {

// The text is taken by value so that it lives in the coroutine frame; a reference to the caller's
// temporary would dangle after the suspension.
QCoro::Task<void> failingLater(QString text)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    throw std::runtime_error(text.toStdString());
}

QCoro::Task<bool> failingWithResultLater(QString text)
{
    // Twice the delay of failingLater, so that when both start together this failure comes second
    // and the expected lists have a fixed order.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    throw std::runtime_error(text.toStdString());
    co_return true;
}

// The flag must outlive the task, so callers wait for it before returning.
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
    // The log adds the description of the work, while the hook received the error alone. The
    // successful task leaves no record.
    EXPECT_EQ(messages, (QStringList { QStringLiteral("saving the tabs failed: disk full"),
                                       QStringLiteral("editing a remote failed: no such remote") }));

    DetachedTaskHooks::reportFailure = saved;
    Global::resetForTests();
}

// What a user action's failure shows, and where.
class DetachedRecordingPrompts : public UserPrompts {
public:
    void alert(QPointer<QObject> context, QString buttonText, QString message, QString) override
    {
        alerts.append({ context.data(), buttonText + QLatin1Char('|') + message });
    }
    QPointer<QObject> showNotice(QString text, std::optional<NoticeAction>, bool closeButton,
                                 std::optional<std::chrono::milliseconds> duration) override
    {
        // The suffix appears only when the notice is both closable and timed, so one string
        // comparison checks both properties.
        notices.append(text + (closeButton && duration ? QStringLiteral("|closable, timed") : QString()));
        return {};
    }
    QList<std::pair<QObject*, QString>> alerts;
    QStringList notices;
};

TEST(DetachedTask, AUserActionShowsItsFailureOverItsViewOrElseAsANotice)
{
    Global::resetForTests();
    DetachedRecordingPrompts prompts;
    UserPrompts::install(&prompts);
    auto view = std::make_unique<QObject>();
    auto closed = std::make_unique<QObject>();
    // Turns null when the object is destroyed, which is how the task can tell that its view is
    // gone.
    QPointer<QObject> closedContext(closed.get());

    bool done = false;
    runDetached(succeeding(&done), QStringLiteral("quiet action"), view.get());
    runDetached(failingLater(QStringLiteral("Folder name contains /")), QStringLiteral("Creating a folder"), view.get());
    // The view that started this one is gone before it fails.
    runDetached(failingWithResultLater(QStringLiteral("remote is gone")), QStringLiteral("Deleting a remote"),
                closedContext);
    // Runs before the event loop gets control, so the view is gone well before the 20 ms failure.
    closed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && prompts.alerts.size() + prompts.notices.size() == 2; }, 5000));

    ASSERT_EQ(prompts.alerts.size(), 1);
    EXPECT_EQ(prompts.alerts.first().first, view.get());
    EXPECT_EQ(prompts.alerts.first().second, QStringLiteral("OK|Folder name contains /"));
    EXPECT_EQ(prompts.notices, QStringList { QStringLiteral("remote is gone|closable, timed") });

    // The prompts object is on the stack and must be uninstalled before it goes out of scope.
    UserPrompts::install(nullptr);
    Global::resetForTests();
}

} // namespace
