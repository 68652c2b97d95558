/*
 * Exercises a SQLite-backed photo cache through its asynchronous calls, each run to its end with
 * awaitTask so that the checks read like plain sequential code. Tests that share the fixture get a
 * fresh temporary folder and a cache that opens its file on first use, so a test may put a
 * prepared file in place before the first cache call. Results are checked through the cache's own
 * queries and, where those can't show a row count or the schema, through SQL run on its
 * connection. The stored versions text is tested apart from any file. The later tests cover schema
 * changes, opening under concurrent calls or after a failure, time zones, file permissions and the
 * full reset.
 */
#include "photo_library/icloud_photo_cache_db.h"
#include "base/json_parse.h"

#include "db/sqlite_database.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Holds one folder and one cache per test. The cache is closed after each test, and a test that
// builds more caches of its own closes them itself.
class PhotoCacheDb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override { awaitTask(cache.close()); }

    QString filePath() const { return folder.filePath(ICloudPhotoCacheDb::kFileName); }

    // Runs statements on the file with a connection of its own (the cache closed).
    void runOnFile(const QStringList& statements)
    {
        // Qt keeps connections in a registry by name, so a fresh UUID keeps this one from
        // replacing another connection, even when the helper runs several times in one test.
        const QString name = QUuid::createUuid().toString();
        {
            // The inner block ends the life of db and of each query before removeDatabase is
            // called below. Qt warns that a connection is still in use if a handle to it outlives
            // that call.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(filePath());
            ASSERT_TRUE(db.open());
            // ASSERT macros return from the function they stand in, which is why this helper
            // returns void. The first failing statement ends the run, so later statements never
            // see a half-built schema.
            for (const QString& statement : statements) {
                QSqlQuery query(db);
                ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Runs one statement on the cache's own connection and returns the first column of each row as
    // text. Numbers come back as text too, so a count of one is compared with "1". A statement
    // that fails gives an empty list rather than an error.
    QStringList selectTexts(const QString& statement)
    {
        // The statement is captured by copy, so the work handed to run() doesn't depend on the
        // caller's argument.
        auto work = [statement](QSqlDatabase& db) {
            QStringList texts;
            QSqlQuery query(db);
            query.exec(statement);
            while (query.next())
                texts.append(query.value(0).toString());
            return texts;
        };
        const auto db = awaitTask(cache.database());
        return awaitTask(db->run(std::move(work)));
    }

    // Builds a photo whose fields all follow from the name and date, so calling it again with the
    // same arguments gives an equal value to compare a read row with. For "A1" the master record
    // is "M-A1" and the file "A1.HEIC".
    static PhotoAsset photo(const QString& name, const QString& isoDate)
    {
        PhotoAsset asset;
        asset.recordName = name;
        asset.masterRecordName = QStringLiteral("M-") + name;
        asset.filename = name + QStringLiteral(".HEIC");
        asset.assetDate = QDateTime::fromString(isoDate, Qt::ISODate);
        // One minute after the asset date, so a mix-up of the two date columns would show in a
        // comparison.
        asset.addedDate = asset.assetDate.addSecs(60);
        asset.size = 1000;
        asset.width = 4032;
        asset.height = 3024;
        asset.itemType = QStringLiteral("public.heic");
        asset.versions.insert(PhotoVersion::original, {1000, QStringLiteral("sum"), QStringLiteral("public.heic")});
        // The thumb has neither checksum nor type, so a stored photo covers both the filled and
        // the absent form of these optional fields.
        asset.versions.insert(PhotoVersion::thumb, {10, std::nullopt, std::nullopt});
        return asset;
    }

    // Must stay declared before the cache: members are destroyed in reverse order, so the folder
    // is still there while the cache is destroyed.
    QTemporaryDir folder;
    ICloudPhotoCacheDb cache {[this] { return folder.path(); }};
};

// The photo table as the migration test puts it into a file before the cache opens it. Columns
// with a default or without NOT NULL may be left out of an INSERT, which that test relies on for
// its single row.
const char* const kOldAssetsTable =
    "CREATE TABLE icloud_assets (record_name TEXT PRIMARY KEY, master_record TEXT NOT NULL, filename TEXT NOT NULL, "
    "asset_date INTEGER NOT NULL, added_date INTEGER, size INTEGER NOT NULL, width INTEGER, height INTEGER, asset_type "
    "TEXT NOT NULL, item_type TEXT, is_live_photo INTEGER DEFAULT 0, versions_json TEXT, library_type TEXT DEFAULT "
    "'personal', synced_at INTEGER NOT NULL)";

} // namespace

// Walks one cache through writing, reading, deleting and clearing. The steps build on each other:
// the counts after the deletion hold because of the rows added before it.
TEST_F(PhotoCacheDb, WritesAndReadsPhotosAlbumsAndToken)
{
    PhotoAsset older = photo(QStringLiteral("A1"), QStringLiteral("2023-12-31T23:59:00Z"));
    PhotoAsset late = photo(QStringLiteral("A2"), QStringLiteral("2024-03-07T23:30:00Z"));
    late.assetType = AssetType::movie;
    late.isLivePhoto = true;
    awaitTask(cache.upsertAssets({older, late}, LibraryType::personal));
    // A second write under the same record name must replace the row. The count below stays at 2
    // and the read row carries the new file name.
    late.filename = QStringLiteral("renamed.MOV");
    awaitTask(cache.upsertAssets({late}, LibraryType::personal));
    awaitTask(cache.upsertAssets({photo(QStringLiteral("S1"), QStringLiteral("2020-01-01T00:00:00Z"))}, LibraryType::shared));

    // Three photos are stored, but S1 belongs to the shared library and isn't in this count.
    EXPECT_EQ(awaitTask(cache.getSyncedCount()), 2);
    EXPECT_EQ(awaitTask(cache.getAssetByRecordName(QStringLiteral("A2"))), late);
    EXPECT_FALSE(awaitTask(cache.getAssetByRecordName(QStringLiteral("nope"))));
    // Years come newest first, though the older photo was written first. Months and days are
    // two-digit texts, such as "03" and "07", and the month text is passed back in to ask for its
    // days.
    EXPECT_EQ(awaitTask(cache.getDistinctYears(LibraryType::personal)), (QStringList {QStringLiteral("2024"), QStringLiteral("2023")}));
    EXPECT_EQ(awaitTask(cache.getDistinctYears(LibraryType::shared)), QStringList {QStringLiteral("2020")});
    EXPECT_EQ(awaitTask(cache.getDistinctMonths(QStringLiteral("2024"), LibraryType::personal)), QStringList {QStringLiteral("03")});
    EXPECT_EQ(awaitTask(cache.getDistinctDays(QStringLiteral("2024"), QStringLiteral("03"), LibraryType::personal)), QStringList {QStringLiteral("07")});
    const auto range = awaitTask(cache.queryByDateRange(QDateTime::fromString(QStringLiteral("2023-01-01T00:00:00Z"), Qt::ISODate),
                                                        QDateTime::fromString(QStringLiteral("2025-01-01T00:00:00Z"), Qt::ISODate),
                                                        LibraryType::personal));
    ASSERT_EQ(range.size(), 2);
    EXPECT_EQ(range[0].recordName, QStringLiteral("A2")); // newest first

    PhotoAlbum folderAlbum {QStringLiteral("F"), QStringLiteral("Trips"), AlbumType::user, std::nullopt, std::nullopt, true};
    PhotoAlbum album {QStringLiteral("L"), QStringLiteral("Alps"), AlbumType::user, std::nullopt, QStringLiteral("F"), false};
    awaitTask(cache.upsertAlbums({folderAlbum, album}));
    // The list comes back with "Alps" before "Trips", the reverse of the order written. The folder
    // entry is listed beside the album it contains, not hidden.
    EXPECT_EQ(awaitTask(cache.getAlbums(LibraryType::personal)), (QList<PhotoAlbum> {album, folderAlbum}));
    EXPECT_TRUE(awaitTask(cache.getAlbums(LibraryType::shared)).isEmpty());
    awaitTask(cache.addAssetAlbum(QStringLiteral("A1"), QStringLiteral("L")));
    // Adding the same membership again must be harmless: the album still lists the photo once.
    awaitTask(cache.addAssetAlbum(QStringLiteral("A1"), QStringLiteral("L")));
    awaitTask(cache.addAssetSmartFolder(QStringLiteral("A2"), SmartFolderType::favorites));
    EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("L"), LibraryType::personal)).size(), 1);
    EXPECT_EQ(awaitTask(cache.queryBySmartFolder(SmartFolderType::favorites, LibraryType::personal)).size(), 1);

    EXPECT_FALSE(awaitTask(cache.getSyncToken()));
    awaitTask(cache.setSyncToken(QStringLiteral("t1")));
    // The second token overwrites the first in place, so the state table keeps a single row
    // instead of gathering one per sync.
    awaitTask(cache.setSyncToken(QStringLiteral("t2")));
    EXPECT_EQ(awaitTask(cache.getSyncToken()), QStringLiteral("t2"));
    EXPECT_EQ(selectTexts(QStringLiteral("SELECT COUNT(*) FROM icloud_sync_state")), QStringList {QStringLiteral("1")});

    // Deleting photos must take their album and smart folder memberships along. The join tables
    // are counted directly, since an album query wouldn't show a membership whose photo is gone.
    awaitTask(cache.deleteAssets({QStringLiteral("A1"), QStringLiteral("A2")}));
    EXPECT_EQ(awaitTask(cache.getSyncedCount()), 0);
    EXPECT_EQ(selectTexts(QStringLiteral("SELECT COUNT(*) FROM icloud_asset_albums")), QStringList {QStringLiteral("0")});
    EXPECT_EQ(selectTexts(QStringLiteral("SELECT COUNT(*) FROM icloud_asset_smart_folders")), QStringList {QStringLiteral("0")});
    awaitTask(cache.clearAll());
    // Clearing a cache that is already empty must work as well.
    awaitTask(cache.clearAll());
    EXPECT_TRUE(awaitTask(cache.getDistinctYears(LibraryType::shared)).isEmpty());
    EXPECT_FALSE(awaitTask(cache.getSyncToken()));
}

