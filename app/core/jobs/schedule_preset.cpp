/*
 * Turns a simple schedule into cron field texts, and into JSON and back. One table pairs each
 * schedule type with its stored name and both name lookups walk it, so writing and reading agree
 * on the spelling. Reading is stricter about shape than about gaps: a missing entry takes its
 * default, an unknown type name gives none, and an entry of the wrong JSON type throws.
 */
#include "jobs/schedule_preset.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

struct SchedulePresetTypeEntry {
    SchedulePresetType type;
    const char* name;
};
// A new type needs a row here. Without one its name comes out empty, and fromJson then answers
// none for the stored record.
constexpr SchedulePresetTypeEntry kSchedulePresetTypes[] = {
    { SchedulePresetType::everyXMinutes, "everyXMinutes" },
    { SchedulePresetType::hourly, "hourly" },
    { SchedulePresetType::daily, "daily" },
    { SchedulePresetType::weekly, "weekly" },
};

// An integer entry, or the fallback when it is missing; any other JSON type
// throws.
int schedulePresetInt(const nlohmann::ordered_json& object, const char* key, int fallback)
{
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    // A number written as 5.0 is a float to the JSON library and throws here, and so does null.
    if (!it->is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" is not an integer", &*it);
    return it->get<int>();
}

} // namespace

QString schedulePresetTypeName(SchedulePresetType type)
{
    for (const auto& entry : kSchedulePresetTypes) {
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

std::optional<SchedulePresetType> schedulePresetTypeFromName(const QString& name)
{
    for (const auto& entry : kSchedulePresetTypes) {
        if (name == QLatin1String(entry.name))
            return entry.type;
    }
    return std::nullopt;
}

SchedulePreset SchedulePreset::copyWith(std::optional<SchedulePresetType> newType, std::optional<int> newInterval,
                                        std::optional<int> newHour, std::optional<int> newMinute,
                                        std::optional<QList<int>> newDays) const
{
    SchedulePreset copy = *this;
    if (newType)
        copy.type = *newType;
    if (newInterval)
        copy.interval = *newInterval;
    if (newHour)
        copy.hour = *newHour;
    if (newMinute)
        copy.minute = *newMinute;
    // An empty list given here clears the days, while no list at all keeps them.
    if (newDays)
        copy.days = *newDays;
    return copy;
}

CronFieldTexts SchedulePreset::toCronFields() const
{
    CronFieldTexts fields;
    switch (type) {
    case SchedulePresetType::everyXMinutes:
        // An interval of 15 gives "0-59/15", in cron terms minutes 0, 15, 30 and 45. The steps
        // begin anew each hour, so 25 gives 0, 25, 50 and then 0 again after ten minutes. An
        // interval of 1 or less gives every minute.
        fields.minutes = interval > 1 ? QStringLiteral("0-59/%1").arg(interval) : QStringLiteral("0-59");
        break;
    case SchedulePresetType::hourly:
        fields.minutes = QString::number(minute);
        break;
    case SchedulePresetType::daily:
        fields.minutes = QString::number(minute);
        fields.hours = QString::number(hour);
        break;
    case SchedulePresetType::weekly: {
        fields.minutes = QString::number(minute);
        fields.hours = QString::number(hour);
        // Sorts a copy, so the order picked stays in the preset: days 5, 1, 3 give "1,3,5". No
        // days give an empty text.
        QList<int> sorted = days;
        std::sort(sorted.begin(), sorted.end());
        QStringList names;
        for (int day : sorted)
            names.append(QString::number(day));
        fields.daysOfWeek = names.join(QLatin1Char(','));
        break;
    }
    }
    return fields;
}

nlohmann::ordered_json SchedulePreset::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["type"] = schedulePresetTypeName(type).toStdString();
    object["interval"] = interval;
    object["hour"] = hour;
    object["minute"] = minute;
    // Written in the order picked and not sorted, since the comparison of two presets looks at the
    // order too.
    nlohmann::ordered_json dayList = nlohmann::ordered_json::array();
    for (int day : days)
        dayList.push_back(day);
    object["days"] = std::move(dayList);
    return object;
}

std::optional<SchedulePreset> SchedulePreset::fromJson(const nlohmann::ordered_json* value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    const auto typeEntry = value->find("type");
    if (typeEntry == value->end() || !typeEntry->is_string())
        return std::nullopt;
    const auto type = schedulePresetTypeFromName(QString::fromStdString(typeEntry->get<std::string>()));
    if (!type)
        return std::nullopt;
    SchedulePreset preset;
    preset.type = *type;
    // These fallbacks repeat the member defaults in the header. Change both together, or a record
    // without the entry reads differently from a new preset.
    preset.interval = schedulePresetInt(*value, "interval", 15);
    preset.hour = schedulePresetInt(*value, "hour", 2);
    preset.minute = schedulePresetInt(*value, "minute", 0);
    const auto daysEntry = value->find("days");
    if (daysEntry != value->end()) {
        if (!daysEntry->is_array())
            throw nlohmann::json::type_error::create(302, "\"days\" is not a list", &*daysEntry);
        for (const auto& day : *daysEntry) {
            if (!day.is_number_integer())
                throw nlohmann::json::type_error::create(302, "\"days\" holds a value that is no integer", &day);
            preset.days.append(day.get<int>());
        }
    }
    return preset;
}

} // namespace cirrodesk
