#pragma once

#include <QString>

namespace cirrodesk {

// The one way the application reports what it does. Levels: "debug", "error",
// "warning", "info", "verbose", "critical". Any other level throws
// std::invalid_argument("Invalid log level: <level>").
void appLog(const QString& level, const QString& message);
void appLogError(const QString& message);
void appLogWarning(const QString& message);
void appLogInfo(const QString& message);

} // namespace cirrodesk
