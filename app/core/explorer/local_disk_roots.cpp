/*
 * Builds the top-level entries of the local disk tab and adds cloud sync folders to listings of
 * the home folder. A LocalDiskTarget, taken from the selected connection, decides which roots
 * exist: localDiskRootItems gives the first set by operating system, and windowsDriveRootItems
 * gives the set for known drive letters. This machine's home and cloud folders enter these sets
 * only for an internal target, since the environment of this process says nothing about a daemon
 * elsewhere. Shares and volumes are turned into roots by their own functions, and
 * injectLocalCloudFolders works on listings independently of the roots.
 */
#include "explorer/local_disk_roots.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "platform/cloud_folders.h"
#include "platform/platform.h"
#include "rc/rclone_path.h"

#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Marks a root as a cloud sync folder. localCloudRootItems writes it and isLocalVolumeRootItem
// reads it; without it the two kinds could not be told apart, as both are local items on "/".
const QString kLocalDiskCloudOption = QStringLiteral("_isLocalCloudFolder");

QString localDiskWithoutLeadingSlashes(QString path)
{
    // Removes every leading slash, so "//mnt/a" becomes "mnt/a" and "/" becomes empty.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// The path relative to a remote: a remote "/" counts as empty.
QString localDiskRelativeTo(const QString& remote, const QString& path)
{
    // With remote "/" the path "/home/me/Cloud" becomes "home/me/Cloud"; with remote "/home/me" it
    // becomes "Cloud".
    const QString base = remote == QStringLiteral("/") ? QString() : remote;
    if (!base.isEmpty() && path.startsWith(base)) {
        QString rest = path.mid(base.size());
        if (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        return rest;
    }
    return localDiskWithoutLeadingSlashes(path);
}

} // namespace

LocalDiskTarget localDiskTargetOfSelectedConnection()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!selected)
        return { Platform::instance().osName(), true };
    // A daemon whose system is not known yet counts as this system's kind.
    return { selected->os().isEmpty() ? Platform::instance().osName() : selected->os(), selected->isInternal };
}

QString localDiskHomePath(const LocalDiskTarget& target)
{
    if (!target.isInternal)
        return {};
    if (target.os == QStringLiteral("macos")) {
        // Without a user name the result is empty rather than the bare "Users/" folder.
        const QString user = currentUserName();
        return user.isEmpty() ? QString() : QStringLiteral("Users/") + user;
    }
    if (target.os == QStringLiteral("windows")) {
        const QString profile = qEnvironmentVariable("UserProfile");
        // Drops the drive and its separator, three characters: "C:\Users\me" becomes "Users/me". A
        // profile of three characters or fewer has nothing after the drive.
        return profile.size() > 3 ? profile.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/')) : QString();
    }
    // Any system other than the two above ends here: "/home/me" gives "home/me", and an unset HOME
    // gives an empty path.
    return localDiskWithoutLeadingSlashes(qEnvironmentVariable("HOME"));
}

RemoteItem localDiskRootItem(const QString& path, const std::optional<QString>& displayName)
{
    RemoteItem::Fields fields;
    fields.isLocal = true;
    fields.path = path;
    fields.displayName = displayName;
    return RemoteItem(QStringLiteral("/"), QStringLiteral("local"), std::move(fields));
}

QList<RemoteItem> localCloudRootItems(const std::optional<QString>& home)
{
    QList<RemoteItem> out;
    for (const CloudFolder& folder : getLocalCloudFolders(home)) {
        // One client can have several folders, and path and displayName are read by the same
        // index. An entry without a path is skipped; one without a name of its own shows the label
        // of its client type.
        for (qsizetype i = 0; i < folder.path.size(); ++i) {
            const std::optional<QString>& path = folder.path.at(i);
            if (!path || path->isEmpty())
                continue;
            const std::optional<QString> name = folder.displayName.value(i);
            RemoteItem::Fields fields;
            fields.isLocal = true;
            fields.path = *path;
            fields.displayName = name ? *name : cloudFolderTypeLabel(folder.type);
            nlohmann::ordered_json options = nlohmann::ordered_json::object();
            options[kLocalDiskCloudOption.toStdString()] = true;
            options["_localCloudRemoteType"] = cloudFolderTypeRemoteType(folder.type).toStdString();
            fields.options = std::make_shared<const nlohmann::ordered_json>(std::move(options));
            out.append(RemoteItem(QStringLiteral("/"), QStringLiteral("local"), std::move(fields)));
        }
    }
    return out;
}

