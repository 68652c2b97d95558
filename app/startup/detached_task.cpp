/*
 * Lets work run without a waiting caller while its failures still reach the log and the usage
 * events. runDetached() catches what the work throws and passes the text to recordAppError().
 */
#include "startup/detached_task.h"

#include "startup/app_startup.h"

#include "base/dprint.h"

#include <QVariantMap>

namespace cirrodesk {

QString startupErrorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

void recordAppError(const QString& error, bool fatal)
{
    QVariantMap parameters;
    parameters.insert(QStringLiteral("kind"), QStringLiteral("zone"));
    parameters.insert(QStringLiteral("fatal"), fatal);
    parameters.insert(QStringLiteral("error"), error);
    // Without a stack topFrame() returns "unknown", so the place is the same for each event.
    parameters.insert(QStringLiteral("place"), AppStartup::topFrame(std::nullopt));
    AppStartup::Hooks::logUsageEvent(QStringLiteral("app_error"), parameters);
}

// Both parameters are taken by value: they live in the coroutine frame, so they outlast a caller
// that drops the returned task.
QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name)
{
    try {
        co_await std::move(work);
    } catch (const std::exception& error) {
        appLogError(name + QStringLiteral(" failed: ") + startupErrorText(error));
        recordAppError(startupErrorText(error), false);
    } catch (...) {
        appLogError(name + QStringLiteral(" failed"));
        recordAppError(QStringLiteral("unknown error"), false);
    }
}

} // namespace cirrodesk
