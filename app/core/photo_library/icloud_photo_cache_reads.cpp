// The cache's readers. Years, months and days are those of the photo's UTC
// date.

#include "photo_library/icloud_photo_cache_db.h"

#include "db/sqlite_database.h"
#include "photo_library/icloud_photo_cache_sql.h"

#include <QDate>
#include <QSqlRecord>
#include <QTimeZone>

namespace cirrodesk {

namespace {

// The result column of each asset field, looked up once per query so that
// every row is read by index.
struct CacheAssetColumns {
    // A column that the result does not have gets index -1 from indexOf, which cacheCell later
    // turns into a null value instead of an invalid read. The names must match the result's own
    // column names, so the list here and the one in cacheAssetSelect change together.
    explicit CacheAssetColumns(const QSqlRecord& columns)
        : recordName(columns.indexOf(QLatin1String("record_name")))
        , masterRecord(columns.indexOf(QLatin1String("master_record")))
        , filename(columns.indexOf(QLatin1String("filename")))
        , assetDate(columns.indexOf(QLatin1String("asset_date")))
        , addedDate(columns.indexOf(QLatin1String("added_date")))
        , size(columns.indexOf(QLatin1String("size")))
        , width(columns.indexOf(QLatin1String("width")))
        , height(columns.indexOf(QLatin1String("height")))
        , assetType(columns.indexOf(QLatin1String("asset_type")))
        , itemType(columns.indexOf(QLatin1String("item_type")))
        , isLivePhoto(columns.indexOf(QLatin1String("is_live_photo")))
        , versionsJson(columns.indexOf(QLatin1String("versions_json")))
    {
    }
    int recordName, masterRecord, filename, assetDate, addedDate, size, width, height, assetType, itemType,
        isLivePhoto, versionsJson;
};

// The columns a photo is read from, named so that a row carries nothing else
// (`prefix` is the table's alias in a join). The versions text comes as its
// stored UTF-8 bytes: it is parsed as such, without a round trip through
// UTF-16.
QString cacheAssetSelect(const QString& prefix)
{
    // With the prefix "a." the result begins "SELECT a.record_name, a.master_record, " and ends
    // "CAST(a.versions_json AS BLOB) AS versions_json"; with an empty prefix the names stand bare.
    // The caller adds the text from FROM onwards, with its own leading space.
    QString columns;
    // Each name brings its own trailing comma, which is right even for the last one because the
    // CAST column follows it.
    for (const char* name : {"record_name", "master_record", "filename", "asset_date", "added_date", "size", "width",
                             "height", "asset_type", "item_type", "is_live_photo"})
        columns += prefix + QLatin1String(name) + QStringLiteral(", ");
    // The alias is needed: without it the cast column would not reliably be called versions_json,
    // CacheAssetColumns would not find it and photos would be read with no versions.
    return QStringLiteral("SELECT ") + columns + QStringLiteral("CAST(") + prefix
        + QStringLiteral("versions_json AS BLOB) AS versions_json");
}

// A missing column reads like a NULL cell, so the conversions in cacheRowToAsset give an empty
// text, 0 or false for it and a row is still usable.
QVariant cacheCell(const sql::Row& row, int column)
{
    return column >= 0 ? row.value(column) : QVariant();
}

// Builds a photo from the current row without failing on odd content: NULL cells fall back to the
// default of their conversion, and versions text that cannot be parsed gives an empty map while
// the other fields are kept.
PhotoAsset cacheRowToAsset(const sql::Row& row, const CacheAssetColumns& columns)
{
    PhotoAsset asset;
    asset.recordName = cacheCell(row, columns.recordName).toString();
    asset.masterRecordName = cacheCell(row, columns.masterRecord).toString();
    asset.filename = cacheCell(row, columns.filename).toString();
    // Stored times are UTC milliseconds, the form cacheMillis writes. A NULL cell counts as 0 here
    // and so reads as 1970-01-01 00:00 UTC, which is a valid QDateTime.
    asset.assetDate = QDateTime::fromMSecsSinceEpoch(cacheCell(row, columns.assetDate).toLongLong(), Qt::UTC);
    asset.addedDate = QDateTime::fromMSecsSinceEpoch(cacheCell(row, columns.addedDate).toLongLong(), Qt::UTC);
    asset.size = cacheCell(row, columns.size).toLongLong();
    asset.width = cacheCell(row, columns.width).toInt();
    asset.height = cacheCell(row, columns.height).toInt();
    // Only the exact text "movie" makes a movie; anything else, NULL included, is taken as an
    // image.
    asset.assetType = cacheCell(row, columns.assetType).toString() == u"movie" ? AssetType::movie : AssetType::image;
    asset.itemType = cacheCell(row, columns.itemType).toString();
    asset.isLivePhoto = cacheCell(row, columns.isLivePhoto).toLongLong() != 0;
    // The cast in cacheAssetSelect makes stored text arrive as a byte array, which goes to the
    // UTF-8 overload directly. The other branch takes a value of another type through QString,
    // where an empty text gives no versions.
    const QVariant versions = cacheCell(row, columns.versionsJson);
    // The view points into the temporary byte array, which lives until the end of this statement.
    // That is long enough because the parser copies what it keeps into the returned map, but the
    // view must not be stored for later.
    if (versions.typeId() == QMetaType::QByteArray)
        asset.versions = ICloudPhotoCacheDb::versionsFromJson(QByteArrayView(versions.toByteArray()));
    else
        asset.versions = ICloudPhotoCacheDb::versionsFromJson(versions.toString());
    return asset;
}

// Reads by column name, not by index, so it does not depend on the order of the table's columns.
// An album type other than "user" becomes smartFolder.
PhotoAlbum cacheRowToAlbum(const QSqlRecord& row)
{
    PhotoAlbum album;
    album.recordName = row.value(QStringLiteral("record_name")).toString();
    album.name = row.value(QStringLiteral("name")).toString();
    album.albumType = row.value(QStringLiteral("album_type")).toString() == u"user" ? AlbumType::user : AlbumType::smartFolder;
    // The smart type and the parent are optional members: a NULL column leaves them unset, which
    // is how writeCacheAlbums stores an absent one. An empty text would count as a value.
    const QVariant smart = row.value(QStringLiteral("smart_type"));
    if (!smart.isNull())
        album.smartType = smartFolderTypeNamed(smart.toString());
    const QVariant parent = row.value(QStringLiteral("parent_record_name"));
    if (!parent.isNull())
        album.parentRecordName = parent.toString();
    album.isFolder = row.value(QStringLiteral("is_folder")).toLongLong() != 0;
    return album;
}

// Runs a statement built on cacheAssetSelect and collects its rows in the order the query gives
// them; the arguments fill the question marks by position. No match gives an empty list.
QList<PhotoAsset> cacheAssets(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    QList<PhotoAsset> assets;
    // The indexes are not known until the query has a result layout, hence the optional. The row
    // callback dereferences it unchecked and so relies on the layout callback having run before
    // the first row.
    std::optional<CacheAssetColumns> columns;
    sql::forEachRow(
        db, statement, arguments, [&columns](const QSqlRecord& layout) { columns.emplace(layout); },
        [&columns, &assets](const sql::Row& row) { assets.append(cacheRowToAsset(row, *columns)); });
    return assets;
}

// Takes the first column of each row. NULL and empty texts are dropped, so a date that strftime
// cannot format leaves no blank entry among the years, months or days.
QStringList cacheTexts(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    QStringList texts;
    for (const QSqlRecord& row : sql::select(db, statement, arguments)) {
        const QString text = row.value(0).toString();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// [start, end) in ms of a UTC year, or of a month of it.
std::pair<qint64, qint64> cacheUtcRange(int year, int month)
{
    // Month 0 stands for the whole year. For 2024 and 2 the range runs from 2024-02-01 to
    // 2024-03-01, that is 1706745600000 to 1709251200000, so the leap day is in it without any
    // table of month lengths. For month 12 addMonths moves on to January of the next year. The
    // caller must pass a valid year and month.
    const QDate first = month > 0 ? QDate(year, month, 1) : QDate(year, 1, 1);
    const QDate next = month > 0 ? first.addMonths(1) : first.addYears(1);
    return {QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(),
            QDateTime(next, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()};
}

} // namespace

// Looks in all libraries, since the record name alone is the table's primary key. An unknown name
// gives nullopt, not an error.
QCoro::Task<std::optional<PhotoAsset>> ICloudPhotoCacheDb::getAssetByRecordName(QString recordName)
{
    // This coroutine's own shared pointer keeps the database object alive while it is suspended in
    // run. The readers below follow the same pattern: await the database, then hand run a callable
    // that owns copies of its arguments.
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [recordName](QSqlDatabase& connection) -> std::optional<PhotoAsset> {
        const QList<PhotoAsset> found =
            cacheAssets(connection, cacheAssetSelect(QString()) + QStringLiteral(" FROM icloud_assets WHERE record_name = ? LIMIT 1"), {recordName});
        if (found.isEmpty())
            return std::nullopt;
        return found.front();
    };
    co_return co_await db->run(std::move(work));
}

// Several photos may share a master record, so this returns a list. It has no ORDER BY, so callers
// must not count on the order of the result, and it does not filter by library.
QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::getAssetsByMasterRecordName(QString masterRecordName)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [masterRecordName](QSqlDatabase& connection) {
        return cacheAssets(connection, cacheAssetSelect(QString()) + QStringLiteral(" FROM icloud_assets WHERE master_record = ?"),
                           {masterRecordName});
    };
    co_return co_await db->run(std::move(work));
}

// Reads the row that setSyncToken writes. A cache with no such row, as after clearAll, and a row
// whose token is NULL both give nullopt; an empty token that was stored comes back as an empty
// string.
QCoro::Task<std::optional<QString>> ICloudPhotoCacheDb::getSyncToken()
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [](QSqlDatabase& connection) -> std::optional<QString> {
        const QList<QSqlRecord> rows = sql::select(
            connection, QStringLiteral("SELECT sync_token FROM icloud_sync_state WHERE library_type = 'personal' LIMIT 1"));
        if (rows.isEmpty() || rows.front().value(0).isNull())
            return std::nullopt;
        return rows.front().value(0).toString();
    };
    co_return co_await db->run(std::move(work));
}

// Counts the photo rows of the personal library themselves; it does not read the synced_count
// column of the sync state table.
QCoro::Task<qint64> ICloudPhotoCacheDb::getSyncedCount()
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [](QSqlDatabase& connection) -> qint64 {
        return sql::firstInt(sql::select(connection,
                                         QStringLiteral("SELECT COUNT(*) AS cnt FROM icloud_assets WHERE library_type = ?"),
                                         {QStringLiteral("personal")}))
            .value_or(0);
    };
    co_return co_await db->run(std::move(work));
}

// The stored milliseconds are divided by 1000 because 'unixepoch' expects seconds. The years are
// four-digit texts, so sorting them as text in descending order puts the newest first.
QCoro::Task<QStringList> ICloudPhotoCacheDb::getDistinctYears(LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheTexts(connection,
                          QStringLiteral("SELECT DISTINCT strftime('%Y', asset_date / 1000, 'unixepoch') AS y FROM "
                                         "icloud_assets WHERE library_type = ? ORDER BY y DESC"),
                          {libraryName});
    };
    co_return co_await db->run(std::move(work));
}

