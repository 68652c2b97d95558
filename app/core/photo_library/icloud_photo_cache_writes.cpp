// The cache's writers: each call is one transaction.

#include "photo_library/icloud_photo_cache_db.h"

#include "db/sqlite_database.h"
#include "photo_library/icloud_photo_cache_sql.h"

#include <QSet>
#include <QSqlRecord>

namespace cirrodesk {

namespace {

// The order is a contract with upsertAssets: its fourteen question marks and the values it binds
// follow this list by position. A new column has to be added in all three places, and in
// cacheAssetSelect if it is to be read back.
const char* const kCacheAssetColumns =
    "record_name, master_record, filename, asset_date, added_date, size, width, height, asset_type, item_type, "
    "is_live_photo, versions_json, library_type, synced_at";

// The members of albums or of smart folders, by the column that names the
// album or the folder.
struct CacheMemberTable {
    // Both names are put into the SQL text itself, since a table or column name cannot be bound as
    // a value. They must therefore stay constants of the program and never come from data.
    const char* table;
    const char* ownerColumn;
};
constexpr CacheMemberTable kCacheAlbumMembers { "icloud_asset_albums", "album_record_name" };
constexpr CacheMemberTable kCacheSmartFolderMembers { "icloud_asset_smart_folders", "smart_folder_type" };

// Adds the photos to the members of one album or folder in one transaction
// (a member that is there stays); replace: its members before go first.
QCoro::Task<void> writeCacheMembers(std::shared_ptr<SqliteDatabase> db, CacheMemberTable members, QStringList names,
                                    QString owner, bool replace)
{
    // The callable owns the names and the owner, so nothing it uses depends on the caller's
    // variables while the work is waiting to run.
    auto work = [members, names = std::move(names), owner = std::move(owner), replace](QSqlDatabase& connection) {
        const QString table = cacheText(members.table);
        const QString column = cacheText(members.ownerColumn);
        sql::transaction(connection, [&] {
            // Deleting inside the same transaction as the inserts keeps the emptied album or
            // folder from being committed on its own. With replace set and no names, the delete is
            // all that happens.
            if (replace)
                sql::execute(connection, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, column), {owner});
            // OR IGNORE relies on the table's primary key of photo and owner: a pair that is
            // already stored, or a name given twice in the list, is passed over without an error.
            CacheStatement insert(connection,
                                  QStringLiteral("INSERT OR IGNORE INTO %1 (asset_record_name, %2) VALUES (?, ?)")
                                      .arg(table, column));
            for (const QString& name : names)
                insert.run({name, owner});
        });
    };
    co_await db->run(std::move(work));
}

// Writes the albums with insert-or-replace, all with one write time.
void writeCacheAlbums(QSqlDatabase& connection, const QList<PhotoAlbum>& albums, qint64 now)
{
    // Prepared once and run for each album; a failure throws SqlError, so the caller is expected
    // to have a transaction open. Replacing an album does not touch its members, as the member
    // table has no foreign key to it.
    CacheStatement insert(connection,
                          QStringLiteral("INSERT OR REPLACE INTO icloud_albums (record_name, name, album_type, "
                                         "smart_type, library_type, parent_record_name, is_folder, synced_at) "
                                         "VALUES (?, ?, ?, ?, 'personal', ?, ?, ?)"));
    // An absent smart type or parent is bound as a null QString variant and stored as NULL, which
    // cacheRowToAlbum reads back as unset. The readers tell user albums by the text "user", so it
    // must stay the same here and there.
    for (const PhotoAlbum& album : albums)
        insert.run({album.recordName, album.name,
                    album.albumType == AlbumType::user ? QStringLiteral("user") : QStringLiteral("smartFolder"),
                    album.smartType ? QVariant(nameOf(*album.smartType)) : QVariant(QMetaType::fromType<QString>()),
                    album.parentRecordName ? QVariant(*album.parentRecordName) : QVariant(QMetaType::fromType<QString>()),
                    album.isFolder ? 1 : 0, now});
}

} // namespace

// Photos that are not in the list stay as they are. A stored photo is replaced as a whole row, so
// the caller passes complete photos, and because the key is the record name alone, writing it
// under another library moves it there. Its album and smart folder memberships stay.
QCoro::Task<void> ICloudPhotoCacheDb::upsertAssets(QList<PhotoAsset> assets, LibraryType library)
{
    if (assets.isEmpty())
        co_return;
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    // Taken once, so that all rows of this call carry the same synced_at.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString libraryName = nameOf(library);
    auto work = [assets = std::move(assets), now, libraryName](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            CacheStatement insert(connection, QStringLiteral("INSERT OR REPLACE INTO icloud_assets (%1) VALUES "
                                                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                                  .arg(cacheText(kCacheAssetColumns)));
            // The values go in the order of kCacheAssetColumns. Replacing a row can give it a new
            // row id, which is what queryByAlbum uses to order photos of the same date.
            for (const PhotoAsset& asset : assets)
                insert.run({asset.recordName, asset.masterRecordName, asset.filename, cacheMillis(asset.assetDate),
                            cacheMillis(asset.addedDate), asset.size, asset.width, asset.height, nameOf(asset.assetType),
                            asset.itemType, asset.isLivePhoto ? 1 : 0, versionsToJson(asset.versions), libraryName, now});
        });
    };
    co_await db->run(std::move(work));
}

