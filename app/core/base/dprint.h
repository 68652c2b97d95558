#pragma once

#include <QString>

namespace cirrodesk {

// The one way the application reports what it does. Records go to the
// application logger (Global::appLogger(): in-memory history for the log view,
// mirrored to the log file while saving is on); nothing is written to the
// console. Levels: "debug", "error", "warning", "info", "verbose", "critical".
// Any other level throws std::invalid_argument("Invalid log level: <level>").
// Never pass a secret.
void appLog(const QString& level, const QString& message);
void appLogError(const QString& message);
void appLogWarning(const QString& message);
void appLogInfo(const QString& message);

} // namespace cirrodesk
