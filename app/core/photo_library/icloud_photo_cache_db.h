#pragma once

#include "base/single_flight.h"
#include "photo_library/photo_models.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;

namespace cirrodesk {

class SqliteDatabase;

// The local SQLite mirror of the photo library: one row per photo, the album
// tree, the members of albums and smart folders, and the library's sync
// token. The file "skyalbum_cache.db" sits in the user's documents folder;
// each window process opens its own handle on it (database thread, WAL, busy
// timeout, bound values only, as the job database). The handle opens on first
// use and stays open. SQLite errors reach the caller as SqlError.
//
// A file that is no database (damaged) is kept aside once, as the file's name
// followed by ".damaged" (replacing an earlier aside copy), when it is
// opened; the cache starts again empty and tells its readers until a full
// read of the library has filled it again.
class ICloudPhotoCacheDb {
public:
    static const QString kFileName;
    // The file a full read of the library fills before it replaces the cache.
    static const QString kStagingFileName;
    static const QString kDamagedSuffix;
    // The photo library's lock files beside the cache: one keeps its syncs,
    // the other its session restores, one at a time across the window
    // processes.
    static const QString kSyncLockFileName;
    static const QString kSessionLockFileName;
    static constexpr int kVersion = 3;

    // folder: where the file lives, asked at each open; fileName: the file's
    // name in it.
    explicit ICloudPhotoCacheDb(std::function<QString()> folder, QString fileName = kFileName);
    ~ICloudPhotoCacheDb();
    ICloudPhotoCacheDb(const ICloudPhotoCacheDb&) = delete;
    ICloudPhotoCacheDb& operator=(const ICloudPhotoCacheDb&) = delete;

    // The process's cache, in the documents folder the platform reports.
    static ICloudPhotoCacheDb& instance();

    // The open handle; callers that come while the file opens share that
    // open. A failed open reaches every waiting caller and the next call
    // tries again.
    QCoro::Task<std::shared_ptr<SqliteDatabase>> database();
    QCoro::Task<void> close();
    QString path() const;
    // Closes the cache and removes its file, the file's side files, the
    // staging file of a full read, a damaged file kept aside and the photo
    // library's lock files beside it (the application reset). False when one
    // of them stays.
    QCoro::Task<bool> deleteFiles();

    // The copy of a damaged file this cache kept aside, while no full read
    // has filled the cache since; none otherwise.
    std::optional<QString> damagedCopy() const { return _damagedCopy; }
    // A full read of the library filled the cache.
    void markRebuilt() { _damagedCopy.reset(); }

    // A cache on the staging file beside this one, which a full read fills
    // while this cache keeps what it holds.
    std::unique_ptr<ICloudPhotoCacheDb> stagingCache() const;
    // Closes the cache and removes its file and the file's side files (a
    // staging file no longer needed). False when one of them stays.
    QCoro::Task<bool> discard();
    // Everything of this cache becomes what the staging cache holds, in one
    // transaction, so that readers see either the old cache or the new one;
    // the staging file is removed afterwards and the cache counts as rebuilt.
    QCoro::Task<void> replaceWith(ICloudPhotoCacheDb& staging);

    // Writers. Each call is one transaction: one failing row writes none.
    QCoro::Task<void> upsertAssets(QList<PhotoAsset> assets, LibraryType library);
    QCoro::Task<void> deleteAssets(QStringList recordNames);
    QCoro::Task<void> upsertAlbums(QList<PhotoAlbum> albums);
    // The album table becomes the given list: albums not in it go, with their
    // memberships; the others are written as upsertAlbums writes them.
    QCoro::Task<void> replaceAlbums(QList<PhotoAlbum> albums);
    QCoro::Task<void> addAssetAlbum(QString assetRecordName, QString albumRecordName);
    // Many members of one album in one transaction.
    QCoro::Task<void> addAssetsToAlbum(QStringList assetRecordNames, QString albumRecordName);
    QCoro::Task<void> addAssetSmartFolder(QString assetRecordName, SmartFolderType type);
    QCoro::Task<void> addAssetsToSmartFolder(QStringList assetRecordNames, SmartFolderType type);
    // The smart folder's members become the given photos (one transaction).
    QCoro::Task<void> replaceSmartFolderMembers(QStringList assetRecordNames, SmartFolderType type);
    QCoro::Task<void> setSyncToken(QString token);
    QCoro::Task<void> clearAll();

    // Readers. Years, months and days are those of the photo's UTC date.
    QCoro::Task<std::optional<PhotoAsset>> getAssetByRecordName(QString recordName);
    // The photos (of either library) whose file is that master record.
    QCoro::Task<QList<PhotoAsset>> getAssetsByMasterRecordName(QString masterRecordName);
    QCoro::Task<std::optional<QString>> getSyncToken();
    QCoro::Task<qint64> getSyncedCount();
    QCoro::Task<QStringList> getDistinctYears(LibraryType library);
    QCoro::Task<QStringList> getDistinctMonths(QString year, LibraryType library);
    QCoro::Task<QStringList> getDistinctDays(QString year, QString month, LibraryType library);
    // asset_date in [start, end), newest first.
    QCoro::Task<QList<PhotoAsset>> queryByDateRange(QDateTime start, QDateTime end, LibraryType library);
    QCoro::Task<QList<PhotoAsset>> queryByAlbum(QString albumRecordName, LibraryType library);
    QCoro::Task<QList<PhotoAsset>> queryBySmartFolder(SmartFolderType type, LibraryType library);
    QCoro::Task<QList<PhotoAlbum>> getAlbums(LibraryType library);

    // The open steps, on the database thread.
    static void onConfigure(QSqlDatabase& db);
    static void onCreate(QSqlDatabase& db, int version);
    static void onUpgrade(QSqlDatabase& db, int oldVersion, int newVersion);
    static void onOpen(QSqlDatabase& db);

    // The JSON text of a versions map, and back. Reading never fails: text
    // that is no JSON object gives no versions, and entries under a name that
    // is no version, or whose value is malformed, are skipped.
    static QString versionsToJson(const QMap<PhotoVersion, AssetVersionInfo>& versions);
    static QMap<PhotoVersion, AssetVersionInfo> versionsFromJson(const QString& text);
    // The same from the text's UTF-8 bytes, as the file stores it.
    static QMap<PhotoVersion, AssetVersionInfo> versionsFromJson(QByteArrayView utf8);

private:
    QCoro::Task<std::shared_ptr<SqliteDatabase>> openDatabase();

    std::function<QString()> _folder;
    QString _fileName;
    std::optional<QString> _damagedCopy;
    std::shared_ptr<SqliteDatabase> _db;
    SingleFlight<std::shared_ptr<SqliteDatabase>> _opening;
};

} // namespace cirrodesk
