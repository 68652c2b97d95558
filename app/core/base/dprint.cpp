/*
 * Resolves a level name and forwards the message to the shared application logger; the shorthand
 * functions pass fixed names through the same lookup.
 */
#include "base/dprint.h"

#include "base/global.h"
#include "base/app_logger.h"

#include <stdexcept>

namespace cirrodesk {

void appLog(const QString& level, const QString& message)
{
    const std::optional<AppLogLevel> parsed = appLogLevelFromName(level);
    // Checked before the logger is reached, so a bad name records nothing.
    if (!parsed)
        throw std::invalid_argument(("Invalid log level: " + level).toStdString());
    Global::appLogger().log(*parsed, message);
}

void appLogError(const QString& message) { appLog(QStringLiteral("error"), message); }
void appLogWarning(const QString& message) { appLog(QStringLiteral("warning"), message); }
void appLogInfo(const QString& message) { appLog(QStringLiteral("info"), message); }

} // namespace cirrodesk
