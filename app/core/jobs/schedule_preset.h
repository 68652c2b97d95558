#pragma once

// A simple schedule as the simple panel of the scheduling section picks it,
// and its stored form in a job's configuration record. The scheduler never
// reads it: the job editor fills the five cron fields from it.

#include "jobs/cron_fields.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// Stored by name.
enum class SchedulePresetType { everyXMinutes, hourly, daily, weekly };

QString schedulePresetTypeName(SchedulePresetType type);
std::optional<SchedulePresetType> schedulePresetTypeFromName(const QString& name);

struct SchedulePreset {
    SchedulePresetType type = SchedulePresetType::daily;
    int interval = 15; // minutes between runs, everyXMinutes
    int hour = 2;      // daily, weekly
    int minute = 0;    // hourly, daily, weekly
    QList<int> days;   // weekly: days of week (0 = Sunday), in the order picked

    bool operator==(const SchedulePreset&) const = default;

    // Each given value replaces its field.
    SchedulePreset copyWith(std::optional<SchedulePresetType> newType, std::optional<int> newInterval = std::nullopt,
                            std::optional<int> newHour = std::nullopt, std::optional<int> newMinute = std::nullopt,
                            std::optional<QList<int>> newDays = std::nullopt) const;

    // The five fields the preset stands for; days of month and months are
    // always empty.
    CronFieldTexts toCronFields() const;

    // {"type", "interval", "hour", "minute", "days"} in this order.
    nlohmann::ordered_json toJson() const;
    // None for a value that is no object or a type name that is none of the
    // four; missing entries take the defaults. An entry of another type than
    // integer (or a non-integer in "days") throws nlohmann::json::type_error.
    static std::optional<SchedulePreset> fromJson(const nlohmann::ordered_json* value);
};

} // namespace cirrodesk
