/*
 * Reads and writes transfer records as JSON and folds new batches of them into a bounded map keyed
 * by name. For a name already stored, mergeTransferredItems takes the old item out, decides by
 * error and rank which of the two survives, and appends that one. markBackupCopies changes the raw
 * JSON in place, so it has to run before the entries are parsed for its marks to reach the items.
 * The map searches its entries one by one, which keeps their order at the cost of linear look-ups.
 */
#include "rc/transferred_item.h"

#include "base/json_read.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using jsonread::Json;

namespace {

template <class T>
QString show(const std::optional<T>& value)
{
    if (!value)
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else if constexpr (std::is_same_v<T, bool>)
        return *value ? QStringLiteral("true") : QStringLiteral("false");
    else
        return QString::number(*value);
}

} // namespace

TransferredItem TransferredItem::fromJson(const Json& json)
{
    using jsonread::lenient::boolean;
    using jsonread::lenient::integer;
    using jsonread::lenient::text;
    TransferredItem item;
    // Not an error, unlike in TransferringItem: the item comes back with nothing set, and
    // mergeTransferredItems skips it for its missing name.
    if (!json.is_object())
        return item;
    item.error = text(json, "error");
    item.name = text(json, "name");
    item.size = integer(json, "size");
    item.bytes = integer(json, "bytes");
    item.checked = boolean(json, "checked");
    item.what = text(json, "what");
    item.started_at = text(json, "started_at");
    item.completed_at = text(json, "completed_at");
    item.group = text(json, "group");
    return item;
}

Json TransferredItem::toJson() const
{
    using jsonread::write;
    Json json = Json::object();
    json["error"] = write(error);
    json["name"] = write(name);
    json["size"] = write(size);
    json["bytes"] = write(bytes);
    json["checked"] = write(checked);
    json["what"] = write(what);
    json["started_at"] = write(started_at);
    json["completed_at"] = write(completed_at);
    json["group"] = write(group);
    return json;
}

QString TransferredItem::toString() const
{
    // One arg() call fills all nine places in a single pass, so a name containing "%3" is not
    // filled in again.
    return QStringLiteral("TransferredItem(error: %1, name: %2, size: %3, bytes: %4, checked: %5, what: %6, "
                          "started_at: %7, completed_at: %8, group: %9)")
        .arg(show(error), show(name), show(size), show(bytes), show(checked), show(what), show(started_at),
             show(completed_at), show(group));
}

// A check is listed only when it carries an error text; the other kinds are listed in any case.
bool TransferredItem::isListedTransferredItem(TransferredItemKind kind, const std::optional<QString>& error)
{
    return kind != TransferredItemKind::checked || (error && !error->isEmpty());
}

int TransferredItem::kindRank(TransferredItemKind kind)
{
    switch (kind) {
    case TransferredItemKind::transferred:
        return 3;
    case TransferredItemKind::deleted:
        return 2;
    case TransferredItemKind::moved:
    case TransferredItemKind::renamed:
        return 1;
    case TransferredItemKind::checked:
        return 0;
    }
    return 0;
}

// The pointer leads into the map's own entries, so use it before the next change to the map.
const TransferredItem* TransferredItemMap::find(const QString& name) const
{
    for (const auto& [key, item] : _entries)
        if (key == name)
            return &item;
    return nullptr;
}

void TransferredItemMap::insert(const QString& name, const TransferredItem& item)
{
    for (auto& [key, stored] : _entries)
        if (key == name) {
            // Overwritten in place, so the entry keeps its position, unlike with take() and
            // append().
            stored = item;
            return;
        }
    _entries.emplace_back(name, item);
}

std::optional<TransferredItem> TransferredItemMap::take(const QString& name)
{
    for (auto it = _entries.begin(); it != _entries.end(); ++it)
        if (it->first == name) {
            TransferredItem item = it->second;
            _entries.erase(it);
            return item;
        }
    return std::nullopt;
}

QList<TransferredItem> TransferredItemMap::values() const
{
    QList<TransferredItem> list;
    for (const auto& entry : _entries)
        list.append(entry.second);
    return list;
}

QStringList TransferredItemMap::keys() const
{
    QStringList list;
    for (const auto& entry : _entries)
        list.append(entry.first);
    return list;
}

void mergeTransferredItems(TransferredItemMap& items, const QList<TransferredItem>& entries)
{
    for (const TransferredItem& entry : entries) {
        if (!entry.name || entry.name->isEmpty())
            continue;
        const QString name = *entry.name;
        const std::optional<TransferredItem> stored = items.take(name);
        // A later check (rank 0) does not replace a stored transfer (rank 3). A new entry wins
        // when it has an error or its rank is equal or higher.
        const bool keepStored = stored && !entry.hasError()
            && TransferredItem::kindRank(entry.kind()) < TransferredItem::kindRank(stored->kind());
        items.append(name, keepStored ? *stored : entry);
        // Drops the first entry from the front that is no listed change, or entry 0 when all are
        // listed. For listed, unlisted, listed the victim is index 1. The entry just added can
        // itself be the victim when it is the only unlisted one.
        while (items.size() > TransferredItemMap::kMaxItems) {
            int victim = 0;
            const auto& all = items.entries();
            for (int i = 0; i < int(all.size()); ++i)
                if (!all[size_t(i)].second.isListedChange()) {
                    victim = i;
                    break;
                }
            items.removeAt(victim);
        }
    }
}

QSet<QString> markBackupCopies(Json& entries, const QSet<QString>& destinations)
{
    using jsonread::lenient::text;
    QSet<QString> names;
    if (!entries.is_array())
        return names;
    // A missing or non-boolean flag counts as not checked.
    auto notChecked = [](const Json& entry) {
        const auto it = entry.find("checked");
        return it == entry.end() || !it->is_boolean() || !it->get<bool>();
    };
    // All destinations are gathered before any entry is marked, since a backup entry may come
    // ahead of the one that names its source as a destination. With one entry to "r:dst" and
    // another from "r:dst" to "r:bak", the second is marked.
    QSet<QString> dsts = destinations;
    for (const Json& entry : entries) {
        if (!entry.is_object() || !notChecked(entry))
            continue;
        if (const auto dst = text(entry, "dstFs"); dst && !dst->isEmpty())
            dsts.insert(*dst);
    }
    for (Json& entry : entries) {
        if (!entry.is_object() || !notChecked(entry))
            continue;
        const auto src = text(entry, "srcFs");
        if (!src || src->isEmpty() || !dsts.contains(*src))
            continue;
        entry["checked"] = true;
        entry["what"] = "moving";
        // An entry without a name is still marked but adds nothing to the result.
        if (const auto name = text(entry, "name"); name && !name->isEmpty())
            names.insert(*name);
    }
    return names;
}

// ("local", "/data") gives "/data" and ("remote", "dir") gives "remote:dir". A missing root gives
// none, but an empty one is kept, so "remote" then gives "remote:".
std::optional<QString> normalizedFsString(const std::optional<QString>& name, const std::optional<QString>& root)
{
    if (!root)
        return std::nullopt;
    if (!name || name->isEmpty() || *name == QLatin1String("local"))
        return *root;
    return *name + QLatin1Char(':') + *root;
}

} // namespace cirrodesk
