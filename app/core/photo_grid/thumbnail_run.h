#pragma once

// Fetching the missing thumbnails of one folder of the photo library: cached
// pictures first, then one address lookup per 50 photos and at most six
// downloads at a time. The tiles in view are served first, and a run ends
// once it has downloaded as much as the thumbnail cache keeps, so that a
// folder of tens of thousands of photos is never fetched whole only to be
// pruned again.

// The photo service's client holds a guarded pointer to a network manager.
#include <QNetworkAccessManager>

#include "photo_library/photos_service.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

class ICloudPhotoCacheDb;
class ThumbnailCacheService;

// What a run reads of the photo library: the local photo cache, the current
// photo service (none until a session is restored) and the session restore.
struct PhotoThumbnailSource {
    std::function<ICloudPhotoCacheDb*()> cache;
    std::function<std::optional<PhotosService>()> service;
    std::function<QCoro::Task<bool>()> restoreSession;

    // The process's photo library.
    static PhotoThumbnailSource current();
};

struct ThumbnailRunOptions {
    ThumbnailCacheService* thumbnails = nullptr;
    PhotoThumbnailSource source;
    // Whether the grid is still shown; a run ends before its next group of
    // downloads once it is not, and hands out nothing more.
    std::function<bool()> stillShown;
    // Whether a photo has its thumbnail already (another run got it).
    std::function<bool(const QString& recordName)> hasThumbnail;
    // A picture for a photo, cached or just downloaded.
    std::function<void(const QString& recordName, const QString& file)> onThumbnail;
    // The record names of the tiles in view; asked before each batch, whose
    // photos in view go first.
    std::function<QSet<QString>()> inView;
    // Called with the record names of each address lookup (tests count them).
    std::function<void(const QStringList& recordNames)> onLookup;
};

inline constexpr int kThumbnailUrlBatch = 50;
inline constexpr int kThumbnailDownloadGroup = 6;

// Runs over the photos' record names in display order. Never throws: a
// failure leaves the photos concerned without their picture.
QCoro::Task<void> runThumbnailBatches(QStringList recordNames, ThumbnailRunOptions options);
// How many runs of this process are under way (they outlive their grid).
int thumbnailRunsUnderWay();

} // namespace cirrodesk
