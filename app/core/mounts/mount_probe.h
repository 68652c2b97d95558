#pragma once

// Time-limited probes of mount folders. A file-system call on a dead network
// or FUSE mount can block for good and cannot be cancelled, so the calls run
// on a small thread pool of their own (never the interface thread, never the
// global pool) and a caller stops waiting at the limit: the call is then
// abandoned and its late result dropped.

#include "base/single_flight.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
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

// Keeps the value of work where a caller that may stop waiting can find it.
template <typename T>
QCoro::Task<void> keepValue(QCoro::Task<T> work, std::shared_ptr<std::optional<T>> into)
{
    into->emplace(co_await std::move(work));
}

// Awaits work for at most limit; throws MountProbeTimeout past it (the work
// goes on unobserved) and rethrows what the work threw.
template <typename T>
QCoro::Task<T> within(QCoro::Task<T> work, std::chrono::milliseconds limit, QString what)
{
    if constexpr (std::is_void_v<T>) {
        const bool inTime = co_await finishWithin(std::move(work), limit);
        if (!inTime)
            throw MountProbeTimeout((what + QStringLiteral(" did not answer in time")).toStdString());
    } else {
        auto value = std::make_shared<std::optional<T>>();
        const bool inTime = co_await finishWithin(keepValue<T>(std::move(work), value), limit);
        if (!inTime)
            throw MountProbeTimeout((what + QStringLiteral(" did not answer in time")).toStdString());
        co_return std::move(**value);
    }
}

} // namespace mount_probe
} // namespace cirrodesk