// Puts values into the tables that the cache's own writes here wouldn't produce, then checks that
// each bad value costs just itself and not the row around it.
TEST_F(PhotoCacheDb, StoredVersionsAndAlbumTypesAreReadLeniently)
{
    awaitTask(cache.upsertAssets({photo(QStringLiteral("A"), QStringLiteral("2024-01-01T00:00:00Z")),
                                  photo(QStringLiteral("B"), QStringLiteral("2024-01-01T00:00:00Z")),
                                  photo(QStringLiteral("C"), QStringLiteral("2024-01-01T00:00:00Z"))},
                                 LibraryType::personal));
    awaitTask(cache.upsertAlbums({{QStringLiteral("S"), QStringLiteral("Smart"), AlbumType::user, SmartFolderType::videos, std::nullopt, false}}));
    auto work = [](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("UPDATE icloud_assets SET versions_json = 'not json' WHERE record_name = 'A'"));
        // Three cases in one text: "mystery" is no known version, "thumb" has a size that is not a
        // number, and "medium" is good. Only "medium" may come back.
        query.exec(QStringLiteral("UPDATE icloud_assets SET versions_json = '{\"mystery\":{\"size\":5},\"thumb\":{\"size\":\"big\"},\"medium\":{\"size\":7}}' WHERE record_name = 'B'"));
        // The NULLs must read as plain defaults: width 0, a date at the epoch, no live photo and
        // no versions.
        query.exec(QStringLiteral("UPDATE icloud_assets SET versions_json = NULL, width = NULL, added_date = NULL, is_live_photo = NULL WHERE record_name = 'C'"));
        query.exec(QStringLiteral("UPDATE icloud_albums SET smart_type = 'mystery'"));
    };
    const auto db = awaitTask(cache.database());
    awaitTask(db->run(std::move(work)));
    EXPECT_TRUE(awaitTask(cache.getAssetByRecordName(QStringLiteral("A")))->versions.isEmpty());
    // A name that is no version is skipped instead of replacing the original.
    const auto b = awaitTask(cache.getAssetByRecordName(QStringLiteral("B")));
    EXPECT_EQ(b->versions.keys(), QList<PhotoVersion> {PhotoVersion::medium});
    const auto c = awaitTask(cache.getAssetByRecordName(QStringLiteral("C")));
    EXPECT_EQ(c->width, 0);
    EXPECT_EQ(c->addedDate.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(c->isLivePhoto);
    EXPECT_TRUE(c->versions.isEmpty());
    const auto albums = awaitTask(cache.getAlbums(LibraryType::personal));
    ASSERT_EQ(albums.size(), 1);
    // An unknown smart type leaves the album in the list with no smart type, instead of dropping
    // the album or picking some other type.
    EXPECT_FALSE(albums[0].smartType);
}

