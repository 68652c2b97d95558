#pragma once

// Time-limited probes of mount folders. A file-system call on a dead network
// or FUSE mount can block for good and cannot be cancelled, so the calls run
// on a small thread pool of their own (never the interface thread, never the
// global pool) and a caller stops waiting at the limit: the call is then
// abandoned and its late result dropped.

#include <QObject>
#include <QString>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QThreadPool;

namespace cirrodesk {

// A probe passed its time limit.
class MountProbeTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A probe's file-system error; the text is the system's reason.
class MountProbeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace mount_probe {

// The pool the probes of this machine's file system run on. It is never torn
// down, so that a call stuck in the kernel cannot hold up the exit.
QThreadPool& pool();

// Tells a waiting caller that the work ended.
class Settled : public QObject {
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

template <typename T>
struct RaceState {
    Settled signal;
    std::optional<T> value;
};
template <>
struct RaceState<void> {
    Settled signal;
};

template <typename T>
QCoro::Task<void> runRace(QCoro::Task<T> work, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(work);
        else
            state->value = co_await std::move(work);
    } catch (...) {
        state->signal.error = std::current_exception();
    }
    state->signal.settle();
}

// Awaits work for at most limit; throws MountProbeTimeout past it (the work
// goes on unobserved) and rethrows what the work threw.
template <typename T>
QCoro::Task<T> within(QCoro::Task<T> work, std::chrono::milliseconds limit, QString what)
{
    auto state = std::make_shared<RaceState<T>>();
    runRace<T>(std::move(work), state); // started, not awaited; it keeps state alive
    if (!state->signal.done)
        co_await qCoro(&state->signal, &Settled::settled, limit);
    if (!state->signal.done)
        throw MountProbeTimeout((what + QStringLiteral(" did not answer in time")).toStdString());
    if (state->signal.error)
        std::rethrow_exception(state->signal.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace mount_probe
} // namespace cirrodesk
