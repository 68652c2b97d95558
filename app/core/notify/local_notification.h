#pragma once

// The application's desktop notifications: a finished job (with the action
// "See details", whose payload names the stored run) and a failed unmount.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The action of a job-completed notification.
inline const QString kSyncDetailsAction = QStringLiteral("syncDetails");

// Shows the job-completed notification: the lines joined by line breaks, an
// id from the process's pool. Throws when it cannot be shown.
QCoro::Task<void> showNotificationSyncCompleted(QString title, QStringList lines, QString payload);

// Shows the unmount-failed notification with the mount point as its body; a
// failure is logged as a warning, never thrown.
QCoro::Task<void> showUnmountFailedNotification(QString title, QString body);

} // namespace cirrodesk
