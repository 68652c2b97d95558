#pragma once

// A photo library for the thumbnail grid's tests: photos served by the
// CloudKit fake (thumbnail downloads counted), their records in a real photo
// cache (SQLite), a thumbnail cache folder of its own and a photo service
// over the fake.

#include "photo_grid/thumbnail_run.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "previews/thumbnail_cache_service.h"
#include "support/fake_cloudkit_library.h"
#include "support/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

namespace cirrodesk::test {

class PhotoThumbnailFixture {
public:
    PhotoThumbnailFixture();

    // count photos "A0".."A<count-1>" in the fake and in the photo cache;
    // each thumbnail download is held holdMs.
    void addPhotos(int count, int holdMs = 20);
    // A small JPEG picture of the colour.
    static QByteArray jpegPicture(Qt::GlobalColor colour = Qt::darkCyan, int width = 240, int height = 180);

    PhotosService service();
    // A photo library over this cache, its locks in this folder (looked at
    // often), secure as its encrypted store.
    ICloudLibraryOptions libraryOptions(SecureSharedPreferences& secure);
    PhotoThumbnailSource source();
    // The grid's view of a photo: a file entry whose id is its record name.
    FileItem photoEntry(int index, const QString& remote, const QString& folder) const;

    QTemporaryDir dir;
    FakeHttpServer server;
    FakeCloudKitLibrary library { server };
    QNetworkAccessManager network;
    ICloudPhotoCacheDb cache { [this] { return dir.path() + QStringLiteral("/photos"); } };
    ThumbnailCacheService thumbnails { dir.path() + QStringLiteral("/thumbnail_cache") };
    QList<PhotoAsset> assets;
};

} // namespace cirrodesk::test
