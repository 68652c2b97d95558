#pragma once

// Whether a folder lies on a Google Photos remote (directly or through up to
// three alias remotes) and which notice an empty folder there gets.

#include "remotes/remote_item.h"

#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

enum class GooglePhotosEmptyNotice { none, scope, sharedAlbum, uploadSession };

// A remote's record by name; none when the remote list has none.
using GooglePhotosRemoteLookup = std::function<std::optional<RemoteItem>(const QString& name)>;

// The path inside a Google Photos remote that remote (a name, optionally
// with a trailing ":") and path denote; none when remote is no Google Photos
// remote. The lookup defaults to the remote list of the connection.
std::optional<QString> googlePhotosPathOf(const std::optional<QString>& remote, const QString& path,
                                          const GooglePhotosRemoteLookup& lookup = {});
bool isGooglePhotosRemote(const std::optional<QString>& remote, const GooglePhotosRemoteLookup& lookup = {});
// A transfer reads from Google Photos (or, two-way, writes there too).
bool needsGooglePhotosSourceNotice(const std::optional<QString>& source,
                                   const std::optional<QString>& destination = std::nullopt, bool twoWay = false,
                                   const GooglePhotosRemoteLookup& lookup = {});
// The notice of an empty Google Photos folder; path is the folder's Google
// Photos path (none when it is not one).
GooglePhotosEmptyNotice googlePhotosEmptyNotice(const std::optional<QString>& path, bool isEmpty, bool notFound,
                                                bool failed);

} // namespace cirrodesk