// Stored versions texts that another program or an older one may have left:
// the last of a repeated name or member holds, a version with a bad member is
// left out alone, and anything that is no JSON object gives no versions.
TEST(PhotoCacheVersionsText, OddTextsGiveTheVersionsTheyHold)
{
    using Versions = QMap<PhotoVersion, AssetVersionInfo>;
    const AssetVersionInfo one {1, std::nullopt, std::nullopt};
    // Each case pairs a text with the versions it must give. Repeats are settled before validity
    // is judged: a thumb of size 5 followed by one of size "x" gives nothing, while the reverse
    // order gives size 5. The size 18446744073709551615 is 2^64 - 1 and comes back as -1, so it is
    // neither refused nor clamped. Trailing text or a missing brace voids the whole text, even if
    // a good version came first.
    const struct {
        const char* text;
        Versions expected;
    } cases[] = {
        {"", {}},
        {R"({"thumb":{"size":5},"thumb":{"size":"x"}})", {}},
        {R"({"thumb":{"size":"x"},"thumb":{"size":5}})", {{PhotoVersion::thumb, {5, std::nullopt, std::nullopt}}}},
        {R"({"thumb":{"size":5,"size":6.5}})", {}},
        {R"({"thumb":{"size":{"a":1},"size":1}})", {{PhotoVersion::thumb, one}}},
        {R"({"thumb":{"size":true}})", {}},
        {R"({"thumb":{"fileType":"x"}})", {}},
        {R"({"thumb":{"size":18446744073709551615}})", {{PhotoVersion::thumb, {-1, std::nullopt, std::nullopt}}}},
        {R"({"thumb":{"size":1,"fileChecksum":null,"fileType":"t","extra":{"size":"no","a":[1,{"size":[]}]}}})",
         {{PhotoVersion::thumb, {1, std::nullopt, QStringLiteral("t")}}}},
        {R"({"thumb":{"size":1,"fileChecksum":"a","fileChecksum":null}})", {{PhotoVersion::thumb, one}}},
        {R"({"thumb":{"size":1,"fileChecksum":2,"fileChecksum":"b"}})",
         {{PhotoVersion::thumb, {1, QStringLiteral("b"), std::nullopt}}}},
        {R"({"thumb":{"size":1,"fileType":["t"]}})", {}},
        {R"({"thumb":{"size":1,"fileType":{"a":"t"}}})", {}},
        {R"({"thumb":{"size":1},"medium":3,"original":[{"size":2}],"adjusted":{"size":2},"adjusted":null})",
         {{PhotoVersion::thumb, one}}},
        {R"({"thumb":{"size":1},"mystery":{"size":2},"medium":{"size":"é"},"original":{"size":3,"fileType":"é"}})",
         {{PhotoVersion::thumb, one}, {PhotoVersion::original, {3, std::nullopt, QStringLiteral("é")}}}},
        {R"([{"thumb":{"size":1}}])", {}},
        {R"({"thumb":{"size":1}} x)", {}},
        {R"({"thumb":{"size":1})", {}},
        {"7", {}},
    };
    // The texts are decoded as UTF-8 so that the "é" cases reach the parser as one character. The
    // text is printed on failure, as the cases have no names.
    for (const auto& c : cases)
        EXPECT_EQ(ICloudPhotoCacheDb::versionsFromJson(QString::fromUtf8(c.text)), c.expected) << c.text;
    // A text nested deeper or longer than a stored text may be is not read.
    const QByteArray deep = R"({"thumb":{"size":1},"x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    // 100000 nested arrays would also exhaust the stack of a parser that recursed without a limit.
    // The good thumb at the front must not be returned either.
    EXPECT_TRUE(ICloudPhotoCacheDb::versionsFromJson(QByteArrayView(deep)).isEmpty());
    // With the outer object, 62 arrays make 63 levels, which is still read. The unknown member "x"
    // is skipped without harming the thumb.
    const QByteArray nested = R"({"thumb":{"size":1},"x":)" + QByteArray(62, '[') + QByteArray(62, ']') + "}";
    EXPECT_EQ(ICloudPhotoCacheDb::versionsFromJson(QByteArrayView(nested)).size(), 1);
    // The filler alone is as long as the limit, so adding it to the 20-byte object goes over by 20
    // bytes. With 100 spaces the same object is read, which shows that the length and not the
    // trailing space is refused.
    const QByteArray filler(qsizetype(kStoredJsonLimits.maxBytes), ' ');
    EXPECT_EQ(ICloudPhotoCacheDb::versionsFromJson(QByteArrayView(R"({"thumb":{"size":1}})" + filler.first(100))).size(), 1);
    EXPECT_TRUE(ICloudPhotoCacheDb::versionsFromJson(QByteArrayView(R"({"thumb":{"size":1}})" + filler)).isEmpty());

    // Writing and reading back must lose nothing: a size of 0 stays a version, and absent fields
    // return as absent rather than as empty texts.
    Versions written;
    written.insert(PhotoVersion::original, {1000, QStringLiteral("sum"), QStringLiteral("public.heic")});
    written.insert(PhotoVersion::livePhotoVideo, {0, std::nullopt, QStringLiteral("mov")});
    written.insert(PhotoVersion::thumb, one);
    EXPECT_EQ(ICloudPhotoCacheDb::versionsFromJson(ICloudPhotoCacheDb::versionsToJson(written)), written);
}

