#include "base/single_flight.h"

#include <QTimer>

namespace cirrodesk {

QCoro::Task<void> detail::awaitSettled(std::shared_ptr<FlightSignal> flight)
{
    if (!flight->done)
        co_await qCoro(flight.get(), &FlightSignal::settled);
}

std::exception_ptr detail::abandonedFlightError()
{
    return std::make_exception_ptr(
        std::runtime_error("the run was dropped: its owner went away before the run before it ended"));
}

namespace {

// The race of finishWithin: the task's end, unless the limit came first.
struct TimedRace : detail::FlightSignal {
    bool finishedInTime = false;
};

QCoro::Task<void> raceTask(QCoro::Task<void> task, std::shared_ptr<TimedRace> race)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (race->done)
        co_return;
    race->error = error;
    race->finishedInTime = true;
    race->settle();
}

} // namespace

QCoro::Task<bool> finishWithin(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<TimedRace>();
    QTimer timer;
    timer.setSingleShot(true);
    TimedRace* raw = race.get();
    QObject::connect(&timer, &QTimer::timeout, raw, [raw] {
        if (!raw->done)
            raw->settle();
    });
    timer.start(limit);
    runDetached(raceTask(std::move(task), race), QStringLiteral("finishWithin"));
    co_await detail::awaitSettled(race);
    if (race->finishedInTime && race->error)
        std::rethrow_exception(race->error);
    co_return race->finishedInTime;
}

} // namespace cirrodesk
