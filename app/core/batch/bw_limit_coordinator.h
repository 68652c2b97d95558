#pragma once

// A batch step's bandwidth limit ("_bwLimit") applied to the whole daemon
// while the step's rclone job runs. rclone has one limit for all its
// transfers, so overlapping limited steps (batches run side by side) are kept
// as a stack of holds: the most recent hold's rate is in force, and when the
// last hold ends the limit the daemon had before the first one comes back.

#include "base/async_mutex.h"
#include "base/hook.h"
#include "batch/batch_step.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace cirrodesk {

// One applied step limit: the rate the step asked for (its trimmed
// "_bwLimit"). The serial tells two holds of the same rate apart.
struct BwLimitHold {
    QString rate;
    quint64 serial = 0;
    bool operator==(const BwLimitHold&) const = default;
};

class BwLimitCoordinator {
public:
    // The process-wide coordinator, created at first use.
    static BwLimitCoordinator& instance();

    BwLimitCoordinator();

    // Reads the daemon's rate text; none on failure (default
    // API::getBwLimitRate).
    std::function<QCoro::Task<std::optional<QString>>()> read;
    // Sets a rate and gives the rate the daemon reports afterwards; none on
    // failure (default API::setBwLimitRate).
    std::function<QCoro::Task<std::optional<QString>>(QString rate)> set;

    // Applies the rate on top of the holds; none when it was not applied (the
    // step then runs without a limit of its own).
    QCoro::Task<std::optional<BwLimitHold>> acquire(QString rate);
    // Ends a hold: the rate of the hold now on top, or the daemon's own limit
    // after the last one. An unknown hold changes nothing. Never throws.
    QCoro::Task<void> release(BwLimitHold hold);

    int holdCount() const { return int(_holds.size()); }
    // The daemon's own limit kept while holds exist.
    std::optional<QString> daemonLimit() const { return _daemonLimit; }

private:
    QCoro::Task<std::optional<BwLimitHold>> acquireLocked(QString rate);
    QCoro::Task<void> releaseLocked(BwLimitHold hold);

    // One acquire or release at a time, first come first served.
    AsyncMutex _lock;
    std::optional<QString> _daemonLimit;
    QList<BwLimitHold> _holds;
    quint64 _nextSerial = 1;
};

// The step's "_bwLimit", trimmed.
QString batchStepBwLimit(const BatchParameters& parameters);

// Runs the step's work under its bandwidth limit: without a limit (or when
// the limit could not be applied) the work runs as it is; otherwise the hold
// is released after the work, also when the work throws (the exception then
// goes on).
template <typename T>
QCoro::Task<T> withStepBwLimit(BatchParameters parameters, std::function<QCoro::Task<T>()> work)
{
    const QString rate = batchStepBwLimit(parameters);
    std::optional<BwLimitHold> hold;
    if (!rate.isEmpty()) {
        QCoro::Task<std::optional<BwLimitHold>> acquiring = BwLimitCoordinator::instance().acquire(rate);
        hold = co_await std::move(acquiring);
    }
    if (!hold) {
        QCoro::Task<T> running = work();
        co_return co_await std::move(running);
    }
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        QCoro::Task<T> running = work();
        result.emplace(co_await std::move(running));
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<void> releasing = BwLimitCoordinator::instance().release(*hold);
    co_await std::move(releasing);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// The destination a limited local-to-local copy sends so that rclone streams
// the files (cloning would bypass the limit): ":local,no_clone=true:" + the
// destination when both sides are on the local file system of a daemon that
// runs on this computer and the destination begins with "/"; none otherwise.
std::optional<QString> bwLimitedLocalDstFs(const QString& dstFs, bool dstLocal, bool limited, bool rcloneOnThisComputer,
                                           bool srcLocal);

// Whether rclone runs on this computer (default: the selected connection's
// host is this machine).
extern Hook<bool()> batchRcloneOnMac;

} // namespace cirrodesk
