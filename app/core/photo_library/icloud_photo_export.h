#pragma once

// Photos out of the photo library, as the explorer asks for them: a copy into
// a folder of any remote, or a download into a local folder. The library is
// no rclone remote, so each photo's original is downloaded first: a download
// goes straight to its file in the folder; a copy goes into a private folder
// of its own (owner-only, one per copy) from which the daemon copies it to the
// target, and the file is deleted once its copy has ended.
//
// Each photo keeps the name the listing shows it by (photos of the same name
// in one folder are listed under names of their own). A selected folder of the
// library (a year, a month, a day, an album, a smart folder) goes as its
// photos, walked as the photo jobs walk their source, under the folder's own
// name and the folders between. Every photo that cannot be transferred (one
// not in the photo cache, a failed address look-up, download or copy request)
// is told to the user in one message once the others have been started.
//
// A download shows how far it got in a notice with a Cancel button; Cancel
// abandons the photo under way (nothing of it is written) and starts no other.

#include "photo_library/icloud_sync_job.h"
#include "rc/file_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The id of the last copy started; -1 when none started. The daemon reads
// the downloaded files by their path, so it must run on this computer.
QCoro::Task<qint64> copyICloudPhotosOut(ICloudJobSession session, QPointer<QObject> context, QList<FileItem> items,
                                        FileItem target);
// The number of photos downloaded into folder (fewer when cancelled).
QCoro::Task<int> downloadICloudPhotos(ICloudJobSession session, QPointer<QObject> context, QList<FileItem> items,
                                      QString folder);

// The name a photo is written under: the listing's name, a "/" in it as "／";
// none for an empty name, "." or "..".
std::optional<QString> icloudExportFileName(const QString& name);

} // namespace cirrodesk
