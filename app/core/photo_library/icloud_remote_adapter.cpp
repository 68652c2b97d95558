/*
 * Presents the photo cache as the folder tree of a remote, so that photos can be browsed by path.
 * listDirectory splits the path and picks the personal or the shared library, dispatch picks the
 * branch by the first folder name, and the branch queries the cache and turns the rows into
 * FileItems. The path is the only state between two listings: each entry carries the full path
 * that leads back to it, including the shared library's prefix. Photo names are made unique within
 * a listing, while the record name in the item's id stays the real key.
 */
#include "photo_library/icloud_remote_adapter.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_photo_cache_db.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace cirrodesk {

namespace {

// These names are shown in listings and also compared with the first path segment, so changing one
// changes which paths resolve.
const QString kAllPhotosFolder = QStringLiteral("All Photos");
const QString kAlbumsFolder = QStringLiteral("Albums");
const QString kSharedLibraryFolder = QStringLiteral("Shared Library");

struct AdapterSmartFolder {
    const char* name;
    SmartFolderType type;
};

// The order here is the order in the root listing. Both look-ups stop at the first match, so a
// name or a type may appear only once. Names must stay ASCII: they are read as UTF-8 for the
// listing but compared as Latin-1.
constexpr AdapterSmartFolder kAdapterSmartFolders[] = {
    { "Favorites", SmartFolderType::favorites },     { "Videos", SmartFolderType::videos },
    { "Live Photos", SmartFolderType::livePhotos },  { "Screenshots", SmartFolderType::screenshots },
    { "Panoramas", SmartFolderType::panoramas },     { "Bursts", SmartFolderType::bursts },
    { "Time-lapse", SmartFolderType::timeLapse },    { "Slo-mo", SmartFolderType::sloMo },
    { "Hidden", SmartFolderType::hidden },           { "Recently Deleted", SmartFolderType::recentlyDeleted },
};

QString joinedAdapterPath(const QString& prefix, const QString& name)
{
    return prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
}

// The record name as a file-name suffix: ASCII letters and digits only.
QString adapterNameSuffix(const QString& recordName)
{
    // Every other character becomes "_", so "AB/c+1" gives "AB_c_1" and no slash can split the
    // path. Two record names can end up as the same suffix ("a+b" and "a/b"); withUniqueNames
    // settles that with a counter.
    QString out;
    out.reserve(recordName.size());
    for (const QChar c : recordName) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        out.append(plain ? c : QLatin1Char('_'));
    }
    return out.isEmpty() ? QStringLiteral("photo") : out;
}

// name with suffix before its extension ("IMG_1.HEIC" -> "IMG_1_<suffix>.HEIC").
QString adapterSuffixedName(const QString& name, const QString& suffix)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With no dot, or only a leading one, there is no extension to keep, so the suffix goes to the
    // end: ".photo" becomes ".photo_<suffix>".
    if (dot <= 0)
        return name + QLatin1Char('_') + suffix;
    return name.left(dot) + QLatin1Char('_') + suffix + name.mid(dot);
}

} // namespace

// Only a pointer to the cache is kept, so the cache must outlive the adapter and any listing still
// running.
ICloudRemoteAdapter::ICloudRemoteAdapter(ICloudPhotoCacheDb& cache, RemoteItem remoteItem)
    : _cache(&cache)
    , _remoteItem(std::move(remoteItem))
{
}

const QStringList& ICloudRemoteAdapter::rootFolderNames()
{
    static const QStringList names = [] {
        QStringList out { kAllPhotosFolder, kAlbumsFolder };
        for (const AdapterSmartFolder& entry : kAdapterSmartFolders)
            out.append(QString::fromUtf8(entry.name));
        // The shared library must stay last, because rootFolders leaves out the last name.
        out.append(kSharedLibraryFolder);
        return out;
    }();
    return names;
}

// The match is exact and case-sensitive. None tells dispatch that the name is no smart folder.
std::optional<SmartFolderType> ICloudRemoteAdapter::smartFolderTypeOf(const QString& folderName)
{
    for (const AdapterSmartFolder& entry : kAdapterSmartFolders) {
        if (folderName == QLatin1String(entry.name))
            return entry.type;
    }
    return std::nullopt;
}

