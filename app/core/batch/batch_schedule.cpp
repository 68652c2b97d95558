/*
 * Checks the cron fields of a batch schedule and sums them up in one line of text. The check works
 * on a tidied copy of the fields, while the summary shows them as given.
 */
#include "batch/batch_schedule.h"

#include "l10n/app_localizations.h"

#include <QStringList>

namespace cirrodesk {

namespace {

bool batchScheduleFieldValid(const QString& text, CronFieldBounds bounds)
{
    // An empty field sets no limit of its own; batchScheduleFieldsValid refuses the case where all
    // are empty.
    if (text.isEmpty())
        return true;
    for (const QString& item : text.split(QLatin1Char(','))) {
        // Every value: the scheduler reads it so.
        if (item == QLatin1String("*"))
            continue;
        // An item must pass the edit check and also yield at least one value within the bounds.
        if (!cronFieldEditAccepted(item, bounds.min, bounds.max)
            || parseField(item, bounds.min, bounds.max).isEmpty())
            return false;
    }
    return true;
}

} // namespace

QString batchScheduleSummary(bool enabled, const CronFieldTexts& fields, const AppLocalizations& texts)
{
    if (!enabled)
        return texts.batchNoSchedule();
    // Only filled fields appear: minutes "0" and hours "8" give "min: 0, hour: 8". The prefixes
    // are not translated.
    QStringList parts;
    auto add = [&parts](const char* prefix, const QString& value) {
        if (!value.isEmpty())
            parts.append(QString::fromLatin1(prefix) + value);
    };
    add("min: ", fields.minutes);
    add("hour: ", fields.hours);
    add("dow: ", fields.daysOfWeek);
    add("dom: ", fields.daysOfMonth);
    add("mon: ", fields.months);
    // Enabled with no field filled still needs a text, so a general one is used.
    return parts.isEmpty() ? texts.batchScheduleEnabled() : parts.join(QStringLiteral(", "));
}

bool batchScheduleFieldsValid(const CronFieldTexts& fields)
{
    const CronFieldTexts tidy = fields.tidied();
    if (tidy.isEmpty())
        return false;
    return batchScheduleFieldValid(tidy.minutes, kCronMinuteBounds) && batchScheduleFieldValid(tidy.hours, kCronHourBounds)
        // The scheduler reads a day of week 7 as Sunday.
        && batchScheduleFieldValid(tidy.daysOfWeek, CronFieldBounds { kCronDayOfWeekBounds.min, 7 })
        && batchScheduleFieldValid(tidy.daysOfMonth, kCronDayOfMonthBounds)
        && batchScheduleFieldValid(tidy.months, kCronMonthBounds);
}

} // namespace cirrodesk
