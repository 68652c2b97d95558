#include "photo_library/icloud_library.h"

#include "base/dprint.h"
#include "base/await_within.h"
#include "base/secure_storage.h"
#include "base/service_slot.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/record_parser.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QFile>
#include <QHostAddress>
#include <QLockFile>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace cirrodesk {

// The runs of one library. A caller that comes while a sync is in flight
// joins it, except that a full re-sync asked for while an incremental sync
// runs follows that one (and later callers join the full one).
struct ICloudLibrary::Runs {
    enum class SyncKind { incremental, full };
    SingleFlight<bool> restore;
    SingleFlight<bool> sync;
    // The kind of the sync that callers join now (read while one is in flight).
    SyncKind latestSync = SyncKind::incremental;
    // Counts the changes of the library's account (another Apple ID, the
    // photo remote deleted): a sync of an earlier account stores nothing more.
    quint64 account = 0;
};

namespace {

ServiceSlot<ICloudLibrary> g_icloudLibrarySlot;

const QString kSessionKey = QStringLiteral("icloud_session");
const QString kPasswordKey = QStringLiteral("icloud_password");
const QString kDatabaseEndpoint = QStringLiteral("ckdatabasews");
// Record names asked for in one lookup.
constexpr qsizetype kLookupBatch = 200;
// Answers of the change feed read in one sync at most.
constexpr int kMaxFeedAnswers = 10000;

ICloudSyncState syncStateOf(bool syncing, qint64 fetched, qint64 total, std::optional<QString> message = std::nullopt)
{
    return ICloudSyncState { syncing, fetched, total, std::move(message) };
}

void publishSyncState(const QPointer<ICloudLibrary>& holders, ICloudSyncState state)
{
    if (holders)
        holders->icloudSyncStateProvider.set(std::move(state));
}

// A failure of a step, carried to the end of the operation that runs it.
class ICloudStepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gone holders end an operation the same way as a failure.
void requireHolders(const QPointer<ICloudLibrary>& holders)
{
    if (!holders)
        throw ICloudStepFailure("the photo library was closed");
}

// The account a sync reads for: it throws before a write once the library's
// account changed, so that a sync still under way never stores the previous
// account's photos, albums or token into the emptied cache.
struct ICloudAccountFence {
    QPointer<ICloudLibrary> holders;
    quint64 account = 0;

    static ICloudAccountFence of(const QPointer<ICloudLibrary>& holders)
    {
        requireHolders(holders);
        return ICloudAccountFence { holders, holders->runs().account };
    }
    void require() const
    {
        requireHolders(holders);
        if (holders->runs().account != account)
            throw ICloudStepFailure("the photo library's account changed");
    }
    std::function<void()> check() const
    {
        return [fence = *this] { fence.require(); };
    }
};

SecureSharedPreferences& icloudSecureStore(const ICloudLibrary& holders)
{
    return holders.options().secureStore ? holders.options().secureStore() : SecureSharedPreferences::instance();
}

// The lock file that keeps one kind of run of all window processes one at a
// time: taken once no other process holds it; waiting does not block the
// event loop. Null when no lock file can be made (the run then goes ahead
// alone, with a warning).
QCoro::Task<std::unique_ptr<QLockFile>> acquireICloudRunLock(QString folder, QString name,
                                                             std::chrono::milliseconds poll)
{
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(name));
    // A run lasts as long as the library takes to read: only a lock whose
    // process is gone is stale.
    lock->setStaleLockTime(0);
    while (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError) {
            appLogWarning(QStringLiteral("iCloud: cannot take the lock ") + name + QStringLiteral(" in ") + folder);
            co_return {};
        }
        co_await QCoro::sleepFor(poll);
    }
    // The lock names the process that holds it: for its owner only, as the
    // cache beside it.
    QFile::setPermissions(QDir(folder).filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    co_return lock;
}

QString icloudLockFolder(const ICloudLibrary& holders)
{
    if (!holders.options().lockFolder.isEmpty())
        return holders.options().lockFolder;
    return QFileInfo(holders.icloudCacheProvider().path()).absolutePath();
}

QCoro::Task<std::unique_ptr<QLockFile>> lockICloudRuns(QPointer<ICloudLibrary> holders, QString name)
{
    requireHolders(holders);
    std::unique_ptr<QLockFile> lock
        = co_await acquireICloudRunLock(icloudLockFolder(*holders), name, holders->options().lockPoll);
    requireHolders(holders);
    co_return lock;
}

