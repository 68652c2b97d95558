/*
 * Works out when a schedule of five text fields runs. parseField turns one field into ascending
 * numbers, cronMatchSetsOf bounds them and gathers them in CronMatchSets, and cronRunTimes walks
 * the calendar month by month, testing each candidate day against the sets. getNextRunTimes runs
 * this chain on tidied texts, and computeSchedulePreview derives the calendar's marked days,
 * months and years from its result. In the sets an empty list of days or months means every value,
 * an empty list of minutes or hours means none.
 */
#include "jobs/cron_fields.h"

#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <set>

namespace cirrodesk {

namespace {

// Bounds the result for dense schedules: one that runs every minute has 1440 times a day and
// reaches this on the fourth full day.
constexpr int kCronMaxRunTimes = 5000;
// The walk goes on past the wanted number of months until it has this many times, so a schedule
// that runs once a month still fills a list.
constexpr int kCronMinFoundBeforeStop = 10;
// Rare schedules need a long search: 29 February on one given weekday can be 28 years away.
constexpr int kCronSearchMonths = 1200;

std::optional<int> cronPlainInt(const QString& text)
{
    // toInt alone would also take a sign or surrounding blanks; the pattern leaves digits only.
    // Numbers too large for an int give none.
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Keeps the order of the values. canMatch and cronRunTimes rely on ascending lists, which
// parseField supplies.
QList<int> cronWithinBounds(const QList<int>& values, CronFieldBounds bounds)
{
    QList<int> result;
    for (int value : values) {
        if (value >= bounds.min && value <= bounds.max)
            result.append(value);
    }
    return result;
}

// The local time of a wall-clock minute on a day: the first occurrence when
// the clocks go back, the first minute after the change when the time does
// not exist because they go forward (none when the rest of the day is gone).
std::optional<QDateTime> cronLocalInstant(const QDate& day, int hour, int minute)
{
    QDateTime time(day, QTime(hour, minute));
    if (time.isValid())
        return time;
    // If 2:30 is not valid because the clock jumps from 2:00 to 3:00, this tries 2:31 onwards and
    // returns 3:00. Several minutes of the gap therefore give the same time, which cronRunTimes
    // has to drop.
    for (int minutes = hour * 60 + minute + 1; minutes < 24 * 60; ++minutes) {
        QDateTime later(day, QTime(minutes / 60, minutes % 60));
        if (later.isValid())
            return later;
    }
    return std::nullopt;
}

} // namespace

bool CronFieldTexts::isEmpty() const
{
    // Tidied first, so that a field of only blanks and commas counts as empty.
    const CronFieldTexts tidy = tidied();
    return tidy.minutes.isEmpty() && tidy.hours.isEmpty() && tidy.daysOfWeek.isEmpty() && tidy.daysOfMonth.isEmpty()
        && tidy.months.isEmpty();
}

CronFieldTexts CronFieldTexts::tidied() const
{
    // The order must follow the members of CronFieldTexts, with days of week third. All are texts,
    // so a swap would still compile.
    return { tidyScheduleField(minutes), tidyScheduleField(hours), tidyScheduleField(daysOfWeek),
             tidyScheduleField(daysOfMonth), tidyScheduleField(months) };
}

QList<int> parseField(const QString& text, int min, int max)
{
    if (text.isEmpty()) {
        QList<int> all;
        for (int value = min; value <= max; ++value)
            all.append(value);
        return all;
    }
    // The set sorts the values and drops duplicates: "5,1-7/3" gives 1, 4, 5, 7. Items that cannot
    // be read are skipped without an error, and a plain number is kept even outside the bounds, so
    // callers filter afterwards.
    std::set<int> values;
    for (const QString& item : text.split(QLatin1Char(','))) {
        if (item.isEmpty())
            continue;
        // A step belongs to a range only: "10/5" has no "-", is no plain number and selects
        // nothing.
        if (!item.contains(QLatin1Char('-'))) {
            if (const auto value = cronPlainInt(item))
                values.insert(*value);
            continue;
        }
        const QStringList rangeAndStep = item.split(QLatin1Char('/'));
        if (rangeAndStep.size() > 2)
            continue;
        const QStringList ends = rangeAndStep.first().split(QLatin1Char('-'));
        if (ends.size() != 2)
            continue;
        const auto start = cronPlainInt(ends[0]);
        const auto end = cronPlainInt(ends[1]);
        const auto step = rangeAndStep.size() == 2 ? cronPlainInt(rangeAndStep[1]) : std::optional<int>(1);
        // Open forms such as "5-", "-5" or "1-5/" end here, since an empty text is no number.
        if (!start || !end || !step || *step <= 0)
            continue;
        // Values above the upper bound can never match; a range stored by
        // other means (0-999999999) must not fill the memory.
        const qint64 last = std::min<qint64>(*end, std::max(max, *start));
        // The 64-bit counter cannot overflow when a large step is added. A backward range such as
        // "10-5" ends before its first value.
        for (qint64 value = *start; value <= last; value += *step)
            values.insert(static_cast<int>(value));
    }
    return QList<int>(values.begin(), values.end());
}

QString tidyScheduleField(const QString& text)
{
    // " 1, ,2," becomes "1,2". Blanks within an item stay, so "1 - 5" is still unreadable to
    // parseField.
    QStringList items;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items.join(QLatin1Char(','));
}

bool cronFieldEditAccepted(const QString& text, int min, int max)
{
    if (text.isEmpty())
        return true;
    // Each number may be missing, so that a text can be typed piece by piece: "5-", "5-10/" and a
    // trailing comma pass. "*" does not, nor does a step without a range.
    static const QRegularExpression itemPattern(QStringLiteral("^(\\d*)(?:-(\\d*)(?:/(\\d*))?)?$"));
    const auto inBounds = [min, max](const QString& number) {
        if (number.isEmpty())
            return true;
        bool ok = false;
        const qint64 value = number.toLongLong(&ok, 10);
        return ok && value >= min && value <= max;
    };
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = itemPattern.match(item);
        if (!match.hasMatch())
            return false;
        if (!inBounds(match.captured(1)) || !inBounds(match.captured(2)))
            return false;
        const QString step = match.captured(3);
        if (!step.isEmpty()) {
            bool ok = false;
            const qint64 value = step.toLongLong(&ok, 10);
            if (!ok || value < 1)
                return false;
        }
    }
    return true;
}

// 9 March 2024 gives 20240309. Lookups in SchedulePreview::markedDays need keys made by this
// function.
int runDayKey(const QDate& day) { return day.year() * 10000 + day.month() * 100 + day.day(); }

bool CronMatchSets::canMatch() const
{
    if (never || minutes.isEmpty() || hours.isEmpty())
        return false;
    // The longest each month can be (February in a leap year).
    static constexpr int longest[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    for (int month = 1; month <= 12; ++month) {
        if (!months.isEmpty() && !months.contains(month))
            continue;
        // The first day is the smallest, so if it does not fit the month, none does. Day 30 fails
        // for February alone (30 > 29) but passes once April is selected too. Days of week are not
        // considered here.
        if (daysOfMonth.isEmpty() || daysOfMonth.first() <= longest[month - 1])
            return true;
    }
    return false;
}

// Day of month and day of week must both match, unlike in common cron, where either is enough:
// "13" with "5" selects only Friday the 13th. "never" is not looked at, so test canMatch() first.
bool CronMatchSets::dayMatches(const QDate& day) const
{
    if (!months.isEmpty() && !months.contains(day.month()))
        return false;
    if (!daysOfMonth.isEmpty() && !daysOfMonth.contains(day.day()))
        return false;
    // Qt counts Monday 1 ... Sunday 7.
    return daysOfWeek.isEmpty() || daysOfWeek.contains(day.dayOfWeek() % 7);
}

namespace {

// A field with the item "*" stands for every value, as an empty one does;
// the scheduler reads it so too.
QString cronEveryValueAsEmpty(const QString& field)
{
    // Only the exact item "*" counts, so the text must be tidied before; " *" would not be found.
    return field.split(QLatin1Char(',')).contains(QStringLiteral("*")) ? QString() : field;
}

} // namespace

CronMatchSets cronMatchSetsOf(const CronFieldTexts& texts)
{
    const CronFieldTexts fields { cronEveryValueAsEmpty(texts.minutes), cronEveryValueAsEmpty(texts.hours),
                                  cronEveryValueAsEmpty(texts.daysOfWeek), cronEveryValueAsEmpty(texts.daysOfMonth),
                                  cronEveryValueAsEmpty(texts.months) };
    CronMatchSets sets;
    // An empty text yields the full list here, so an empty result can only mean that no item
    // selected a valid value.
    sets.minutes = cronWithinBounds(parseField(fields.minutes, kCronMinuteBounds.min, kCronMinuteBounds.max),
                                    kCronMinuteBounds);
    sets.hours = cronWithinBounds(parseField(fields.hours, kCronHourBounds.min, kCronHourBounds.max), kCronHourBounds);
    // An empty text leaves the list empty, which stands for every day. Without "never", a field
    // like "45" would end up with the same empty list and match every day.
    if (!fields.daysOfMonth.isEmpty()) {
        sets.daysOfMonth = cronWithinBounds(
            parseField(fields.daysOfMonth, kCronDayOfMonthBounds.min, kCronDayOfMonthBounds.max), kCronDayOfMonthBounds);
        // A field whose items select nothing matches no day.
        sets.never |= sets.daysOfMonth.isEmpty();
    }
    if (!fields.months.isEmpty()) {
        sets.months = cronWithinBounds(parseField(fields.months, kCronMonthBounds.min, kCronMonthBounds.max),
                                       kCronMonthBounds);
        sets.never |= sets.months.isEmpty();
    }
    if (!fields.daysOfWeek.isEmpty()) {
        std::set<int> days;
        for (int day : parseField(fields.daysOfWeek, kCronDayOfWeekBounds.min, kCronDayOfWeekBounds.max)) {
            // 7 becomes 0 before the bounds check, which could otherwise drop it. The set restores
            // order and uniqueness: "1,7" gives 0, 1 and "0,7" a single 0.
            if (day == 7)
                day = 0;
            if (day >= kCronDayOfWeekBounds.min && day <= kCronDayOfWeekBounds.max)
                days.insert(day);
        }
        sets.daysOfWeek = QList<int>(days.begin(), days.end());
        sets.never |= sets.daysOfWeek.isEmpty();
    }
    return sets;
}

QList<QDateTime> cronRunTimes(const CronMatchSets& sets, const QDateTime& now, const CronWalkLimits& limits)
{
    QList<QDateTime> found;
    // Also guards the loops below, which would read the empty day list of a "never" schedule as
    // every day.
    if (!sets.canMatch())
        return found;
    // A limit of 0 or less means no limit by the caller; the cap of 5000 still holds.
    const int cap = limits.limit > 0 ? std::min(limits.limit, kCronMaxRunTimes) : kCronMaxRunTimes;
    // The search covers the days from today to 100 years from now.
    const QDateTime end = now.addMonths(kCronSearchMonths);
    // An end at exactly midnight leaves its own day out.
    const QDate lastDay = end.time() > QTime(0, 0) ? end.date() : end.date().addDays(-1);
    const QDate today = now.date();
    int distinctMonths = 0;
    int lastMonthKey = -1;
    bool firstMonth = true;
    // Stepping from the first of the month keeps addMonths from shortening the day, as 31 January
    // would become the end of February. Days before today are skipped further down.
    for (QDate month(today.year(), today.month(), 1); month <= lastDay; month = month.addMonths(1)) {
        // At the end of a month: enough months and enough times.
        if (!firstMonth && distinctMonths >= limits.monthCount && found.size() >= kCronMinFoundBeforeStop)
            return found;
        firstMonth = false;
        if (!sets.months.isEmpty() && !sets.months.contains(month.month()))
            continue;
        QList<int> days = sets.daysOfMonth;
        if (days.isEmpty()) {
            for (int day = 1; day <= month.daysInMonth(); ++day)
                days.append(day);
        }
        for (int dayOfMonth : days) {
            // The days ascend, so the rest of the list does not fit this month either.
            if (dayOfMonth > month.daysInMonth())
                break;
            const QDate day(month.year(), month.month(), dayOfMonth);
            if (day < today)
                continue;
            if (day > lastDay)
                return found;
            // Stops inside an extra month once ten times are there. With three months wanted and
            // one run on days 1, 2 and 3, three full months give 9 times; day 1 of the fourth
            // gives the tenth, and the walk ends before day 2.
            if (distinctMonths > limits.monthCount && found.size() >= kCronMinFoundBeforeStop)
                return found;
            if (!sets.dayMatches(day))
                continue;
            for (int hour : sets.hours) {
                for (int minute : sets.minutes) {
                    const std::optional<QDateTime> time = cronLocalInstant(day, hour, minute);
                    // The last condition keeps the list strictly ascending: if 2:00 and 2:30 both
                    // move to 3:00 at a clock change, 3:00 is added once.
                    if (!time || *time < now || (!found.isEmpty() && *time <= found.last()))
                        continue;
                    found.append(*time);
                    const int monthKey = day.year() * 100 + day.month();
                    // Counts only months that have a run, so months without one do not use up
                    // monthCount.
                    if (monthKey != lastMonthKey) {
                        lastMonthKey = monthKey;
                        ++distinctMonths;
                    }
                    if (found.size() >= cap)
                        return found;
                }
            }
        }
    }
    return found;
}

QList<QDateTime> getNextRunTimes(const CronFieldTexts& fields, int monthCount, int limit,
                                 const std::optional<QDateTime>& now)
{
    const CronFieldTexts tidy = fields.tidied();
    // Must come before the sets are built, because cronMatchSetsOf reads five empty fields as
    // every minute of every day.
    if (tidy.isEmpty())
        return {};
    return cronRunTimes(cronMatchSetsOf(tidy), now.value_or(QDateTime::currentDateTime()), { monthCount, limit });
}

QList<QDate> calendarMonthsOf(const QList<QDateTime>& times)
{
    QList<QDate> months;
    for (const QDateTime& time : times) {
        const QDate first(time.date().year(), time.date().month(), 1);
        // Months keep the order of the times, and the first three are enough.
        if (!months.contains(first)) {
            months.append(first);
            if (months.size() == 3)
                break;
        }
    }
    return months;
}

SchedulePreview computeSchedulePreview(const CronFieldTexts& fields, const std::optional<QDateTime>& now)
{
    SchedulePreview preview;
    // Three months and no limit of its own. A sparse schedule can return times in more than three
    // months; markedDays covers them all, calendarMonths only the first three.
    preview.nextRunTimes = getNextRunTimes(fields, 3, 0, now);
    for (const QDateTime& time : preview.nextRunTimes)
        preview.markedDays.insert(runDayKey(time.date()));
    preview.calendarMonths = calendarMonthsOf(preview.nextRunTimes);
    for (const QDate& month : preview.calendarMonths) {
        // A year is represented by its 1 January: November, December and January give two entries.
        const QDate year(month.year(), 1, 1);
        if (!preview.calendarYears.contains(year))
            preview.calendarYears.append(year);
    }
    // Focuses the first day of the month of the first run, not the run's own day; without runs it
    // is the current day.
    preview.focusedDay = preview.calendarMonths.isEmpty() ? now.value_or(QDateTime::currentDateTime()).date()
                                                          : preview.calendarMonths.first();
    return preview;
}

} // namespace cirrodesk
