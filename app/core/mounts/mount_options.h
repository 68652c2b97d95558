#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// rclone's defaults of the mount block. The editor shows them in its own
// fields; a copy of this value is the editor's starting point.
struct MountOption {
    bool allowOther = false;
    QString volumeName;
    bool networkMode = false;

    static MountOption fromJson(const nlohmann::ordered_json& block);
    // {"AllowOther", "VolumeName", "NetworkMode"} in that order.
    static nlohmann::ordered_json buildOptionMap(bool allowOther, bool networkMode, const QString& volumeName);
    bool operator==(const MountOption&) const = default;
};

// rclone's defaults of the VFS block; durations in nanoseconds, sizes in
// bytes (-1: no limit), permissions as plain bits (438 is octal 666).
struct VFSOption {
    bool readOnly = false;
    qint64 dirCacheTime = 300'000'000'000;
    QString cacheMode = QStringLiteral("writes");
    qint64 cacheMaxAge = 3'600'000'000'000;
    qint64 cacheMaxSize = -1;
    qint64 dirPerms = 0777;
    qint64 filePerms = 0666;

    static VFSOption fromJson(const nlohmann::ordered_json& block);
    // {"ReadOnly", "DirCacheTime", "CacheMode", "CacheMaxAge", "CacheMaxSize",
    // "DirPerms", "FilePerms"}; CacheMode is this block's own without a mode.
    nlohmann::ordered_json buildOptionMap(qint64 cacheMaxAge, qint64 cacheMaxSize, const std::optional<QString>& cacheMode,
                                          qint64 dirCacheTime, qint64 dirPerms, qint64 filePerms, bool readOnly) const;
    bool operator==(const VFSOption&) const = default;
};

// The defaults of one daemon: its mount and VFS blocks and the mount
// commands it offers, in its order. mountType is the command chosen in the
// editor; empty as read.
struct MountOptions {
    MountOption mountOption;
    VFSOption vfsOption;
    QStringList mountTypes;
    QString mountType;

    // Reads the "mount" and "vfs" blocks and "mountTypes"; anything missing
    // or unreadable takes its default.
    static MountOptions fromJson(const nlohmann::ordered_json& answer);
    bool operator==(const MountOptions&) const = default;
};

// A volume name as an NFS share name: every character outside A-Z, a-z, 0-9,
// ".", "_" and "-" becomes "_"; an empty result becomes "rclone".
QString nfsShareName(const QString& text);

// The lenient readers of the daemon's option values.
namespace mount_values {
// An integer; a real number cut toward zero; a decimal text; else fallback.
qint64 asInt(const nlohmann::ordered_json& value, qint64 fallback);
// A boolean; a number other than 0; the text "true" or "1" (trimmed, any case).
bool asBool(const nlohmann::ordered_json& value);
// The empty text for null, a text as it is, else its JSON text.
QString asString(const nlohmann::ordered_json& value);
// 0 "off", 1 "minimal", 2 "writes", 3 "full"; a text as it is; else "writes".
QString cacheModeText(const nlohmann::ordered_json& value);
} // namespace mount_values

} // namespace cirrodesk