std::shared_ptr<ICloudAuth> makeICloudAuth(const QString& domain, const QString& clientId,
                                           const ICloudAuthSettings& settings)
{
    std::optional<QString> id;
    if (!clientId.isEmpty())
        id = clientId;
    // deleteLater: the client may be let go from inside one of its replies.
    return std::shared_ptr<ICloudAuth>(new ICloudAuth(domain.isEmpty() ? QStringLiteral("com") : domain, id, settings),
                                       [](ICloudAuth* auth) { auth->deleteLater(); });
}

std::optional<QString> databaseEndpointOf(const ICloudSession& session)
{
    for (const auto& entry : session.serviceEndpoints) {
        if (entry.first == kDatabaseEndpoint && !entry.second.isEmpty())
            return entry.second;
    }
    return std::nullopt;
}

bool isAccountGate(ICloudErrorType type)
{
    return type == ICloudErrorType::termsUpdateNeeded || type == ICloudErrorType::accountRepairNeeded;
}

std::shared_ptr<PhotosService> currentPhotosService(const QPointer<ICloudLibrary>& holders)
{
    return holders ? holders->icloudPhotosServiceStateProvider.value() : nullptr;
}

// The held photos service, restoring the session when none is held.
QCoro::Task<std::shared_ptr<PhotosService>> photosServiceOrRestore(QPointer<ICloudLibrary> holders)
{
    if (std::shared_ptr<PhotosService> service = currentPhotosService(holders))
        co_return service;
    if (!co_await restoreICloudSession(holders))
        co_return {};
    co_return currentPhotosService(holders);
}

// ---- Session restore ---------------------------------------------------

