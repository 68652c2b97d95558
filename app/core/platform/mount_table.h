#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// One mounted file system as the system's mount table lists it.
struct MountTableEntry {
    QString mountPoint; // unescaped
    QString fsType; // "ext4", "fuse.rclone", ...
    QString source;
    // The mount's own options ("rw", "relatime", ...), in their order; they
    // take no part in equality.
    QStringList options = {};
    friend bool operator==(const MountTableEntry& a, const MountTableEntry& b)
    {
        return a.mountPoint == b.mountPoint && a.fsType == b.fsType && a.source == b.source;
    }
};

// The entries of a /proc/<pid>/mountinfo text, in its order. Octal escapes
// (\040 for a blank, \011, \012, \134) are undone; malformed lines are skipped.
QList<MountTableEntry> parseMountInfo(const QByteArray& text);

// A FUSE file system ("fuse", "fuseblk", "fuse.<name>").
bool isFuseFileSystem(const QString& fsType);

// A file system of this machine's own disks or of the kernel ("ext4", "xfs",
// "btrfs", "tmpfs", ...), whose calls the kernel answers itself. Network file
// systems, FUSE and any type not known here are not.
bool isLocalFileSystem(const QString& fsType);

// The mount that holds an absolute path as written (the entry with the
// longest mount point that is the path or one of its folders; the last such
// entry when one is mounted over another); none for a relative path or when
// no entry holds it.
std::optional<MountTableEntry> mountHoldingPath(const QList<MountTableEntry>& table, const QString& path);

// An unmount tool's output as its log line shows it: trimmed, "(empty)" for
// nothing, line feeds as " | ", cut to 500 characters followed by "...".
QString unmountToolOutputForLog(const QString& output);

} // namespace cirrodesk
