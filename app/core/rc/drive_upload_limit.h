#pragma once

#include "base/hook.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

// Variables added to the application's environment for the embedded daemon:
// RCLONE_DRIVE_STOP_ON_UPLOAD_LIMIT=true always; RCLONE_CONFIG_PASS when a
// non-empty configuration password is given; GODEBUG with the Go resolver
// when compatDns is on (otherwise the daemon inherits GODEBUG unchanged).
QHash<QString, QString> embeddedRcloneEnvironment(bool compatDns, const std::optional<QString>& configPassword,
                                                  const std::optional<QString>& currentGodebug);
// currentGodebug without any netdns= part, with netdns=go appended.
QString godebugWithGoResolver(const std::optional<QString>& currentGodebug);
// Whether the environment's GODEBUG holds the part netdns=go.
bool environmentHasCompatDns(const QHash<QString, QString>& environment);

// Google Drive's daily upload limit as rclone reports it.
bool isDriveUploadLimitError(const QString& errorText);

// A remote's type and, for an alias, its target.
struct DriveRemoteInfo {
    QString type;
    std::optional<QString> aliasTarget;
};
// The remote list lookup isDriveRemote reads (no remote known by default;
// the remote list installs itself).
inline Hook<std::optional<DriveRemoteInfo>(const QString&)> driveRemoteInfoFromRemoteList {
    "driveRemoteInfoFromRemoteList", [](const QString&) -> std::optional<DriveRemoteInfo> { return std::nullopt; }
};
// A Drive remote, or an alias (one level) whose target remote is one.
bool isGoogleDriveRemote(const QString& remoteName);

} // namespace cirrodesk
