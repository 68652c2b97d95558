/*
 * Checks that the photo cache can be browsed as a tree of folders: a path goes in and a list of
 * FileItems comes out. The fixture stores a few photos in a cache in a temporary folder, and its
 * tests add albums, memberships or more photos before they list. The adapter answers from what the
 * cache holds at that moment, so these additions have to be awaited before the listing. Names and
 * paths are mostly compared as whole lists, which checks their order too. The last test needs no
 * cache and covers the MIME types and the remote's own entry.
 */
#include "photo_library/icloud_remote_adapter.h"

#include "photo_library/icloud_photo_cache_db.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The master's name is derived from the record name ("late" gives "M-late"), so distinct photos
// get distinct masters. The added date equals the photo's date.
PhotoAsset adapterPhoto(const QString& recordName, const QString& filename, const QString& isoDate, qint64 size = 100)
{
    PhotoAsset asset;
    asset.recordName = recordName;
    asset.masterRecordName = QStringLiteral("M-") + recordName;
    asset.filename = filename;
    // The trailing Z makes this a UTC time, so the stored instant does not depend on the zone a
    // test sets.
    asset.assetDate = QDateTime::fromString(isoDate, Qt::ISODateWithMs);
    asset.addedDate = asset.assetDate;
    asset.size = size;
    return asset;
}

// Without a parent the album is at the top level; a folder holds other albums, which name it as
// their parent.
PhotoAlbum adapterAlbum(const QString& recordName, const QString& name, std::optional<QString> parent = std::nullopt,
                        bool folder = false)
{
    PhotoAlbum album;
    album.recordName = recordName;
    album.name = name;
    album.parentRecordName = std::move(parent);
    album.isFolder = folder;
    return album;
}

QStringList namesOf(const QList<FileItem>& items)
{
    QStringList names;
    for (const FileItem& item : items)
        names.append(item.name);
    return names;
}

QStringList pathsOf(const QList<FileItem>& items)
{
    QStringList paths;
    for (const FileItem& item : items)
        paths.append(item.path);
    return paths;
}

// Sets the process's time zone for the life of the object.
class ZoneScope {
public:
    // Changes the whole process, so scopes must end in the reverse order of their start and no
    // other thread should be reading the zone meanwhile.
    explicit ZoneScope(const char* zone)
    {
        // Copied at once, because the pointer from getenv may not survive the change of the
        // variable below.
        if (const char* old = std::getenv("TZ"))
            _old = QByteArray(old);
        qputenv("TZ", zone);
        // Makes the C library read TZ again; setting the variable alone need not change the zone
        // in use.
        tzset();
    }
    ~ZoneScope()
    {
        // A variable that was not set is removed again, since an empty TZ does not mean the same
        // as none.
        if (_old)
            qputenv("TZ", *_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at the start.
    std::optional<QByteArray> _old;
};

class PhotoRemoteAdapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // "early" and "late" lie at the two ends of 7 March in UTC and "next" is the first instant
        // of 8 March, so a date taken in local time would move at least one of them to another
        // day.
        awaitTask(cache.upsertAssets(
            {
                adapterPhoto(QStringLiteral("late"), QStringLiteral("IMG_0002.HEIC"), QStringLiteral("2024-03-07T23:30:00.000Z"), 2048),
                adapterPhoto(QStringLiteral("early"), QStringLiteral("IMG_0001.JPG"), QStringLiteral("2024-03-07T00:00:00.000Z")),
                adapterPhoto(QStringLiteral("next"), QStringLiteral("IMG_0003.MOV"), QStringLiteral("2024-03-08T00:00:00.000Z")),
                adapterPhoto(QStringLiteral("leap"), QStringLiteral("IMG_0004.PNG"), QStringLiteral("2024-03-01T12:00:00.000Z")),
                adapterPhoto(QStringLiteral("old"), QStringLiteral("IMG_0005.PNG"), QStringLiteral("2023-11-20T08:00:00.000Z")),
            },
            LibraryType::personal));
        // No personal photo is from 2022, so a mix-up of the two libraries would show as an extra
        // year.
        awaitTask(cache.upsertAssets(
            { adapterPhoto(QStringLiteral("shared1"), QStringLiteral("FAMILY.JPG"), QStringLiteral("2022-05-05T10:00:00.000Z")) },
            LibraryType::shared));
    }
    // Closed before the members go, so the temporary folder is not removed under an open cache.
    void TearDown() override { awaitTask(cache.close()); }

