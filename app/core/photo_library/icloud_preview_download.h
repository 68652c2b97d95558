#pragma once

// The preview copy of a photo of the photo library: the photo library is no
// rclone remote, so its pictures come through the photo service. Images are
// fetched in the library's medium size (a JPEG), other photos (videos) and
// images without a medium version of at most 50 MiB in their original.

#include "photo_library/icloud_download_service.h"
#include "photo_library/icloud_sync_job.h"
#include "photo_library/photo_models.h"
#include "previews/file_preview_provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// medium for an image, original for anything else.
PhotoVersion icloudPreviewVersionFor(const FileItem& item);
// Where a version lands: the medium version under the path with the
// extension ".jpg", the original under the path itself.
QString icloudPreviewTargetPath(const QString& path, PhotoVersion version);

// Downloads the photo the item names (its id is the photo's record name)
// into the preview's destination path, whose folder exists. The session is
// restored once when none is held. Ready with the file written, else an
// error: "iCloud session unavailable", "no iCloud record name", "iCloud asset
// not found", the photo service's error text or "download failed".
QCoro::Task<PreviewResult> downloadICloudPreview(ICloudJobSession session, ICloudDownloadSettings settings,
                                                 FileItem item, QString destination);

} // namespace cirrodesk
