#pragma once

#include "platform/desktop_notifications.h"

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// Opens the job details dialog of a picked job-completed notification: the
// stored run that its payload names (none found: the dialog says so).
// Responses with another action, or without a payload, open nothing.
QCoro::Task<void> openSyncNotificationDetails(DesktopNoticeResponse response);

// Connects the job runs and batch runs to the e-mail, chat and desktop
// notifications, and a click on a job-completed notification to the job
// details dialog.
void installNotifyWiring();

} // namespace cirrodesk
