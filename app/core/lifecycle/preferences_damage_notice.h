#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// Damage was found in the preferences file when the stores opened: the file
// was kept aside as keptFile and the application started with every entry
// that could still be read (the standard error and the application log said
// so). Tells the person in a dialog over the main page once it is up and the
// app is unlocked. Completes when the dialog has been shown.
QCoro::Task<void> reportPreferencesDamage(QString keptFile);

} // namespace cirrodesk
