#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace cirrodesk {

// One mounted file system as the system's mount table lists it.
struct MountTableEntry {
    QString mountPoint; // unescaped
    QString fsType; // "ext4", "fuse.rclone", ...
    QString source;
    friend bool operator==(const MountTableEntry&, const MountTableEntry&) = default;
};

// The entries of a /proc/<pid>/mountinfo text, in its order. Octal escapes
// (\040 for a blank, \011, \012, \134) are undone; malformed lines are skipped.
QList<MountTableEntry> parseMountInfo(const QByteArray& text);

// A FUSE file system ("fuse", "fuseblk", "fuse.<name>").
bool isFuseFileSystem(const QString& fsType);

} // namespace cirrodesk