QString ICloudRemoteAdapter::smartFolderNameOf(SmartFolderType type)
{
    for (const AdapterSmartFolder& entry : kAdapterSmartFolders) {
        if (entry.type == type)
            return QString::fromUtf8(entry.name);
    }
    return QString();
}

// Judges by the lower-cased text after the last dot alone. Several extensions share one type: heif
// is reported as image/heic, and mp4 and m4v as video/quicktime.
QString ICloudRemoteAdapter::mimeTypeFor(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (extension == u"heic" || extension == u"heif")
        return QStringLiteral("image/heic");
    if (extension == u"jpg" || extension == u"jpeg")
        return QStringLiteral("image/jpeg");
    if (extension == u"png")
        return QStringLiteral("image/png");
    if (extension == u"gif")
        return QStringLiteral("image/gif");
    if (extension == u"tiff" || extension == u"tif")
        return QStringLiteral("image/tiff");
    if (extension == u"mov" || extension == u"mp4" || extension == u"m4v")
        return QStringLiteral("video/quicktime");
    return QStringLiteral("application/octet-stream");
}

QStringList ICloudRemoteAdapter::splitPath(const QString& path)
{
    // Empty parts are dropped, so "/Albums//Trip/" gives "Albums" and "Trip", and both "" and "/"
    // mean the root.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Converts to UTC first, which is what makes the appended "Z" true: 12:00 at +02:00 is written as
// "10:00:00.000Z".
QString ICloudRemoteAdapter::modTimeText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Finds the album a path names. Album names may contain "/" themselves, so the segments are joined
// again and matched level by level against whole names, the longest first. With the top-level
// folders "Trips" and "Trips/2023", the path "Trips/2023/Rome" takes "Trips/2023" and then looks
// for "Rome" among its children. A level without a match gives none.
std::optional<PhotoAlbum> ICloudRemoteAdapter::resolveAlbumPath(const QList<PhotoAlbum>& albums,
                                                                const QStringList& segments)
{
    // No parent stands for the top level: it equals the parentRecordName of albums that have none.
    std::optional<QString> parent;
    QString rest = segments.join(QLatin1Char('/'));
    std::optional<PhotoAlbum> chosen;
    while (!rest.isEmpty()) {
        const PhotoAlbum* best = nullptr;
        for (const PhotoAlbum& album : albums) {
            if (album.parentRecordName != parent || album.name.isEmpty() || !rest.startsWith(album.name))
                continue;
            // The name must end where the rest ends or at a slash, so "Trip" does not match
            // "Trips/Rome".
            if (rest.size() != album.name.size() && rest.at(album.name.size()) != QLatin1Char('/'))
                continue;
            // Albums come in name order: the first of equally long names wins.
            if (!best || album.name.size() > best->name.size())
                best = &album;
        }
        if (!best)
            return std::nullopt;
        chosen = *best;
        parent = best->recordName;
        // Drops the name and the slash after it: "Trips/Rome" leaves "Rome". At the last name
        // there is no slash, and the minimum keeps the position at the end, which empties the rest
        // and ends the loop.
        rest = rest.mid(std::min(rest.size(), best->name.size() + 1));
    }
    return chosen;
}

// Gives photos of one listing names that differ even when case is ignored. In each group of equal
// names the earliest photo keeps its name and the others get their record name as a suffix: a
// later "IMG_1.HEIC" with the record name "A+1" becomes "IMG_1_A_1.HEIC". The order of the list is
// unchanged.
QList<PhotoAsset> ICloudRemoteAdapter::withUniqueNames(QList<PhotoAsset> photos)
{
    QHash<QString, QList<qsizetype>> byName;
    for (qsizetype i = 0; i < photos.size(); ++i)
        byName[photos.at(i).filename.toLower()].append(i);
    // Holds all original names before the first renaming, so a made-up name cannot collide with a
    // photo that really bears it, even one from another group.
    QSet<QString> taken;
    for (const PhotoAsset& photo : photos)
        taken.insert(photo.filename.toLower());
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        QList<qsizetype>& group = it.value();
        if (group.size() < 2)
            continue;
        // Sorting by date and then by record name makes the choice of the photo that keeps its
        // name independent of the order the query returned.
        std::sort(group.begin(), group.end(), [&photos](qsizetype a, qsizetype b) {
            const PhotoAsset& x = photos.at(a);
            const PhotoAsset& y = photos.at(b);
            if (x.assetDate != y.assetDate)
                return x.assetDate < y.assetDate;
            return x.recordName < y.recordName;
        });
        for (qsizetype k = 1; k < group.size(); ++k) {
            PhotoAsset& photo = photos[group.at(k)];
            const QString suffix = adapterNameSuffix(photo.recordName);
            QString name = adapterSuffixedName(photo.filename, suffix);
            // The counter goes after the suffix, starting at 2 ("IMG_1_A_1_2.HEIC"). Each round
            // gives a new name and the set is finite, so the loop ends.
            for (int n = 2; taken.contains(name.toLower()); ++n)
                name = adapterSuffixedName(photo.filename, suffix + QLatin1Char('_') + QString::number(n));
            taken.insert(name.toLower());
            photo.filename = name;
        }
    }
    return photos;
}

