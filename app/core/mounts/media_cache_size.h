#pragma once

// The cache size of a media mount on the selected connection: the free space
// of rclone's cache disk, less what the other saved mounts may fill.

#include "mounts/mount.h"
#include "mounts/mount_form_values.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// The sum of the cache limits of the rows (bytes; texts that are not whole
// numbers, zero and negative limits count 0), without the row skipId.
qint64 reservedMediaCacheBytes(const QList<Mount>& rows, std::optional<qint64> skipId);

// Asks rclone for its cache folder (config/paths) and that folder's disk
// (core/du): "Available" bytes, else "Free"; unknown when either is missing
// or fails (rclone 1.60 has neither command). The saved mounts' limits are
// reserved, leaving out editingId. Never throws.
QCoro::Task<MediaCacheSize> mediaCacheMaxSizeForMount(std::optional<qint64> editingId);

} // namespace cirrodesk
