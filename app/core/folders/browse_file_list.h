#pragma once

// The file pane of the remote folder browse dialog: which listed entries it
// offers and in which order.

#include "explorer/folder_listing.h"
#include "rc/file_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace cirrodesk {

// Drops every file whose lower-cased name does not end with the lower-cased
// extension (folders stay); an empty extension keeps everything.
QList<FileItem> browseFilesWithExtension(QList<FileItem> items, const QString& extension);

// Without a column: folders first, then by name. With one: name and
// modification time compare as texts (code units), size as numbers, type
// puts folders first in either direction and then compares MIME types.
QList<FileItem> sortBrowseFiles(QList<FileItem> items, std::optional<SortColumn> column);

} // namespace cirrodesk
