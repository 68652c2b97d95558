/*
 * Converts transfer statistics between JSON and typed structs, in both directions. StatsItem reads
 * its own counters and hands each entry of the transferring list to TransferringItem, whose
 * exceptions pass straight through, so one bad entry rejects the whole answer. Writing mirrors
 * reading key for key and includes the keys of unset fields, so the output has a fixed set of keys
 * and a new field needs a line in both directions.
 */
#include "rc/stats_item.h"

#include "base/json_read.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using namespace jsonread;

TransferringItem TransferringItem::fromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("transferring entry is not an object");
    TransferringItem item;
    item.bytes = integer(json, "bytes");
    item.eta = integer(json, "eta");
    item.group = text(json, "group");
    const auto name = text(json, "name");
    const auto size = integer(json, "size");
    // These two are the required keys, as name and size are plain fields with no way to say
    // unknown. A size of 0 passes, since the test is for presence and not for the value.
    if (!name || !size)
        throw std::invalid_argument("transferring entry without name or size");
    item.name = *name;
    item.size = *size;
    item.percentage = integer(json, "percentage");
    item.speed = real(json, "speed");
    item.speedAvg = real(json, "speedAvg");
    // A missing flag is read as false, so toJson writes false for it and the difference is lost.
    item.isWaiting = boolean(json, "isWaiting").value_or(false);
    return item;
}

Json TransferringItem::toJson() const
{
    // Keys come out in the order assigned here, because the type is an ordered JSON object.
    Json json = Json::object();
    json["bytes"] = write(bytes);
    json["eta"] = write(eta);
    json["group"] = write(group);
    json["name"] = name.toStdString();
    json["size"] = size;
    json["percentage"] = write(percentage);
    json["speed"] = write(speed);
    json["speedAvg"] = write(speedAvg);
    json["isWaiting"] = isWaiting;
    return json;
}

QString TransferringItem::toString() const
{
    // dump() without an indent puts everything on one line.
    return QString::fromStdString("TransferringItem(" + toJson().dump() + ")");
}

StatsItem StatsItem::fromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("core/stats answer is not an object");
    StatsItem s;
    s.bytes = integer(json, "bytes");
    s.checks = integer(json, "checks");
    s.deletedDirs = integer(json, "deletedDirs");
    s.deletes = integer(json, "deletes");
    s.elapsedTime = real(json, "elapsedTime");
    s.errors = integer(json, "errors");
    s.eta = integer(json, "eta");
    s.fatalError = boolean(json, "fatalError");
    s.renames = integer(json, "renames");
    s.retryError = boolean(json, "retryError");
    s.serverSideCopies = integer(json, "serverSideCopies");
    s.serverSideCopyBytes = integer(json, "serverSideCopyBytes");
    s.serverSideMoveBytes = integer(json, "serverSideMoveBytes");
    s.serverSideMoves = integer(json, "serverSideMoves");
    s.speed = real(json, "speed");
    s.totalBytes = integer(json, "totalBytes");
    s.totalChecks = integer(json, "totalChecks");
    s.totalTransfers = integer(json, "totalTransfers");
    s.transferTime = real(json, "transferTime");
    // A missing list stays unset, while an empty array becomes an empty list. isEmpty() tells them
    // apart: an answer holding just "transferring": [] is not empty.
    if (const Json* list = field(json, "transferring")) {
        if (!list->is_array())
            wrongType("transferring");
        QList<TransferringItem> items;
        for (const Json& entry : *list)
            items.append(TransferringItem::fromJson(entry));
        s.transferring = items;
    }
    s.transfers = integer(json, "transfers");
    s.lastError = text(json, "lastError");
    return s;
}

Json StatsItem::toJson() const
{
    Json json = Json::object();
    json["bytes"] = write(bytes);
    json["checks"] = write(checks);
    json["deletedDirs"] = write(deletedDirs);
    json["deletes"] = write(deletes);
    json["elapsedTime"] = write(elapsedTime);
    json["errors"] = write(errors);
    json["eta"] = write(eta);
    json["fatalError"] = write(fatalError);
    json["renames"] = write(renames);
    json["retryError"] = write(retryError);
    json["serverSideCopies"] = write(serverSideCopies);
    json["serverSideCopyBytes"] = write(serverSideCopyBytes);
    json["serverSideMoveBytes"] = write(serverSideMoveBytes);
    json["serverSideMoves"] = write(serverSideMoves);
    json["speed"] = write(speed);
    json["totalBytes"] = write(totalBytes);
    json["totalChecks"] = write(totalChecks);
    json["totalTransfers"] = write(totalTransfers);
    json["transferTime"] = write(transferTime);
    // Keeps the two cases apart on the way out as well: unset gives null, an empty list gives [].
    if (transferring) {
        Json list = Json::array();
        for (const auto& item : *transferring)
            list.push_back(item.toJson());
        json["transferring"] = list;
    } else {
        json["transferring"] = nullptr;
    }
    json["transfers"] = write(transfers);
    json["lastError"] = write(lastError);
    return json;
}

} // namespace cirrodesk