RemoteItem localVolumeRootItem(const LocalVolume& volume)
{
    return localDiskRootItem(volume.relativePath, volume.name);
}

QList<RemoteItem> localShareRootItems(const QList<LocalShare>& shares)
{
    QList<RemoteItem> out;
    QSet<QString> seen;
    for (const LocalShare& share : shares) {
        const QString mountPoint = share.mountPoint.trimmed();
        const QString relative = localDiskWithoutLeadingSlashes(mountPoint);
        // A share mounted on "/" has an empty relative path and is left out. Paths are compared
        // without their leading slashes, so "/mnt/a" and "//mnt/a" are one place, and the first
        // share listed there wins.
        if (mountPoint.isEmpty() || relative.isEmpty() || seen.contains(relative))
            continue;
        seen.insert(relative);
        QString name = share.remote.trimmed();
        // Empty parts are skipped, so a trailing slash does no harm: "mnt/docs/" gives "docs".
        if (name.isEmpty())
            name = relative.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        RemoteItem::Fields fields;
        fields.isLocal = true;
        fields.path = relative;
        fields.displayName = name;
        nlohmann::ordered_json options = nlohmann::ordered_json::object();
        // The options keep the share and user texts as they were given, while the mount point is
        // the trimmed one, still with its leading slash.
        options["smbRemotePath"] = share.remote.toStdString();
        options["smbLocalPath"] = mountPoint.toStdString();
        options["smbMountedBy"] = share.mountedBy.toStdString();
        fields.options = std::make_shared<const nlohmann::ordered_json>(std::move(options));
        out.append(RemoteItem(QStringLiteral("/"), QStringLiteral("local"), std::move(fields)));
    }
    return out;
}

QList<RemoteItem> windowsDriveRootItems(const LocalDiskTarget& target, const QStringList& driveLetters,
                                        const QMap<QString, QString>& driveDisplayNames)
{
    appLogInfo(QStringLiteral("local tab refresh: drives=[") + driveLetters.join(QStringLiteral(", "))
               + QLatin1Char(']'));
    // The home drive is known only for the daemon on this machine.
    const QString profile = qEnvironmentVariable("UserProfile");
    const bool homeKnown = target.isInternal && !profile.isEmpty();
    // Drive letters arrive as "C:", so the known home drive has the same form. When the home is
    // not known, home below is empty and each drive opens at its top, whatever this value is.
    const QString homeDrive = homeKnown ? profile.left(1) + QLatin1Char(':') : QStringLiteral("C:/");
    const QString home = homeKnown ? localDiskHomePath(target) : QString();
    QList<RemoteItem> roots;
    for (const QString& letter : driveLetters) {
        RemoteItem::Fields fields;
        fields.isLocal = true;
        // With profile "D:\Users\me" the root "D:/" opens at "Users/me" and the others at their
        // top. Case is ignored because the profile may spell its drive in lower case.
        fields.path = letter.compare(homeDrive, Qt::CaseInsensitive) == 0 ? home : QString();
        if (const auto name = driveDisplayNames.constFind(letter); name != driveDisplayNames.cend())
            fields.displayName = *name;
        roots.append(RemoteItem(letter + QLatin1Char('/'), QStringLiteral("local"), std::move(fields)));
    }
    if (target.isInternal)
        roots.append(localCloudRootItems(homeVariable()));
    return roots;
}

bool isLocalVolumeRootItem(const QList<RemoteItem>& roots, int index)
{
    // Index 0 is the system root, which is not a volume even though it passes the tests below.
    if (index <= 0 || index >= roots.size())
        return false;
    const RemoteItem& item = roots.at(index);
    // Windows drive roots have remote names such as "C:/" and so do not count as volumes. A root
    // without the cloud option does count, which includes mounted shares.
    return item.isLocal && item.remoteName == QStringLiteral("/")
        && item.getOption(kLocalDiskCloudOption).value_or(false) != true;
}

