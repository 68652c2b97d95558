/*
 * Declares the preset record together with its storage calls. The visitor in fields ties each
 * member to a column name, and the generic record code reads, writes and compares column layouts
 * through it.
 */
#pragma once

#include "db/db_record.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// A named, saved set of job filters: a row of the table "filter_preset".
struct FilterPreset {
    DbField<qint64> id;
    DbField<QString> name;
    DbField<QString> filterJson;
    DbField<QString> created;

    // Self is deduced, so one visitor serves both const records being written and mutable ones
    // being filled. A new member has to be visited here, or the generic record code passes it by.
    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("name", s.name);
        visit("filterJson", s.filterJson);
        visit("created", s.created);
    }

    bool operator==(const FilterPreset&) const = default;

    static QCoro::Task<qint64> insert(const FilterPreset& preset);
    static QCoro::Task<void> update(const FilterPreset& preset);
    static QCoro::Task<std::optional<FilterPreset>> getByName(const QString& name);
    static QCoro::Task<bool> isNameUnique(const QString& name);
    // Newest first.
    static QCoro::Task<QList<FilterPreset>> getAll();
    static QCoro::Task<void> remove(qint64 id);

    nlohmann::ordered_json toJson() const;
    QString toString() const;
};

} // namespace cirrodesk
