// The incremental sync: the change feed from the stored token into the
// cache, then the album tree, then the new token.

#include "photo_library/icloud_library.h"

#include "base/dprint.h"
#include "photo_library/icloud_library_steps.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/record_parser.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Record names asked for in one lookup.
constexpr qsizetype kICloudLookupBatch = 200;
// Answers of the change feed read in one sync at most.
constexpr int kICloudMaxFeedAnswers = 10000;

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
    for (qsizetype start = 0; start < names.size(); start += kICloudLookupBatch) {
        const ICloudResult<nlohmann::ordered_json> answer
            = co_await service.client().lookupRecords(names.mid(start, kICloudLookupBatch));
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

} // namespace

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

        publishSyncState(holders, true, 0, -1, QStringLiteral("Checking for updates..."));
        holders->raiseSyncProgress();

        ICloudFeedChanges changes;
        QString cursor = *token;
        bool sessionRestored = false;
        for (int answers = 0; answers < kICloudMaxFeedAnswers; ++answers) {
            const ICloudResult<IncrementalSyncResult> feed = co_await service->fetchUpdatedAssets(cursor);
            requireHolders(holders);
            if (feed.isFailure()) {
                appLogWarning(QStringLiteral("iCloud: change feed failed — ") + feed.error().toString());
                // Only an expired token needs the full read; any other
                // failure fails this sync and keeps the cache and its token
                // for the next one.
                if (isExpiredSyncToken(feed.error())) {
                    publishSyncState(holders, true, 0, -1, QStringLiteral("Sync token expired. Re-syncing..."));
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
        publishSyncState(holders, false, 0, -1, message);
        co_return true;
    } catch (const std::exception& error) {
        publishSyncFailure(holders, error);
        co_return false;
    }
}

} // namespace cirrodesk
