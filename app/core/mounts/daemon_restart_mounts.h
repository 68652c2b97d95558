#pragma once

#include "mounts/mount.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QObject;

namespace cirrodesk {

// The saved mounts that the embedded daemon itself holds now (on rclone's own
// mount list): a restart of the daemon takes them down. None while another
// daemon is selected, whose mounts the restart leaves alone.
QCoro::Task<QList<Mount>> mountsHeldByEmbeddedDaemon();

// Before the daemon restarts: the saved rows of mounts say at once that they
// are no longer mounted.
QCoro::Task<void> markMountsGoingDown(QList<Mount> mounts);

// After a restart of the daemon: the saved rows are reconciled with what is
// mounted, then each of mounts is mounted again (one after the other, its
// row saying mounted once it is). Answers the mount points that could not be
// mounted again, each with rclone's reason.
QCoro::Task<QStringList> remountAfterDaemonRestart(QList<Mount> mounts, QPointer<QObject> context);

} // namespace cirrodesk
