#pragma once

// Which files can be previewed and how, where their local copy is, and which
// local copies may be handed to the desktop to open. Pure rules: no daemon,
// no widgets.

#include "rc/file_item.h"
#include "remotes/remote_item.h"

#include <QString>

#include <optional>

namespace cirrodesk {

enum class PreviewKind { none, image, pdf, video };
enum class PreviewFetchAction { download, tooLarge, useLocalDirectly };

// The largest file shown as an image or PDF; videos ask from kPreviewLargeVideoBytes on.
inline constexpr qint64 kPreviewMaxBytes = 52'428'800;
inline constexpr qint64 kPreviewLargeVideoBytes = 524'288'000;

// The preview of a file by its MIME type, else by its name's extension.
PreviewKind previewKindFor(const FileItem& item);
// The preview of a file name by its extension alone.
PreviewKind previewKindForName(const QString& name);

// The local folder an alias remote points at ("/..." or a drive path, with
// "/" for every backslash); none for any other remote or target.
std::optional<QString> aliasLocalBase(const std::optional<RemoteItem>& remote);
// On the local disk: the local file system, or an alias of a local folder.
bool isLocalPreviewItem(const FileItem& item, const std::optional<RemoteItem>& remote);
// The item's path on the local disk.
QString localSourcePath(const FileItem& item, const std::optional<RemoteItem>& remote);
// An item of the photo library's own remote.
bool isPhotoLibraryPreviewItem(const std::optional<RemoteItem>& remote);

PreviewFetchAction planPreviewFetch(const FileItem& item, const std::optional<RemoteItem>& remote);

// Names a downloaded copy: a hash of the remote, the path and the
// modification time, so that a changed file gets a new copy.
QString previewCacheKey(const FileItem& item);
// The item's name made safe as one file name: no folder separators, no
// control characters, never "." or "..".
QString previewSafeFileName(const QString& name);
// Where a downloaded copy goes: root, the cache key as a folder, the safe name.
QString previewDestPath(const QString& root, const FileItem& item);

// Whether a local copy may be opened with the desktop's default application:
// only a regular file whose name is of a previewable type (never a launcher
// or script such as .desktop or .sh, whatever MIME type the remote claimed)
// and that has no execute bit.
bool previewMayOpenWithDefaultApp(const QString& localPath);

} // namespace cirrodesk
