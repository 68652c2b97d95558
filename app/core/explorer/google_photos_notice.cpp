/*
 * Follows a remote name through alias records until it reaches a Google Photos remote, gathering
 * the folders the aliases point into on the way. The resulting path serves twice: its mere
 * presence tells that a remote is Google Photos, and its first segment selects the notice for an
 * empty folder. Local roots, unknown names and other remote types end the search without a path.
 */
#include "explorer/google_photos_notice.h"

#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QRegularExpression>
#include <QStringList>

namespace cirrodesk {

namespace {

// Counts record lookups: the remote itself and up to three further names. The limit also ends
// aliases that point at each other.
constexpr int kGooglePhotosMaxAliasSteps = 4;

// Both parts without leading and trailing "/", the empty ones left out.
QString googlePhotosJoinPath(const QString& a, const QString& b)
{
    QStringList parts;
    for (QString part : { a, b }) {
        while (part.startsWith(QLatin1Char('/')))
            part.remove(0, 1);
        while (part.endsWith(QLatin1Char('/')))
            part.chop(1);
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

std::optional<QString> googlePhotosPathOf(const std::optional<QString>& remote, const QString& path,
                                          const GooglePhotosRemoteLookup& lookup)
{
    if (!remote || remote->isEmpty())
        return std::nullopt;
    static const QRegularExpression localRoot(QStringLiteral("^(/|[A-Za-z]:[\\\\/])$"));
    if (localRoot.match(*remote).hasMatch())
        return std::nullopt;
    QString name = *remote;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    QString prefix;
    for (int steps = 0; steps < kGooglePhotosMaxAliasSteps;) {
        const std::optional<RemoteItem> record
            = lookup ? lookup(name) : FetchRemoteList::instance().getRemoteItem(name);
        if (!record)
            return std::nullopt;
        const QString type = record->remoteType.toLower();
        if (type == QStringLiteral("google photos"))
            return googlePhotosJoinPath(prefix, path);
        if (type != QStringLiteral("alias"))
            return std::nullopt;
        const QString target = record->getTextOption(QStringLiteral("remote")).value_or(QString());
        // A target without a colon, or one like "C:/x", is a local path and names no further
        // remote.
        if (!target.contains(QLatin1Char(':')) || hasWindowsDrivePrefix(target))
            return std::nullopt;
        const auto [fs, subPath] = getFsAndPath(target);
        // The deeper folder goes in front: with a to "b:x", b to "c:y" and path "z", prefix grows
        // from "x" to "y/x" and the result is "y/x/z".
        prefix = googlePhotosJoinPath(subPath, prefix);
        name = fs;
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        ++steps;
    }
    return std::nullopt;
}

bool isGooglePhotosRemote(const std::optional<QString>& remote, const GooglePhotosRemoteLookup& lookup)
{
    // The root gives an empty path, which still counts as found.
    return googlePhotosPathOf(remote, QString(), lookup).has_value();
}

bool needsGooglePhotosSourceNotice(const std::optional<QString>& source, const std::optional<QString>& destination,
                                   bool twoWay, const GooglePhotosRemoteLookup& lookup)
{
    return isGooglePhotosRemote(source, lookup) || (twoWay && isGooglePhotosRemote(destination, lookup));
}

GooglePhotosEmptyNotice googlePhotosEmptyNotice(const std::optional<QString>& path, bool isEmpty, bool notFound,
                                                bool failed)
{
    if (!path || !isEmpty)
        return GooglePhotosEmptyNotice::none;
    const QString first = path->section(QLatin1Char('/'), 0, 0);
    // Has to precede the failure check: a missing upload folder gets its notice even when the load
    // failed.
    if (first == QStringLiteral("upload") && notFound)
        return GooglePhotosEmptyNotice::uploadSession;
    if (failed)
        return GooglePhotosEmptyNotice::none;
    if (first == QStringLiteral("upload"))
        return GooglePhotosEmptyNotice::uploadSession;
    if (first == QStringLiteral("shared-album"))
        return GooglePhotosEmptyNotice::sharedAlbum;
    return GooglePhotosEmptyNotice::scope;
}

} // namespace cirrodesk
