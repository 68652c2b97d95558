/*
 * Converts between the daemon's JSON option blocks and the editor's structs, and derives an NFS
 * share name from a volume name. Reading starts at MountOptions::fromJson, which picks the "mount"
 * and "vfs" blocks, hands each to its struct and collects the mount types. The lenient readers in
 * mount_values turn a missing or oddly typed value into a default instead of throwing. The
 * buildOptionMap functions go the other way and write maps with a fixed key order.
 */
#include "mounts/mount_options.h"

#include "base/json_read.h"
#include "base/text.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace mount_values {

// Text must be a whole base-10 number: "60" gives 60, while "5m" and "1.5" give the fallback. A
// leading zero does not mean octal, so "0755" reads as 755.
qint64 asInt(const json& value, qint64 fallback)
{
    if (value.is_number())
        return jsonread::asInteger(value).value_or(fallback);
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).toLongLong(&ok, 10);
        return ok ? parsed : fallback;
    }
    return fallback;
}

bool asBool(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<qint64>() != 0;
    // Compared as a real number, so 0.5 counts as true; a cut to an integer would make it false.
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        // Other texts, "yes" and "2" included, read as false.
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    return false;
}

QString asString(const json& value)
{
    if (value.is_null() || value.is_discarded())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return jsonText(value);
}

QString cacheModeText(const json& value)
{
    if (value.is_number_integer()) {
        switch (value.get<qint64>()) {
        case 0:
            return QStringLiteral("off");
        case 1:
            return QStringLiteral("minimal");
        case 2:
            return QStringLiteral("writes");
        case 3:
            return QStringLiteral("full");
        default:
            // An unknown number, such as 7, gets the same mode as a missing value.
            return QStringLiteral("writes");
        }
    }
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QStringLiteral("writes");
}

} // namespace mount_values

namespace {

// A block as a map with text keys; anything that is no map reads as empty.
json mountOptionBlock(const json& answer, const char* name)
{
    if (!answer.is_object())
        return json::object();
    const auto it = answer.find(name);
    if (it == answer.end() || !it->is_object())
        return json::object();
    return *it;
}

// A missing key yields JSON null, which the readers map to false, the empty text, the fallback or
// "writes". That is how an absent option reaches its default.
json mountOptionValue(const json& block, const char* key)
{
    const auto it = block.find(key);
    return it == block.end() ? json() : *it;
}

} // namespace

MountOption MountOption::fromJson(const json& block)
{
    MountOption option;
    option.allowOther = mount_values::asBool(mountOptionValue(block, "AllowOther"));
    option.volumeName = mount_values::asString(mountOptionValue(block, "VolumeName"));
    option.networkMode = mount_values::asBool(mountOptionValue(block, "NetworkMode"));
    return option;
}

json MountOption::buildOptionMap(bool allowOther, bool networkMode, const QString& volumeName)
{
    json map = json::object();
    map["AllowOther"] = allowOther;
    map["VolumeName"] = volumeName.toStdString();
    map["NetworkMode"] = networkMode;
    return map;
}

VFSOption VFSOption::fromJson(const json& block)
{
    // A fresh object supplies the fallbacks, so the member initialisers in the header stay the
    // only place where the defaults are written.
    const VFSOption defaults;
    VFSOption option;
    option.readOnly = mount_values::asBool(mountOptionValue(block, "ReadOnly"));
    option.dirCacheTime = mount_values::asInt(mountOptionValue(block, "DirCacheTime"), defaults.dirCacheTime);
    option.cacheMode = mount_values::cacheModeText(mountOptionValue(block, "CacheMode"));
    option.cacheMaxAge = mount_values::asInt(mountOptionValue(block, "CacheMaxAge"), defaults.cacheMaxAge);
    option.cacheMaxSize = mount_values::asInt(mountOptionValue(block, "CacheMaxSize"), defaults.cacheMaxSize);
    option.dirPerms = mount_values::asInt(mountOptionValue(block, "DirPerms"), defaults.dirPerms);
    option.filePerms = mount_values::asInt(mountOptionValue(block, "FilePerms"), defaults.filePerms);
    return option;
}

// Takes its values from the arguments and reads just cacheMode from the object. The qint64
// arguments stand in another order than the keys, and swapping two of them still compiles.
json VFSOption::buildOptionMap(qint64 maxAge, qint64 maxSize, const std::optional<QString>& mode, qint64 dirCache,
                               qint64 dirBits, qint64 fileBits, bool isReadOnly) const
{
    json map = json::object();
    map["ReadOnly"] = isReadOnly;
    map["DirCacheTime"] = dirCache;
    map["CacheMode"] = mode.value_or(cacheMode).toStdString();
    map["CacheMaxAge"] = maxAge;
    map["CacheMaxSize"] = maxSize;
    map["DirPerms"] = dirBits;
    map["FilePerms"] = fileBits;
    return map;
}

MountOptions MountOptions::fromJson(const json& answer)
{
    MountOptions options;
    options.mountOption = MountOption::fromJson(mountOptionBlock(answer, "mount"));
    options.vfsOption = VFSOption::fromJson(mountOptionBlock(answer, "vfs"));
    if (answer.is_object()) {
        const auto types = answer.find("mountTypes");
        if (types != answer.end() && types->is_array()) {
            // Order and duplicates are kept; a null entry becomes an empty text.
            for (const json& type : *types)
                options.mountTypes.append(mount_values::asString(type));
        }
    }
    return options;
}

QString nfsShareName(const QString& text)
{
    QString share;
    share.reserve(text.size());
    // Walks whole code points, so a character outside the basic plane becomes one "_" rather than
    // two, one for each surrogate.
    for (const char32_t c : text.toUcs4()) {
        const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'.'
                          || c == U'_' || c == U'-';
        share.append(kept ? QChar(char16_t(c)) : QChar(u'_'));
    }
    // Only an empty input gets here empty: a text of two unsupported characters gives "__", not
    // "rclone".
    return share.isEmpty() ? QStringLiteral("rclone") : share;
}

} // namespace cirrodesk
