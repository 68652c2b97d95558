#pragma once

#include "base/alive_flag.h"
#include "base/detached_task.h"

#include <QHash>
#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace cirrodesk {

namespace detail {

// One run that several callers wait for: tells them it ended.
class FlightSignal : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;

    void settle()
    {
        done = true;
        emit settled();
    }

signals:
    void settled();
};

// Waits until the run has ended (at once when it has).
QCoro::Task<void> awaitSettled(std::shared_ptr<FlightSignal> flight);

template <typename T>
struct Flight : FlightSignal {
    std::optional<T> value;
};

template <>
struct Flight<void> : FlightSignal {
};

// The outcome of a run: its value, or its error thrown.
template <typename T>
QCoro::Task<T> awaitFlight(std::shared_ptr<Flight<T>> flight)
{
    co_await awaitSettled(flight);
    if (flight->error)
        std::rethrow_exception(flight->error);
    if constexpr (!std::is_void_v<T>)
        // A copy for each caller: QCoro's co_return moves from a non-const
        // lvalue.
        co_return T(*flight->value);
}

// The error of a run that was still waiting for the one before it when its
// SingleFlight went away: it never starts, and its callers get this.
std::exception_ptr abandonedFlightError();

// Runs operation once previous (if any) has ended, keeps its outcome in
// flight, lets go of the run (release) and then wakes its callers. A run
// whose SingleFlight is gone by the time previous ended (owner false; only
// read with a previous run) does not start: its operation would reach the
// object that owned it.
template <typename T>
QCoro::Task<void> driveFlight(std::function<QCoro::Task<T>()> operation, std::shared_ptr<Flight<T>> flight,
                              std::shared_ptr<FlightSignal> previous, std::function<void()> release,
                              std::shared_ptr<const bool> owner)
{
    if (previous) {
        co_await awaitSettled(previous);
        if (!*owner) {
            flight->error = abandonedFlightError();
            release();
            flight->settle();
            co_return;
        }
    }
    try {
        if constexpr (std::is_void_v<T>)
            co_await operation();
        else
            flight->value.emplace(co_await operation());
    } catch (...) {
        flight->error = std::current_exception();
    }
    release();
    flight->settle();
}

} // namespace detail

// One run of an operation at a time: a caller that arrives while a run is in
// flight joins it and gets the same answer (or the same error). A run that
// has started goes on when the object that started it is gone (its operation
// checks for that after each co_await); a run queued by runNext that has not
// started by then never does. Interface thread only.
template <typename T>
class SingleFlight {
public:
    using Operation = std::function<QCoro::Task<T>()>;

    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    bool inFlight() const { return *_slot != nullptr; }

    // Runs operation unless a run is in flight; onJoin is called when this
    // caller joins a run instead.
    QCoro::Task<T> run(Operation operation, std::function<void()> onJoin = {})
    {
        if (std::shared_ptr<detail::Flight<T>> current = *_slot) {
            if (onJoin)
                onJoin();
            return detail::awaitFlight<T>(std::move(current));
        }
        return start(std::move(operation), nullptr);
    }

    // Starts a run that first waits for the run in flight, if any, to end.
    // It is the run in flight from now on: later callers of run() join it.
    QCoro::Task<T> runNext(Operation operation) { return start(std::move(operation), *_slot); }

private:
    using Slot = std::shared_ptr<std::shared_ptr<detail::Flight<T>>>;

    QCoro::Task<T> start(Operation operation, std::shared_ptr<detail::FlightSignal> previous)
    {
        auto flight = std::make_shared<detail::Flight<T>>();
        *_slot = flight;
        std::function<void()> release = [slot = _slot, flight] {
            if (*slot == flight)
                slot->reset();
        };
        runDetached(detail::driveFlight<T>(std::move(operation), flight, std::move(previous), std::move(release),
                                           _alive.token()),
                    QStringLiteral("single flight"));
        return detail::awaitFlight<T>(flight);
    }

    // The run in flight, or null; shared with the run so that it can clear it.
    Slot _slot = std::make_shared<std::shared_ptr<detail::Flight<T>>>();
    // Cleared when this SingleFlight goes away, so that a queued run stays
    // unstarted.
    AliveFlag _alive;
};

// SingleFlight per key: one run at a time for each key, runs of different
// keys side by side.
template <typename Key, typename T>
class KeyedSingleFlight {
public:
    using Operation = std::function<QCoro::Task<T>()>;

    bool inFlight(const Key& key) const { return _flights->contains(key); }

    // Runs operation for key unless a run for key is in flight, which this
    // caller then joins.
    QCoro::Task<T> run(const Key& key, Operation operation)
    {
        if (std::shared_ptr<detail::Flight<T>> current = _flights->value(key))
            return detail::awaitFlight<T>(std::move(current));
        auto flight = std::make_shared<detail::Flight<T>>();
        _flights->insert(key, flight);
        std::function<void()> release = [flights = _flights, key, flight] {
            const auto it = flights->constFind(key);
            if (it != flights->cend() && *it == flight)
                flights->erase(it);
        };
        // Without a run before it the operation starts at once, while its
        // owner surely exists: no owner to check.
        runDetached(detail::driveFlight<T>(std::move(operation), flight, nullptr, std::move(release), nullptr),
                    QStringLiteral("single flight"));
        return detail::awaitFlight<T>(flight);
    }

    // Lets go of the run for key: it goes on for the callers that joined it,
    // and the next caller starts a new one.
    void forget(const Key& key) { _flights->remove(key); }
    void forgetAll() { _flights->clear(); }

private:
    using Flights = QHash<Key, std::shared_ptr<detail::Flight<T>>>;
    std::shared_ptr<Flights> _flights = std::make_shared<Flights>();
};

// Waits for the task or for the limit, whichever comes first; answers true
// when the task ended in time (its error, if it ended with one in time, is
// thrown). A task still running at the limit goes on unobserved.
QCoro::Task<bool> finishWithin(QCoro::Task<void> task, std::chrono::milliseconds limit);

} // namespace cirrodesk
