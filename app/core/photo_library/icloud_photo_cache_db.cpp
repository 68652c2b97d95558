#include "photo_library/icloud_photo_cache_db.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "platform/documents_folder.h"

#include <QCoreApplication>
#include <QDate>
#include <QScopeGuard>
#include <QSet>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>

namespace cirrodesk {

const QString ICloudPhotoCacheDb::kFileName = QStringLiteral("skyalbum_cache.db");
const QString ICloudPhotoCacheDb::kStagingFileName = QStringLiteral("skyalbum_cache.staging.db");
const QString ICloudPhotoCacheDb::kDamagedSuffix = QStringLiteral(".damaged");

namespace {

// Every table of the cache, members before what they name.
const char* const kCacheTables[] = { "icloud_asset_smart_folders", "icloud_asset_albums", "icloud_assets",
                                     "icloud_albums", "icloud_sync_state" };

const char* const kCacheCreateAssetAlbums =
    "CREATE TABLE icloud_asset_albums (asset_record_name TEXT NOT NULL, album_record_name TEXT NOT NULL, "
    "PRIMARY KEY (asset_record_name, album_record_name))";
const char* const kCacheCreateSmartFolders =
    "CREATE TABLE icloud_asset_smart_folders (asset_record_name TEXT NOT NULL, smart_folder_type TEXT NOT NULL, "
    "PRIMARY KEY (asset_record_name, smart_folder_type))";
const char* const kCacheCreateSmartIndex = "CREATE INDEX idx_smart_type ON icloud_asset_smart_folders(smart_folder_type)";

const char* const kCacheAssetColumns =
    "record_name, master_record, filename, asset_date, added_date, size, width, height, asset_type, item_type, "
    "is_live_photo, versions_json, library_type, synced_at";

QString cacheText(const char* statement)
{
    return QString::fromLatin1(statement);
}

// The members of an album are read by album: an index that a file gets on
// every open, without a version step, so that it stays usable by a program
// that does not know it (SQLite keeps it up to date on every write). A file
// that cannot take it now is read without it.
void cacheAddAlbumMemberIndex(QSqlDatabase& db)
{
    try {
        sql::execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_asset_albums_album "
                                        "ON icloud_asset_albums(album_record_name, asset_record_name)"));
    } catch (const SqlError& error) {
        appLogWarning(QStringLiteral("Photo cache: the album member index could not be added: ")
                      + QString::fromUtf8(error.what()));
    }
}

// A prepared statement run once per row; throws SqlError on failure.
class CacheStatement {
public:
    CacheStatement(QSqlDatabase& db, const QString& statement) : _query(db), _statement(statement)
    {
        if (!_query.prepare(statement))
            fail();
    }
    void run(const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            _query.bindValue(i, values[i]);
        if (!_query.exec())
            fail();
    }

private:
    [[noreturn]] void fail()
    {
        const QSqlError error = _query.lastError();
        throw SqlError((error.databaseText().isEmpty() ? error.text() : error.databaseText()) + QStringLiteral(" in ")
                           + _statement,
                       error.nativeErrorCode().toInt());
    }
    QSqlQuery _query;
    QString _statement;
};

