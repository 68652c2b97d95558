/*
 * Brings the thumbnails of a list of photos to the caller. Files already cached are handed out
 * first; the other names go through rounds of reading records, looking up addresses and
 * downloading in groups. The rounds end when no name is left, the byte budget is used up or
 * stillShown says no. Results leave only through options.onThumbnail, so the run knows nothing of
 * the grid. Each wait can outlast the folder's display, which is why stillShown is asked again and
 * again.
 */
#include "photo_grid/thumbnail_run.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "previews/thumbnail_cache_service.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace cirrodesk {

namespace {

bool thumbnailRunShown(const ThumbnailRunOptions& options)
{
    // Without a stillShown callback the run counts as shown to its end.
    return !options.stillShown || options.stillShown();
}

// The photos in view to the front, each part in display order.
void thumbnailRunPutInViewFirst(QStringList& pending, const ThumbnailRunOptions& options)
{
    if (!options.inView)
        return;
    const QSet<QString> inView = options.inView();
    if (inView.isEmpty())
        return;
    // With a, b, c, d pending and b, d in view, the order becomes b, d, a, c.
    std::stable_partition(pending.begin(), pending.end(),
                          [&inView](const QString& name) { return inView.contains(name); });
}

// A plain int without a lock: runs must start and end on the same thread.
int g_thumbnailRunsUnderWay = 0;

// Counts a run for as long as the object lives. A copy would be subtracted without having been
// added, so copying is deleted.
struct ThumbnailRunCount {
    ThumbnailRunCount() { ++g_thumbnailRunsUnderWay; }
    ~ThumbnailRunCount() { --g_thumbnailRunsUnderWay; }
    ThumbnailRunCount(const ThumbnailRunCount&) = delete;
    ThumbnailRunCount& operator=(const ThumbnailRunCount&) = delete;
};

} // namespace

int thumbnailRunsUnderWay()
{
    return g_thumbnailRunsUnderWay;
}

QCoro::Task<void> runThumbnailBatches(QStringList recordNames, ThumbnailRunOptions options)
{
    // Lives in the coroutine's frame, so the run is counted across its waits and uncounted on
    // every way out, early returns and exceptions included.
    const ThumbnailRunCount counted;
    try {
        ThumbnailCacheService* thumbnails = options.thumbnails;
        ICloudPhotoCacheDb* cache = options.source.cache ? options.source.cache() : nullptr;
        std::optional<PhotosService> service = options.source.service ? options.source.service() : std::nullopt;
        if (!thumbnails)
            co_return;
        if (!service) {
            // The restore is tried once, and the service is asked for again only after it
            // succeeded.
            const bool restored = options.source.restoreSession && co_await options.source.restoreSession();
            service = restored && options.source.service ? options.source.service() : std::nullopt;
            if (!service)
                co_return;
            // Read again because the pointer taken before the restore may no longer be the current
            // one.
            cache = options.source.cache ? options.source.cache() : nullptr;
        }

        // Pictures kept from earlier visits show at once.
        const QHash<QString, QString> cached = co_await thumbnails->getCachedThumbnails(recordNames);
        QStringList pending;
        for (const QString& name : std::as_const(recordNames)) {
            const auto found = cached.constFind(name);
            if (found == cached.cend()) {
                pending.append(name);
            } else if (thumbnailRunShown(options) && options.onThumbnail) {
                options.onThumbnail(name, *found);
            }
        }
        // Without the record database the run can only show the pictures already kept.
        if (pending.isEmpty() || !cache)
            co_return;

        // What one run may download: as much as the cache keeps. Beyond it
        // every picture fetched would push out one fetched earlier.
        const qint64 budget = thumbnails->sizeLimit;
        qint64 fetchedBytes = 0;
        bool lookedUp = false;
        while (!pending.isEmpty() && fetchedBytes < budget) {
            if (!thumbnailRunShown(options))
                co_return;
            // Repeated each round, since the user may have scrolled during the last downloads.
            thumbnailRunPutInViewFirst(pending, options);
            // The next 50 photos that have a record; the records are read
            // batch by batch, not for the whole folder ahead.
            QList<PhotoAsset> batch;
            // Names that have a picture or no record do not count towards the batch. Each name
            // leaves pending when it is taken, so the outer loop always moves forward.
            while (batch.size() < kThumbnailUrlBatch && !pending.isEmpty()) {
                const QString name = pending.takeFirst();
                if (options.hasThumbnail && options.hasThumbnail(name))
                    continue;
                if (std::optional<PhotoAsset> asset = co_await cache->getAssetByRecordName(name))
                    batch.append(std::move(*asset));
                if (!thumbnailRunShown(options))
                    co_return;
            }
            // The inner loop stops short of a full batch only when pending is empty, so nothing is
            // left to do.
            if (batch.isEmpty())
                break;
            lookedUp = true;
            if (options.onLookup) {
                QStringList names;
                for (const PhotoAsset& asset : std::as_const(batch))
                    names.append(asset.recordName);
                options.onLookup(names);
            }
            const ICloudResult<ICloudTextMap> urls = co_await service->getBatchThumbUrls(batch);
            if (urls.isFailure()) {
                appLogWarning(QStringLiteral("Thumbnail addresses: ") + urls.error().message);
                // The names of this batch have already left pending: the run goes on with the next
                // batch and does not ask for these again.
                continue;
            }
            ICloudTextMap wanted;
            for (const auto& [name, url] : urls.value())
                if (!options.hasThumbnail || !options.hasThumbnail(name))
                    wanted.append({ name, url });
            // With a group size of 4, ten addresses would go as 4, 4 and 2; mid() stops at the end
            // of the list.
            for (qsizetype start = 0; start < wanted.size(); start += kThumbnailDownloadGroup) {
                if (!thumbnailRunShown(options))
                    co_return;
                // Sizes are known only after a download, so a run can pass the budget by the files
                // of one group.
                if (fetchedBytes >= budget)
                    break;
                // The downloads of a group run side by side; the next group
                // starts when all of them ended.
                const ICloudTextMap group = wanted.mid(start, kThumbnailDownloadGroup);
                std::vector<QCoro::Task<std::optional<QString>>> downloads;
                downloads.reserve(size_t(group.size()));
                // A task starts when it is created, so the whole group is running before the first
                // wait below.
                for (const auto& [name, url] : group)
                    downloads.push_back(thumbnails->downloadAndCache(name, QUrl(url)));
                // Waiting in order keeps downloads[i] matched with group[i], whichever finishes
                // first.
                for (size_t i = 0; i < downloads.size(); ++i) {
                    const std::optional<QString> file = co_await std::move(downloads[i]);
                    if (!file)
                        continue;
                    fetchedBytes += QFileInfo(*file).size();
                    // Once the folder is no longer shown, the rest of the group is still awaited
                    // and counted, but not handed out.
                    if (thumbnailRunShown(options) && options.onThumbnail)
                        options.onThumbnail(group.at(qsizetype(i)).first, *file);
                }
            }
        }
        // Without a lookup nothing was downloaded, so there is nothing new to prune for. The
        // pruning is detached and the run does not wait for it.
        if (lookedUp)
            runDetached(thumbnails->pruneIfNeeded(), QStringLiteral("Pruning the thumbnail cache"));
    } catch (const std::exception& error) {
        // A failure in any step ends the run here with a log line; pictures already handed out
        // stay.
        appLogWarning(QStringLiteral("Thumbnail run: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