    QList<FileItem> list(const QString& path) { return awaitTask(adapter.listDirectory(path)); }

    // The order of these three matters: the cache lives in the folder and the adapter is built on
    // the cache, and they are destroyed in reverse.
    QTemporaryDir folder;
    ICloudPhotoCacheDb cache { [this] { return folder.path(); } };
    ICloudRemoteAdapter adapter { cache, buildICloudRemoteItem(QStringLiteral("user@example.com")) };
};

// The expected folders in their listed order, for both libraries. "Shared Library" is not among
// them: it can be opened by its path, but the root does not list it.
const QStringList kListedRoot {
    QStringLiteral("All Photos"),  QStringLiteral("Albums"),      QStringLiteral("Favorites"),
    QStringLiteral("Videos"),      QStringLiteral("Live Photos"), QStringLiteral("Screenshots"),
    QStringLiteral("Panoramas"),   QStringLiteral("Bursts"),      QStringLiteral("Time-lapse"),
    QStringLiteral("Slo-mo"),      QStringLiteral("Hidden"),      QStringLiteral("Recently Deleted"),
};

} // namespace

TEST_F(PhotoRemoteAdapter, TheRootAndTheSharedLibraryListTheTwelveFolders)
{
    // An empty path and paths of slashes alone all mean the root.
    for (const QString& path : { QString(), QStringLiteral("/"), QStringLiteral("//") }) {
        const QList<FileItem> root = list(path);
        EXPECT_EQ(namesOf(root), kListedRoot) << path.toStdString();
        EXPECT_EQ(pathsOf(root), kListedRoot) << path.toStdString();
        for (const FileItem& item : root) {
            EXPECT_TRUE(item.isDir);
            EXPECT_EQ(item.size, 0);
            // These folders have no photo record behind them, so there is no id to give.
            EXPECT_TRUE(item.id.isEmpty());
            EXPECT_EQ(item.remote, QStringLiteral("icloud-photos"));
        }
    }
    QStringList sharedPaths;
    for (const QString& name : kListedRoot)
        sharedPaths.append(QStringLiteral("Shared Library/") + name);
    // Slashes around the typed path leave no trace in the paths of the items.
    for (const QString& path : { QStringLiteral("Shared Library"), QStringLiteral("/Shared Library/") }) {
        const QList<FileItem> shared = list(path);
        EXPECT_EQ(namesOf(shared), kListedRoot);
        EXPECT_EQ(pathsOf(shared), sharedPaths);
    }
}

