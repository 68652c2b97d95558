/*
 * Finds the folders in which cloud services keep their files on this Mac, working from the home
 * directory. For each service getLocalCloudFolders collects candidate paths, keeps those that are
 * directories, sorts them and gives them display names. The result has one entry per service in
 * the order of allCloudFolderTypes, with empty lists where nothing was found.
 */
#include "platform/cloud_folders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace cirrodesk {

namespace {

QString cloudFoldersStorageDir(const QString& home)
{
    return home + QStringLiteral("/Library/CloudStorage");
}

} // namespace

QList<CloudFolderType> allCloudFolderTypes()
{
    return { CloudFolderType::googleDrive, CloudFolderType::dropbox, CloudFolderType::oneDrive,
             CloudFolderType::iCloud };
}

QString cloudFolderTypeLabel(CloudFolderType type)
{
    switch (type) {
    case CloudFolderType::googleDrive: return QStringLiteral("Google Drive");
    case CloudFolderType::dropbox: return QStringLiteral("Dropbox");
    case CloudFolderType::oneDrive: return QStringLiteral("OneDrive");
    case CloudFolderType::iCloud: return QStringLiteral("iCloud Drive");
    }
    return {};
}

QString cloudFolderTypeRemoteType(CloudFolderType type)
{
    switch (type) {
    case CloudFolderType::googleDrive: return QStringLiteral("drive");
    case CloudFolderType::dropbox: return QStringLiteral("dropbox");
    case CloudFolderType::oneDrive: return QStringLiteral("onedrive");
    case CloudFolderType::iCloud: return QStringLiteral("iclouddrive");
    }
    return {};
}

// An empty HOME counts as unset.
std::optional<QString> homeVariable()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    return home;
}

// The match is by case and by prefix only, so "Dropbox" also finds "Dropbox-Team". Hidden folders
// are included, and the absolute paths come sorted by name.
QStringList findPrefixedDirs(const std::optional<QString>& folder, const QString& prefix)
{
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir())
        return {};
    QStringList out;
    const QDir dir(*folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(prefix))
            out.append(entry.absoluteFilePath());
    }
    return out;
}

// A service without a match yields one nullopt rather than an empty list, so callers must test
// each element.
QList<std::optional<QString>> localCloudFolderCandidates(CloudFolderType type, const std::optional<QString>& home)
{
    const std::optional<QString> storage = home ? std::optional<QString>(cloudFoldersStorageDir(*home)) : std::nullopt;
    auto allOrMissing = [](const QStringList& dirs) {
        QList<std::optional<QString>> out;
        for (const QString& dir : dirs)
            out.append(dir);
        if (out.isEmpty())
            out.append(std::nullopt);
        return out;
    };
    switch (type) {
    case CloudFolderType::googleDrive: {
        // Only the first match by name is taken: of "GoogleDrive-a" and "GoogleDrive-b", the
        // second is not reported.
        const QStringList dirs = findPrefixedDirs(storage, QStringLiteral("GoogleDrive-"));
        return { dirs.isEmpty() ? std::nullopt : std::optional<QString>(dirs.first()) };
    }
    case CloudFolderType::dropbox:
        return allOrMissing(findPrefixedDirs(storage, QStringLiteral("Dropbox")));
    case CloudFolderType::oneDrive:
        return allOrMissing(findPrefixedDirs(storage, QStringLiteral("OneDrive")));
    case CloudFolderType::iCloud:
        if (!home)
            return { std::nullopt };
        // Built without looking at the disk; getLocalCloudFolders drops it if no such directory
        // exists.
        return { *home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs") };
    }
    return {};
}

QList<CloudFolder> getLocalCloudFolders(const std::optional<QString>& home)
{
    // An empty home is treated as none, since appending to it would give "/Library/CloudStorage"
    // at the root of the disk.
    const std::optional<QString> usable = home && !home->isEmpty() ? home : std::nullopt;
    QList<CloudFolder> out;
    for (const CloudFolderType type : allCloudFolderTypes()) {
        QStringList folders;
        if (usable) {
            for (const std::optional<QString>& candidate : localCloudFolderCandidates(type, usable)) {
                if (candidate && !candidate->isEmpty() && QFileInfo(*candidate).isDir())
                    folders.append(*candidate);
            }
        }
        // Shortest path first: "OneDrive-Work" comes before "OneDrive-Personal". Being stable, the
        // sort leaves paths of equal length in name order.
        std::stable_sort(folders.begin(), folders.end(),
                         [](const QString& a, const QString& b) { return a.size() < b.size(); });
        CloudFolder folder;
        folder.type = type;
        // path and displayName grow together, so the same index in both means the same folder.
        for (const QString& path : folders) {
            folder.path.append(path);
            // A single folder carries the service's label; several would all look alike that way,
            // so they show their directory names.
            if (folders.size() == 1)
                folder.displayName.append(cloudFolderTypeLabel(type));
            else if (type == CloudFolderType::iCloud)
                folder.displayName.append(QStringLiteral("iCloud Drive"));
            else
                folder.displayName.append(QFileInfo(path).fileName());
        }
        out.append(std::move(folder));
    }
    return out;
}

QList<CloudFolder> getLocalCloudFolders()
{
    return getLocalCloudFolders(homeVariable());
}

} // namespace cirrodesk
