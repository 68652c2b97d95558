#pragma once

// The root items of the local disk tab: the system root (opening at the home
// folder for the daemon on this machine), the folders of installed cloud
// sync clients and the mounted volumes, by the operating system of the
// selected connection; and the entries the home folder's listings gain for
// cloud sync folders that lie directly in it.

#include "platform/local_volumes.h"
#include "rc/file_item.h"
#include "rc/listing_rows.h"
#include "remotes/remote_item.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// What the local disk tab is built for.
struct LocalDiskTarget {
    // The daemon's system: "linux", "macos", "windows", ...; for no selected
    // connection the system this program runs on.
    QString os;
    // The daemon runs on this machine (the embedded one, or none selected):
    // only then the home folder, cloud folders and volumes are this
    // machine's to show.
    bool isInternal = true;
};

LocalDiskTarget localDiskTargetOfSelectedConnection();

// The home folder as a path on "/" for the target: "Users/<user>" on macOS,
// HOME without its leading "/" on Linux, the part after the drive on
// Windows; empty for a daemon elsewhere or when unknown.
QString localDiskHomePath(const LocalDiskTarget& target);

// The tab's roots before any volume is known, or none when the system gets
// no local disk tab (Android and iOS silently; an unknown system with an
// error in the log that names it).
std::optional<QList<RemoteItem>> localDiskRootItems(const LocalDiskTarget& target);
std::optional<QList<RemoteItem>> localDiskRootItemsForSelectedConnection();

// One root of the tab on the local file system.
RemoteItem localDiskRootItem(const QString& path, const std::optional<QString>& displayName = std::nullopt);
// The roots of the installed cloud sync clients, in client order.
QList<RemoteItem> localCloudRootItems(const std::optional<QString>& home);
// The root of a mounted volume.
RemoteItem localVolumeRootItem(const LocalVolume& volume);
// A network share the operating system mounted: the share as the system
// names it, the folder it is mounted on and the user who mounted it.
struct LocalShare {
    QString remote;
    QString mountPoint;
    QString mountedBy;
};
// The roots of mounted shares, in order: each named by its share text (else
// the last part of its mount point) and carrying the share's options
// ("smbRemotePath", "smbLocalPath", "smbMountedBy"); a share without a usable
// mount point, or at a path listed before, is left out.
QList<RemoteItem> localShareRootItems(const QList<LocalShare>& shares);

// The roots of a Windows daemon's local disk tab: one per drive letter
// ("C:" gives the root "C:/"), the home drive opening at the home path,
// each named by its description when there is one; then the cloud sync
// folders for the daemon on this machine. Writes the refresh line with the
// letters to the log.
QList<RemoteItem> windowsDriveRootItems(const LocalDiskTarget& target, const QStringList& driveLetters,
                                        const QMap<QString, QString>& driveDisplayNames);

// Whether a root of a local disk tab stands for a mounted volume (any root
// after the system root that is no cloud sync folder).
bool isLocalVolumeRootItem(const QList<RemoteItem>& roots, int index);

// Adds the cloud sync folders that lie directly in the home folder to a
// listing of the home folder on the local file system; nothing otherwise.
void injectLocalCloudFolders(QList<FileItem>& listing, const FileItem& folder,
                             const std::optional<QString>& home);
void injectLocalCloudFolders(QList<FileItem>& listing, const FileItem& folder);
void injectLocalCloudFolders(ListingRows& listing, const FileItem& folder);

} // namespace cirrodesk
