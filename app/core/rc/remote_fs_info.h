#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// What a remote can do, as operations/fsinfo reports it.
struct RemoteFsInfo {
    std::optional<QMap<QString, bool>> features; // "Features"
    std::optional<QStringList> hashes;           // "Hashes"
    std::optional<qint64> precision;             // "Precision", nanoseconds

    // Throws std::invalid_argument when a known key has the wrong type.
    static RemoteFsInfo fromJson(const nlohmann::ordered_json& json);
};

} // namespace cirrodesk
