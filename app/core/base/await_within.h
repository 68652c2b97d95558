#pragma once

// Waiting for work at most a while without cancelling it: the work goes on in
// the background when the wait gives up, and its late result is dropped.

#include "base/detached_task.h"
#include "base/signal_wait.h"

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace cirrodesk {

namespace detail {
// Tells the one waiting that the work ended.
class WorkEndedSignal : public QObject {
    Q_OBJECT
public:
    bool ended = false;
    void finish()
    {
        ended = true;
        emit finished();
    }
signals:
    void finished();
};
} // namespace detail

// In time: the work's result, or its error thrown again. Too late: nullopt.
// name labels the work while it runs on (see runDetached).
template <typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> work, std::chrono::milliseconds limit, QString name)
{
    struct Outcome {
        std::optional<T> result;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    auto signal = std::make_shared<detail::WorkEndedSignal>();
    runDetached(
        [](QCoro::Task<T> running, std::shared_ptr<Outcome> into,
           std::shared_ptr<detail::WorkEndedSignal> ended) -> QCoro::Task<void> {
            try {
                into->result.emplace(co_await std::move(running));
            } catch (...) {
                into->failure = std::current_exception();
            }
            ended->finish();
        }(std::move(work), outcome, signal),
        std::move(name));
    if (!signal->ended)
        co_await signalWithin(signal.get(), &detail::WorkEndedSignal::finished, limit);
    if (!signal->ended)
        co_return std::nullopt;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->result);
}

} // namespace cirrodesk