// Removes the photos together with their memberships. The member tables declare no foreign keys,
// so SQLite would not cascade the deletion and each table needs its own statement. A name that is
// not stored deletes nothing and is no error.
QCoro::Task<void> ICloudPhotoCacheDb::deleteAssets(QStringList recordNames)
{
    if (recordNames.isEmpty())
        co_return;
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [recordNames = std::move(recordNames)](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            CacheStatement albums(connection, QStringLiteral("DELETE FROM icloud_asset_albums WHERE asset_record_name = ?"));
            CacheStatement smart(connection, QStringLiteral("DELETE FROM icloud_asset_smart_folders WHERE asset_record_name = ?"));
            CacheStatement assets(connection, QStringLiteral("DELETE FROM icloud_assets WHERE record_name = ?"));
            for (const QString& name : recordNames) {
                albums.run({name});
                smart.run({name});
                assets.run({name});
            }
        });
    };
    co_await db->run(std::move(work));
}

// Adds or overwrites the given albums and leaves the others alone; replaceAlbums is the call that
// also removes the ones not given.
QCoro::Task<void> ICloudPhotoCacheDb::upsertAlbums(QList<PhotoAlbum> albums)
{
    if (albums.isEmpty())
        co_return;
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto work = [albums = std::move(albums), now](QSqlDatabase& connection) {
        sql::transaction(connection, [&] { writeCacheAlbums(connection, albums, now); });
    };
    co_await db->run(std::move(work));
}

// Makes the stored albums match the list. With A, B and C stored and B and D given, A and C go
// with their member rows, B is rewritten but keeps its members, and D is added. An empty list is
// not skipped: it removes all albums.
QCoro::Task<void> ICloudPhotoCacheDb::replaceAlbums(QList<PhotoAlbum> albums)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto work = [albums = std::move(albums), now](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            QSet<QString> kept;
            for (const PhotoAlbum& album : albums)
                kept.insert(album.recordName);
            QStringList gone;
            // The names are compared and collected before the first delete, so no row is removed
            // while the table is still being read. Albums of every library are looked at.
            for (const QSqlRecord& row : sql::select(connection, QStringLiteral("SELECT record_name FROM icloud_albums"))) {
                const QString name = row.value(0).toString();
                if (!kept.contains(name))
                    gone.append(name);
            }
            CacheStatement members(connection, QStringLiteral("DELETE FROM icloud_asset_albums WHERE album_record_name = ?"));
            CacheStatement album(connection, QStringLiteral("DELETE FROM icloud_albums WHERE record_name = ?"));
            // Member rows go with their album, or they would turn up again if an album with the
            // same record name were stored later. The photos themselves stay in the cache.
            for (const QString& name : gone) {
                members.run({name});
                album.run({name});
            }
            writeCacheAlbums(connection, albums, now);
        });
    };
    co_await db->run(std::move(work));
}

QCoro::Task<void> ICloudPhotoCacheDb::addAssetAlbum(QString assetRecordName, QString albumRecordName)
{
    auto adding = addAssetsToAlbum(QStringList {assetRecordName}, albumRecordName);
    co_await std::move(adding);
}

// Neither the photos nor the album need to be stored yet, since no foreign key ties the member
// rows to them; queryByAlbum leaves such members out until their photo arrives.
QCoro::Task<void> ICloudPhotoCacheDb::addAssetsToAlbum(QStringList assetRecordNames, QString albumRecordName)
{
    if (assetRecordNames.isEmpty())
        co_return;
    std::shared_ptr<SqliteDatabase> db = co_await database();
    co_await writeCacheMembers(std::move(db), kCacheAlbumMembers, std::move(assetRecordNames), std::move(albumRecordName),
                               false);
}

QCoro::Task<void> ICloudPhotoCacheDb::addAssetSmartFolder(QString assetRecordName, SmartFolderType type)
{
    auto adding = addAssetsToSmartFolder(QStringList {assetRecordName}, type);
    co_await std::move(adding);
}

// The type is stored as its nameOf text, the same text queryBySmartFolder searches for, so
// changing those names would orphan rows already written.
QCoro::Task<void> ICloudPhotoCacheDb::addAssetsToSmartFolder(QStringList assetRecordNames, SmartFolderType type)
{
    if (assetRecordNames.isEmpty())
        co_return;
    std::shared_ptr<SqliteDatabase> db = co_await database();
    co_await writeCacheMembers(std::move(db), kCacheSmartFolderMembers, std::move(assetRecordNames), nameOf(type), false);
}

// Unlike the adding calls, this one does not return early on an empty list: no names means that
// the folder has no members any more, and its old ones must still be deleted.
QCoro::Task<void> ICloudPhotoCacheDb::replaceSmartFolderMembers(QStringList assetRecordNames, SmartFolderType type)
{
    std::shared_ptr<SqliteDatabase> db = co_await database();
    co_await writeCacheMembers(std::move(db), kCacheSmartFolderMembers, std::move(assetRecordNames), nameOf(type), true);
}

// A single statement is a transaction by itself, so none is opened here. The replaced row is
// written anew, which leaves the columns not named here, total_count and synced_count, NULL.
QCoro::Task<void> ICloudPhotoCacheDb::setSyncToken(QString token)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto work = [token, now](QSqlDatabase& connection) {
        sql::execute(connection,
                     QStringLiteral("INSERT OR REPLACE INTO icloud_sync_state (library_type, sync_token, last_sync) "
                                    "VALUES ('personal', ?, ?)"),
                     {token, now});
    };
    co_await db->run(std::move(work));
}

// Empties the tables but keeps them and their indexes. The sync token goes in the same transaction
// as the photos, so the cache is never left empty with a token that says it is up to date. A new
// table is cleared here once it is listed in kCacheTables.
QCoro::Task<void> ICloudPhotoCacheDb::clearAll()
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            for (const char* table : kCacheTables)
                sql::execute(connection, QStringLiteral("DELETE FROM ") + cacheText(table));
        });
    };
    co_await db->run(std::move(work));
}

} // namespace cirrodesk
