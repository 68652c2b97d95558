/*
 * Sets up one photo library seen from two sides: a fake server that serves the records and
 * thumbnails, and a local cache filled from those same records. addPhotos() fills both and must
 * run before photoEntry(), which looks photos up by index. The services, options and sources
 * handed out point back into the fixture, so it must outlive them.
 */
#include "support/photo_thumbnail_fixture.h"

#include "photo_library/record_parser.h"
#include "support/await_task.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk::test {

PhotoThumbnailFixture::PhotoThumbnailFixture()
{
    if (!dir.isValid() || !server.listen())
        throw std::runtime_error("photo thumbnail fixture: no folder or no port");
    // The cache's folder function names this same path; SQLite creates a database file but not its
    // folder.
    QDir().mkpath(dir.path() + QStringLiteral("/photos"));
}

QByteArray PhotoThumbnailFixture::jpegPicture(Qt::GlobalColor colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // At the default 240 by 180, the ellipse is centred on (120, 90) with radii 48 and 36.
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(width / 2, height / 2), width / 5, height / 5);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

void PhotoThumbnailFixture::addPhotos(int count, int holdMs)
{
    library.generatePhotos(count);
    library.serveThumbnails(jpegPicture(), holdMs);
    // Rebuilt from the library's whole photo list, so assets follows its order and a second call
    // leaves no stale entries.
    assets.clear();
    for (const FakeCloudKitLibrary::Photo& photo : std::as_const(library.photos)) {
        std::optional<PhotoAsset> asset = RecordParser::parsePair(library.assetRecord(photo), library.masterRecord(photo));
        if (!asset)
            throw std::runtime_error("photo thumbnail fixture: a record did not parse");
        assets.append(*asset);
    }
    // Blocks until the rows are written, so a test can read the cache as soon as this returns.
    awaitTask(cache.upsertAssets(assets, LibraryType::personal));
}

ICloudLibraryOptions PhotoThumbnailFixture::libraryOptions(SecureSharedPreferences& secure)
{
    ICloudLibraryOptions options;
    options.cache = &cache;
    // Held by reference: secure must outlive the options and whatever copies this function.
    options.secureStore = [&secure]() -> SecureSharedPreferences& { return secure; };
    options.lockFolder = dir.path();
    options.lockPoll = std::chrono::milliseconds(20);
    return options;
}

PhotosService PhotoThumbnailFixture::service()
{
    ICloudSession session;
    session.clientId = QStringLiteral("auth-grid");
    session.dsid = QStringLiteral("7");
    CloudKitSettings settings;
    settings.backoffUnit = std::chrono::milliseconds(20);
    settings.requestLimit = std::chrono::seconds(10);
    return PhotosService(CloudKitClient(library.databaseUrl(), session, &network, settings));
}

PhotoThumbnailSource PhotoThumbnailFixture::source()
{
    PhotoThumbnailSource source;
    source.cache = [this] { return &cache; };
    source.service = [this]() -> std::optional<PhotosService> { return service(); };
    // Finishes with false at once, so no session is ever restored through this source.
    source.restoreSession = []() -> QCoro::Task<bool> { co_return false; };
    return source;
}

FileItem PhotoThumbnailFixture::photoEntry(int index, const QString& remote, const QString& folder) const
{
    const FakeCloudKitLibrary::Photo& photo = library.photos.at(index);
    FileItem item;
    item.id = photo.recordName;
    item.name = photo.filename;
    // An empty folder gives just "a.heic", without a leading slash; folder "Album" gives
    // "Album/a.heic".
    item.path = folder.isEmpty() ? photo.filename : folder + QLatin1Char('/') + photo.filename;
    item.size = photo.content.size();
    item.mimeType = QStringLiteral("image/heic");
    item.remote = remote;
    return item;
}

} // namespace cirrodesk::test
