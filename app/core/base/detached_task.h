#pragma once

#include "base/hook.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace cirrodesk {

// Runs work that nobody waits for (started from a button, a timer or the
// start-up). Its failure is never lost: it is logged as "<name> failed:
// <error>" and handed to the reporter the application installs.
QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name);

// The same for work with a result that nobody reads: the result is dropped,
// a failure is not.
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> work, QString name)
{
    return runDetached([](QCoro::Task<T> result) -> QCoro::Task<void> { co_await std::move(result); }(std::move(work)),
                       std::move(name));
}

struct DetachedTaskHooks {
    // Told the error text of every detached task that failed; the composition
    // root records it as an application error.
    static inline Hook<void(const QString& error)> reportFailure { "DetachedTaskHooks::reportFailure", [](const QString&) {} };
};

} // namespace cirrodesk
