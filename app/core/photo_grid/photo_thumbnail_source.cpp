#include "photo_grid/thumbnail_run.h"

#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"

namespace cirrodesk {

PhotoThumbnailSource PhotoThumbnailSource::current()
{
    PhotoThumbnailSource source;
    // Asked at each use: the installed library may change between runs.
    source.cache = [] { return &ICloudLibrary::instance().icloudCacheProvider(); };
    source.service = []() -> std::optional<PhotosService> {
        const std::shared_ptr<PhotosService>& service = ICloudLibrary::instance().icloudPhotosServiceStateProvider.value();
        if (!service)
            return std::nullopt;
        return *service; // a copy shares the service's state
    };
    source.restoreSession = []() -> QCoro::Task<bool> {
        return restoreICloudSession(QPointer<ICloudLibrary>(&ICloudLibrary::instance()));
    };
    return source;
}

} // namespace cirrodesk
