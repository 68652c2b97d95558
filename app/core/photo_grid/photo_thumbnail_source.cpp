#include "photo_grid/thumbnail_run.h"

#include "photo_library/icloud_photo_cache_db.h"

namespace cirrodesk {

PhotoThumbnailSource PhotoThumbnailSource::current()
{
    PhotoThumbnailSource source;
    source.cache = [] { return &ICloudPhotoCacheDb::instance(); };
    source.service = []() -> std::optional<PhotosService> { return std::nullopt; };
    source.restoreSession = []() -> QCoro::Task<bool> { co_return false; };
    return source;
}

} // namespace cirrodesk
