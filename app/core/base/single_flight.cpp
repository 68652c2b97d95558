#include "base/single_flight.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace cirrodesk {

namespace detail {

QCoro::Task<bool> awaitOutcome(std::shared_ptr<SharedOutcome> outcome)
{
    if (!outcome->done)
        co_await qCoro(outcome.get(), &SharedOutcome::settled);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return outcome->value;
}

} // namespace detail

namespace {

QCoro::Task<void> drive(std::function<QCoro::Task<bool>()> operation, std::shared_ptr<detail::SharedOutcome> outcome,
                        std::shared_ptr<std::shared_ptr<detail::SharedOutcome>> slot)
{
    try {
        outcome->value = co_await operation();
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (*slot == outcome)
        slot->reset();
    outcome->settle();
}

QCoro::Task<void> raceTask(QCoro::Task<void> task, std::shared_ptr<detail::SharedOutcome> outcome)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (outcome->done)
        co_return;
    outcome->error = error;
    outcome->done = true;
    outcome->finishedInTime = true;
    outcome->settle();
}

} // namespace

SingleFlight::SingleFlight()
    : _slot(std::make_shared<std::shared_ptr<detail::SharedOutcome>>())
{
}

bool SingleFlight::inFlight() const
{
    return *_slot != nullptr;
}

QCoro::Task<bool> SingleFlight::run(std::function<QCoro::Task<bool>()> operation, std::function<void()> onJoin)
{
    if (std::shared_ptr<detail::SharedOutcome> current = *_slot) {
        if (onJoin)
            onJoin();
        co_return co_await detail::awaitOutcome(current);
    }
    auto outcome = std::make_shared<detail::SharedOutcome>();
    *_slot = outcome;
    drive(std::move(operation), outcome, _slot);
    co_return co_await detail::awaitOutcome(outcome);
}

QCoro::Task<bool> finishWithin(QCoro::Task<void> task, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<detail::SharedOutcome>();
    QTimer timer;
    timer.setSingleShot(true);
    detail::SharedOutcome* raw = outcome.get();
    QObject::connect(&timer, &QTimer::timeout, raw, [raw] {
        if (raw->done)
            return;
        raw->done = true;
        raw->settle();
    });
    timer.start(limit);
    raceTask(std::move(task), outcome);
    if (!outcome->done)
        co_await qCoro(raw, &detail::SharedOutcome::settled);
    if (outcome->finishedInTime && outcome->error)
        std::rethrow_exception(outcome->error);
    co_return outcome->finishedInTime;
}

} // namespace cirrodesk
