#pragma once

// The local folders of installed cloud sync clients (Google Drive, Dropbox,
// OneDrive, iCloud Drive), found where the clients keep them on macOS: under
// HOME/Library/CloudStorage and HOME/Library/Mobile Documents. Plain file
// system checks; on other systems they find nothing.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// In this order.
enum class CloudFolderType { googleDrive, dropbox, oneDrive, iCloud };

QList<CloudFolderType> allCloudFolderTypes();
// "Google Drive", "Dropbox", "OneDrive", "iCloud Drive".
QString cloudFolderTypeLabel(CloudFolderType type);
// The rclone type of the client's cloud: "drive", "dropbox", "onedrive",
// "iclouddrive".
QString cloudFolderTypeRemoteType(CloudFolderType type);

// One client's folders; displayName runs parallel to path.
struct CloudFolder {
    CloudFolderType type = CloudFolderType::googleDrive;
    QList<std::optional<QString>> displayName;
    QList<std::optional<QString>> path;
};

// One entry per type, in the order above. home: the home folder (none or
// empty: nothing is found); defaults to the HOME variable.
QList<CloudFolder> getLocalCloudFolders(const std::optional<QString>& home);
QList<CloudFolder> getLocalCloudFolders();

// The candidate folders of one client, present or not.
QList<std::optional<QString>> localCloudFolderCandidates(CloudFolderType type, const std::optional<QString>& home);
// The sub-folders of folder whose names start with prefix, in listing order;
// empty when the folder is missing or cannot be listed.
QStringList findPrefixedDirs(const std::optional<QString>& folder, const QString& prefix);

// The HOME variable, none when unset or empty.
std::optional<QString> homeVariable();

} // namespace cirrodesk
