#pragma once

// When the provider notices apply: a Google Drive remote on rclone's shared
// client id, and personal OneDrive set-up on an rclone too old for it.

#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

// The oldest rclone with which a personal OneDrive can be set up.
inline constexpr const char* kOneDriveMinimumRclone = "1.75.1";

// A drive remote without its own client id, service account file or
// credentials (missing texts count as empty).
bool driveUsesSharedClientId(const QString& type, const std::optional<QString>& clientId,
                             const std::optional<QString>& serviceAccountFile,
                             const std::optional<QString>& serviceAccountCredentials);

using RemoteOptionOf = std::function<std::optional<QString>(const QString& remote, const QString& option)>;
using RemoteTextOf = std::function<std::optional<QString>(const QString& remote)>;

// The Drive remote on the shared client id that stores the data of name (a
// remote or a path on one), following wrapper remotes; none otherwise.
std::optional<QString> sharedClientIdDriveBehind(const QString& name, const RemoteOptionOf& optionOf,
                                                 const RemoteTextOf& typeOf, const RemoteTextOf& remoteOf);
// The same over the loaded remote list.
std::optional<QString> sharedClientIdDriveBehindRemote(const QString& name);

// The version when a OneDrive remote is set up with an rclone older than the
// minimum; none otherwise (also for a missing or unreadable version).
std::optional<QString> oneDriveOutdatedRcloneVersion(const QString& type, const std::optional<QString>& version);

} // namespace cirrodesk