TEST_F(PhotoRemoteAdapter, TheDateTreeFollowsTheUtcDateInEveryZone)
{
    // One zone on each side of UTC. In Honolulu (UTC-10) "early" falls on 6 March at 14:00; in
    // Tokyo (UTC+9) "late" falls on 8 March at 08:30. Both must still be listed under 7 March.
    for (const char* zone : { "Pacific/Honolulu", "Asia/Tokyo" }) {
        ZoneScope scope(zone);
        // Years run from the newest down, while the days below run upwards.
        EXPECT_EQ(namesOf(list(QStringLiteral("All Photos"))), (QStringList { "2024", "2023" })) << zone;
        EXPECT_EQ(pathsOf(list(QStringLiteral("All Photos/"))), (QStringList { "All Photos/2024", "All Photos/2023" }));
        // Four photos of that month give one entry, written with two digits.
        EXPECT_EQ(namesOf(list(QStringLiteral("All Photos/2024"))), (QStringList { "03" }));
        EXPECT_EQ(pathsOf(list(QStringLiteral("All Photos/2024/03"))),
                  (QStringList { "All Photos/2024/03/01", "All Photos/2024/03/07", "All Photos/2024/03/08" }));

        // Newest first; 3 and 03 are the same month.
        const QList<FileItem> day = list(QStringLiteral("All Photos/2024/3/07"));
        // An assertion that ends the test, because first() below needs a list that is not empty.
        ASSERT_EQ(namesOf(day), (QStringList { "IMG_0002.HEIC", "IMG_0001.JPG" })) << zone;
        const FileItem& late = day.first();
        EXPECT_EQ(late.id, QStringLiteral("late"));
        EXPECT_FALSE(late.isDir);
        EXPECT_EQ(late.modTime, QStringLiteral("2024-03-07T23:30:00.000Z"));
        EXPECT_EQ(late.mimeType, QStringLiteral("image/heic"));
        EXPECT_EQ(late.size, 2048);
        // The path keeps the month as it was typed, 3 and not 03.
        EXPECT_EQ(late.path, QStringLiteral("All Photos/2024/3/07/IMG_0002.HEIC"));
    }
    // A day out of range rolls over: 30 February 2024 is 1 March.
    EXPECT_EQ(namesOf(list(QStringLiteral("All Photos/2024/02/30"))), (QStringList { "IMG_0004.PNG" }));
}

TEST_F(PhotoRemoteAdapter, PathsThatNameNoFolderListNothing)
{
    // Names are matched with their case, dots are not resolved, and numbers are plain decimal: 0x7
    // is not read as 7, though 7 March has photos. A segment below a day, or the shared library
    // inside itself, names nothing either.
    for (const char* path : { "Nope", "all photos", "All Photos/2024/03/07/extra", "All Photos/2024/xx/07",
                              "All Photos/2024/03/0x7", "..", "All Photos/..", "../All Photos", "./Albums/x",
                              "Albums/Missing", "Shared Library/Shared Library", "Shared Library/Albums" }) {
        EXPECT_TRUE(list(QString::fromUtf8(path)).isEmpty()) << path;
    }
}

TEST_F(PhotoRemoteAdapter, SmartFoldersListTheirMembersAndIgnoreDeeperSegments)
{
    EXPECT_TRUE(list(QStringLiteral("Favorites")).isEmpty()); // not loaded yet
    // Membership is stored apart from the photos, so the folder fills without a new upsert of the
    // photos.
    awaitTask(cache.addAssetsToSmartFolder({ QStringLiteral("late"), QStringLiteral("old") }, SmartFolderType::favorites));
    awaitTask(cache.addAssetSmartFolder(QStringLiteral("next"), SmartFolderType::videos));
    const QList<FileItem> favorites = list(QStringLiteral("Favorites/anything/deeper"));
    // The deeper segments are dropped from the item paths as well: they start at the folder, not
    // at the path that was asked for.
    EXPECT_EQ(pathsOf(favorites), (QStringList { "Favorites/IMG_0002.HEIC", "Favorites/IMG_0005.PNG" }));
    const QList<FileItem> videos = list(QStringLiteral("Videos"));
    ASSERT_EQ(videos.size(), 1);
    EXPECT_EQ(videos.first().mimeType, QStringLiteral("video/quicktime"));
}

TEST_F(PhotoRemoteAdapter, TheSharedLibraryHasItsOwnTreeWithoutAlbums)
{
    EXPECT_EQ(namesOf(list(QStringLiteral("Shared Library/All Photos"))), (QStringList { "2022" }));
    const QList<FileItem> day = list(QStringLiteral("Shared Library/All Photos/2022/05/05"));
    ASSERT_EQ(day.size(), 1);
    EXPECT_EQ(day.first().path, QStringLiteral("Shared Library/All Photos/2022/05/05/FAMILY.JPG"));
    // The year exists in the shared library alone, so the personal tree has nothing there.
    EXPECT_TRUE(list(QStringLiteral("All Photos/2022")).isEmpty());
    // With an album in the cache, the empty list below shows that the shared library has no albums
    // of its own, not that none are stored.
    awaitTask(cache.upsertAlbums({ adapterAlbum(QStringLiteral("a1"), QStringLiteral("Trips")) }));
    EXPECT_TRUE(list(QStringLiteral("Shared Library/Albums")).isEmpty());
}