qint64 cacheMillis(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// The result column of each asset field, looked up once per query so that
// every row is read by index.
struct CacheAssetColumns {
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

QVariant cacheCell(const QSqlQuery& row, int column)
{
    return column >= 0 ? row.value(column) : QVariant();
}

// Reads the versions text of a stored photo straight into its versions,
// without building a JSON tree for every row. The text is an object of
// versions by name; a name that is no version is skipped, never taken for
// the original. A version whose "size" is no integer, or whose
// "fileChecksum" or "fileType" is neither text nor null, is left out; of a
// name or member given twice the last one holds. Text that is no JSON
// object gives no versions.
class CacheVersionsReader : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    QMap<PhotoVersion, AssetVersionInfo> versions;

    bool null() override { return scalar(Kind::null); }
    bool boolean(bool) override { return scalar(Kind::other); }
    bool number_integer(number_integer_t value) override
    {
        _number = value;
        return scalar(Kind::integer);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        _number = static_cast<qint64>(value);
        return scalar(Kind::integer);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other); }
    bool string(string_t& value) override
    {
        _text = &value;
        return scalar(Kind::text);
    }
    bool binary(binary_t&) override { return scalar(Kind::other); }
    bool start_object(std::size_t) override
    {
        ++_depth;
        if (_depth == 1) {
            _isObject = true;
        } else if (_depth == 2 && _isObject) {
            _inVersion = true;
            _size.reset();
            _sizeBad = _checksumBad = _typeBad = _textBad = false;
            _info = AssetVersionInfo();
        } else if (_depth == 3) {
            spoilField();
        }
        return true;
    }
    bool end_object() override
    {
        if (_depth == 2 && _inVersion) {
            _inVersion = false;
            if (_version) {
                if (_size && !_sizeBad && !_textBad) {
                    _info.size = *_size;
                    versions.insert(*_version, _info);
                } else {
                    versions.remove(*_version);
                }
            }
        }
        --_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++_depth;
        if (_depth == 2 && _isObject && _version)
            versions.remove(*_version);
        else if (_depth == 3)
            spoilField();
        return true;
    }
    bool end_array() override
    {
        --_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        if (_depth == 1) {
            _version = versionNamed(name);
        } else if (_depth == 2 && _inVersion) {
            _field = name == "size"           ? Field::size
                     : name == "fileChecksum" ? Field::checksum
                     : name == "fileType"     ? Field::type
                                              : Field::none;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { null, integer, text, other };
    enum class Field { none, size, checksum, type };

    static std::optional<PhotoVersion> versionNamed(const std::string& name)
    {
        return photoVersionNamed(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }

    bool scalar(Kind kind)
    {
        if (_depth == 1 && _version) {
            versions.remove(*_version);
        } else if (_depth == 2 && _inVersion) {
            switch (_field) {
            case Field::none:
                break;
            case Field::size:
                _sizeBad = kind != Kind::integer;
                if (!_sizeBad)
                    _size = _number;
                break;
            case Field::checksum:
            case Field::type: {
                std::optional<QString>& target = _field == Field::checksum ? _info.fileChecksum : _info.fileType;
                target.reset();
                if (kind == Kind::text)
                    target = QString::fromStdString(*_text);
                markText(kind != Kind::text && kind != Kind::null);
                break;
            }
            }
        }
        return true;
    }
    // A member given twice counts by its last value.
    void markText(bool bad)
    {
        if (_field == Field::checksum)
            _checksumBad = bad;
        else
            _typeBad = bad;
        _textBad = _checksumBad || _typeBad;
    }
    void spoilField()
    {
        if (!_inVersion || _depth != 3)
            return;
        if (_field == Field::size) {
            _sizeBad = true;
        } else if (_field == Field::checksum || _field == Field::type) {
            (_field == Field::checksum ? _info.fileChecksum : _info.fileType).reset();
            markText(true);
        }
    }

    int _depth = 0;
    bool _isObject = false;
    bool _inVersion = false;
    std::optional<PhotoVersion> _version;
    Field _field = Field::none;
    std::optional<qint64> _size;
    bool _sizeBad = false;
    bool _checksumBad = false;
    bool _typeBad = false;
    bool _textBad = false;
    AssetVersionInfo _info;
    qint64 _number = 0;
    const std::string* _text = nullptr;
};

PhotoAsset cacheRowToAsset(const QSqlQuery& row, const CacheAssetColumns& columns)
{
    PhotoAsset asset;
    asset.recordName = cacheCell(row, columns.recordName).toString();
    asset.masterRecordName = cacheCell(row, columns.masterRecord).toString();
    asset.filename = cacheCell(row, columns.filename).toString();
    asset.assetDate = QDateTime::fromMSecsSinceEpoch(cacheCell(row, columns.assetDate).toLongLong(), Qt::UTC);
    asset.addedDate = QDateTime::fromMSecsSinceEpoch(cacheCell(row, columns.addedDate).toLongLong(), Qt::UTC);
    asset.size = cacheCell(row, columns.size).toLongLong();
    asset.width = cacheCell(row, columns.width).toInt();
    asset.height = cacheCell(row, columns.height).toInt();
    asset.assetType = cacheCell(row, columns.assetType).toString() == u"movie" ? AssetType::movie : AssetType::image;
    asset.itemType = cacheCell(row, columns.itemType).toString();
    asset.isLivePhoto = cacheCell(row, columns.isLivePhoto).toLongLong() != 0;
    asset.versions = ICloudPhotoCacheDb::versionsFromJson(cacheCell(row, columns.versionsJson).toString());
    return asset;
}

PhotoAlbum cacheRowToAlbum(const QSqlRecord& row)
{
    PhotoAlbum album;
    album.recordName = row.value(QStringLiteral("record_name")).toString();
    album.name = row.value(QStringLiteral("name")).toString();
    album.albumType = row.value(QStringLiteral("album_type")).toString() == u"user" ? AlbumType::user : AlbumType::smartFolder;
    const QVariant smart = row.value(QStringLiteral("smart_type"));
    if (!smart.isNull())
        album.smartType = smartFolderTypeNamed(smart.toString());
    const QVariant parent = row.value(QStringLiteral("parent_record_name"));
    if (!parent.isNull())
        album.parentRecordName = parent.toString();
    album.isFolder = row.value(QStringLiteral("is_folder")).toLongLong() != 0;
    return album;
}

QList<PhotoAsset> cacheAssets(QSqlDatabase& db, const QString& statement, const QVariantList& arguments)
{
    QList<PhotoAsset> assets;
    std::optional<CacheAssetColumns> columns;
    sql::forEachRow(
        db, statement, arguments, [&columns](const QSqlRecord& layout) { columns.emplace(layout); },
        [&columns, &assets](const QSqlQuery& row) { assets.append(cacheRowToAsset(row, *columns)); });
    return assets;
}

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
    const QDate first = month > 0 ? QDate(year, month, 1) : QDate(year, 1, 1);
    const QDate next = month > 0 ? first.addMonths(1) : first.addYears(1);
    return {QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(),
            QDateTime(next, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()};
}

// SQLite's answer when a file is no database, or its pages do not read.
bool cacheFileDamaged(const SqlError& error)
{
    constexpr int kCorrupt = 11;      // SQLITE_CORRUPT
    constexpr int kNotADatabase = 26; // SQLITE_NOTADB
    const int code = error.nativeCode() & 0xff;
    return code == kCorrupt || code == kNotADatabase;
}

// Moves a damaged cache file aside as its name followed by ".damaged",
// replacing an earlier aside copy, and removes the side files SQLite kept for
// it. The file is first moved to a name of this process's own, so that of
// two windows that find it damaged at once only one replaces the aside copy.
// The aside copy's path; none when the file could not be moved (it is gone
// when another window moved it first).
std::optional<QString> keepDamagedCacheFile(const QString& file)
{
    const QString kept = file + ICloudPhotoCacheDb::kDamagedSuffix;
    const QString moving = kept + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid());
    QFile::remove(moving);
    if (!QFile::rename(file, moving))
        return QFileInfo::exists(file) ? std::nullopt : std::optional<QString>(kept);
    for (const QString& side : SqliteDatabase::sideFiles(file))
        QFile::remove(side);
    QFile::remove(kept);
    if (!QFile::rename(moving, kept)) {
        QFile::remove(moving);
        return std::nullopt;
    }
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return kept;
}

} // namespace

ICloudPhotoCacheDb::ICloudPhotoCacheDb(std::function<QString()> folder, QString fileName)
    : _folder(std::move(folder))
    , _fileName(std::move(fileName))
{
}

ICloudPhotoCacheDb::~ICloudPhotoCacheDb() = default;

ICloudPhotoCacheDb& ICloudPhotoCacheDb::instance()
{
    static ICloudPhotoCacheDb cache([] { return userDocumentsFolder(); });
    return cache;
}

QString ICloudPhotoCacheDb::path() const
{
    return QDir(_folder()).filePath(_fileName);
}

QCoro::Task<bool> ICloudPhotoCacheDb::deleteFiles()
{
    co_await close();
    const QString file = path();
    const QDir folder = QFileInfo(file).absoluteDir();
    const QString staging = folder.filePath(kStagingFileName);
    bool removed = true;
    for (const QString& each : QStringList { file } + SqliteDatabase::sideFiles(file) + QStringList { staging }
             + SqliteDatabase::sideFiles(staging)
             + QStringList { file + kDamagedSuffix, folder.filePath(QStringLiteral(".skyalbum_sync.lock")),
                             folder.filePath(QStringLiteral(".skyalbum_session.lock")) }) {
        if (QFileInfo::exists(each) && !QFile::remove(each))
            removed = false;
    }
    _damagedCopy.reset();
    co_return removed;
}

std::unique_ptr<ICloudPhotoCacheDb> ICloudPhotoCacheDb::stagingCache() const
{
    return std::make_unique<ICloudPhotoCacheDb>(_folder, kStagingFileName);
}

QCoro::Task<bool> ICloudPhotoCacheDb::discard()
{
    co_await close();
    co_return SqliteDatabase::deleteDatabaseFiles(path());
}

QCoro::Task<void> ICloudPhotoCacheDb::replaceWith(ICloudPhotoCacheDb& staging)
{
    const QString stagingFile = staging.path();
    co_await staging.close();
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [stagingFile](QSqlDatabase& connection) {
        sql::execute(connection, QStringLiteral("ATTACH DATABASE ? AS staging"), { stagingFile });
        const auto detach = qScopeGuard([&connection] {
            try {
                sql::execute(connection, QStringLiteral("DETACH DATABASE staging"));
            } catch (const SqlError& error) {
                appLogWarning(QStringLiteral("Photo cache: the staging file stays attached: ")
                              + QString::fromUtf8(error.what()));
            }
        });
        sql::transaction(connection, [&] {
            for (const char* table : kCacheTables) {
                const QString name = cacheText(table);
                QStringList columns;
                for (const QSqlRecord& row :
                     sql::select(connection, QStringLiteral("PRAGMA staging.table_info(%1)").arg(name)))
                    columns.append(QLatin1Char('"') + row.value(QStringLiteral("name")).toString() + QLatin1Char('"'));
                if (columns.isEmpty())
                    throw SqlError(QStringLiteral("The new photo cache has no table ") + name);
                const QString list = columns.join(QStringLiteral(", "));
                sql::execute(connection, QStringLiteral("DELETE FROM main.") + name);
                sql::execute(connection,
                             QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM staging.%1").arg(name, list));
            }
        });
    };
    co_await db->run(std::move(work));
    if (!SqliteDatabase::deleteDatabaseFiles(stagingFile))
        appLogWarning(QStringLiteral("Photo cache: the staging file ") + stagingFile + QStringLiteral(" stays"));
    markRebuilt();
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> ICloudPhotoCacheDb::database()
{
    if (_db && _db->isOpen())
        co_return std::shared_ptr<SqliteDatabase>(_db);
    std::function<QCoro::Task<std::shared_ptr<SqliteDatabase>>()> open = [this] { return openDatabase(); };
    auto opening = _opening.run(std::move(open));
    co_return co_await std::move(opening);
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> ICloudPhotoCacheDb::openDatabase()
{
    const QString folder = _folder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw SqlError(QStringLiteral("The documents folder for the photo cache is not available."));
    const QString file = QDir(folder).filePath(_fileName);
    SqliteDatabase::OpenHooks hooks;
    hooks.version = kVersion;
    hooks.onConfigure = &ICloudPhotoCacheDb::onConfigure;
    hooks.onCreate = &ICloudPhotoCacheDb::onCreate;
    hooks.onUpgrade = &ICloudPhotoCacheDb::onUpgrade;
    // A file of a later version is replaced by a new one.
    hooks.onDowngradeDiscard = [](QSqlDatabase&, int, int) {};
    hooks.onOpen = &cacheAddAlbumMemberIndex;
    std::optional<QString> damage;
    try {
        std::shared_ptr<SqliteDatabase> db = co_await SqliteDatabase::open(file, hooks);
        _db = db;
        co_return db;
    } catch (const SqlError& error) {
        if (!cacheFileDamaged(error))
            throw;
        damage = QString::fromUtf8(error.what());
    }
    // What the file held comes back with the next full read of the library:
    // the file is kept aside for a look at it, and the cache starts anew.
    const std::optional<QString> kept = keepDamagedCacheFile(file);
    if (!kept)
        throw SqlError(*damage + QStringLiteral(" (the damaged photo cache could not be moved aside)"));
    appLogWarning(QStringLiteral("Photo cache: ") + file + QStringLiteral(" is damaged (") + *damage
                  + QStringLiteral("); it was kept as ") + *kept + QStringLiteral(" and the cache starts empty"));
    std::shared_ptr<SqliteDatabase> db = co_await SqliteDatabase::open(file, hooks);
    _damagedCopy = *kept;
    _db = db;
    co_return db;
}

QCoro::Task<void> ICloudPhotoCacheDb::close()
{
    std::shared_ptr<SqliteDatabase> db = std::exchange(_db, nullptr);
    if (db)
        co_await db->close();
}

void ICloudPhotoCacheDb::onConfigure(QSqlDatabase& db)
{
    sql::execute(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    // The cache mirrors the library: in WAL mode a write that a power cut
    // takes back leaves the file whole, and the next sync brings it again, so
    // a commit need not wait for the disk.
    sql::execute(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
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

QString ICloudPhotoCacheDb::versionsToJson(const QMap<PhotoVersion, AssetVersionInfo>& versions)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (auto it = versions.cbegin(); it != versions.cend(); ++it)
        json[nameOf(it.key()).toStdString()] = it.value().toJson();
    return QString::fromStdString(json.dump());
}

QMap<PhotoVersion, AssetVersionInfo> ICloudPhotoCacheDb::versionsFromJson(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QByteArray raw = text.toUtf8();
    CacheVersionsReader reader;
    if (!nlohmann::ordered_json::sax_parse(raw.constBegin(), raw.constEnd(), &reader))
        return {};
    return std::move(reader.versions);
}

QCoro::Task<void> ICloudPhotoCacheDb::upsertAssets(QList<PhotoAsset> assets, LibraryType library)
{
    if (assets.isEmpty())
        co_return;
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString libraryName = nameOf(library);
    auto work = [assets = std::move(assets), now, libraryName](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            CacheStatement insert(connection, QStringLiteral("INSERT OR REPLACE INTO icloud_assets (%1) VALUES "
                                                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                                  .arg(cacheText(kCacheAssetColumns)));
            for (const PhotoAsset& asset : assets)
                insert.run({asset.recordName, asset.masterRecordName, asset.filename, cacheMillis(asset.assetDate),
                            cacheMillis(asset.addedDate), asset.size, asset.width, asset.height, nameOf(asset.assetType),
                            asset.itemType, asset.isLivePhoto ? 1 : 0, versionsToJson(asset.versions), libraryName, now});
        });
    };
    co_await db->run(std::move(work));
}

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

// Writes the albums with insert-or-replace, all with one write time.
static void writeCacheAlbums(QSqlDatabase& connection, const QList<PhotoAlbum>& albums, qint64 now)
{
    CacheStatement insert(connection,
                          QStringLiteral("INSERT OR REPLACE INTO icloud_albums (record_name, name, album_type, "
                                         "smart_type, library_type, parent_record_name, is_folder, synced_at) "
                                         "VALUES (?, ?, ?, ?, 'personal', ?, ?, ?)"));
    for (const PhotoAlbum& album : albums)
        insert.run({album.recordName, album.name,
                    album.albumType == AlbumType::user ? QStringLiteral("user") : QStringLiteral("smartFolder"),
                    album.smartType ? QVariant(nameOf(*album.smartType)) : QVariant(QMetaType::fromType<QString>()),
                    album.parentRecordName ? QVariant(*album.parentRecordName) : QVariant(QMetaType::fromType<QString>()),
                    album.isFolder ? 1 : 0, now});
}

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
            for (const QSqlRecord& row : sql::select(connection, QStringLiteral("SELECT record_name FROM icloud_albums"))) {
                const QString name = row.value(0).toString();
                if (!kept.contains(name))
                    gone.append(name);
            }
            CacheStatement members(connection, QStringLiteral("DELETE FROM icloud_asset_albums WHERE album_record_name = ?"));
            CacheStatement album(connection, QStringLiteral("DELETE FROM icloud_albums WHERE record_name = ?"));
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

QCoro::Task<void> ICloudPhotoCacheDb::addAssetsToAlbum(QStringList assetRecordNames, QString albumRecordName)
{
    if (assetRecordNames.isEmpty())
        co_return;
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [names = std::move(assetRecordNames), albumRecordName](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            CacheStatement insert(connection, QStringLiteral("INSERT OR IGNORE INTO icloud_asset_albums "
                                                             "(asset_record_name, album_record_name) VALUES (?, ?)"));
            for (const QString& name : names)
                insert.run({name, albumRecordName});
        });
    };
    co_await db->run(std::move(work));
}

QCoro::Task<void> ICloudPhotoCacheDb::addAssetSmartFolder(QString assetRecordName, SmartFolderType type)
{
    auto adding = addAssetsToSmartFolder(QStringList {assetRecordName}, type);
    co_await std::move(adding);
}

QCoro::Task<void> ICloudPhotoCacheDb::addAssetsToSmartFolder(QStringList assetRecordNames, SmartFolderType type)
{
    if (assetRecordNames.isEmpty())
        co_return;
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [names = std::move(assetRecordNames), typeName = nameOf(type)](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            CacheStatement insert(connection, QStringLiteral("INSERT OR IGNORE INTO icloud_asset_smart_folders "
                                                             "(asset_record_name, smart_folder_type) VALUES (?, ?)"));
            for (const QString& name : names)
                insert.run({name, typeName});
        });
    };
    co_await db->run(std::move(work));
}

QCoro::Task<void> ICloudPhotoCacheDb::replaceSmartFolderMembers(QStringList assetRecordNames, SmartFolderType type)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [names = std::move(assetRecordNames), typeName = nameOf(type)](QSqlDatabase& connection) {
        sql::transaction(connection, [&] {
            sql::execute(connection, QStringLiteral("DELETE FROM icloud_asset_smart_folders WHERE smart_folder_type = ?"),
                         {typeName});
            CacheStatement insert(connection, QStringLiteral("INSERT OR IGNORE INTO icloud_asset_smart_folders "
                                                             "(asset_record_name, smart_folder_type) VALUES (?, ?)"));
            for (const QString& name : names)
                insert.run({name, typeName});
        });
    };
    co_await db->run(std::move(work));
}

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

