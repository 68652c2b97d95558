/*
 * Keeps filter presets in their table and renders one as JSON or as a short text. Inserts and
 * updates turn the record into column values for table_rows; the other operations pass a closure
 * to the job database's run and await its result. Lookups go by name, while updating and removing
 * go by id, so a preset has to carry its row id before it can be updated.
 */
#include "db/filter_preset.h"

#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "db/table_rows.h"

#include <QSqlDatabase>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QString kFilterPresetTable = QStringLiteral("filter_preset");

} // namespace

QCoro::Task<qint64> FilterPreset::insert(const FilterPreset& preset)
{
    QCoro::Task<qint64> inserting = table_rows::insert(kFilterPresetTable, toDbValues(preset));
    co_return co_await std::move(inserting);
}

QCoro::Task<void> FilterPreset::update(const FilterPreset& preset)
{
    // An unset id is passed on as an invalid QVariant, not as 0 or another number that could be a
    // row's id.
    const QVariant id = preset.id.hasValue() ? QVariant(*preset.id) : QVariant();
    QCoro::Task<void> updating = table_rows::updateById(kFilterPresetTable, toDbValues(preset), id);
    co_await std::move(updating);
}

QCoro::Task<std::optional<FilterPreset>> FilterPreset::getByName(const QString& name)
{
    // The name is copied into the closure before the first co_await, as the referenced string may
    // be gone once the coroutine suspends. No order is given, so if several rows share the name,
    // which one is returned is not fixed.
    auto work = [name](QSqlDatabase& c) -> std::optional<FilterPreset> {
        const auto rows = sql::query(c, kFilterPresetTable, { QStringLiteral("name = ?"), { name } });
        if (rows.isEmpty())
            return std::nullopt;
        return fromDbRecord<FilterPreset>(rows.first());
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<bool> FilterPreset::isNameUnique(const QString& name)
{
    auto work = [name](QSqlDatabase& c) {
        // One row is enough to settle the question, hence the limit of 1. A preset's own stored
        // row counts too, so asking about its unchanged name gives false.
        return sql::query(c, kFilterPresetTable, { QStringLiteral("name = ?"), { name }, {}, 1 }).isEmpty();
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<FilterPreset>> FilterPreset::getAll()
{
    auto work = [](QSqlDatabase& c) {
        return queryRecords<FilterPreset>(c, kFilterPresetTable, { {}, {}, QStringLiteral("created DESC") });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<void> FilterPreset::remove(qint64 id)
{
    auto work = [id](QSqlDatabase& c) { sql::remove(c, kFilterPresetTable, QStringLiteral("id = ?"), { id }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

nlohmann::ordered_json FilterPreset::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Both branches are spelled out as ordered_json because the conditional operator needs one
    // common type for a number and null.
    json["id"] = id.hasValue() ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
    json["name"] = name.hasValue() ? nlohmann::ordered_json(name->toStdString()) : nlohmann::ordered_json(nullptr);
    // The filters stay a string and are not nested as an object: a stored {"a":1} is dumped as
    // "{\"a\":1}", so a reader has to parse it a second time.
    json["filterJson"]
        = filterJson.hasValue() ? nlohmann::ordered_json(filterJson->toStdString()) : nlohmann::ordered_json(nullptr);
    json["created"] = created.hasValue() ? nlohmann::ordered_json(created->toStdString()) : nlohmann::ordered_json(nullptr);
    return json;
}

QString FilterPreset::toString() const
{
    using dbvalue::fieldText;
    // The filter text is left out, so two presets that differ only there print the same.
    return QStringLiteral("FilterPreset{id: ") + fieldText(id) + QStringLiteral(", name: ") + fieldText(name)
        + QStringLiteral(", created: ") + fieldText(created) + u'}';
}

} // namespace cirrodesk
