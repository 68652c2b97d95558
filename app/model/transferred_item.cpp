/*
 * Holds the transfer record whose fields may each be unset, its JSON and text forms, and the map
 * that collects such records by name. New entries reach the map through mergeTransferredItems(),
 * which lets the more telling kind win for a name and then trims the map to its limit. The map
 * searches its entries one by one and keeps them in stored order. Marking backup copies works on
 * the raw JSON, so it has to run before the entries are parsed if the records are to show it.
 */
#include "model/transferred_item.h"

#include <cmath>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

std::optional<QString> readText(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Reals are cut toward zero, so -1.5 gives -1; infinity and NaN are treated like a missing value.
std::optional<qint64> readInt(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        return qint64(std::trunc(value));
    }
    if (it->is_number_unsigned())
        return qint64(it->get<quint64>());
    return it->get<qint64>();
}

std::optional<bool> readBool(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Unset becomes null, which the readers above turn back into unset. Text has to pass through
// std::string because the JSON library does not know QString.
template <class T>
Json write(const std::optional<T>& value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

// The bool branch must stand before the last one, which would print true as a number. An unset
// text and the text "null" look the same here.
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
    TransferredItem item;
    if (!json.is_object())
        return item;
    item.error = readText(json, "error");
    item.name = readText(json, "name");
    item.size = readInt(json, "size");
    item.bytes = readInt(json, "bytes");
    item.checked = readBool(json, "checked");
    item.what = readText(json, "what");
    item.started_at = readText(json, "started_at");
    item.completed_at = readText(json, "completed_at");
    item.group = readText(json, "group");
    return item;
}

// Writes the full set of keys even when values are unset, and ordered_json keeps them in this
// order. fromJson() reads the nulls back as unset.
Json TransferredItem::toJson() const
{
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
    // The multi-argument arg() fills the places in one pass, so a file name that contains "%1" is
    // not expanded again, as it could be with chained calls.
    return QStringLiteral("TransferredItem(error: %1, name: %2, size: %3, bytes: %4, checked: %5, what: %6, "
                          "started_at: %7, completed_at: %8, group: %9)")
        .arg(show(error), show(name), show(size), show(bytes), show(checked), show(what), show(started_at),
             show(completed_at), show(group));
}

// A checked item is listed only if it has a non-empty error; the other kinds are listed whatever
// the error.
bool TransferredItem::isListedTransferredItem(TransferredItemKind kind, const std::optional<QString>& error)
{
    return kind != TransferredItemKind::checked || (error && !error->isEmpty());
}

// Orders the kinds for mergeTransferredItems(), where a lower rank does not replace a higher one.
// Moved and renamed share a rank, so the newer of the two wins.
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

// The pointer refers to the stored item itself, so use it before the map is changed again.
const TransferredItem* TransferredItemMap::find(const QString& name) const
{
    for (const auto& [key, item] : _entries)
        if (key == name)
            return &item;
    return nullptr;
}

// Overwrites a known name in place, so it keeps its position; only a new name goes to the end.
void TransferredItemMap::insert(const QString& name, const TransferredItem& item)
{
    for (auto& [key, stored] : _entries)
        if (key == name) {
            stored = item;
            return;
        }
    _entries.emplace_back(name, item);
}

std::optional<TransferredItem> TransferredItemMap::take(const QString& name)
{
    for (auto it = _entries.begin(); it != _entries.end(); ++it)
        if (it->first == name) {
            // Copied out first, because erase() destroys the entry and invalidates the iterator.
            TransferredItem item = it->second;
            _entries.erase(it);
            return item;
        }
    return std::nullopt;
}

// Same order as keys(), so equal indexes belong together as long as the map is unchanged in
// between.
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

// Merges one entry at a time, so a name that occurs twice in the list is weighed against its own
// earlier entry.
void mergeTransferredItems(TransferredItemMap& items, const QList<TransferredItem>& entries)
{
    for (const TransferredItem& entry : entries) {
        // The name is the key, so an entry without one cannot be stored.
        if (!entry.name || entry.name->isEmpty())
            continue;
        const QString name = *entry.name;
        // The old item is taken out even if it wins below; it is then appended again, so that the
        // name counts as recent.
        const std::optional<TransferredItem> stored = items.take(name);
        // A stored transferred item (rank 3) survives a new checked one (rank 0), while a stored
        // deleted item (rank 2) gives way to a transferred one. On equal ranks the new entry wins,
        // and one with an error replaces the stored item whatever its rank.
        const bool keepStored = stored && !entry.hasError()
            && TransferredItem::kindRank(entry.kind()) < TransferredItem::kindRank(stored->kind());
        items.append(name, keepStored ? *stored : entry);
        // Drops the first entry that is not a listed change, or the very first one if all are. The
        // entry just added can itself be dropped when it is the only one that is not a listed
        // change.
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

// Anything but an array is left alone and answers an empty set.
QSet<QString> markBackupCopies(Json& entries, const QSet<QString>& destinations)
{
    QSet<QString> names;
    if (!entries.is_array())
        return names;
    auto notChecked = [](const Json& entry) {
        const auto it = entry.find("checked");
        return it == entry.end() || !it->is_boolean() || !it->get<bool>();
    };
    // All destinations are gathered before any entry is marked: marking sets "checked", and a
    // single pass would miss copies that stand ahead of the matching transfer.
    QSet<QString> dsts = destinations;
    for (const Json& entry : entries) {
        if (!entry.is_object() || !notChecked(entry))
            continue;
        if (const auto dst = readText(entry, "dstFs"); dst && !dst->isEmpty())
            dsts.insert(*dst);
    }
    for (Json& entry : entries) {
        if (!entry.is_object() || !notChecked(entry))
            continue;
        const auto src = readText(entry, "srcFs");
        // An empty source never matches, even if the given destinations contain an empty text.
        if (!src || src->isEmpty() || !dsts.contains(*src))
            continue;
        entry["checked"] = true;
        entry["what"] = "moving";
        if (const auto name = readText(entry, "name"); name && !name->isEmpty())
            names.insert(*name);
    }
    return names;
}

// Joins the two parts of a file system into one text: "remote" and "docs" give "remote:docs", and
// "local" and "/home" give just "/home". Without a root there is no answer, but an empty root is
// accepted and gives "remote:".
std::optional<QString> normalizedFsString(const std::optional<QString>& name, const std::optional<QString>& root)
{
    if (!root)
        return std::nullopt;
    if (!name || name->isEmpty() || *name == QLatin1String("local"))
        return *root;
    return *name + QLatin1Char(':') + *root;
}

} // namespace cirrodesk