QCoro::Task<std::optional<PhotoAsset>> ICloudPhotoCacheDb::getAssetByRecordName(QString recordName)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [recordName](QSqlDatabase& connection) -> std::optional<PhotoAsset> {
        const QList<PhotoAsset> found =
            cacheAssets(connection, QStringLiteral("SELECT * FROM icloud_assets WHERE record_name = ? LIMIT 1"), {recordName});
        if (found.isEmpty())
            return std::nullopt;
        return found.front();
    };
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::getAssetsByMasterRecordName(QString masterRecordName)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [masterRecordName](QSqlDatabase& connection) {
        return cacheAssets(connection, QStringLiteral("SELECT * FROM icloud_assets WHERE master_record = ?"),
                           {masterRecordName});
    };
    co_return co_await db->run(std::move(work));
}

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

QCoro::Task<QStringList> ICloudPhotoCacheDb::getDistinctMonths(QString year, LibraryType library)
{
    bool ok = false;
    const int yearNumber = year.toInt(&ok);
    if (!ok || year.size() != 4 || yearNumber < 1)
        co_return QStringList();
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    // The year's range first, so that the date index serves the query.
    const auto [start, end] = cacheUtcRange(yearNumber, 0);
    auto work = [libraryName = nameOf(library), start = start, end = end](QSqlDatabase& connection) {
        return cacheTexts(connection,
                          QStringLiteral("SELECT DISTINCT strftime('%m', asset_date / 1000, 'unixepoch') AS m FROM "
                                         "icloud_assets WHERE library_type = ? AND asset_date >= ? AND asset_date < ? "
                                         "ORDER BY m ASC"),
                          {libraryName, start, end});
    };
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QStringList> ICloudPhotoCacheDb::getDistinctDays(QString year, QString month, LibraryType library)
{
    bool yearOk = false;
    bool monthOk = false;
    const int yearNumber = year.toInt(&yearOk);
    const int monthNumber = month.toInt(&monthOk);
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

QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::queryByDateRange(QDateTime start, QDateTime end, LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [from = cacheMillis(start), to = cacheMillis(end), libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheAssets(connection,
                           QStringLiteral("SELECT * FROM icloud_assets WHERE asset_date >= ? AND asset_date < ? AND "
                                          "library_type = ? ORDER BY asset_date DESC"),
                           {from, to, libraryName});
    };
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::queryByAlbum(QString albumRecordName, LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [albumRecordName, libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheAssets(connection,
                           // The album's members first (CROSS JOIN keeps that order), each photo by
                           // its key, then sorted: left to itself SQLite walks every photo of the
                           // library in date order and looks each one up among the members. The
                           // row id breaks ties as that walk did.
                           QStringLiteral("SELECT a.* FROM icloud_asset_albums m CROSS JOIN icloud_assets a ON "
                                          "a.record_name = m.asset_record_name WHERE m.album_record_name = ? AND "
                                          "a.library_type = ? ORDER BY a.asset_date DESC, a.rowid DESC"),
                           {albumRecordName, libraryName});
    };
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<PhotoAsset>> ICloudPhotoCacheDb::queryBySmartFolder(SmartFolderType type, LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [typeName = nameOf(type), libraryName = nameOf(library)](QSqlDatabase& connection) {
        return cacheAssets(connection,
                           QStringLiteral("SELECT a.* FROM icloud_assets a JOIN icloud_asset_smart_folders s ON "
                                          "s.asset_record_name = a.record_name WHERE s.smart_folder_type = ? AND "
                                          "a.library_type = ? ORDER BY a.asset_date DESC"),
                           {typeName, libraryName});
    };
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<PhotoAlbum>> ICloudPhotoCacheDb::getAlbums(LibraryType library)
{
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [libraryName = nameOf(library)](QSqlDatabase& connection) {
        QList<PhotoAlbum> albums;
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
