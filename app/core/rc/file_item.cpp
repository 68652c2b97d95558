/*
 * Turns one listing entry of rclone's JSON into a FileItem and defines the shared not-found entry.
 * Keys read with at() are required and throw when missing, while ID, Hashes, Remote, Dirty and
 * DisplayName may be absent. The parent link stays empty here.
 */
#include "rc/file_item.h"
#include "base/json_read.h"
#include "base/text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

std::optional<QString> optionalText(const nlohmann::ordered_json& json, const char* key)
{
    const nlohmann::ordered_json* value = jsonread::field(json, key);
    if (!value)
        return std::nullopt;
    return jsonString(*value);
}

} // namespace

// Its address is its identity: a copy holds the same fields but no longer tests as not found.
const FileItem kErrorFileItem = [] {
    FileItem item;
    item.name = QStringLiteral("Error");
    item.size = -1;
    return item;
}();

FileItem FileItem::fromJson(const nlohmann::ordered_json& json)
{
    FileItem item;
    item.id = optionalText(json, "ID").value_or(QString());
    item.isDir = json.at("IsDir").get<bool>();
    item.mimeType = jsonString(json.at("MimeType"));
    item.modTime = jsonString(json.at("ModTime"));
    item.name = jsonString(json.at("Name"));
    item.path = jsonString(json.at("Path"));
    const nlohmann::ordered_json& size = json.at("Size");
    // Refuses fractions, which get<qint64>() would cut; negative integers pass.
    if (!size.is_number_integer())
        throw std::runtime_error("listing entry: \"Size\" is not an integer");
    item.size = size.get<qint64>();
    // An absent or null key leaves hashes() without a value, whereas "{}" sets an empty map.
    if (const auto it = json.find("Hashes"); it != json.end() && !it->is_null()) {
        QMap<QString, QString> hashes;
        for (const auto& [key, value] : it->items())
            hashes.insert(QString::fromStdString(key), jsonString(value));
        item.setHashes(std::move(hashes));
    }
    item.remote = optionalText(json, "Remote").value_or(QString());
    if (const auto it = json.find("Dirty"); it != json.end() && !it->is_null())
        item.dirty = it->get<bool>();
    item.displayName = optionalText(json, "DisplayName");
    return item;
}

} // namespace cirrodesk
