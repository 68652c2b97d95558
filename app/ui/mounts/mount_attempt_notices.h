#pragma once

#include "jobs/job_run_hooks.h"
#include "mounts/mount_remote.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace cirrodesk {

// After a failed mount attempt: offers a new sign-in or editing the remote
// when the attempt was blocked by a rejected sign-in. None when it was not,
// or when the view is gone.
QCoro::Task<std::optional<RemoteSignInBlockedChoice>> showMountSignInBlocked(QPointer<QWidget> context,
                                                                            MountAttempt attempt);

// After a mount attempt that met rclone's mount lock: shows why (a window
// about stuck rclone processes when there is one, else the busy notice, with
// a restart offer on the embedded daemon). True when something was shown;
// the caller then shows no failure message of its own.
QCoro::Task<bool> showMountQueueBusy(QPointer<QWidget> context, MountAttempt attempt);

} // namespace cirrodesk
