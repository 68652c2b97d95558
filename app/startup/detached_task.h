#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace cirrodesk {

// The text of an exception, for the log and the usage event.
QString startupErrorText(const std::exception& error);
// Records an application error as a usage event ("app_error").
void recordAppError(const QString& error, bool fatal);
// Runs work that the start-up does not wait for; its failure is logged and
// recorded as an application error.
QCoro::Task<void> runDetached(QCoro::Task<void> work, QString name);

} // namespace cirrodesk
