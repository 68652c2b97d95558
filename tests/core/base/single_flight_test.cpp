// The one single-flight mechanism: callers that arrive during a run share its
// outcome; runNext queues after the run in flight; keyed runs are per key.
#include "base/single_flight.h"

#include "support/await_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

using Gate = std::shared_ptr<detail::FlightSignal>;

// A gate starts closed and holds back the runs that await it until the test calls settle(), so
// each test decides when a run may end. Several runs can wait on the same gate.
Gate closedGate()
{
    return std::make_shared<detail::FlightSignal>();
}

// Notes its start, waits for the gate, then answers (or throws "failed").
QCoro::Task<QString> answerWhenOpen(Gate gate, QString answer, QStringList* started)
{
    // The answer is noted before the first suspension, so the list shows which operations were
    // really invoked and in what order, including one that throws later.
    started->append(answer);
    co_await detail::awaitSettled(gate);
    if (answer == QLatin1String("failed"))
        throw std::runtime_error("failed");
    co_return answer;
}

// The lambda keeps its own gate and answer because a flight may call it long after this function
// has returned. The list is held by plain pointer and must outlive each run.
SingleFlight<QString>::Operation operation(Gate gate, const QString& answer, QStringList* started)
{
    return [gate, answer, started] { return answerWhenOpen(gate, answer, started); };
}

TEST(SingleFlightTest, CallersDuringARunShareItsAnswerOrItsError)
{
    SingleFlight<QString> flight;
    QStringList started;
    int joins = 0;
    const auto onJoin = [&joins] { ++joins; };

    Gate gate = closedGate();
    // Only this operation is invoked. The next two callers find it in flight, so "two" and "three"
    // are dropped unstarted and onJoin is called for each of them: two joins, not three.
    QCoro::Task<QString> first = flight.run(operation(gate, QStringLiteral("one"), &started), onJoin);
    QCoro::Task<QString> second = flight.run(operation(gate, QStringLiteral("two"), &started), onJoin);
    QCoro::Task<QString> third = flight.run(operation(gate, QStringLiteral("three"), &started), onJoin);
    EXPECT_TRUE(flight.inFlight());
    gate->settle();
    // Every caller gets its own copy of the answer.
    EXPECT_EQ(awaitTask(std::move(first)), QStringLiteral("one"));
    EXPECT_EQ(awaitTask(std::move(second)), QStringLiteral("one"));
    EXPECT_EQ(awaitTask(std::move(third)), QStringLiteral("one"));
    EXPECT_EQ(started, QStringList { QStringLiteral("one") });
    EXPECT_EQ(joins, 2);
    EXPECT_FALSE(flight.inFlight());

    // After the end the next caller runs again; an error reaches every caller.
    gate = closedGate();
    // The flight is idle again, so this starts a second run. It passes no join callback, which is
    // optional.
    QCoro::Task<QString> failing = flight.run(operation(gate, QStringLiteral("failed"), &started));
    QCoro::Task<QString> joined = flight.run(operation(gate, QStringLiteral("other"), &started));
    gate->settle();
    EXPECT_THROW(awaitTask(std::move(failing)), std::runtime_error);
    EXPECT_THROW(awaitTask(std::move(joined)), std::runtime_error);
    // "other" is absent because its caller joined the failing run and received that run's
    // exception.
    EXPECT_EQ(started, (QStringList { QStringLiteral("one"), QStringLiteral("failed") }));
    EXPECT_FALSE(flight.inFlight());
}

