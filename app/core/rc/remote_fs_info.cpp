/*
 * Turns a parsed fsinfo answer into typed fields, checking each value's type before reading it. A
 * missing key leaves its field unset, while an empty object or array gives an empty container;
 * trackRenamesPlan treats the two differently, so they must stay distinct.
 */
#include "rc/remote_fs_info.h"

#include "base/json_read.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using namespace jsonread;

RemoteFsInfo RemoteFsInfo::fromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("fsinfo answer is not an object");
    // Checked for their type only.
    text(json, "Name");
    text(json, "Root");
    text(json, "String");
    if (const Json* metadata = field(json, "MetadataInfo"); metadata && !metadata->is_object())
        wrongType("MetadataInfo");

    RemoteFsInfo info;
    if (const Json* features = field(json, "Features")) {
        if (!features->is_object())
            wrongType("Features");
        QMap<QString, bool> map;
        // One value that is not a boolean rejects the whole answer, not just that feature.
        for (auto it = features->begin(); it != features->end(); ++it) {
            if (!it->is_boolean())
                wrongType("Features");
            map.insert(QString::fromStdString(it.key()), it->get<bool>());
        }
        info.features = map;
    }
    if (const Json* hashes = field(json, "Hashes")) {
        if (!hashes->is_array())
            wrongType("Hashes");
        QStringList names;
        for (const Json& hash : *hashes) {
            if (!hash.is_string())
                wrongType("Hashes");
            names.append(QString::fromStdString(hash.get<std::string>()));
        }
        info.hashes = names;
    }
    info.precision = integer(json, "Precision");
    return info;
}

} // namespace cirrodesk
