// Reading the library into the cache: the full re-sync (through a staging
// cache), the first sync, the album tree, the shared library, smart folders
// and the photo count.

#include "photo_library/icloud_library.h"

#include "base/await_within.h"
#include "base/dprint.h"
#include "photo_library/icloud_library_steps.h"
#include "photo_library/icloud_photo_cache_db.h"

namespace cirrodesk {

namespace {

// Stores the members of each album that is not a folder; failed member lists
// are passed over.
QCoro::Task<void> storeICloudAlbumMembers(PhotosService service, ICloudPhotoCacheDb* cache, QList<PhotoAlbum> albums,
                                          std::function<void()> beforeWrite)
{
    for (const PhotoAlbum& album : albums) {
        if (album.isFolder)
            continue;
        const ICloudResult<QStringList> members = co_await service.fetchAlbumAssetIds(album.recordName);
        if (beforeWrite)
            beforeWrite();
        if (members.isSuccess() && !members.value().isEmpty())
            co_await cache->addAssetsToAlbum(members.value(), album.recordName);
    }
}

// The album tree as the library lists it now: the cached albums become that
// list (an album gone from the library leaves with its memberships), and the
// members are read of every album that is no folder and not in known.
QCoro::Task<void> storeICloudAlbumTree(PhotosService service, ICloudPhotoCacheDb* cache, QList<PhotoAlbum> albums,
                                       QSet<QString> known, std::function<void()> beforeWrite)
{
    if (beforeWrite)
        beforeWrite();
    QCoro::Task<void> replacing = cache->replaceAlbums(albums);
    co_await std::move(replacing);
    QList<PhotoAlbum> fresh;
    for (const PhotoAlbum& album : albums) {
        if (!known.contains(album.recordName))
            fresh.append(album);
    }
    QCoro::Task<void> members = storeICloudAlbumMembers(std::move(service), cache, std::move(fresh), std::move(beforeWrite));
    co_await std::move(members);
}

// Every page of one library's photos into the cache under that library.
// onPage gets the count stored so far after each page; a set stop ends the
// read after a page (false). Throws ICloudStepFailure with the error's text
// on a failed page.
QCoro::Task<bool> storeICloudPhotoPages(QPointer<ICloudLibrary> holders, std::shared_ptr<PhotosService> service,
                                        ICloudPhotoCacheDb* cache, LibraryType library,
                                        std::function<void(qint64 fetched)> onPage, std::shared_ptr<const bool> stop)
{
    const ICloudAccountFence fence = ICloudAccountFence::of(holders);
    PhotoFetchOptions options;
    options.library = library;
    options.stop = stop;
    qint64 fetched = 0;
    QCoro::AsyncGenerator<ICloudResult<QList<PhotoAsset>>> pages = service->fetchAllAssets(options);
    for (auto it = co_await pages.begin(); it != pages.end(); co_await ++it) {
        const ICloudResult<QList<PhotoAsset>>& page = *it;
        if (page.isFailure())
            throw ICloudStepFailure(page.error().message.toStdString());
        fence.require();
        QCoro::Task<void> storing = cache->upsertAssets(page.value(), library);
        co_await std::move(storing);
        requireHolders(holders);
        fetched += page.value().size();
        if (onPage)
            onPage(fetched);
        if (stop && *stop)
            co_return false;
    }
    co_return !(stop && *stop);
}

// Every page of the personal library into the given cache, then the albums
// with their members, then the token the read began with. onPage gets the
// count stored so far after each page; stop ends the read after a page.
// Throws ICloudStepFailure with the error's text on a failed page.
QCoro::Task<bool> readICloudLibrary(QPointer<ICloudLibrary> holders, std::shared_ptr<PhotosService> service,
                                    ICloudPhotoCacheDb* cache, std::function<void(qint64 fetched)> onPage,
                                    std::shared_ptr<const bool> stop)
{
    const ICloudAccountFence fence = ICloudAccountFence::of(holders);
    QCoro::Task<bool> reading
        = storeICloudPhotoPages(holders, service, cache, LibraryType::personal, std::move(onPage), stop);
    const bool read = co_await std::move(reading);
    requireHolders(holders);
    if (!read)
        co_return false;
    const ICloudResult<QList<PhotoAlbum>> albums = co_await service->fetchAlbums();
    requireHolders(holders);
    if (albums.isSuccess()) {
        QCoro::Task<void> storing = storeICloudAlbumTree(*service, cache, albums.value(), QSet<QString>(), fence.check());
        co_await std::move(storing);
        requireHolders(holders);
    }
    if (stop && *stop)
        co_return false;
    // Only now: a token stored earlier would let a later sync skip the pages
    // this one never stored.
    if (const std::optional<QString> token = service->syncToken()) {
        fence.require();
        co_await cache->setSyncToken(*token);
    }
    co_return true;
}

// The whole library read into the staging cache, which then replaces the
// cache in one transaction: until the read has ended, the cache keeps what it
// held, also when the read fails part-way. The staging file goes in any case.
// Throws what the read or the replacement throws.
QCoro::Task<void> readICloudLibraryAside(QPointer<ICloudLibrary> holders, std::shared_ptr<PhotosService> service,
                                         std::function<void(qint64 fetched)> onPage)
{
    const ICloudAccountFence fence = ICloudAccountFence::of(holders);
    ICloudPhotoCacheDb* cache = &holders->icloudCacheProvider();
    const std::shared_ptr<ICloudPhotoCacheDb> staging = cache->stagingCache();
    // What a read that did not end left behind (the process stopped).
    co_await staging->discard();
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> reading = readICloudLibrary(holders, service, staging.get(), std::move(onPage), nullptr);
        co_await std::move(reading);
        fence.require();
        co_await cache->replaceWith(*staging);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            co_await staging->discard();
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("iCloud: the staging photo cache could not be removed: ")
                          + QString::fromUtf8(error.what()));
        }
        std::rethrow_exception(failure);
    }
}

} // namespace

