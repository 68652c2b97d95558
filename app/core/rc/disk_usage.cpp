/*
 * Converts rclone's core/du answer between JSON, a value type and text, and hashes it. Reading is
 * strict: an answer is taken whole or rejected with an exception. Because the figures live in a
 * sorted map, the written JSON and text list them by name, not in the order the answer had.
 */
#include "rc/disk_usage.h"

#include "base/text.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

DiskUsage DiskUsage::fromJson(const nlohmann::ordered_json& json)
{
    const QString dir = jsonString(json.at("dir"));
    const nlohmann::ordered_json& info = json.at("info");
    // A null would otherwise pass the loop below as an empty set of figures.
    if (!info.is_object())
        throw std::runtime_error("core/du: \"info\" is not an object");
    QMap<QString, qint64> figures;
    for (auto it = info.begin(); it != info.end(); ++it) {
        // Without this check get<qint64>() would quietly cut a value such as 1.5 down to 1.
        if (!it.value().is_number_integer())
            throw std::runtime_error("core/du: \"info\" holds a value that is not an integer");
        figures.insert(QString::fromStdString(it.key()), it.value().get<qint64>());
    }
    return DiskUsage(dir, figures);
}

nlohmann::ordered_json DiskUsage::toJson() const
{
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    for (auto it = _info.cbegin(); it != _info.cend(); ++it)
        info[it.key().toStdString()] = it.value();
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["dir"] = _dir.toStdString();
    json["info"] = info;
    return json;
}

QString DiskUsage::toString() const
{
    QStringList figures;
    for (auto it = _info.cbegin(); it != _info.cend(); ++it)
        figures.append(it.key() + QStringLiteral(": ") + QString::number(it.value()));
    return QStringLiteral("DiskUsage(dir: ") + _dir + QStringLiteral(", info: {") + figures.join(QStringLiteral(", "))
        + QStringLiteral("})");
}

size_t qHash(const DiskUsage& usage, size_t seed)
{
    // QMap keeps its keys sorted, so equal maps hash alike whatever order the
    // answer gave them in.
    size_t hash = qHash(usage.dir(), seed);
    // Each step takes the previous hash as its seed, so keys, values and their order all count.
    for (auto it = usage.info().cbegin(); it != usage.info().cend(); ++it)
        hash = qHashMulti(hash, it.key(), it.value());
    return hash;
}

} // namespace cirrodesk