// Takes a year in the form getDistinctYears returns and gives two-digit months, "01" before "12".
// A year that is not a four-character number from 1 up gives an empty list without opening the
// database.
QCoro::Task<QStringList> ICloudPhotoCacheDb::getDistinctMonths(QString year, LibraryType library)
{
    bool ok = false;
    const int yearNumber = year.toInt(&ok);
    if (!ok || year.size() != 4 || yearNumber < 1)
        co_return QStringList();
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    // The year's range first, so that the date index serves the query.
    const auto [start, end] = cacheUtcRange(yearNumber, 0);
    // For "2024" the bounds are 1704067200000 and 1735689600000, the start of 2025 being excluded.
    // Equality on library_type followed by a range on asset_date fits the column order of
    // idx_library_date.
    auto work = [libraryName = nameOf(library), start = start, end = end](QSqlDatabase& connection) {
        return cacheTexts(connection,
                          QStringLiteral("SELECT DISTINCT strftime('%m', asset_date / 1000, 'unixepoch') AS m FROM "
                                         "icloud_assets WHERE library_type = ? AND asset_date >= ? AND asset_date < ? "
                                         "ORDER BY m ASC"),
                          {libraryName, start, end});
    };
    co_return co_await db->run(std::move(work));
}

// Gives two-digit days that have at least one photo, in ascending order. For "2024" and "02" a
// photo taken on the leap day appears as "29".
QCoro::Task<QStringList> ICloudPhotoCacheDb::getDistinctDays(QString year, QString month, LibraryType library)
{
    bool yearOk = false;
    bool monthOk = false;
    const int yearNumber = year.toInt(&yearOk);
    const int monthNumber = month.toInt(&monthOk);
    // The month must be checked before cacheUtcRange is called: a month of 0 would be taken there
    // as the whole year and mix the days of all twelve months, and 13 would make an invalid date.
    if (!yearOk || !monthOk || year.size() != 4 || month.size() != 2 || yearNumber < 1 || monthNumber < 1 || monthNumber > 12)
        co_return QStringList();
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    const auto [start, end] = cacheUtcRange(yearNumber, monthNumber);
    auto work = [libraryName = nameOf(library), start = start, end = end](QSqlDatabase& connection) {
        return cacheTexts(connection,
                          QStringLiteral("SELECT DISTINCT strftime('%d', asset_date / 1000, 'unixepoch') AS d FROM "
                                         "icloud_assets WHERE library_type = ? AND asset_date >= ? AND asset_date < ? "
                                         "ORDER BY d ASC"),
                          {libraryName, start, end});
    };
    co_return co_await db->run(std::move(work));
}

