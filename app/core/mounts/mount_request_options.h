#pragma once

#include "rc/rclone_flags.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

struct Mount;

// The three option maps of a mount request, built from a saved mount.
struct MountRequestOptions {
    nlohmann::ordered_json mountOpt = nlohmann::ordered_json::object();
    nlohmann::ordered_json vfsOpt = nlohmann::ordered_json::object();
    // Further rclone flags by name without the dashes: the request's _config
    // through the daemon, extra flags on the command line.
    CustomFlagMap config;
};

// Turns a saved mount into its request options. cli: the mount runs as an
// rclone process of its own (its flags then all go to config, and the cache
// folder is passed); windowsHost: rclone runs on Windows (NetworkMode in place
// of AllowNonEmpty).
MountRequestOptions buildMountRequestOptions(const Mount& mount, bool cli, bool windowsHost);

// The flag words of the JSON object of further VFS flags: "--key=value" per
// entry, in order. Anything that is no JSON object gives no words.
QStringList vfsFlagsToTokens(const std::optional<QString>& vfsFlags);

// Permission bits from octal digits ("755" is 493); fallback for anything else.
qint64 octalPermsOrDefault(const std::optional<QString>& text, qint64 fallback);

// The label rclone shows for a mount on a Windows host: the volume name (else
// the remote name) with ":" and "/" as blanks, trimmed, cut to whole
// characters within 32 UTF-8 bytes.
QString rcloneWindowsVolumeLabel(const QString& remoteName, const QString& volumeName);

} // namespace cirrodesk
