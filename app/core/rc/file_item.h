#pragma once

#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace cirrodesk {

// One entry of a folder listing.
struct FileItem {
    QString id;
    bool isDir = false;
    QString mimeType;
    QString modTime;
    QString name;
    QString path;
    qint64 size = 0;
    std::optional<QMap<QString, QString>> hashes;
    // The remote name ("gdrive"), or the local fs ("/") for local folders.
    QString remote;
    bool dirty = false;
    std::optional<QString> displayName;
    std::shared_ptr<const FileItem> parent;

    // Reads one entry of operations/list (or the "item" of operations/stat).
    // Throws nlohmann::json::exception when a required key is missing or has
    // the wrong type.
    static FileItem fromJson(const nlohmann::ordered_json& json);
};

// The one not-found entry ("Error", no path, size -1): callers that search a
// listing for a name answer it and test for it by address.
extern const FileItem kErrorFileItem;

} // namespace cirrodesk