// The start is included and the end is not, so ranges laid end to end never return a photo twice.
// The result is newest first.
QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::queryByDateRange(QDateTime start, QDateTime end, LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    // Both bounds become milliseconds before the work is handed over. An invalid time becomes 0,
    // so an invalid start begins the range at 1970 and an invalid end shuts out photos dated from
    // 1970 on.
    auto work = [from = cacheMillis(start), to = cacheMillis(end), libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheAssets(connection,
                           cacheAssetSelect(QString())
                               + QStringLiteral(" FROM icloud_assets WHERE asset_date >= ? AND asset_date < ? AND "
                                          "library_type = ? ORDER BY asset_date DESC"),
                           {from, to, libraryName});
    };
    co_return co_await db->run(std::move(work));
}

// The join drops members whose photo is not in the cache or belongs to another library, so the
// list can be shorter than the album's member rows. The index made in onOpen finds the members by
// album.
QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::queryByAlbum(QString albumRecordName, LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [albumRecordName, libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheAssets(connection,
                           // The album's members first (CROSS JOIN keeps that order), each photo by
                           // its key, then sorted: left to itself SQLite walks every photo of the
                           // library in date order and looks each one up among the members. The
                           // row id breaks ties as that walk did.
                           cacheAssetSelect(QStringLiteral("a."))
                               + QStringLiteral(" FROM icloud_asset_albums m CROSS JOIN icloud_assets a ON "
                                          "a.record_name = m.asset_record_name WHERE m.album_record_name = ? AND "
                                          "a.library_type = ? ORDER BY a.asset_date DESC, a.rowid DESC"),
                           {albumRecordName, libraryName});
    };
    co_return co_await db->run(std::move(work));
}