QCoro::Task<bool> runICloudRestore(QPointer<ICloudLibrary> holders)
{
    try {
        const std::unique_ptr<QLockFile> lock = co_await lockICloudRuns(holders, QStringLiteral(".skyalbum_session.lock"));
        SecureSharedPreferences& store = icloudSecureStore(*holders);
        const std::optional<QString> text = store.getString(kSessionKey);
        if (!text || text->isEmpty())
            co_return false;
        const ICloudSession stored = ICloudSession::fromJsonText(*text);
        const ICloudAuthSettings settings = holders->options().authSettings;

        std::shared_ptr<ICloudAuth> auth = makeICloudAuth(stored.domain, stored.clientId, settings);
        const ICloudResult<bool> restored = co_await auth->restoreSession(stored);
        requireHolders(holders);
        if (restored.isSuccess()) {
            const ICloudSession current = auth->getSession();
            co_return holders->setUpLibrary(auth, current, stored.appleId);
        }
        appLogWarning(QStringLiteral("restoreICloudSession: ") + restored.error().toString());
        if (isAccountGate(restored.error().type))
            co_return false;

        // The saved password, once: a refused one is not tried again in this
        // process (every try may lock the account or alert its devices).
        if (holders->_savedPasswordRefused)
            co_return false;
        const std::optional<QString> password = icloudSecureStore(*holders).getString(kPasswordKey);
        if (!password || password->isEmpty())
            co_return false;
        std::shared_ptr<ICloudAuth> fresh = makeICloudAuth(stored.domain, stored.clientId, settings);
        // As the first sign-in did: this device was trusted then.
        if (stored.trustToken)
            fresh->useTrustToken(*stored.trustToken);
        const ICloudResult<ICloudAuthState> login = co_await fresh->login(stored.appleId, *password);
        requireHolders(holders);
        if (login.isFailure()) {
            appLogWarning(QStringLiteral("restoreICloudSession: sign-in with the saved password failed: ")
                          + login.error().toString());
            if (login.error().type != ICloudErrorType::networkError)
                holders->_savedPasswordRefused = true;
            co_return false;
        }
        if (login.value() != ICloudAuthState::authenticated) {
            appLogWarning(QStringLiteral("restoreICloudSession: the saved password needs the user (")
                          + toString(login.value()) + QLatin1Char(')'));
            holders->_savedPasswordRefused = true;
            co_return false;
        }
        const ICloudSession session = fresh->getSession();
        if (!holders->setUpLibrary(fresh, session, stored.appleId))
            co_return false;
        if (!icloudSecureStore(*holders).setString(kSessionKey, session.toJsonText()))
            appLogWarning(QStringLiteral("restoreICloudSession: the new session could not be stored"));
        co_return true;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("restoreICloudSession: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

// ---- Reading the whole library -------------------------------------------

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

// The full re-sync itself; the caller holds the sync lock.
QCoro::Task<bool> runICloudResyncBody(QPointer<ICloudLibrary> holders)
{
    try {
        const ICloudAccountFence fence = ICloudAccountFence::of(holders);
        publishSyncState(holders, syncStateOf(true, 0, -1));
        std::shared_ptr<PhotosService> service = co_await photosServiceOrRestore(holders);
        requireHolders(holders);
        if (!service) {
            publishSyncState(holders, syncStateOf(false, 0, -1, QStringLiteral("Session restore failed")));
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
                publishSyncState(holders, syncStateOf(false, 0, -1, QStringLiteral("Session restore failed")));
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
            publishSyncState(holders, syncStateOf(true, fetched, total));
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
        publishSyncState(holders, syncStateOf(false, 0, -1, QStringLiteral("Sync complete")));
        co_return true;
    } catch (const std::exception& error) {
        publishSyncState(holders, syncStateOf(false, 0, -1, QStringLiteral("Sync failed: ") + QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<bool> runICloudResync(QPointer<ICloudLibrary> holders)
{
    std::unique_ptr<QLockFile> lock;
    try {
        lock = co_await lockICloudRuns(holders, QStringLiteral(".skyalbum_sync.lock"));
    } catch (const std::exception&) {
        co_return false;
    }
    co_return co_await runICloudResyncBody(holders);
}

// ---- Incremental sync ------------------------------------------------------

// The changes of one sync, gathered over every answer of the feed.
struct ICloudFeedChanges {
    QList<PhotoAsset> changed;
    QHash<QString, qsizetype> changedIndex; // record name -> position in changed
    QStringList deleted;
    // Halves still without a partner, by master record name.
    QHash<QString, UnpairedRecord> loneAssets;
    QHash<QString, UnpairedRecord> loneMasters;

    void add(const PhotoAsset& asset)
    {
        const auto it = changedIndex.constFind(asset.recordName);
        if (it != changedIndex.cend()) {
            changed[*it] = asset;
            return;
        }
        changedIndex.insert(asset.recordName, changed.size());
        changed.append(asset);
    }

    // A half of this answer: paired with a half of an earlier answer, or kept.
    void addHalf(const UnpairedRecord& half)
    {
        const bool isAsset = half.recordType == u"CPLAsset";
        QHash<QString, UnpairedRecord>& partners = isAsset ? loneMasters : loneAssets;
        const auto partner = partners.constFind(half.masterRecordName);
        if (partner != partners.cend() && half.record && partner->record) {
            const std::optional<PhotoAsset> pair = isAsset ? RecordParser::parsePair(*half.record, *partner->record)
                                                           : RecordParser::parsePair(*partner->record, *half.record);
            partners.erase(partner);
            if (pair)
                add(*pair);
            return;
        }
        (isAsset ? loneAssets : loneMasters).insert(half.masterRecordName, half);
    }
};

// The records of a lookup of record names, in batches. Throws
// ICloudStepFailure when a lookup fails.
QCoro::Task<nlohmann::ordered_json> lookupICloudRecords(PhotosService service, QStringList names)
{
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (qsizetype start = 0; start < names.size(); start += kLookupBatch) {
        const ICloudResult<nlohmann::ordered_json> answer
            = co_await service.client().lookupRecords(names.mid(start, kLookupBatch));
        if (answer.isFailure())
            throw ICloudStepFailure(answer.error().message.toStdString());
        const auto list = answer.value().find("records");
        if (list == answer.value().end() || !list->is_array())
            continue;
        for (const auto& record : *list) {
            // A record that is gone comes back with an error instead of fields.
            if (record.is_object() && record.contains("fields"))
                records.push_back(record);
        }
    }
    co_return records;
}

// Completes the halves left without a partner: an asset's master is looked
// up; a master's assets are those the cache knows for it, looked up afresh.
QCoro::Task<void> completeICloudHalves(PhotosService service, ICloudPhotoCacheDb* cache, ICloudFeedChanges* changes)
{
    if (changes->loneAssets.isEmpty() && changes->loneMasters.isEmpty())
        co_return;
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    QStringList lookups;
    for (const UnpairedRecord& half : std::as_const(changes->loneAssets)) {
        if (half.record)
            records.push_back(*half.record);
        lookups.append(half.masterRecordName);
    }
    for (const UnpairedRecord& half : std::as_const(changes->loneMasters)) {
        if (!half.record)
            continue;
        records.push_back(*half.record);
        const QList<PhotoAsset> cachedAssets = co_await cache->getAssetsByMasterRecordName(half.recordName);
        for (const PhotoAsset& cached : cachedAssets) {
            if (!changes->changedIndex.contains(cached.recordName))
                lookups.append(cached.recordName);
        }
    }
    changes->loneAssets.clear();
    changes->loneMasters.clear();
    lookups.removeDuplicates();
    if (!lookups.isEmpty()) {
        nlohmann::ordered_json found = co_await lookupICloudRecords(service, lookups);
        for (auto& record : found)
            records.push_back(std::move(record));
    }
    for (const PhotoAsset& asset : RecordParser::parsePage(records).assets)
        changes->add(asset);
}

QCoro::Task<bool> runICloudIncrementalBody(QPointer<ICloudLibrary> holders)
{
    try {
        const ICloudAccountFence fence = ICloudAccountFence::of(holders);
        ICloudPhotoCacheDb* cache = &holders->icloudCacheProvider();
        const std::optional<QString> token = co_await cache->getSyncToken();
        requireHolders(holders);
        if (cache->damagedCopy()) {
            // The cache started anew in place of a damaged file: only a full
            // read fills it again.
            holders->runs().latestSync = ICloudLibrary::Runs::SyncKind::full;
            co_return co_await runICloudResyncBody(holders);
        }
        if (!token || token->isEmpty()) {
            // Photos without a token come from a first sync that did not end:
            // only a full read completes them.
            const qint64 cached = co_await cache->getSyncedCount();
            requireHolders(holders);
            if (cached > 0) {
                holders->runs().latestSync = ICloudLibrary::Runs::SyncKind::full;
                co_return co_await runICloudResyncBody(holders);
            }
            appLogInfo(QStringLiteral("iCloud: no incremental sync: no sync token and no cached photo "
                                      "(the library has not been read in full yet)"));
            co_return false;
        }
        std::shared_ptr<PhotosService> service = co_await photosServiceOrRestore(holders);
        requireHolders(holders);
        if (!service)
            co_return false;

        publishSyncState(holders, syncStateOf(true, 0, -1, QStringLiteral("Checking for updates...")));
        holders->raiseSyncProgress();

        ICloudFeedChanges changes;
        QString cursor = *token;
        bool sessionRestored = false;
        for (int answers = 0; answers < kMaxFeedAnswers; ++answers) {
            const ICloudResult<IncrementalSyncResult> feed = co_await service->fetchUpdatedAssets(cursor);
            requireHolders(holders);
            if (feed.isFailure()) {
                appLogWarning(QStringLiteral("iCloud: change feed failed — ") + feed.error().toString());
                // Only an expired token needs the full read; any other
                // failure fails this sync and keeps the cache and its token
                // for the next one.
                if (isExpiredSyncToken(feed.error())) {
                    publishSyncState(holders, syncStateOf(true, 0, -1, QStringLiteral("Sync token expired. Re-syncing...")));
                    holders->runs().latestSync = ICloudLibrary::Runs::SyncKind::full;
                    co_return co_await runICloudResyncBody(holders);
                }
                if (isRefusedICloudSession(feed.error()) && !sessionRestored) {
                    // The held session is no longer let in: restore it once
                    // and ask again from the same token.
                    sessionRestored = true;
                    const bool restored = co_await restoreICloudSession(holders);
                    requireHolders(holders);
                    std::shared_ptr<PhotosService> renewed = currentPhotosService(holders);
                    if (restored && renewed) {
                        service = std::move(renewed);
                        --answers;
                        continue;
                    }
                }
                throw ICloudStepFailure(feed.error().message.toStdString());
            }
            for (const PhotoAsset& asset : feed.value().changed)
                changes.add(asset);
            for (const UnpairedRecord& half : feed.value().unpaired)
                changes.addHalf(half);
            changes.deleted.append(feed.value().deletedRecordNames);
            cursor = feed.value().syncToken;
            if (!feed.value().moreComing)
                break;
        }
        co_await completeICloudHalves(*service, cache, &changes);
        requireHolders(holders);

        changes.deleted.removeDuplicates();
        fence.require();
        if (!changes.changed.isEmpty())
            co_await cache->upsertAssets(changes.changed, LibraryType::personal);
        fence.require();
        if (!changes.deleted.isEmpty())
            co_await cache->deleteAssets(changes.deleted);
        co_await _refreshICloudAlbumTree(*service, *cache, fence.check());
        // Last: the token moves on only once everything before it is stored.
        fence.require();
        co_await cache->setSyncToken(cursor);
        requireHolders(holders);

        const bool anything = !changes.changed.isEmpty() || !changes.deleted.isEmpty();
        if (anything)
            holders->_loadedSmartFolders.clear();
        const QString message = anything ? QStringLiteral("Updated: +") + QString::number(changes.changed.size())
                                               + QStringLiteral(" -") + QString::number(changes.deleted.size())
                                         : QStringLiteral("Up to date");
        publishSyncState(holders, syncStateOf(false, 0, -1, message));
        co_return true;
    } catch (const std::exception& error) {
        publishSyncState(holders, syncStateOf(false, 0, -1, QStringLiteral("Sync failed: ") + QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<bool> runICloudIncremental(QPointer<ICloudLibrary> holders)
{
    std::unique_ptr<QLockFile> lock;
    try {
        lock = co_await lockICloudRuns(holders, QStringLiteral(".skyalbum_sync.lock"));
    } catch (const std::exception&) {
        co_return false;
    }
    co_return co_await runICloudIncrementalBody(holders);
}

QCoro::Task<bool> runICloudFirstSync(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                     std::shared_ptr<const bool> stop)
{
    std::unique_ptr<QLockFile> lock;
    try {
        lock = co_await lockICloudRuns(holders, QStringLiteral(".skyalbum_sync.lock"));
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
    } catch (const std::exception& error) {
        progress.fail(QString::fromUtf8(error.what()));
        co_return false;
    }
}

// Empties the cache for another account; the caller holds the sync lock.
QCoro::Task<bool> runICloudAccountClear(QPointer<ICloudLibrary> holders)
{
    std::unique_ptr<QLockFile> lock = co_await lockICloudRuns(holders, QStringLiteral(".skyalbum_sync.lock"));
    requireHolders(holders);
    co_await holders->icloudCacheProvider().clearAll();
    requireHolders(holders);
    holders->_loadedSmartFolders.clear();
    holders->_sharedLibraryLoaded = false;
    // Callers that joined this run were after a sync: none was done.
    co_return false;
}

} // namespace

// ---- The library -------------------------------------------------------------

ICloudLibrary::ICloudLibrary(ICloudLibraryOptions options, QObject* parent)
    : QObject(parent)
    , icloudSyncProgressNotifier(0)
    , _options(std::move(options))
    , _runs(std::make_unique<Runs>())
{
}

ICloudLibrary::~ICloudLibrary()
{
    g_icloudLibrarySlot.uninstall(this);
}

ICloudLibrary& ICloudLibrary::instance()
{
    return g_icloudLibrarySlot.get();
}

void ICloudLibrary::setInstance(ICloudLibrary* library)
{
    g_icloudLibrarySlot.install(library);
}

ICloudPhotoCacheDb& ICloudLibrary::icloudCacheProvider() const
{
    return _options.cache ? *_options.cache : ICloudPhotoCacheDb::instance();
}

bool ICloudLibrary::icloudThumbnailMode(int panelIndex) const
{
    return icloudViewModeProvider.value().value(panelIndex, true);
}

void ICloudLibrary::setIcloudThumbnailMode(int panelIndex, bool thumbnails)
{
    QMap<int, bool> modes = icloudViewModeProvider.value();
    modes.insert(panelIndex, thumbnails);
    icloudViewModeProvider.set(std::move(modes));
}

void ICloudLibrary::raiseSyncProgress()
{
    icloudSyncProgressNotifier.set(icloudSyncProgressNotifier.value() + 1);
}

ICloudSyncProgress ICloudLibrary::syncProgress()
{
    return ICloudSyncProgress { QPointer<ICloudSyncStateHolder>(&icloudSyncStateProvider) };
}

bool ICloudLibrary::setUpLibrary(std::shared_ptr<ICloudAuth> auth, const ICloudSession& session,
                                 std::optional<QString> appleId)
{
    if (!auth)
        return false;
    const std::optional<QString> endpoint = databaseEndpointOf(session);
    if (!endpoint)
        return false;
    std::shared_ptr<PhotosService> service;
    try {
        CloudKitClient client(*endpoint, session, auth->httpClient(), _options.cloudKitSettings);
        // The service keeps the sign-in client (and its network access
        // manager) alive while any of its requests runs.
        service = std::shared_ptr<PhotosService>(new PhotosService(std::move(client)),
                                                 [auth](PhotosService* photos) { delete photos; });
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("iCloud: the photo library cannot be set up: ") + QString::fromUtf8(error.what()));
        return false;
    }
    icloudAuthProvider.set(auth);
    icloudPhotosServiceStateProvider.set(service);
    const QString id = appleId && !appleId->isEmpty() ? *appleId : session.appleId;
    setAdapter(std::make_shared<ICloudRemoteAdapter>(icloudCacheProvider(), buildICloudRemoteItem(id)));
    return true;
}

void ICloudLibrary::setAdapter(std::shared_ptr<ICloudRemoteAdapter> adapter)
{
    icloudAdapterProvider.set(std::move(adapter));
}

void ICloudLibrary::forgetLibrary()
{
    icloudAdapterProvider.set(nullptr);
    icloudPhotosServiceStateProvider.set(nullptr);
    icloudAuthProvider.set(nullptr);
    _loadedSmartFolders.clear();
    _sharedLibraryLoaded = false;
    _savedPasswordRefused = false;
}

std::shared_ptr<ICloudRemoteAdapter> currentICloudAdapter()
{
    return ICloudLibrary::instance().icloudAdapterProvider.value();
}

// ---- Operations ----------------------------------------------------------------

QCoro::Task<bool> restoreICloudSession(QPointer<ICloudLibrary> holders)
{
    if (!holders)
        co_return false;
    try {
        QCoro::Task<bool> shared = holders->runs().restore.run([holders] { return runICloudRestore(holders); });
        co_return co_await std::move(shared);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("restoreICloudSession: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<bool> resyncICloudPhotos(QPointer<ICloudLibrary> holders)
{
    if (!holders)
        co_return false;
    try {
        ICloudLibrary::Runs& runs = holders->runs();
        SingleFlight<bool>::Operation operation = [holders] { return runICloudResync(holders); };
        // A full read in flight is joined; an incremental one is let finish
        // and the full read follows it (later callers join that one).
        const bool queue = runs.sync.inFlight() && runs.latestSync != ICloudLibrary::Runs::SyncKind::full;
        runs.latestSync = ICloudLibrary::Runs::SyncKind::full;
        QCoro::Task<bool> shared = queue ? runs.sync.runNext(std::move(operation)) : runs.sync.run(std::move(operation));
        co_return co_await std::move(shared);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("resyncICloudPhotos: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<bool> incrementalSyncICloudPhotos(QPointer<ICloudLibrary> holders)
{
    if (!holders)
        co_return false;
    try {
        ICloudLibrary::Runs& runs = holders->runs();
        if (!runs.sync.inFlight())
            runs.latestSync = ICloudLibrary::Runs::SyncKind::incremental;
        QCoro::Task<bool> shared = runs.sync.run([holders] { return runICloudIncremental(holders); });
        co_return co_await std::move(shared);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("incrementalSyncICloudPhotos: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<bool> firstSyncICloudPhotos(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                        std::shared_ptr<const bool> stop)
{
    if (!holders)
        co_return false;
    try {
        ICloudLibrary::Runs& runs = holders->runs();
        SingleFlight<bool>::Operation operation = [holders, progress, stop] {
            return runICloudFirstSync(holders, progress, stop);
        };
        runs.latestSync = ICloudLibrary::Runs::SyncKind::full;
        QCoro::Task<bool> shared = runs.sync.runNext(std::move(operation));
        co_return co_await std::move(shared);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("iCloud first sync: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<void> clearICloudCacheForNewAccount(QPointer<ICloudLibrary> holders)
{
    if (!holders)
        co_return;
    ICloudLibrary::Runs& runs = holders->runs();
    // From here on the sync under way stores nothing; the cache is emptied
    // once it has ended, and a sync asked for meanwhile joins the emptying.
    ++runs.account;
    SingleFlight<bool>::Operation operation = [holders] { return runICloudAccountClear(holders); };
    QCoro::Task<bool> clearing = runs.sync.runNext(std::move(operation));
    co_await std::move(clearing);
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

bool hasUsableICloudDatabase(const ICloudSession& session)
{
    const std::optional<QString> endpoint = databaseEndpointOf(session);
    if (!endpoint)
        return false;
    const QUrl url(*endpoint);
    const QHostAddress host(url.host());
    const bool loopbackHttp = url.scheme().toLower() == u"http"
        && (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || (!host.isNull() && host.isLoopback()));
    return isAllowedPhotoAddress(*endpoint, loopbackHttp);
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
