#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The job database cannot be opened or created in folder. The application
// goes on without it, so jobs, their history and schedules are not saved:
// the person is told at once on the standard error and in the application
// log (an error record, kept for the log file when it is not open yet), then
// in a dialog over the main page once it is up and the app is unlocked.
// Completes when the dialog has been shown.
QCoro::Task<void> reportDatabaseUnavailable(QString folder, QString reason);

} // namespace cirrodesk