QCoro::Task<bool> runICloudResyncBody(QPointer<ICloudLibrary> holders)
{
    try {
        const ICloudAccountFence fence = ICloudAccountFence::of(holders);
        publishSyncState(holders, true, 0, -1);
        std::shared_ptr<PhotosService> service = co_await photosServiceOrRestore(holders);
        requireHolders(holders);
        if (!service) {
            publishSyncState(holders, false, 0, -1, QStringLiteral("Session restore failed"));
            co_return false;
        }
        qint64 total = -1;
        const ICloudResult<qint64> count = co_await service->getAssetCount();
        requireHolders(holders);
        if (count.isSuccess()) {
            total = count.value();
        } else if (isRefusedICloudSession(count.error())) {
            // The held session is no longer let in: restore it and count
            // again.
            appLogWarning(QStringLiteral("iCloud: the photo library refused the session — ") + count.error().toString());
            const bool restored = co_await restoreICloudSession(holders);
            requireHolders(holders);
            service = currentPhotosService(holders);
            if (!restored || !service) {
                publishSyncState(holders, false, 0, -1, QStringLiteral("Session restore failed"));
                co_return false;
            }
            const ICloudResult<qint64> recount = co_await service->getAssetCount();
            requireHolders(holders);
            if (recount.isSuccess())
                total = recount.value();
            else
                logICloudCountFailure(recount.error());
        } else {
            logICloudCountFailure(count.error());
        }

        auto onPage = [holders, total](qint64 fetched) {
            publishSyncState(holders, true, fetched, total);
            if (holders)
                holders->raiseSyncProgress();
        };
        QCoro::Task<void> reading = readICloudLibraryAside(holders, service, std::move(onPage));
        co_await std::move(reading);
        requireHolders(holders);
        // The cache no longer holds smart-folder members or shared photos.
        holders->_loadedSmartFolders.clear();
        holders->_sharedLibraryLoaded = false;
        holders->raiseSyncProgress();
        publishSyncState(holders, false, 0, -1, QStringLiteral("Sync complete"));
        co_return true;
    } catch (const std::exception& error) {
        publishSyncFailure(holders, error);
        co_return false;
    }
}

QCoro::Task<bool> runICloudFirstSyncBody(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                         std::shared_ptr<const bool> stop)
{
    std::shared_ptr<PhotosService> service = currentPhotosService(holders);
    if (!service)
        throw ICloudStepFailure("no photos service is signed in");
    auto onPage = [holders, progress](qint64 fetched) mutable {
        progress.setFetched(fetched);
        if (holders)
            holders->raiseSyncProgress();
    };
    ICloudPhotoCacheDb* cache = &holders->icloudCacheProvider();
    const bool done = co_await readICloudLibrary(holders, service, cache, std::move(onPage), stop);
    if (!done) {
        progress.abandon();
        co_return false;
    }
    cache->markRebuilt();
    progress.complete();
    if (holders)
        holders->raiseSyncProgress();
    co_return true;
}

