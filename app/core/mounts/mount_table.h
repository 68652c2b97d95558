#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace cirrodesk {

// The folders at which the operating system has something mounted: absolute
// paths in the table's order, without duplicates. None (std::nullopt where it
// is passed around) means the table could not be read, which differs from an
// empty set.
using OsMountSet = QStringList;

// The operating system's mount table as the mount code compares it. On Linux
// the paths come from the kernel's mountinfo (already canonical: the kernel
// records mount points with their links resolved); elsewhere from the output
// of the system's mount command.
class MountTable {
public:
    MountTable() = delete;

    // None when the rclone host is another machine (nothing is read) or the
    // table cannot be read.
    static QCoro::Task<std::optional<OsMountSet>> mountedPaths(bool hostIsLocal);
    // The same restricted to the mounts rclone serves (isRcloneMount; the
    // last mount on a path is the one seen there): what a saved mount row may
    // count as its own. The mount command's output names no file system
    // reliably; there every entry stays.
    static QCoro::Task<std::optional<OsMountSet>> rcloneMountedPaths(bool hostIsLocal);
    // A mount that an rclone process serves: its FUSE file system
    // ("fuse.rclone"), or the NFS share its nfsmount serves on this machine's
    // loopback. The root file system, /proc, overlays and other FUSE file
    // systems are not.
    static bool isRcloneMount(const QString& fsType, const QString& source);

    // The mount command's output: the path after " on ", cut at the first
    // " (" or " type ", trimmed; only absolute paths.
    static OsMountSet parseMountOutput(const QString& output);

    // The path as given, else by the synchronous canonical forms of both (on
    // Linux of the path only: the entries are canonical).
    static bool contains(const OsMountSet& set, const QString& path);
    // The path as given, else its canonical form (resolved within
    // canonicalLimit). For a set passed through expandCanonical.
    static QCoro::Task<bool> containsCanonical(OsMountSet set, QString path);
    // Every entry followed by the canonical form of each. Entries read from
    // mountinfo are canonical already and are never resolved again, so a
    // mount that no longer answers cannot stall the caller.
    static QCoro::Task<OsMountSet> expandCanonical(OsMountSet set);
    // The path as given, else its parent's canonical form joined with its
    // last component: the mount point itself is never resolved.
    static QCoro::Task<bool> containsResolvingParent(OsMountSet set, QString path);

    // The path with its symbolic links resolved; the path itself on failure.
    static QString canonical(const QString& path);
    // The same off the interface thread; for a path that may hang
    // (mount_probe::localPathMayHang) the path itself past canonicalLimit.
    static QCoro::Task<QString> canonicalAsync(QString path);

    static inline std::chrono::milliseconds canonicalLimit { std::chrono::seconds(2) };
    static inline std::chrono::milliseconds mountCommandLimit { std::chrono::seconds(5) };

private:
    static QCoro::Task<std::optional<OsMountSet>> readPaths(bool hostIsLocal, bool rcloneOnly);
};

} // namespace cirrodesk
