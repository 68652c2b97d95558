#pragma once

// fs strings of the remote-control client that read the remote list
// (api_paths.cpp).

#include "rc/rclone_path.h"

#include <QString>

namespace cirrodesk::API {

// The fs argument of a listing, stat, fsinfo, size, about, mkdir or
// delete call for a remote name or a local fs.
QString prepareFs(const QString& name);
QString _withDropboxBusinessRoot(const QString& fs);
MountRootStyle mountRootStyleOf(const QString& name, int depth = 0);
QString prepareMountFs(const QString& name, const QString& folder);

} // namespace cirrodesk::API