FileItem ICloudRemoteAdapter::makeFolder(const QString& name, const QString& path) const
{
    FileItem item;
    item.isDir = true;
    item.name = name;
    item.path = path;
    item.size = 0;
    item.remote = _remoteItem.remoteName;
    return item;
}

FileItem ICloudRemoteAdapter::assetToFileItem(const PhotoAsset& asset, const QString& folderPath) const
{
    FileItem item;
    // The export and the preview look a photo up by this id, so a changed display name does no
    // harm there.
    item.id = asset.recordName;
    item.isDir = false;
    item.mimeType = mimeTypeFor(asset.filename);
    item.modTime = modTimeText(asset.assetDate);
    item.name = asset.filename;
    item.path = joinedAdapterPath(folderPath, asset.filename);
    item.size = asset.size;
    item.remote = _remoteItem.remoteName;
    return item;
}

QList<FileItem> ICloudRemoteAdapter::photoEntries(QList<PhotoAsset> photos, const QString& folderPath) const
{
    QList<FileItem> out;
    // Renaming comes before the items are built, so that name and path agree.
    const QList<PhotoAsset> named = withUniqueNames(std::move(photos));
    out.reserve(named.size());
    for (const PhotoAsset& photo : named)
        out.append(assetToFileItem(photo, folderPath));
    return out;
}

QList<FileItem> ICloudRemoteAdapter::rootFolders(const QString& prefix) const
{
    QList<FileItem> out;
    const QStringList& names = rootFolderNames();
    // Stops one short of the end, so Shared Library is not listed at either level, though
    // listDirectory still resolves a path that starts with it.
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        out.append(makeFolder(names.at(i), joinedAdapterPath(prefix, names.at(i))));
    return out;
}

QCoro::Task<QList<FileItem>> ICloudRemoteAdapter::listDirectory(QString path) const
{
    // A cache that started anew in place of a damaged file holds nothing
    // until a full read has filled it again: its listings say why, instead
    // of an empty library.
    co_await _cache->database();
    // Asked only after the database has been awaited above. The exception reaches whoever awaits
    // the listing.
    if (const std::optional<QString> copy = _cache->damagedCopy())
        throw std::runtime_error(textsOf().iCloudPhotosCacheDamaged(*copy).toStdString());
    QStringList segments = splitPath(path);
    if (segments.isEmpty())
        co_return rootFolders(QString());
    if (segments.constFirst() == kSharedLibraryFolder) {
        segments.removeFirst();
        // The folder name is taken off the segments but passed on as the prefix, so the entries'
        // paths lead back into the shared library.
        co_return co_await dispatch(std::move(segments), LibraryType::shared, kSharedLibraryFolder);
    }
    co_return co_await dispatch(std::move(segments), LibraryType::personal, QString());
}

QCoro::Task<QList<FileItem>> ICloudRemoteAdapter::dispatch(QStringList segments, LibraryType library,
                                                          QString prefix) const
{
    if (segments.isEmpty())
        co_return rootFolders(prefix);
    const QString first = segments.takeFirst();
    const QString folderPath = joinedAdapterPath(prefix, first);
    if (first == kAllPhotosFolder)
        co_return co_await handleAllPhotos(std::move(segments), library, folderPath);
    if (first == kAlbumsFolder)
        co_return co_await handleAlbums(std::move(segments), library, folderPath);
    if (const std::optional<SmartFolderType> type = smartFolderTypeOf(first)) {
        QList<PhotoAsset> photos = co_await _cache->queryBySmartFolder(*type, library);
        co_return photoEntries(std::move(photos), folderPath);
    }
    // An unknown name gives an empty listing, not an error.
    co_return QList<FileItem>();
}

