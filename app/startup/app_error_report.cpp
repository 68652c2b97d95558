#include "startup/app_error_report.h"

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
    parameters.insert(QStringLiteral("place"), AppStartup::topFrame(std::nullopt));
    AppStartup::Hooks::logUsageEvent(QStringLiteral("app_error"), parameters);
}

} // namespace cirrodesk