TEST_F(PhotoRemoteAdapter, AlbumNamesWithSlashesResolveToTheLongestMatch)
{
    // Two albums share the path Albums/A/B: the top-level one named "A/B" and "B" inside the
    // folder "A". "C" is given before "B" so that the name order of the folder's list is not just
    // the order of insertion.
    awaitTask(cache.upsertAlbums({
        adapterAlbum(QStringLiteral("folderA"), QStringLiteral("A"), std::nullopt, true),
        adapterAlbum(QStringLiteral("albumAB"), QStringLiteral("A/B")),
        adapterAlbum(QStringLiteral("albumC"), QStringLiteral("C"), QStringLiteral("folderA")),
        adapterAlbum(QStringLiteral("albumB"), QStringLiteral("B"), QStringLiteral("folderA")),
    }));
    // The albums hold different photos, so the names listed tell which album a path opened:
    // IMG_0002.HEIC for "A/B", IMG_0003.MOV for "B" in "A".
    awaitTask(cache.addAssetsToAlbum({ QStringLiteral("late") }, QStringLiteral("albumAB")));
    awaitTask(cache.addAssetsToAlbum({ QStringLiteral("old"), QStringLiteral("leap") }, QStringLiteral("albumC")));
    awaitTask(cache.addAssetsToAlbum({ QStringLiteral("next") }, QStringLiteral("albumB")));

    EXPECT_EQ(pathsOf(list(QStringLiteral("Albums"))), (QStringList { "Albums/A", "Albums/A/B" }));
    // A folder lists its child albums, in name order.
    EXPECT_EQ(pathsOf(list(QStringLiteral("Albums/A"))), (QStringList { "Albums/A/B", "Albums/A/C" }));
    // "A/B" is the longer top-level name: the album A/B, not B inside A.
    EXPECT_EQ(namesOf(list(QStringLiteral("Albums/A/B"))), (QStringList { "IMG_0002.HEIC" }));
    // No top-level name covers "A/C", so the folder "A" is matched and "C" is looked up among its
    // children. The photos come newest first, not in the order they were added.
    EXPECT_EQ(pathsOf(list(QStringLiteral("Albums/A/C"))),
              (QStringList { "Albums/A/C/IMG_0004.PNG", "Albums/A/C/IMG_0005.PNG" }));
    // The folder matches but the rest of the path does not; the answer is empty and not the
    // folder's own list.
    EXPECT_TRUE(list(QStringLiteral("Albums/A/D")).isEmpty());
}

