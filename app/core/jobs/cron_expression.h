#pragma once

// The schedule of one job or batch job in the form the scheduler runs: five
// fields joined by blanks in the order minutes, hours, days of month, months,
// days of week ("0,15,30,45 2 * * *").

#include "jobs/cron_fields.h"

#include <QString>

#include <stdexcept>

namespace cirrodesk {

struct Job;

// A schedule the scheduler cannot run; what() is the reason.
class CronScheduleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field that is exactly one stepped range a-b/c (c above 0) as the comma
// list of its values (empty when b lies below a); any other text unchanged.
QString expandRange(const QString& field);

// A parsed five-field expression. Items: "*", n, a-b and a-b/c, selecting what
// parseField selects; days of week 0 = Sunday ... 6 = Saturday, 7 also
// Sunday; values outside a field's bounds select nothing.
class CronExpression {
public:
    // Throws CronScheduleError when the text does not have five fields, a
    // field is empty or holds other characters than digits, ",", "-", "/" and
    // "*", a field selects no value, or no day of the calendar can match.
    static CronExpression parse(const QString& text);

    const QString& text() const { return _text; }
    const CronMatchSets& matchSets() const { return _sets; }
    // The first run time at or after `from`.
    std::optional<QDateTime> firstRunFrom(const QDateTime& from) const;

private:
    QString _text;
    CronMatchSets _sets;
};

// What the scheduler reads of one job or batch job: whether it is enabled and
// its five fields in expression form (empty becomes "*", one stepped range is
// expanded).
struct TaskSchedule {
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    // The expression text.
    QString expression() const;
    // The parsed expression; throws CronScheduleError.
    CronExpression parse() const;

    // The schedule of stored fields. Throws CronScheduleError when every
    // field is empty: such a schedule names no time (it is not "every minute").
    static TaskSchedule fromFields(const CronFieldTexts& fields, bool enabled);
};

// The schedule of a job's configuration record; none when the record is
// missing or empty. Throws for a record that is no JSON object or a schedule
// value of another JSON type, and CronScheduleError for a schedule that is
// enabled with all fields empty.
std::optional<TaskSchedule> loadSchedule(const Job& job);

} // namespace cirrodesk
