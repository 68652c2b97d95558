#pragma once

#include <QString>

#include <exception>

namespace cirrodesk {

// The text of an exception, for the log and the usage event.
QString startupErrorText(const std::exception& error);
// Records an application error as a usage event ("app_error").
void recordAppError(const QString& error, bool fatal);

} // namespace cirrodesk
