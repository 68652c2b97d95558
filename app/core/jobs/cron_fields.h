#pragma once

// The five cron fields of a schedule as the user types them, and the upcoming
// run times that every schedule preview shows. A field is a comma list of
// numbers n, ranges a-b and stepped ranges a-b/c; an empty field matches every
// value. The scheduler reads the same fields (jobs/cron_expression.h) and finds
// its due times with the same walk, so a preview shows what will run.
//
// Local time rules: a run time that does not exist on the day the clocks go
// forward runs once at the first minute after the change; a run time that
// occurs twice on the day the clocks go back runs once, at its first occurrence.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace cirrodesk {

// The five field texts of one schedule.
struct CronFieldTexts {
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    bool operator==(const CronFieldTexts&) const = default;
    // True when every field is empty after tidying: such a schedule names no
    // time and is never run or previewed (it is not "every minute").
    bool isEmpty() const;
    // Each field tidied with tidyScheduleField.
    CronFieldTexts tidied() const;
};

// Bounds of the fields, as the input fields and the preview use them.
struct CronFieldBounds {
    int min;
    int max;
};
inline constexpr CronFieldBounds kCronMinuteBounds { 0, 59 };
inline constexpr CronFieldBounds kCronHourBounds { 0, 23 };
inline constexpr CronFieldBounds kCronDayOfWeekBounds { 0, 6 };
inline constexpr CronFieldBounds kCronDayOfMonthBounds { 1, 31 };
inline constexpr CronFieldBounds kCronMonthBounds { 1, 12 };

// The values of one field, distinct and ascending. An empty text gives every
// value from min to max. Malformed items ("*", 5/2, 1-, -5, 1-2-3, a step of
// 0) give nothing; a range whose start lies above its end gives nothing.
// Single values are not checked against the bounds; a range stops at the
// upper bound.
QList<int> parseField(const QString& text, int min, int max);

// Splits at ",", trims every item, drops empty items and joins with ",".
QString tidyScheduleField(const QString& text);

// The check of an input field's edit: empty, or a comma list whose items are
// each an optional start, optionally "-" with an optional end, optionally "/"
// with an optional step; present starts and ends lie within the bounds, a
// present step is at least 1. Incomplete items (5-, 5-10/, an empty item) pass
// so the user can keep typing.
bool cronFieldEditAccepted(const QString& text, int min, int max);

// The integer yyyymmdd that names a calendar day in previews.
int runDayKey(const QDate& day);

// The value sets a schedule matches, each within its field's bounds (a value
// outside them selects nothing; a day of week 7 counts as Sunday). An empty
// days-of-week, days-of-month or months list means no restriction; an empty
// minutes or hours list means no run time at all.
struct CronMatchSets {
    QList<int> minutes;
    QList<int> hours;
    QList<int> daysOfMonth;
    QList<int> months;
    QList<int> daysOfWeek; // 0 = Sunday ... 6 = Saturday
    // A days-of-week, days-of-month or months text whose items all select
    // nothing (10-3, 13): no day matches.
    bool never = false;

    // Whether some calendar day can satisfy months and days of month together
    // (30 February never does) and there is an hour and a minute.
    bool canMatch() const;
    bool dayMatches(const QDate& day) const;
};
// The sets of tidied fields; a field that holds the item "*" selects every
// value, as an empty one does.
CronMatchSets cronMatchSetsOf(const CronFieldTexts& fields);

// How far a run-time walk goes.
struct CronWalkLimits {
    // Stop once more calendar months than this hold run times (and at least
    // 10 were found), or at the end of a month when this many do.
    int monthCount = 3;
    // Stop after this many run times; 0 for no limit.
    int limit = 0;
};
// Run times from `now` on (a time earlier than now is not taken), ascending,
// at most 5000, within 100 years of now.
QList<QDateTime> cronRunTimes(const CronMatchSets& sets, const QDateTime& now, const CronWalkLimits& limits);

// The upcoming run times of the five fields, local, ascending. monthCount is
// the number of calendar months the preview wants (3 for calendars, 1 for a
// next-run display), limit 0 for no limit. A schedule whose fields are all
// empty, or that can never match, gives an empty list at once. `now` defaults
// to the present time.
QList<QDateTime> getNextRunTimes(const CronFieldTexts& fields, int monthCount, int limit = 0,
                                 const std::optional<QDateTime>& now = std::nullopt);

// The first day (local midnight) of each distinct month of the times, in order
// of first appearance, at most 3.
QList<QDate> calendarMonthsOf(const QList<QDateTime>& times);

// What a schedule preview shows: run times, marked days, calendar months and
// years, the selected month and the focused day.
struct SchedulePreview {
    QList<QDateTime> nextRunTimes;
    QSet<int> markedDays;
    QList<QDate> calendarMonths;
    QList<QDate> calendarYears; // first day of each year, in order
    int selectedTab = 0;
    QDate focusedDay;

    bool isEmpty() const { return nextRunTimes.isEmpty(); }
};
// The preview of the fields (tidied first): empty when all fields are empty.
SchedulePreview computeSchedulePreview(const CronFieldTexts& fields,
                                       const std::optional<QDateTime>& now = std::nullopt);

} // namespace cirrodesk
