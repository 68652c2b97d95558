#pragma once

#include "mounts/mount.h"
#include "rc/mount_outcome.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The saved mounts of the selected connection, their statuses reconciled
// with what is really mounted: the system's mount table wins when it could be
// read, rclone's mount list decides otherwise, and with neither the stored
// status stays. Changed statuses are written back. A database error
// propagates.
QCoro::Task<QList<Mount>> configuredMounts();

// Whether rclone lists a mount at mountPoint (exactly) of this remote and
// path, in any of the fs forms a mount of it takes (plain, prepared, through
// an alias, a local-disk path).
bool rcloneListShowsMount(const QList<MountPoint>& entries, const QString& mountPoint, const QString& remoteName,
                          const QString& remotePath);

// The fs with every "{...}" group that rclone adds to a remote name removed.
QString withoutFsConfigSuffix(const QString& fs);

} // namespace cirrodesk