QCoro::Task<QList<FileItem>> ICloudRemoteAdapter::handleAllPhotos(QStringList rest, LibraryType library,
                                                                 QString folderPath) const
{
    QList<FileItem> out;
    // The number of segments below "All Photos" sets the level: none lists years, one lists
    // months, two lists days and three lists the photos of a day. Anything deeper is empty.
    switch (rest.size()) {
    case 0: {
        const QStringList years = co_await _cache->getDistinctYears(library);
        for (const QString& year : years)
            out.append(makeFolder(year, joinedAdapterPath(folderPath, year)));
        co_return out;
    }
    case 1: {
        const QString yearPath = joinedAdapterPath(folderPath, rest.at(0));
        const QStringList months = co_await _cache->getDistinctMonths(rest.at(0), library);
        for (const QString& month : months)
            out.append(makeFolder(month, joinedAdapterPath(yearPath, month)));
        co_return out;
    }
    case 2: {
        const QString monthPath = joinedAdapterPath(joinedAdapterPath(folderPath, rest.at(0)), rest.at(1));
        const QStringList days = co_await _cache->getDistinctDays(rest.at(0), rest.at(1), library);
        for (const QString& day : days)
            out.append(makeFolder(day, joinedAdapterPath(monthPath, day)));
        co_return out;
    }
    case 3: {
        bool yearOk = false;
        bool monthOk = false;
        bool dayOk = false;
        const int year = rest.at(0).toInt(&yearOk, 10);
        const int month = rest.at(1).toInt(&monthOk, 10);
        const int day = rest.at(2).toInt(&dayOk, 10);
        if (!yearOk || !monthOk || !dayOk)
            co_return out;
        // Out-of-range months and days roll over as calendar arithmetic does.
        const QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
        // "2024/13/32" rolls over to 2025-02-01, twelve months and then 31 days after 2024-01-01.
        // Year 0 does not exist for QDate, so it ends here with an empty list.
        if (!date.isValid())
            co_return out;
        const QDateTime start(date, QTime(0, 0), QTimeZone::utc());
        // Uses the segments as they were given, not the rolled-over date, so the photos lie below
        // the very path that was asked for.
        const QString dayPath = folderPath + QLatin1Char('/') + rest.join(QLatin1Char('/'));
        QList<PhotoAsset> photos = co_await _cache->queryByDateRange(start, start.addDays(1), library);
        co_return photoEntries(std::move(photos), dayPath);
    }
    default:
        co_return out;
    }
}

QCoro::Task<QList<FileItem>> ICloudRemoteAdapter::handleAlbums(QStringList rest, LibraryType library,
                                                              QString folderPath) const
{
    // The full list is needed for each case: the top level, resolving a path and finding the
    // children of a folder.
    const QList<PhotoAlbum> albums = co_await _cache->getAlbums(library);
    QList<FileItem> out;
    if (rest.isEmpty()) {
        for (const PhotoAlbum& album : albums) {
            if (!album.parentRecordName)
                out.append(makeFolder(album.name, joinedAdapterPath(folderPath, album.name)));
        }
        co_return out;
    }
    const std::optional<PhotoAlbum> album = resolveAlbumPath(albums, rest);
    if (!album)
        co_return out;
    const QString albumPath = folderPath + QLatin1Char('/') + rest.join(QLatin1Char('/'));
    // A folder lists only its direct children, matched by its record name. Any other album lists
    // its photos.
    if (album->isFolder) {
        for (const PhotoAlbum& child : albums) {
            if (child.parentRecordName == album->recordName)
                out.append(makeFolder(child.name, joinedAdapterPath(albumPath, child.name)));
        }
        co_return out;
    }
    QList<PhotoAsset> photos = co_await _cache->queryByAlbum(album->recordName, library);
    co_return photoEntries(std::move(photos), albumPath);
}

RemoteItem buildICloudRemoteItem(const std::optional<QString>& appleId)
{
    // An empty id counts as a missing one, so the name does not end in empty brackets.
    if (!appleId || appleId->isEmpty())
        return RemoteItem::createSynthetic(QStringLiteral("iCloud Photos"));
    return RemoteItem::createSynthetic(QStringLiteral("iCloud Photos (") + *appleId + QLatin1Char(')'));
}

} // namespace cirrodesk
