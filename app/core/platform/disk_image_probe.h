#pragma once

// Whether a volume mounted under /Volumes is a disk image (an installer or
// other image the explorer does not offer as a volume), from what the macOS
// tools diskutil, hdiutil and mount report. The tools run through
// Platform::runTool, so a missing tool (any other system) answers "no disk
// image". The parsers read the tools' text and are tested on captured output.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

// What `diskutil info <volume>` says of a volume.
struct DiskutilVolumeInfo {
    bool isDiskImage = false; // "Protocol: Disk Image"
    bool isReadOnly = false;  // a "...Read-Only...: Yes" line
};
DiskutilVolumeInfo parseDiskutilInfo(const QString& text);

// `hdiutil info`: mount point -> the image file behind it.
QHash<QString, QString> parseHdiutilInfo(const QString& text);

// `mount` (no arguments): mount point -> its options after the file system
// type ("local", "nodev", "read-only", "mounted by joe", ...). A later line
// for the same mount point replaces an earlier one.
QHash<QString, QStringList> parseMountCommandOutput(const QString& text);

// The mount-flag test: quarantined, or mounted by a user read-only without
// owners or devices.
bool isDiskImageMountOptions(const QStringList& options);

// An image file name the explorer hides (.dmg, .iso, .img, any case).
bool isDiskImageFileName(const QString& path);

class DiskImageProbe {
public:
    // directory: the volume's absolute path (/Volumes/Setup); relativePath
    // the same without its leading "/".
    static QCoro::Task<bool> isInstallerDiskImageVolume(QString directory, QString relativePath);

    // The mount and hdiutil tables are read at most once per this age; a
    // failed read is kept as an empty table for as long.
    static inline std::chrono::milliseconds tableMaxAge { std::chrono::seconds(5) };
    static inline std::chrono::milliseconds toolTimeout { std::chrono::seconds(10) };
    // Forgets both tables (tests).
    static void clearCaches();

    static QCoro::Task<QHash<QString, QStringList>> mountEntries();
    static QCoro::Task<QHash<QString, QString>> diskImageMountPoints();
};

} // namespace cirrodesk
