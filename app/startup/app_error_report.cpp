#include "startup/app_error_report.h"

#include "startup/app_startup.h"

#include "base/dprint.h"
#include "usage/privacy_scrubber.h"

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
    parameters.insert(QStringLiteral("msg"), error);
    // Without a stack trace the place is the error's first line, with its
    // paths cut off: errors of one kind and place are reported once a run.
    parameters.insert(QStringLiteral("where"), scrubPii(AppStartup::topFrame(error), {}));
    AppStartup::Hooks::logUsageEvent(QStringLiteral("app_error"), parameters);
}

} // namespace cirrodesk
