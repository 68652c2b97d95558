/*
 * Turns the schedule stored in a job's JSON record into a five-field expression and finds its
 * first run. loadSchedule reads the field texts and fromFields brings them into expression form;
 * TaskSchedule::parse joins them with blanks and hands the text to CronExpression::parse, which
 * checks it and keeps the match sets. The sets and the walk over the calendar come from
 * cron_fields. A schedule that cannot be read or can match no day ends in a CronScheduleError.
 */
#include "jobs/cron_expression.h"

#include "base/json_parse.h"
#include "db/job.h"

#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// A text entry of the configuration record: empty when missing or null; any
// other type than text throws.
QString cronConfigText(const nlohmann::ordered_json& config, const char* key)
{
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw CronScheduleError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// A field as stored, in expression form.
QString cronExpressionField(const QString& stored)
{
    // Tidying comes first because the pattern in expandRange is anchored, so a blank around the
    // range would keep it from matching. Blanks inside an item stay: "1 2" in one field later
    // makes six fields, and parse throws.
    const QString tidy = tidyScheduleField(stored);
    // A range that runs backwards, such as "30-10/5", expands to an empty text, not to "*". The
    // joined expression then holds an empty field, which parse refuses.
    return tidy.isEmpty() ? QStringLiteral("*") : expandRange(tidy);
}

// The field text the walk reads: "*" anywhere in the list means every value.
QString cronFieldOfExpression(const QString& field, const char* name)
{
    static const QRegularExpression allowed(QStringLiteral("^[0-9,\\-/*]+$"));
    if (field.isEmpty() || !allowed.match(field).hasMatch())
        throw CronScheduleError(std::string("cannot read the ") + name + " field \"" + field.toStdString() + "\"");
    const QStringList items = field.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.contains(QStringLiteral("*")))
        return {};
    return items.join(QLatin1Char(','));
}

} // namespace

QString expandRange(const QString& field)
{
    static const QRegularExpression stepped(QStringLiteral("^(\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match = stepped.match(field);
    if (!match.hasMatch())
        return field;
    bool startOk = false;
    bool endOk = false;
    bool stepOk = false;
    const qint64 start = match.captured(1).toLongLong(&startOk);
    const qint64 end = match.captured(2).toLongLong(&endOk);
    const qint64 step = match.captured(3).toLongLong(&stepOk);
    // Digits beyond 64 bits fail to convert, and a step of 0 would never advance. Such a text goes
    // back as it is, and parseField skips it.
    if (!startOk || !endOk || !stepOk || step <= 0)
        return field;
    // No field has more than 60 values; a longer list is left to the parser,
    // which reads the range within the field's bounds.
    if (end >= start && (end - start) / step >= 60)
        return field;
    QStringList values;
    // Stops before the next step would pass the end, so that values near the
    // largest number cannot overflow.
    for (qint64 value = start; value <= end; value += step) {
        values.append(QString::number(value));
        // "5-20/6" appends 5, 11 and 17; then 20 - 17 = 3 is below 6 and the loop ends.
        if (end - value < step)
            break;
    }
    return values.join(QLatin1Char(','));
}

CronExpression CronExpression::parse(const QString& text)
{
    // Empty parts are kept, so two blanks in a row enclose an empty field instead of counting as
    // one separator.
    const QStringList fields = text.split(QLatin1Char(' '));
    if (fields.size() != 5)
        throw CronScheduleError("the expression \"" + text.toStdString() + "\" does not have five fields");
    CronFieldTexts texts;
    texts.minutes = cronFieldOfExpression(fields[0], "minutes");
    texts.hours = cronFieldOfExpression(fields[1], "hours");
    texts.daysOfMonth = cronFieldOfExpression(fields[2], "days of month");
    texts.months = cronFieldOfExpression(fields[3], "months");
    texts.daysOfWeek = cronFieldOfExpression(fields[4], "days of week");

    CronExpression expression;
    expression._text = text;
    expression._sets = cronMatchSetsOf(texts);
    const CronMatchSets& sets = expression._sets;
    // Minutes and hours are listed in full even for "*", so an empty list there means that nothing
    // was selected. For days and months an empty list means every value, and "never" reports the
    // empty selection.
    if (sets.minutes.isEmpty() || sets.hours.isEmpty() || sets.never)
        throw CronScheduleError("a field of \"" + text.toStdString() + "\" selects no value");
    // After the check above only the calendar can rule out a match: "0 0 30 2 *" asks for 30
    // February.
    if (!sets.canMatch())
        throw CronScheduleError("\"" + text.toStdString() + "\" matches no day");
    return expression;
}

std::optional<QDateTime> CronExpression::firstRunFrom(const QDateTime& from) const
{
    // The limit of 1 ends the walk at the first time found.
    const QList<QDateTime> times = cronRunTimes(_sets, from, { 1, 1 });
    if (times.isEmpty())
        return std::nullopt;
    return times.first();
}

QString TaskSchedule::expression() const
{
    return QStringList { minutes, hours, daysOfMonth, months, daysOfWeek }.join(QLatin1Char(' '));
}

CronExpression TaskSchedule::parse() const { return CronExpression::parse(expression()); }

TaskSchedule TaskSchedule::fromFields(const CronFieldTexts& fields, bool enabled)
{
    // A disabled schedule may have all fields empty; each then becomes "*".
    if (enabled && fields.isEmpty())
        throw CronScheduleError("no field of the schedule is set");
    TaskSchedule schedule;
    schedule.enableScheduling = enabled;
    schedule.minutes = cronExpressionField(fields.minutes);
    schedule.hours = cronExpressionField(fields.hours);
    schedule.daysOfWeek = cronExpressionField(fields.daysOfWeek);
    schedule.daysOfMonth = cronExpressionField(fields.daysOfMonth);
    schedule.months = cronExpressionField(fields.months);
    return schedule;
}

std::optional<TaskSchedule> loadSchedule(const Job& job)
{
    const QString text = job.configJson.valueOr(QString());
    if (text.isEmpty())
        return std::nullopt;
    const nlohmann::ordered_json config = readOutsideJsonOrThrow(text, "the job's configuration", kStoredJsonLimits);
    if (!config.is_object())
        throw CronScheduleError("the job's configuration is no JSON object");
    bool enabled = false;
    if (const auto it = config.find("enableScheduling"); it != config.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw CronScheduleError("\"enableScheduling\" is not a boolean");
        enabled = it->get<bool>();
    }
    // Returns before the fields are read, so a field of a wrong type does not throw while
    // scheduling is off. The five texts stay empty, and calling parse() on this result throws.
    if (!enabled)
        return TaskSchedule {};
    CronFieldTexts fields;
    fields.minutes = cronConfigText(config, "minutes");
    fields.hours = cronConfigText(config, "hours");
    fields.daysOfWeek = cronConfigText(config, "daysOfWeek");
    fields.daysOfMonth = cronConfigText(config, "daysOfMonth");
    fields.months = cronConfigText(config, "months");
    return TaskSchedule::fromFields(fields, true);
}

} // namespace cirrodesk