// Covers the album query's order, its filter by library, and members that have no photo row.
TEST_F(PhotoCacheDb, AnAlbumListsItsPhotosOfOneLibraryNewestFirst)
{
    // T1 and T2 share a date: the one written last (T2) comes first.
    awaitTask(cache.upsertAssets({photo(QStringLiteral("T2"), QStringLiteral("2024-05-01T10:00:00Z")),
                                  photo(QStringLiteral("T1"), QStringLiteral("2024-05-01T10:00:00Z")),
                                  photo(QStringLiteral("New"), QStringLiteral("2024-07-01T10:00:00Z")),
                                  photo(QStringLiteral("Old"), QStringLiteral("2021-01-01T10:00:00Z")),
                                  photo(QStringLiteral("Out"), QStringLiteral("2024-06-01T10:00:00Z"))},
                                 LibraryType::personal));
    // Writing T2 again makes it the latest write, after T1. In the batch above T1 came after T2,
    // so without this line the tie on the date would not favour T2.
    awaitTask(cache.upsertAssets({photo(QStringLiteral("T2"), QStringLiteral("2024-05-01T10:00:00Z"))}, LibraryType::personal));
    awaitTask(cache.upsertAssets({photo(QStringLiteral("Shared"), QStringLiteral("2024-06-01T10:00:00Z"))}, LibraryType::shared));
    // "Gone" is a member whose photo is not in the cache.
    awaitTask(cache.addAssetsToAlbum({QStringLiteral("Old"), QStringLiteral("T2"), QStringLiteral("Gone"), QStringLiteral("New"),
                                      QStringLiteral("Shared"), QStringLiteral("T1")},
                                     QStringLiteral("L")));
    awaitTask(cache.addAssetAlbum(QStringLiteral("Out"), QStringLiteral("Other")));
    // Returns just the record names in query order, so that a wrong order or an extra row is easy
    // to read in a failure.
    const auto names = [this](LibraryType library) {
        QStringList found;
        for (const PhotoAsset& asset : awaitTask(cache.queryByAlbum(QStringLiteral("L"), library)))
            found.append(asset.recordName);
        return found;
    };
    // The members were added in a scrambled order, so this order can't come from the insertion.
    // "Gone" gives no row, "Out" is in another album and "Shared" is in the other library.
    EXPECT_EQ(names(LibraryType::personal),
              (QStringList {QStringLiteral("New"), QStringLiteral("T2"), QStringLiteral("T1"), QStringLiteral("Old")}));
    EXPECT_EQ(names(LibraryType::shared), QStringList {QStringLiteral("Shared")});
    // Each row is read whole.
    EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("Other"), LibraryType::personal)),
              QList<PhotoAsset> {photo(QStringLiteral("Out"), QStringLiteral("2024-06-01T10:00:00Z"))});
}

