#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The preferences file could not be read and was kept aside as keptFile; the
// application started with the default settings (the standard error and the
// application log said so when the store opened). Tells the person in a
// dialog over the main page once it is up and the app is unlocked. Completes
// when the dialog has been shown.
QCoro::Task<void> reportPreferencesReset(QString keptFile);

} // namespace cirrodesk
