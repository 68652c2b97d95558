/*
 * Fetches one photo of the library into a local file for a preview. downloadICloudPreview obtains
 * a photo service, looks the asset up in the cache by its record name, asks for the address of the
 * wanted version and downloads it. The version ties these steps together: it selects the address,
 * the name of the target file and the size limit, so any switch to another version has to come
 * before the target is worked out.
 */
#include "photo_library/icloud_preview_download.h"

#include "base/dprint.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "previews/preview_util.h"

#include <QFileInfo>

namespace cirrodesk {

PhotoVersion icloudPreviewVersionFor(const FileItem& item)
{
    return previewKindFor(item) == PreviewKind::image ? PhotoVersion::medium : PhotoVersion::original;
}

QString icloudPreviewTargetPath(const QString& path, PhotoVersion version)
{
    if (version != PhotoVersion::medium)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Comparing the dot with the last slash keeps a dot in a folder name from counting: "a.b/c"
    // has its slash at 3 and its dot at 1 and becomes "a.b/c.jpg", while "a/b.heic" becomes
    // "a/b.jpg".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name is no extension.
    const bool hasExtension = dot > slash + 1;
    return (hasExtension ? path.left(dot) : path) + QStringLiteral(".jpg");
}

QCoro::Task<PreviewResult> downloadICloudPreview(ICloudJobSession session, ICloudDownloadSettings settings,
                                                 FileItem item, QString destination)
{
    std::optional<PhotosService> service = session.current ? session.current() : std::nullopt;
    // restore only tells whether it worked; the service itself is asked for again through current,
    // which may still give none.
    if (!service && session.restore) {
        const bool restored = co_await session.restore();
        if (restored && session.current)
            service = session.current();
    }
    if (!service) {
        appLogError(QStringLiteral("_downloadICloudPreview: PhotosService not available — not authenticated"));
        co_return PreviewResult::error(QStringLiteral("iCloud session unavailable"));
    }
    if (item.id.isEmpty())
        co_return PreviewResult::error(QStringLiteral("no iCloud record name"));
    ICloudPhotoCacheDb* cache = session.cache ? session.cache : &ICloudPhotoCacheDb::instance();
    const std::optional<PhotoAsset> asset = co_await cache->getAssetByRecordName(item.id);
    if (!asset)
        co_return PreviewResult::error(QStringLiteral("iCloud asset not found"));

    PhotoVersion version = icloudPreviewVersionFor(item);
    const ICloudResult<QString> first = co_await service->getDownloadUrl(*asset, version);
    std::optional<QString> url = first.isFailure() ? std::nullopt : std::optional<QString>(first.value());
    if (!url) {
        // No medium version: a picture small enough is shown in its original.
        if (version != PhotoVersion::medium || item.size > kPreviewMaxBytes)
            co_return PreviewResult::error(first.error().toString());
        // The target name and the size limit below are derived from version, so both now follow
        // the original.
        version = PhotoVersion::original;
        const ICloudResult<QString> second = co_await service->getDownloadUrl(*asset, version);
        if (second.isFailure())
            co_return PreviewResult::error(second.error().toString());
        url = second.value();
    }

    const QString target = icloudPreviewTargetPath(destination, version);
    ICloudDownloadService downloads(settings);
    ICloudDownloadOptions options;
    const qint64 expected = asset->versions.value(version).size;
    if (expected > 0)
        options.maxBytes = expected;
    const ICloudResult<QString> downloaded = co_await downloads.downloadFile(*url, target, options);
    if (downloaded.isFailure())
        co_return PreviewResult::error(downloaded.error().toString());
    if (!QFileInfo(target).isFile())
        co_return PreviewResult::error(QStringLiteral("download failed"));
    // The path returned can differ from destination in its extension, so the caller has to use
    // this one.
    co_return PreviewResult::ready(target);
}

} // namespace cirrodesk