TEST_F(PhotoRemoteAdapter, SameNamePhotosOfAFolderGetUniqueNames)
{
    // Two names clash when they are equal apart from case. "dup-a" and "dup-b" have the same time,
    // so the record name decides between them, and "dup-b" is given first to show that insertion
    // does not. The last two have no extension and clash with each other, not with IMG_0001.JPG.
    awaitTask(cache.upsertAssets(
        {
            adapterPhoto(QStringLiteral("dup-b"), QStringLiteral("img_0001.jpg"), QStringLiteral("2024-03-07T05:00:00.000Z")),
            adapterPhoto(QStringLiteral("dup-a"), QStringLiteral("IMG_0001.JPG"), QStringLiteral("2024-03-07T05:00:00.000Z")),
            adapterPhoto(QStringLiteral("dup/c"), QStringLiteral("IMG_0001"), QStringLiteral("2024-03-07T06:00:00.000Z")),
            adapterPhoto(QStringLiteral("dup-d"), QStringLiteral("img_0001"), QStringLiteral("2024-03-07T07:00:00.000Z")),
        },
        LibraryType::personal));
    const QList<FileItem> day = list(QStringLiteral("All Photos/2024/03/07"));
    // Looked up by id, so the checks below do not depend on the order of the listing.
    QMap<QString, QString> nameById;
    QSet<QString> lowerNames;
    QSet<QString> paths;
    for (const FileItem& item : day) {
        nameById.insert(item.id, item.name);
        // Compared in lower case, because two names that differ in case alone would be one file on
        // a file system that ignores case.
        lowerNames.insert(item.name.toLower());
        paths.insert(item.path);
        // The path has to carry the unique name, or two photos would still share one path.
        EXPECT_EQ(item.path, QStringLiteral("All Photos/2024/03/07/") + item.name);
    }
    // A set drops duplicates, so equal sizes mean that no two names are the same.
    EXPECT_EQ(lowerNames.size(), day.size());
    EXPECT_EQ(paths.size(), day.size());
    // The earliest (by date, then record name) keeps the name; the others
    // take their record name before the extension.
    EXPECT_EQ(nameById.value("early"), QStringLiteral("IMG_0001.JPG"));
    // The hyphen of the record name becomes an underscore: "dup-a" is added as "_dup_a".
    EXPECT_EQ(nameById.value("dup-a"), QStringLiteral("IMG_0001_dup_a.JPG"));
    EXPECT_EQ(nameById.value("dup-b"), QStringLiteral("img_0001_dup_b.jpg"));
    // First of the two names without an extension (06:00 against 07:00), so it stays as it is.
    EXPECT_EQ(nameById.value("dup/c"), QStringLiteral("IMG_0001"));
    EXPECT_EQ(nameById.value("dup-d"), QStringLiteral("img_0001_dup_d"));
    EXPECT_EQ(nameById.value("late"), QStringLiteral("IMG_0002.HEIC"));
}

TEST(PhotoRemoteAdapterNames, MimeTypesAndRemoteEntries)
{
    // The type comes from the extension alone, whatever its case. MP4 and M4V share the QuickTime
    // type, and an extension that is absent, empty or not known gives the general binary type.
    const QList<std::pair<const char*, const char*>> cases {
        { "a.HEIC", "image/heic" },        { "a.heif", "image/heic" },  { "a.Jpeg", "image/jpeg" },
        { "a.jpg", "image/jpeg" },         { "a.png", "image/png" },    { "a.gif", "image/gif" },
        { "a.tif", "image/tiff" },         { "a.TIFF", "image/tiff" },  { "IMG_0001.MP4", "video/quicktime" },
        { "a.m4v", "video/quicktime" },    { "a.mov", "video/quicktime" },
        { "noextension", "application/octet-stream" },                  { "ends.", "application/octet-stream" },
        { "a.webp", "application/octet-stream" },
    };
    for (const auto& [name, mime] : cases)
        EXPECT_EQ(ICloudRemoteAdapter::mimeTypeFor(QString::fromUtf8(name)), QString::fromUtf8(mime)) << name;

    const RemoteItem named = buildICloudRemoteItem(QStringLiteral("me@example.com"));
    EXPECT_EQ(named.remoteName, QStringLiteral("icloud-photos"));
    EXPECT_EQ(named.remoteType, QStringLiteral("skyalbum"));
    EXPECT_EQ(named.displayName.value_or(QString()), QStringLiteral("iCloud Photos (me@example.com)"));
    // An empty account name counts as none, so no empty brackets appear after the title.
    EXPECT_EQ(buildICloudRemoteItem(QString()).displayName.value_or(QString()), QStringLiteral("iCloud Photos"));
    EXPECT_EQ(buildICloudRemoteItem(std::nullopt).displayName.value_or(QString()), QStringLiteral("iCloud Photos"));
}