TEST(SingleFlightTest, RunNextWaitsForTheRunInFlightAndLaterCallersJoinIt)
{
    SingleFlight<QString> flight;
    QStringList started;
    Gate firstGate = closedGate();
    Gate nextGate = closedGate();
    QCoro::Task<QString> first = flight.run(operation(firstGate, QStringLiteral("a"), &started));
    // runNext does not settle for the outcome of "a"; it queues "b" behind it. The plain run()
    // that follows joins the queued "b" rather than the running "a", so "c" is never invoked.
    QCoro::Task<QString> next = flight.runNext(operation(nextGate, QStringLiteral("b"), &started));
    QCoro::Task<QString> joined = flight.run(operation(nextGate, QStringLiteral("c"), &started));
    EXPECT_EQ(started, QStringList { QStringLiteral("a") });

    firstGate->settle();
    EXPECT_EQ(awaitTask(std::move(first)), QStringLiteral("a"));
    // "b" has started by the time the caller of "a" has its answer. The flight still counts as
    // busy, because "b" is waiting at its own gate.
    EXPECT_EQ(started, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_TRUE(flight.inFlight());

    nextGate->settle();
    EXPECT_EQ(awaitTask(std::move(next)), QStringLiteral("b"));
    EXPECT_EQ(awaitTask(std::move(joined)), QStringLiteral("b"));
    EXPECT_FALSE(flight.inFlight());
}

// An object whose runs read its own members when they start.
struct FlightOwner {
    SingleFlight<QString> flight;
    QString name = QStringLiteral("owner");
    QStringList* started = nullptr;

    QCoro::Task<QString> runNamed(Gate gate)
    {
        // The members are read through this when the operation is invoked, not when it is queued.
        // answerWhenOpen then takes the name by value, so a run that has started no longer needs
        // the owner.
        return flight.runNext([this, gate] { return answerWhenOpen(gate, name, started); });
    }
};

TEST(SingleFlightTest, ARunQueuedBehindAnotherNeverStartsOnceItsOwnerIsGone)
{
    QStringList started;
    Gate firstGate = closedGate();
    Gate queuedGate = closedGate();
    auto owner = std::make_unique<FlightOwner>();
    owner->started = &started;
    // With nothing in flight, runNext starts its operation at once.
    QCoro::Task<QString> first = owner->runNamed(firstGate);
    QCoro::Task<QString> queued = owner->runNamed(queuedGate);
    EXPECT_EQ(started, QStringList { QStringLiteral("owner") });

    // The owner goes while both gates are closed: the first run is suspended with its own copy of
    // the name, the second has not been invoked.
    owner.reset();
    firstGate->settle();
    queuedGate->settle();
    // The run that had started ends for its caller; the queued one would read
    // the owner that is gone, so its caller gets an error instead.
    EXPECT_EQ(awaitTask(std::move(first)), QStringLiteral("owner"));
    EXPECT_THROW(awaitTask(std::move(queued)), std::runtime_error);
    EXPECT_EQ(started, QStringList { QStringLiteral("owner") });
}

TEST(SingleFlightTest, KeyedRunsArePerKeyAndAForgottenRunGoesOnForItsCallers)
{
    KeyedSingleFlight<QString, QString> flights;
    QStringList started;
    Gate oldGate = closedGate();
    Gate newGate = closedGate();
    // Runs under "x" and "y" go on side by side, while the later "x2" joins "x1" because it has
    // the same key.
    QCoro::Task<QString> x = flights.run(QStringLiteral("x"), operation(oldGate, QStringLiteral("x1"), &started));
    QCoro::Task<QString> y = flights.run(QStringLiteral("y"), operation(oldGate, QStringLiteral("y1"), &started));
    QCoro::Task<QString> xJoined = flights.run(QStringLiteral("x"), operation(oldGate, QStringLiteral("x2"), &started));
    EXPECT_EQ(started, (QStringList { QStringLiteral("x1"), QStringLiteral("y1") }));

    // Forgetting a key only detaches it from its run: "x1" goes on waiting at its gate, and the
    // next caller for "x" starts "x3" instead of joining.
    flights.forget(QStringLiteral("x"));
    EXPECT_FALSE(flights.inFlight(QStringLiteral("x")));
    QCoro::Task<QString> xAgain = flights.run(QStringLiteral("x"), operation(newGate, QStringLiteral("x3"), &started));
    EXPECT_TRUE(flights.inFlight(QStringLiteral("x")));

    // The forgotten run ends without touching the new one.
    oldGate->settle();
    EXPECT_EQ(awaitTask(std::move(x)), QStringLiteral("x1"));
    EXPECT_EQ(awaitTask(std::move(xJoined)), QStringLiteral("x1"));
    EXPECT_EQ(awaitTask(std::move(y)), QStringLiteral("y1"));
    // If the end of "x1" cleared the key regardless of whose run it held, this would be false, and
    // another caller would start a second run beside "x3".
    EXPECT_TRUE(flights.inFlight(QStringLiteral("x")));
    EXPECT_FALSE(flights.inFlight(QStringLiteral("y")));

    newGate->settle();
    EXPECT_EQ(awaitTask(std::move(xAgain)), QStringLiteral("x3"));
    EXPECT_FALSE(flights.inFlight(QStringLiteral("x")));
}

} // namespace