// Builds a file with the old tables, marks it with a version number and lets the cache open it.
// The current version is 3: version 1 keeps its photos but loses its memberships, version 2 keeps
// both, and version 4, being newer, loses both.
TEST_F(PhotoCacheDb, OlderAndNewerFilesAreBroughtToTheCurrentSchema)
{
    // A version to stamp on the file, and whether the photo and its membership must survive the
    // opening.
    struct Case {
        int version;
        bool keepsMemberships;
        bool keepsPhotos;
    };
    for (const Case c : {Case {1, false, true}, Case {2, true, true}, Case {4, false, false}}) {
        // The file may be replaced only while the cache is closed. The side files go with it,
        // since a leftover journal would not belong to the new database.
        awaitTask(cache.close());
        ASSERT_TRUE(SqliteDatabase::deleteDatabaseFiles(filePath()));
        runOnFile({QString::fromLatin1(kOldAssetsTable),
                   QStringLiteral("CREATE INDEX idx_asset_date ON icloud_assets(asset_date)"),
                   QStringLiteral("CREATE INDEX idx_library_date ON icloud_assets(library_type, asset_date)"),
                   QStringLiteral("CREATE TABLE icloud_asset_albums (asset_record_name TEXT NOT NULL, album_record_name TEXT NOT NULL, PRIMARY KEY (asset_record_name, album_record_name))"),
                   QStringLiteral("CREATE TABLE icloud_asset_smart_folders (asset_record_name TEXT NOT NULL, smart_folder_type TEXT NOT NULL, PRIMARY KEY (asset_record_name, smart_folder_type))"),
                   QStringLiteral("CREATE INDEX idx_smart_type ON icloud_asset_smart_folders(smart_folder_type)"),
                   QStringLiteral("CREATE TABLE icloud_albums (record_name TEXT PRIMARY KEY, name TEXT NOT NULL, album_type TEXT NOT NULL, smart_type TEXT, library_type TEXT DEFAULT 'personal', synced_at INTEGER NOT NULL)"),
                   QStringLiteral("CREATE TABLE icloud_sync_state (library_type TEXT PRIMARY KEY, total_count INTEGER, synced_count INTEGER, last_sync INTEGER, sync_token TEXT)"),
                   QStringLiteral("INSERT INTO icloud_assets (record_name, master_record, filename, asset_date, size, asset_type, synced_at) VALUES ('A', 'M', 'a.jpg', 0, 1, 'image', 0)"),
                   QStringLiteral("INSERT INTO icloud_asset_albums VALUES ('A', 'L')"),
                   QStringLiteral("INSERT INTO icloud_albums (record_name, name, album_type, synced_at) VALUES ('L', 'Old', 'user', 0)"),
                   QStringLiteral("PRAGMA user_version = %1").arg(c.version)});
        // This is the first call since the close, so it opens the file and brings the schema up to
        // date. The checks below look at the result.
        EXPECT_EQ(awaitTask(cache.getSyncedCount()), c.keepsPhotos ? 1 : 0) << c.version;
        EXPECT_EQ(awaitTask(cache.queryByAlbum(QStringLiteral("L"), LibraryType::personal)).size(), c.keepsMemberships ? 1 : 0) << c.version;
        EXPECT_EQ(selectTexts(QStringLiteral("PRAGMA user_version")), QStringList {QStringLiteral("3")});
        // idx_asset_albums_album is not among the indexes created above, so it must come from the
        // upgrade. The other three must be there in each case, even where the tables were emptied.
        EXPECT_EQ(selectTexts(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name")),
                  (QStringList {QStringLiteral("idx_asset_albums_album"), QStringLiteral("idx_asset_date"),
                                QStringLiteral("idx_library_date"), QStringLiteral("idx_smart_type")}))
            << c.version;
        // The album table has its new columns.
        awaitTask(cache.upsertAlbums({{QStringLiteral("N"), QStringLiteral("New"), AlbumType::user, std::nullopt, QStringLiteral("L"), true}}));
        const auto albums = awaitTask(cache.getAlbums(LibraryType::personal));
        // "New" sorts ahead of "Old", so the new album is first whether or not the old one
        // survived.
        ASSERT_EQ(albums.first().recordName, QStringLiteral("N")) << c.version;
        EXPECT_EQ(albums.first().parentRecordName, QStringLiteral("L")) << c.version;
        EXPECT_TRUE(albums.first().isFolder) << c.version;
    }
}

// Two calls made at once on a closed cache must share one opening, and a failed opening must not
// be remembered.
TEST_F(PhotoCacheDb, ConcurrentCallsOnAClosedCacheOpenItOnce)
{
    // Counts how often the cache asks for its folder, which stands for how often it opens.
    int opens = 0;
    ICloudPhotoCacheDb counted([this, &opens] {
        ++opens;
        return folder.path();
    });
    // The cache is passed as a parameter and not captured, because a coroutine copies its
    // parameters into its frame while captures live in the lambda object.
    auto both = [](ICloudPhotoCacheDb* db) -> QCoro::Task<std::pair<qint64, std::optional<QString>>> {
        auto count = db->getSyncedCount();
        auto token = db->getSyncToken();
        // Both tasks exist before the first co_await, and QCoro tasks start running when created.
        // Awaiting each call as it is made would run them one after the other and test nothing
        // concurrent.
        const qint64 n = co_await std::move(count);
        const std::optional<QString> t = co_await std::move(token);
        co_return std::pair {n, t};
    };
    const auto [count, token] = awaitTask(both(&counted));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(token);
    EXPECT_EQ(opens, 1);
    awaitTask(counted.close());

    // A failed open reaches the caller and the next call tries again.
    QString where = folder.filePath(QStringLiteral("file-not-folder"));
    // An ordinary file at the path where the cache expects its folder makes the opening fail.
    QFile blocker(where);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path is captured by reference, so assigning it later sends the same cache object to
    // another folder.
    ICloudPhotoCacheDb blocked([&where] { return where; });
    EXPECT_ANY_THROW(awaitTask(blocked.getSyncedCount()));
    where = folder.filePath(QStringLiteral("sub"));
    // The same object now works, so the failure left no lasting state. Nothing here creates "sub",
    // so opening the cache has to.
    EXPECT_EQ(awaitTask(blocked.getSyncedCount()), 0);
    awaitTask(blocked.close());
}

// The instant is 23:30 UTC on 7 March. In Kiritimati, at UTC+14, it is 13:30 on 8 March, so a
// grouping by local time would give day "08" there.
TEST_F(PhotoCacheDb, DateFoldersAreUtcWhateverTheLocalZone)
{
    const QByteArray saved = qgetenv("TZ");
    for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        qputenv("TZ", zone);
        // Changing the variable isn't enough: tzset makes the C library read it again.
        tzset();
        // Empties the cache so that the second zone is checked on a row written under that zone,
        // not on one left from the first.
        awaitTask(cache.clearAll());
        awaitTask(cache.upsertAssets({photo(QStringLiteral("A"), QStringLiteral("2024-03-07T23:30:00Z"))}, LibraryType::personal));
        EXPECT_EQ(awaitTask(cache.getDistinctYears(LibraryType::personal)), QStringList {QStringLiteral("2024")}) << zone;
        EXPECT_EQ(awaitTask(cache.getDistinctMonths(QStringLiteral("2024"), LibraryType::personal)), QStringList {QStringLiteral("03")}) << zone;
        EXPECT_EQ(awaitTask(cache.getDistinctDays(QStringLiteral("2024"), QStringLiteral("03"), LibraryType::personal)), QStringList {QStringLiteral("07")}) << zone;
        EXPECT_EQ(awaitTask(cache.getAssetByRecordName(QStringLiteral("A")))->assetDate.toString(Qt::ISODate),
                  QStringLiteral("2024-03-07T23:30:00Z")) << zone;
    }
    // The variable belongs to the whole process, so it is put back for the tests that follow. An
    // empty saved value is treated as unset.
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

namespace {

// Checks the permissions of the files in use, then that one reset removes the database, its side
// files and the leftovers beside it.
TEST_F(PhotoCacheDb, TheCacheFilesAreTheOwnersOnlyAndTheResetRemovesThemAll)
{
    awaitTask(cache.upsertAssets({ photo(QStringLiteral("A1"), QStringLiteral("2024-05-01T12:00:00Z")) },
                                 LibraryType::personal));
    // Gives the reset a token to lose. The last check would otherwise pass on a cache that never
    // had one.
    awaitTask(cache.setSyncToken(QStringLiteral("token-1")));
    QStringList files { filePath() };
    files += SqliteDatabase::sideFiles(filePath());
    // A lock a sync left behind when its process ended, the staging file of
    // a full read it did not end, and a damaged cache file kept aside.
    const QString lock = folder.filePath(QStringLiteral(".skyalbum_sync.lock"));
    const QString staging = folder.filePath(ICloudPhotoCacheDb::kStagingFileName);
    const QString aside = filePath() + ICloudPhotoCacheDb::kDamagedSuffix;
    // Empty files are enough, as the reset must remove them by name whatever they hold.
    for (const QString& leftover : { lock, staging, aside }) {
        QFile left(leftover);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.close();
    }
    for (const QString& file : std::as_const(files)) {
        // SQLite creates its side files as needed, so one that is absent now has no permissions to
        // check.
        if (!QFileInfo::exists(file))
            continue;
        // Masks out reading and writing by the owner and the current user. Any bit left over, for
        // group, others or execution, fails the check.
        const QFileDevice::Permissions others = QFile::permissions(file)
            & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        EXPECT_EQ(others, QFileDevice::Permissions()) << file.toStdString();
    }
    // The cache is still open here, so deleteFiles has to cope with a database in use.
    EXPECT_TRUE(awaitTask(cache.deleteFiles()));
    for (const QString& file : files + QStringList { lock, staging, aside })
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // The next use starts an empty cache.
    EXPECT_EQ(awaitTask(cache.getSyncedCount()), 0);
    // The count before this reopened the cache, so the missing token shows that a new file was
    // started and not the old one read again.
    EXPECT_FALSE(awaitTask(cache.getSyncToken()));
}

} // namespace
