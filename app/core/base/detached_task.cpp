#include "base/detached_task.h"

#include "base/dprint.h"

#include <exception>

namespace cirrodesk {

QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name)
{
    QString error;
    try {
        co_await std::move(work);
        co_return;
    } catch (const std::exception& thrown) {
        error = QString::fromUtf8(thrown.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    appLogError(name + QStringLiteral(" failed: ") + error);
    if (DetachedTaskHooks::reportFailure)
        DetachedTaskHooks::reportFailure(error);
}

} // namespace cirrodesk
