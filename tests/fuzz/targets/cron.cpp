// Schedules: the five-field expression the scheduler parses from a stored job
// or batch job, and the field texts the schedule editor checks and previews.
// The input is the expression; its first five lines are also the five fields.
#include "fuzz_support.h"

#include "jobs/cron_expression.h"
#include "jobs/cron_fields.h"

#include <QDateTime>
#include <QTimeZone>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::inputText(data, size);
    const QDateTime from(QDate(2026, 3, 29), QTime(0, 30), QTimeZone::utc());
    try {
        const CronExpression expression = CronExpression::parse(text);
        (void)expression.firstRunFrom(from);
    } catch (const CronScheduleError&) {
    }
    (void)expandRange(text);

    QStringList lines = text.split(u'\n');
    while (lines.size() < 5)
        lines.append(QString());
    const CronFieldTexts fields { lines[0], lines[1], lines[2], lines[3], lines[4] };
    const CronFieldBounds bounds[] = {kCronMinuteBounds, kCronHourBounds, kCronDayOfWeekBounds,
                                      kCronDayOfMonthBounds, kCronMonthBounds};
    const QString* texts[] = {&fields.minutes, &fields.hours, &fields.daysOfWeek, &fields.daysOfMonth, &fields.months};
    for (int i = 0; i < 5; ++i) {
        (void)parseField(*texts[i], bounds[i].min, bounds[i].max);
        (void)cronFieldEditAccepted(*texts[i], bounds[i].min, bounds[i].max);
        (void)tidyScheduleField(*texts[i]);
    }
    if (!fields.isEmpty())
        (void)getNextRunTimes(fields.tidied(), 2, 20, from);
    return 0;
}
