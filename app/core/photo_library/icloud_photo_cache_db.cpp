/*
 * Opens, replaces and removes the SQLite file that holds the photo cache. Work goes through
 * database(), which hands out one shared handle and opens the file on first use; an open that
 * finds the file damaged moves it aside and starts a new one. A full read fills a second cache
 * object made by stagingCache(), and replaceWith() then copies its tables into this one in a
 * single transaction. The handle and the path of a damaged copy are the state these steps share:
 * replaceWith() and deleteFiles() forget the copy, while close() drops only the handle.
 */
#include "photo_library/icloud_photo_cache_db.h"

#include "base/dprint.h"
#include "db/sqlite_database.h"
#include "photo_library/icloud_photo_cache_sql.h"
#include "platform/documents_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QStringList>

namespace cirrodesk {

const QString ICloudPhotoCacheDb::kFileName = QStringLiteral("skyalbum_cache.db");
const QString ICloudPhotoCacheDb::kStagingFileName = QStringLiteral("skyalbum_cache.staging.db");
const QString ICloudPhotoCacheDb::kDamagedSuffix = QStringLiteral(".damaged");
const QString ICloudPhotoCacheDb::kSyncLockFileName = QStringLiteral(".skyalbum_sync.lock");
const QString ICloudPhotoCacheDb::kSessionLockFileName = QStringLiteral(".skyalbum_session.lock");

namespace {

// SQLite's answer when a file is no database, or its pages do not read.
bool cacheFileDamaged(const SqlError& error)
{
    constexpr int kCorrupt = 11;      // SQLITE_CORRUPT
    constexpr int kNotADatabase = 26; // SQLITE_NOTADB
    // SQLite's extended codes keep the primary code in the low byte: 267 (a corrupt virtual table)
    // & 0xff gives 11, so it counts as damage too.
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
    // QFile::rename does not overwrite, so a leftover under this process id would block the move.
    QFile::remove(moving);
    // When the rename fails but the file is gone, another window has moved it, and this one
    // carries on as if it had done so itself.
    if (!QFile::rename(file, moving))
        return QFileInfo::exists(file) ? std::nullopt : std::optional<QString>(kept);
    // The new cache opens under the same name, and SQLite would look at side files left there as
    // if they were its own.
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

// The handle is closed before its file goes. One file that cannot be removed does not stop the
// rest, and a file that does not exist counts as removed.
QCoro::Task<bool> ICloudPhotoCacheDb::deleteFiles()
{
    co_await close();
    const QString file = path();
    const QDir folder = QFileInfo(file).absoluteDir();
    const QString staging = folder.filePath(kStagingFileName);
    bool removed = true;
    for (const QString& each : QStringList { file } + SqliteDatabase::sideFiles(file) + QStringList { staging }
             + SqliteDatabase::sideFiles(staging)
             + QStringList { file + kDamagedSuffix, folder.filePath(kSyncLockFileName),
                             folder.filePath(kSessionLockFileName) }) {
        if (QFileInfo::exists(each) && !QFile::remove(each))
            removed = false;
    }
    _damagedCopy.reset();
    co_return removed;
}

std::unique_ptr<ICloudPhotoCacheDb> ICloudPhotoCacheDb::stagingCache() const
{
    // It shares the folder function, so both files sit side by side; nothing is opened until the
    // new object is first used.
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
    // Closing ends the staging cache's own connection before the file is attached here and later
    // deleted.
    co_await staging.close();
    const std::shared_ptr<SqliteDatabase> db = co_await database();
    auto work = [stagingFile](QSqlDatabase& connection) {
        sql::execute(connection, QStringLiteral("ATTACH DATABASE ? AS staging"), { stagingFile });
        // Declared before the transaction, so it runs after the commit or rollback: SQLite refuses
        // to detach a database that a transaction still uses. The error is caught because an
        // exception leaving a scope guard's destructor would end the process.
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
                // table_info gives no rows, rather than an error, for a table that does not exist.
                // Throwing here leaves the transaction before this table is emptied.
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
    // The copy is committed by now, so a staging file that stays is only logged. If the copy
    // throws, neither the removal nor markRebuilt() is reached.
    if (!SqliteDatabase::deleteDatabaseFiles(stagingFile))
        appLogWarning(QStringLiteral("Photo cache: the staging file ") + stagingFile + QStringLiteral(" stays"));
    markRebuilt();
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> ICloudPhotoCacheDb::database()
{
    // A handle that was closed elsewhere does not count, and the file is opened again.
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
    hooks.onOpen = &ICloudPhotoCacheDb::onOpen;
    // Carries the error text out of the handler, since C++ allows no co_await inside a catch block
    // and the second open needs one.
    std::optional<QString> damage;
    try {
        std::shared_ptr<SqliteDatabase> db = co_await SqliteDatabase::open(file, hooks);
        _db = db;
        co_return db;
    } catch (const SqlError& error) {
        // Other errors, such as a locked file, say nothing about the contents, so the file stays
        // where it is and the caller gets the error.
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
    // Tried once only: a failure here goes to the caller, and the damaged copy is recorded only
    // after the new file has opened.
    std::shared_ptr<SqliteDatabase> db = co_await SqliteDatabase::open(file, hooks);
    _damagedCopy = *kept;
    _db = db;
    co_return db;
}

QCoro::Task<void> ICloudPhotoCacheDb::close()
{
    // The member is emptied before the wait, so a call to database() during the close opens a new
    // handle instead of getting the one that is closing.
    std::shared_ptr<SqliteDatabase> db = std::exchange(_db, nullptr);
    if (db)
        co_await db->close();
}

} // namespace cirrodesk
