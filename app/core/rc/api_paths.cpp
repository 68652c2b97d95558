/*
 * Builds the fs strings that the rc calls take from a remote's name, asking the remote list where
 * the form depends on the kind of remote. prepareFs serves plain calls; prepareMountFs picks a
 * root style, joins name and folder, and then applies the Dropbox Business root.
 */
#include "rc/api_paths.h"

#include "rc/remote_list_access.h"

namespace cirrodesk {

QString API::prepareFs(const QString& name)
{
    // "/", a drive root ("C:/") or a remote's absolute root ("name:/") is
    // already an fs.
    if (name == QStringLiteral("/") || name.endsWith(QStringLiteral(":/")))
        return name;
    // "photos" and "photos:" both become "photos:", and a Dropbox Business remote gives
    // "photos:/".
    QString fs = name.endsWith(QLatin1Char(':')) ? name : name + QLatin1Char(':');
    if (RemoteListAccess::isDropboxBusiness(deleteColonInString(name)))
        fs += QLatin1Char('/');
    return fs;
}

QString API::_withDropboxBusinessRoot(const QString& fs)
{
    const qsizetype colon = fs.indexOf(QLatin1Char(':'));
    // No colon, or one in first place, means there is no remote name to look up.
    if (colon < 1)
        return fs;
    return applyDropboxBusinessRoot(fs, RemoteListAccess::isDropboxBusiness(fs.left(colon)));
}

MountRootStyle API::mountRootStyleOf(const QString& name, int depth)
{
    if (name.isEmpty())
        return MountRootStyle::canonical;
    const std::optional<RemoteListEntry> remote = RemoteListAccess::getRemoteItem(name);
    if (!remote)
        return MountRootStyle::canonical;
    const MountRootStyle own = mountRootStyleFor(remote->remoteType);
    // The depth limit ends the recursion even if remotes point at each other in a circle.
    if (own == MountRootStyle::rootOnly || depth >= 3 || remote->isLocal)
        return own;
    const std::optional<QString>& target = remote->remoteOption;
    // Follows a bare target such as "photos:", looked up as "photos"; "photos:2024" is not
    // followed.
    if (target && target->size() >= 2 && target->lastIndexOf(QLatin1Char(':')) == target->size() - 1
        && !hasWindowsDrivePrefix(*target))
        return mountRootStyleOf(target->left(target->size() - 1), depth + 1);
    return MountRootStyle::canonical;
}

QString API::prepareMountFs(const QString& name, const QString& folder)
{
    return _withDropboxBusinessRoot(makeMountFsString(name, folder, mountRootStyleOf(name)));
}

} // namespace cirrodesk