QCoro::Task<bool> loadSmartFolder(QPointer<ICloudLibrary> holders, SmartFolderType type)
{
    try {
        std::shared_ptr<PhotosService> service = co_await photosServiceOrRestore(holders);
        if (!service || !holders)
            co_return false;
        const ICloudResult<QStringList> members = co_await service->fetchSmartFolderAssetIds(type);
        if (!holders || members.isFailure())
            co_return false;
        // The folder's members are those of now: a photo that left it (a
        // favourite no longer) leaves the cached folder too.
        QCoro::Task<void> storing = holders->icloudCacheProvider().replaceSmartFolderMembers(members.value(), type);
        co_await std::move(storing);
        if (!holders)
            co_return false;
        holders->_loadedSmartFolders.insert(type);
        co_return true;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("loadSmartFolder: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

bool isLazySmartFolder(const ICloudLibrary& holders, SmartFolderType type)
{
    return !holders.loadedSmartFolders().contains(type);
}

QCoro::Task<bool> loadSharedLibrary(QPointer<ICloudLibrary> holders, std::function<void(qint64, qint64)> onProgress)
{
    try {
        std::shared_ptr<PhotosService> service = co_await photosServiceOrRestore(holders);
        if (!service || !holders)
            co_return false;
        const ICloudResult<QList<nlohmann::ordered_json>> zones = co_await service->client().listZones();
        requireHolders(holders);
        if (zones.isSuccess() && zones.value().isEmpty()) {
            holders->_sharedLibraryLoaded = true;
            co_return true;
        }
        const ICloudResult<qint64> count = co_await service->getAssetCount(LibraryType::shared);
        requireHolders(holders);
        const qint64 total = count.isSuccess() ? count.value() : -1;
        auto onPage = [onProgress, total](qint64 loaded) {
            if (onProgress)
                onProgress(loaded, total);
        };
        QCoro::Task<bool> reading = storeICloudPhotoPages(holders, service, &holders->icloudCacheProvider(),
                                                          LibraryType::shared, std::move(onPage), nullptr);
        co_await std::move(reading);
        requireHolders(holders);
        holders->_sharedLibraryLoaded = true;
        co_return true;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("loadSharedLibrary: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<void> _refreshICloudAlbumTree(PhotosService service, ICloudPhotoCacheDb& cache, std::function<void()> beforeWrite)
{
    const ICloudResult<QList<PhotoAlbum>> albums = co_await service.fetchAlbums();
    if (albums.isFailure())
        co_return;
    QSet<QString> known;
    const QList<PhotoAlbum> cached = co_await cache.getAlbums(LibraryType::personal);
    for (const PhotoAlbum& album : cached)
        known.insert(album.recordName);
    QCoro::Task<void> storing
        = storeICloudAlbumTree(std::move(service), &cache, albums.value(), std::move(known), std::move(beforeWrite));
    co_await std::move(storing);
}

void logICloudCountFailure(const ICloudError& error)
{
    appLogWarning(QStringLiteral("iCloud: asset count lookup failed — ") + toString(error.type) + QStringLiteral(": ")
                  + error.message);
}

QCoro::Task<qint64> resolveInitialSyncTotal(ICloudCountOperation count, ICloudSyncProgress progress,
                                            std::chrono::milliseconds limit)
{
    try {
        const QString zone = QStringLiteral("PrimarySync");
        const QString name = QStringLiteral("iCloud photo count");
        QCoro::Task<ICloudResult<qint64>> counting = count(LibraryType::personal, zone);
        std::optional<ICloudResult<qint64>> answer = co_await awaitWithin(std::move(counting), limit, name);
        if (!answer) {
            logICloudCountFailure({ ICloudErrorType::unknown, QStringLiteral("timed out before the sync started"), std::nullopt });
            co_return -1;
        }
        if (answer->isFailure()) {
            logICloudCountFailure(answer->error());
            co_return -1;
        }
        const qint64 total = answer->value();
        appLogInfo(QStringLiteral("iCloud: library total = ") + QString::number(total) + QStringLiteral(" assets"));
        progress.setTotal(total);
        co_return total;
    } catch (const std::exception& error) {
        logICloudCountFailure({ ICloudErrorType::unknown, QString::fromUtf8(error.what()), std::nullopt });
        co_return -1;
    }
}

} // namespace cirrodesk
