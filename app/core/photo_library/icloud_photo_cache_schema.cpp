// The cache's tables and their upgrades from earlier versions of the file.

#include "photo_library/icloud_photo_cache_db.h"

#include "base/dprint.h"
#include "photo_library/icloud_photo_cache_sql.h"

namespace cirrodesk {

namespace {

const char* const kCacheCreateAssetAlbums =
    "CREATE TABLE icloud_asset_albums (asset_record_name TEXT NOT NULL, album_record_name TEXT NOT NULL, "
    "PRIMARY KEY (asset_record_name, album_record_name))";
const char* const kCacheCreateSmartFolders =
    "CREATE TABLE icloud_asset_smart_folders (asset_record_name TEXT NOT NULL, smart_folder_type TEXT NOT NULL, "
    "PRIMARY KEY (asset_record_name, smart_folder_type))";
const char* const kCacheCreateSmartIndex = "CREATE INDEX idx_smart_type ON icloud_asset_smart_folders(smart_folder_type)";

} // namespace

void ICloudPhotoCacheDb::onConfigure(QSqlDatabase& db)
{
    sql::execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    // The cache mirrors the library: in WAL mode a write that a power cut
    // takes back leaves the file whole, and the next sync brings it again, so
    // a commit need not wait for the disk.
    sql::execute(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    // A listing of an album or a smart folder touches rows all over the file:
    // read it through a memory map instead of copying every page in from the
    // kernel. The map shares the system's file cache and costs no memory of
    // its own; a build of SQLite without it just ignores the setting.
    sql::select(db, QStringLiteral("PRAGMA mmap_size = 268435456"));
}

void ICloudPhotoCacheDb::onCreate(QSqlDatabase& db, int)
{
    for (const char* statement : {
             "CREATE TABLE icloud_assets (record_name TEXT PRIMARY KEY, master_record TEXT NOT NULL, filename TEXT NOT "
             "NULL, asset_date INTEGER NOT NULL, added_date INTEGER, size INTEGER NOT NULL, width INTEGER, height "
             "INTEGER, asset_type TEXT NOT NULL, item_type TEXT, is_live_photo INTEGER DEFAULT 0, versions_json TEXT, "
             "library_type TEXT DEFAULT 'personal', synced_at INTEGER NOT NULL)",
             "CREATE INDEX idx_asset_date ON icloud_assets(asset_date)",
             "CREATE INDEX idx_library_date ON icloud_assets(library_type, asset_date)",
             kCacheCreateAssetAlbums,
             kCacheCreateSmartFolders,
             kCacheCreateSmartIndex,
             "CREATE TABLE icloud_albums (record_name TEXT PRIMARY KEY, name TEXT NOT NULL, album_type TEXT NOT NULL, "
             "smart_type TEXT, library_type TEXT DEFAULT 'personal', parent_record_name TEXT, is_folder INTEGER NOT "
             "NULL DEFAULT 0, synced_at INTEGER NOT NULL)",
             "CREATE TABLE icloud_sync_state (library_type TEXT PRIMARY KEY, total_count INTEGER, synced_count INTEGER, "
             "last_sync INTEGER, sync_token TEXT)",
         })
        sql::execute(db, cacheText(statement));
}

void ICloudPhotoCacheDb::onUpgrade(QSqlDatabase& db, int oldVersion, int)
{
    if (oldVersion < 2) {
        sql::execute(db, QStringLiteral("DROP TABLE IF EXISTS icloud_asset_albums"));
        sql::execute(db, QStringLiteral("DROP TABLE IF EXISTS icloud_asset_smart_folders"));
        sql::execute(db, cacheText(kCacheCreateAssetAlbums));
        sql::execute(db, cacheText(kCacheCreateSmartFolders));
        sql::execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_smart_type ON icloud_asset_smart_folders(smart_folder_type)"));
    }
    if (oldVersion < 3) {
        sql::execute(db, QStringLiteral("ALTER TABLE icloud_albums ADD COLUMN parent_record_name TEXT"));
        sql::execute(db, QStringLiteral("ALTER TABLE icloud_albums ADD COLUMN is_folder INTEGER NOT NULL DEFAULT 0"));
    }
}

// The members of an album are read by album: an index that a file gets on
// every open, without a version step, so that it stays usable by a program
// that does not know it (SQLite keeps it up to date on every write). A file
// that cannot take it now is read without it.
void ICloudPhotoCacheDb::onOpen(QSqlDatabase& db)
{
    try {
        sql::execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_asset_albums_album "
                                        "ON icloud_asset_albums(album_record_name, asset_record_name)"));
    } catch (const SqlError& error) {
        appLogWarning(QStringLiteral("Photo cache: the album member index could not be added: ")
                      + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