// The folder name compared here is the nameOf text that addAssetsToSmartFolder stores. A photo
// appears at most once, because photo and folder type together are the member table's key.
QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::queryBySmartFolder(SmartFolderType type, LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [typeName = nameOf(type), libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheAssets(connection,
                           cacheAssetSelect(QStringLiteral("a."))
                               + QStringLiteral(" FROM icloud_assets a JOIN icloud_asset_smart_folders s ON "
                                          "s.asset_record_name = a.record_name WHERE s.smart_folder_type = ? AND "
                                          "a.library_type = ? ORDER BY a.asset_date DESC"),
                           {typeName, libraryName});
    };
    co_return co_await db->run(std::move(work));
}

// Returns user albums, folders among them, and leaves out rows stored as smart folders. The names
// are sorted by SQLite's default byte order, so "Zoo" comes before "apple".
QCoro::Task<QList<PhotoAlbum>> ICloudPhotoCacheDb::getAlbums(LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [libraryName = nameOf(library)](QSqlDatabase& connection) {
        QList<PhotoAlbum> albums;
        // SELECT * is fine here because cacheRowToAlbum looks columns up by name: in an upgraded
        // file parent_record_name and is_folder stand at the end of the table, in a new one before
        // synced_at.
        for (const QSqlRecord& row :
             sql::select(connection,
                         QStringLiteral("SELECT * FROM icloud_albums WHERE album_type = 'user' AND library_type = ? "
                                        "ORDER BY name ASC"),
                         {libraryName}))
            albums.append(cacheRowToAlbum(row));
        return albums;
    };
    co_return co_await db->run(std::move(work));
}

} // namespace cirrodesk
