/*
 * Reads statistics and transfer entries leniently: a value of the wrong type is passed over
 * instead of throwing. StatsItem keeps such fields unset, while TransferredItem falls back to
 * empty text, zero or false. The marking of backup copies edits the raw JSON entries, so records
 * read from them afterwards carry the change.
 */
#include "model/stats_item.h"

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

// Leaves field untouched unless a number is found. A real is cut toward zero, so 12.7 is stored as
// 12.
void readInt(const Json& json, const char* key, std::optional<qint64>& field)
{
    const auto it = json.find(key);
    if (it == json.end())
        return;
    if (it->is_number_integer())
        field = it->get<qint64>();
    else if (it->is_number_float())
        field = static_cast<qint64>(it->get<double>());
}

void readReal(const Json& json, const char* key, std::optional<double>& field)
{
    const auto it = json.find(key);
    // is_number() covers integers as well, so an elapsed time of 3 is stored as 3.0.
    if (it != json.end() && it->is_number())
        field = it->get<double>();
}

void readBool(const Json& json, const char* key, std::optional<bool>& field)
{
    const auto it = json.find(key);
    if (it != json.end() && it->is_boolean())
        field = it->get<bool>();
}

void readText(const Json& json, const char* key, std::optional<QString>& field)
{
    const auto it = json.find(key);
    if (it != json.end() && it->is_string())
        field = QString::fromStdString(it->get<std::string>());
}

// Missing, null and wrongly typed values all come back as empty text, so a caller cannot tell them
// from a text that really is empty.
QString textOr(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it != json.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString();
}

// Goes through readInt() to get the same conversions, with 0 for anything that is not a number.
qint64 intOr(const Json& json, const char* key)
{
    std::optional<qint64> value;
    readInt(json, key, value);
    return value.value_or(0);
}

} // namespace

// Tests presence, not value: bytes of 0, fatalError of false or an empty transferring list each
// make the item non-empty. A field added to the struct has to be added here and in fromJson() as
// well.
bool StatsItem::isEmpty() const
{
    return !bytes && !checks && !deletedDirs && !deletes && !elapsedTime && !errors && !eta && !fatalError
        && !renames && !retryError && !serverSideCopies && !serverSideCopyBytes && !serverSideMoveBytes
        && !serverSideMoves && !speed && !totalBytes && !totalChecks && !totalTransfers && !transferTime
        && !transferring && !transfers && !lastError;
}

StatsItem StatsItem::fromJson(const Json& json)
{
    StatsItem item;
    if (!json.is_object())
        return item;
    readInt(json, "bytes", item.bytes);
    readInt(json, "checks", item.checks);
    readInt(json, "deletedDirs", item.deletedDirs);
    readInt(json, "deletes", item.deletes);
    readReal(json, "elapsedTime", item.elapsedTime);
    readInt(json, "errors", item.errors);
    readInt(json, "eta", item.eta);
    readBool(json, "fatalError", item.fatalError);
    readInt(json, "renames", item.renames);
    readBool(json, "retryError", item.retryError);
    readInt(json, "serverSideCopies", item.serverSideCopies);
    readInt(json, "serverSideCopyBytes", item.serverSideCopyBytes);
    readInt(json, "serverSideMoveBytes", item.serverSideMoveBytes);
    readInt(json, "serverSideMoves", item.serverSideMoves);
    readReal(json, "speed", item.speed);
    readInt(json, "totalBytes", item.totalBytes);
    readInt(json, "totalChecks", item.totalChecks);
    readInt(json, "totalTransfers", item.totalTransfers);
    readReal(json, "transferTime", item.transferTime);
    // An empty array sets an empty list, which differs from the unset field left by a missing key.
    // The entries are copied as they are, without a check of their type.
    const auto transferring = json.find("transferring");
    if (transferring != json.end() && transferring->is_array()) {
        QList<Json> list;
        for (const Json& entry : *transferring)
            list.append(entry);
        item.transferring = list;
    }
    readInt(json, "transfers", item.transfers);
    readText(json, "lastError", item.lastError);
    return item;
}

TransferredItem TransferredItem::fromJson(const Json& json)
{
    TransferredItem item;
    if (!json.is_object())
        return item;
    item.error = textOr(json, "error");
    item.name = textOr(json, "name");
    item.size = intOr(json, "size");
    item.bytes = intOr(json, "bytes");
    const auto checked = json.find("checked");
    // Only a JSON true counts; a missing key or a text such as "true" gives false.
    item.checked = checked != json.end() && checked->is_boolean() && checked->get<bool>();
    item.what = textOr(json, "what");
    item.startedAt = textOr(json, "started_at");
    item.completedAt = textOr(json, "completed_at");
    item.group = textOr(json, "group");
    return item;
}

// Works in two passes, since a backup copy may stand before the transfer that reveals its source
// as a destination. With entries x (srcFs "B:", dstFs "C:") and y (srcFs "A:", dstFs "B:") and no
// given destinations, the targets are "C:" and "B:"; x is marked, y is not, and the answer holds
// x.
QSet<QString> markBackupCopies(QList<Json>& entries, const QSet<QString>& destinations)
{
    // A missing or non-boolean "checked" counts as unchecked. The callers test is_object() first.
    auto unchecked = [](const Json& entry) {
        const auto checked = entry.find("checked");
        return !(checked != entry.end() && checked->is_boolean() && checked->get<bool>());
    };
    QSet<QString> targets = destinations;
    for (const Json& entry : entries)
        if (entry.is_object() && unchecked(entry) && !textOr(entry, "dstFs").isEmpty())
            targets.insert(textOr(entry, "dstFs"));
    QSet<QString> names;
    for (Json& entry : entries) {
        if (!entry.is_object() || !unchecked(entry) || !targets.contains(textOr(entry, "srcFs")))
            continue;
        // Once checked, the entry is skipped by a later call on the same list, so its name is not
        // answered twice.
        entry["checked"] = true;
        entry["what"] = "moving";
        const QString name = textOr(entry, "name");
        // An entry without a name is still marked; it just cannot be reported.
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

} // namespace cirrodesk
