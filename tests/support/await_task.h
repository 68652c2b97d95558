#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace cirrodesk::test {

// QCoro::waitFor for tests whose task may throw: QCoro's own waitFor never
// returns when the awaited task ends with an exception. This one runs the task
// to its end in a nested event loop and rethrows what it threw.
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            outcome.value.emplace(co_await std::move(inner));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    Outcome outcome = QCoro::waitFor(guarded(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

inline void awaitTask(QCoro::Task<void> task)
{
    struct Outcome {
        std::exception_ptr error;
    };
    auto guarded = [](QCoro::Task<void> inner) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            co_await std::move(inner);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    const Outcome outcome = QCoro::waitFor(guarded(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
}

} // namespace cirrodesk::test
