#pragma once

// Volumes mounted on this machine that the local disk tab shows beside the
// system root: on Linux the removable and network volumes that the desktop
// mounts into its media folder, on macOS the entries of /Volumes.

#include "platform/mount_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct LocalVolume {
    QString relativePath; // the mount point without its leading "/"
    QString name;         // the folder name
    bool operator==(const LocalVolume&) const = default;
};

// The user name of the process's real user id; empty when unknown.
QString currentUserName();

// The folders a Linux desktop mounts volumes into for user:
// /media/<user>, /run/media/<user> and /media.
QStringList linuxMediaFolders(const QString& userName);
// The mounts whose mount point lies directly in one of the media folders,
// in table order, each mount point once (the last mount on it counts).
QList<LocalVolume> linuxMediaVolumes(const QList<MountTableEntry>& table, const QString& userName);

// The volumes in a macOS volumes folder (/Volumes): its sub-folders, without
// symbolic links and entries that resolve to "/" (the startup disk). The
// quick form keeps an entry whose path cannot be resolved and examines no
// disk image; the full form drops both and also disk images.
QList<LocalVolume> macVolumesQuick(const QString& volumesDir);
QCoro::Task<QList<LocalVolume>> macVolumes(QString volumesDir);

} // namespace cirrodesk