std::optional<QList<RemoteItem>> localDiskRootItems(const LocalDiskTarget& target)
{
    const QString home = localDiskHomePath(target);
    if (target.os == QStringLiteral("windows")) {
        // The home drive; the other drive letters need the daemon's disk
        // usage per drive.
        QString drive = QStringLiteral("C:/");
        const QString profile = qEnvironmentVariable("UserProfile");
        // A profile "d:\Users\me" gives "D:/". The length test makes sure that there is a drive to
        // take; otherwise "C:/" stands.
        if (target.isInternal && profile.size() >= 2)
            drive = profile.left(2).toUpper() + QLatin1Char('/');
        RemoteItem::Fields fields;
        fields.isLocal = true;
        fields.path = home;
        QList<RemoteItem> roots { RemoteItem(drive, QStringLiteral("local"), std::move(fields)) };
        if (target.isInternal)
            roots.append(localCloudRootItems(homeVariable()));
        return roots;
    }
    if (target.os == QStringLiteral("macos")) {
        // For a daemon elsewhere the home is empty, so the root opens at "/" itself.
        QList<RemoteItem> roots { localDiskRootItem(home) };
        if (target.isInternal)
            roots.append(localCloudRootItems(homeVariable()));
        return roots;
    }
    if (target.os == QStringLiteral("linux"))
        return QList<RemoteItem> { localDiskRootItem(home) };
    if (target.os == QStringLiteral("android") || target.os == QStringLiteral("ios"))
        return std::nullopt;
    appLogError(QStringLiteral("Unsupported OS for local disk tab: ")
                + (target.os.isEmpty() ? QStringLiteral("unknown") : target.os));
    return std::nullopt;
}

std::optional<QList<RemoteItem>> localDiskRootItemsForSelectedConnection()
{
    return localDiskRootItems(localDiskTargetOfSelectedConnection());
}

namespace {

bool localDiskIsHomeFolder(const FileItem& folder, const std::optional<QString>& home)
{
    if (!isLocalFs(folder.remote) || !home || home->isEmpty())
        return false;
    static const QRegularExpression slashes(QStringLiteral("/+"));
    // Remote and path are joined into one absolute path, so the home folder is recognised however
    // the two divide it: remote "/" with "home/me" and remote "/home" with "me" both give
    // "/home/me". The extra slashes that joining may leave are collapsed before the comparison.
    const QString remote = folder.remote == QStringLiteral("/") ? QString() : folder.remote;
    QString absolute = remote + QLatin1Char('/') + folder.path;
    absolute.replace(slashes, QStringLiteral("/"));
    if (absolute.isEmpty())
        absolute = QStringLiteral("/");
    return absolute == *home;
}

} // namespace

void injectLocalCloudFolders(QList<FileItem>& listing, const FileItem& folder, const std::optional<QString>& home)
{
    if (!localDiskIsHomeFolder(folder, home))
        return;
    // Names already in the listing, so that a cloud folder the listing shows by itself does not
    // appear twice.
    QSet<QString> names;
    for (const FileItem& item : listing)
        names.insert(item.name);
    // The closing slash keeps a sibling out: with home "/home/me", the path "/home/me2/Cloud" does
    // not match.
    const QString prefix = *home + QLatin1Char('/');
    const FileItemLink parent(std::make_shared<const FileItem>(folder));
    for (const CloudFolder& cloud : getLocalCloudFolders(home)) {
        for (const std::optional<QString>& path : cloud.path) {
            if (!path || !path->startsWith(prefix))
                continue;
            const QString name = path->mid(prefix.size());
            // A slash in the rest means the folder lies deeper: "/home/me/Cloud" gives "Cloud" and
            // is added, while "/home/me/work/Cloud" is skipped.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || names.contains(name))
                continue;
            FileItem entry;
            // Relative to the folder's own remote, so that the entry can be opened on the remote
            // that the listing came from.
            entry.id = localDiskRelativeTo(folder.remote, *path);
            entry.path = entry.id;
            entry.isDir = true;
            entry.mimeType = cloudFolderTypeLabel(cloud.type);
            entry.name = name;
            entry.size = -1;
            entry.remote = folder.remote;
            entry.parent = parent;
            listing.append(entry);
            // Two clients may report the same folder; recording the name keeps the second from
            // adding it again.
            names.insert(name);
        }
    }
}

void injectLocalCloudFolders(QList<FileItem>& listing, const FileItem& folder)
{
    injectLocalCloudFolders(listing, folder, homeVariable());
}

void injectLocalCloudFolders(ListingRows& listing, const FileItem& folder)
{
    const std::optional<QString> home = homeVariable();
    // Only the home folder gets any: no other listing is copied for it.
    if (!localDiskIsHomeFolder(folder, home))
        return;
    QList<FileItem> items = listing.toItems();
    const qsizetype listed = items.size();
    injectLocalCloudFolders(items, folder, home);
    // The call above can only append, so an equal size means nothing was added and the rows need
    // not be rebuilt.
    if (items.size() != listed)
        listing = ListingRows(items);
}

} // namespace cirrodesk
