#pragma once

#include "rc/transferred_item_kind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace cirrodesk {

// One entry of rclone's core/transferred answer: one file of a job.
struct TransferredItem {
    std::optional<QString> error;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<qint64> bytes;
    std::optional<bool> checked;
    std::optional<QString> what; // checking, deleting, moving, renaming, transferring
    std::optional<QString> started_at;
    std::optional<QString> completed_at;
    std::optional<QString> group;

    bool operator==(const TransferredItem&) const = default;

    // Any key may be absent (or null); a value of the wrong type is read as
    // absent too, so one odd entry never loses a whole answer.
    static TransferredItem fromJson(const nlohmann::ordered_json& json);
    // All nine keys, nulls included.
    nlohmann::ordered_json toJson() const;
    QString toString() const;

    TransferredItemKind kind() const { return transferredItemKind(checked.value_or(false), what.value_or(QString())); }
    bool hasError() const { return error.has_value() && !error->isEmpty(); }
    // Anything but a plain check, or any entry with an error.
    bool isListedChange() const { return isListedTransferredItem(kind(), error); }

    static bool isListedTransferredItem(TransferredItemKind kind, const std::optional<QString>& error);
    // transferred 3, deleted 2, moved and renamed 1, checked 0.
    static int kindRank(TransferredItemKind kind);
};

// The merged items of a group by name, in the order of each name's latest
// report. Small (at most kMaxItems entries), so a list of pairs will do.
class TransferredItemMap {
public:
    static constexpr int kMaxItems = 100;

    int size() const { return int(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    const TransferredItem* find(const QString& name) const;
    // Inserts or replaces; a replaced entry keeps its place.
    void insert(const QString& name, const TransferredItem& item);
    std::optional<TransferredItem> take(const QString& name);
    void append(const QString& name, const TransferredItem& item) { _entries.emplace_back(name, item); }
    void clear() { _entries.clear(); }
    void removeAt(int index) { _entries.erase(_entries.begin() + index); }
    const std::vector<std::pair<QString, TransferredItem>>& entries() const { return _entries; }
    QList<TransferredItem> values() const;
    QStringList keys() const;

private:
    std::vector<std::pair<QString, TransferredItem>> _entries;
};

// Merges one core/transferred answer into a group's items: a report with an
// error, or of an equal or higher kind, replaces the stored one; the kept
// entry moves to the end. At most kMaxItems stay; plain checks leave first.
void mergeTransferredItems(TransferredItemMap& items, const QList<TransferredItem>& entries);

// Marks, in place, the entries of a raw core/transferred list that moved a
// file out of a destination (backup copies): their "checked" becomes true and
// their "what" "moving". Answers their names.
QSet<QString> markBackupCopies(nlohmann::ordered_json& entries, const QSet<QString>& destinations);

// An fs name and root as one fs string, the way core/transferred names them.
std::optional<QString> normalizedFsString(const std::optional<QString>& name, const std::optional<QString>& root);

} // namespace cirrodesk
