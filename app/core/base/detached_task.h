#pragma once

#include "base/hook.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace cirrodesk {

// Runs work that nobody waits for (started from a button, a timer or the
// start-up). Its failure is never lost: it is logged as "<name> failed:
// <error>" and handed to the reporter the application installs.
QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name);

// The same for a user action: a failure is also shown to the user, in a
// dialog over context while that view still exists, else as a notice over
// the main page.
QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name, QPointer<QObject> context);

// The same for work with a result that nobody reads: the result is dropped,
// a failure is not.
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> work, QString name)
{
    return runDetached([](QCoro::Task<T> result) -> QCoro::Task<void> { co_await std::move(result); }(std::move(work)),
                       std::move(name));
}

template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> work, QString name, QPointer<QObject> context)
{
    return runDetached([](QCoro::Task<T> result) -> QCoro::Task<void> { co_await std::move(result); }(std::move(work)),
                       std::move(name), std::move(context));
}

struct DetachedTaskHooks {
    // Told the error text of every detached task that failed; the composition
    // root records it as an application error.
    static inline Hook<void(const QString& error)> reportFailure { "DetachedTaskHooks::reportFailure", [](const QString&) {} };
};

} // namespace cirrodesk
