// The cron fields of a schedule, its simple presets and the run times every
// preview shows.
#include "jobs/cron_fields.h"
#include "jobs/schedule_preset.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

using namespace cirrodesk;

namespace {

// Runs the test in a time zone of its own and puts the previous one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : _had(qEnvironmentVariableIsSet("TZ"))
        , _saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (_had)
            qputenv("TZ", _saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _saved;
};

QDateTime cronLocal(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

CronFieldTexts cronTexts(const QString& minutes, const QString& hours = {}, const QString& daysOfWeek = {},
                         const QString& daysOfMonth = {}, const QString& months = {})
{
    return { minutes, hours, daysOfWeek, daysOfMonth, months };
}

} // namespace

TEST(CronFieldsTest, FieldValuesFollowTheItemSyntax)
{
    struct Case {
        const char* text;
        int min;
        int max;
        QList<int> expected;
    };
    const Case cases[] = {
        { "", 1, 12, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { "5,1,5", 0, 59, { 1, 5 } },
        { "10-20/5", 0, 59, { 10, 15, 20 } },
        { "3-10/3", 0, 59, { 3, 6, 9 } },
        { "1,3-10/3", 0, 59, { 1, 3, 6, 9 } },
        { "20-10", 0, 59, {} },
        { "0-59/0", 0, 59, {} },
        { "1-", 0, 59, {} },
        { "-5", 0, 59, {} },
        { "1-2-3", 0, 59, {} },
        { "5/2", 0, 59, {} },
        { "*", 0, 59, {} },
        { ",,7,", 0, 59, { 7 } },
        { "58-999999999", 0, 59, { 58, 59 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseField(QString::fromLatin1(c.text), c.min, c.max), c.expected) << c.text;
}

TEST(CronFieldsTest, TidyingAndTheRangeFilter)
{
    EXPECT_EQ(tidyScheduleField(QStringLiteral("1 , ,2,")), QStringLiteral("1,2"));
    EXPECT_EQ(tidyScheduleField(QStringLiteral(" 0-59/15 ")), QStringLiteral("0-59/15"));

    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        { "", true }, { "1,,2", true }, { "5-", true }, { "0-59/15", true }, { "5-10/", true }, { "-", true },
        { "60", false }, { "5-70", false }, { "0-59/0", false }, { "5/2", false }, { "*", false }, { "1-2-3", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cronFieldEditAccepted(QString::fromLatin1(c.text), 0, 59), c.accepted) << c.text;
}

TEST(CronFieldsTest, RunTimesSatisfyEveryFieldTogether)
{
    const QDateTime now = cronLocal(2026, 1, 5, 12, 0);

    // 02:20 on Mondays, Wednesdays and Fridays of March, June and September.
    const QList<QDateTime> quarterly = getNextRunTimes(
        cronTexts(QStringLiteral("20"), QStringLiteral("2"), QStringLiteral("1,3,5"), {}, QStringLiteral("3-10/3")),
        3, 0, now);
    ASSERT_FALSE(quarterly.isEmpty());
    QSet<int> months;
    for (const QDateTime& time : quarterly) {
        EXPECT_EQ(time.time(), QTime(2, 20));
        EXPECT_TRUE(QList<int>({ 1, 3, 5 }).contains(time.date().dayOfWeek())) << time.toString().toStdString();
        months.insert(time.date().month());
    }
    EXPECT_EQ(months, QSet<int>({ 3, 6, 9 }));
    // Every such day of March 2026 is there.
    int marchDays = 0;
    for (QDate day(2026, 3, 1); day.month() == 3; day = day.addDays(1))
        marchDays += QList<int>({ 1, 3, 5 }).contains(day.dayOfWeek()) ? 1 : 0;
    EXPECT_EQ(std::count_if(quarterly.begin(), quarterly.end(),
                            [](const QDateTime& t) { return t.date().year() == 2026 && t.date().month() == 3; }),
              marchDays);

    // Fridays that fall on the 13th only.
    const QList<QDateTime> friday13 = getNextRunTimes(
        cronTexts(QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("5"), QStringLiteral("13")), 3, 0, now);
    ASSERT_GE(friday13.size(), 10);
    EXPECT_EQ(friday13.first(), cronLocal(2026, 2, 13, 9, 0));
    for (const QDateTime& time : friday13) {
        EXPECT_EQ(time.date().day(), 13);
        EXPECT_EQ(time.date().dayOfWeek(), Qt::Friday);
    }
}

TEST(CronFieldsTest, SchedulesWithoutRunsEndAtOnce)
{
    const QDateTime now = cronLocal(2026, 1, 5, 12, 0);
    struct Case {
        const char* what;
        CronFieldTexts fields;
    };
    const Case cases[] = {
        // All fields empty names no time: it is not "every minute".
        { "all empty", cronTexts({}) },
        { "blanks and commas only", cronTexts(QStringLiteral(" , "), QStringLiteral(",")) },
        { "30 February", cronTexts(QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("30"), QStringLiteral("2")) },
        { "31 April, June, September, November",
          cronTexts(QStringLiteral("0"), {}, {}, QStringLiteral("31"), QStringLiteral("4,6,9,11")) },
        { "minutes that select nothing", cronTexts(QStringLiteral("10-5/2")) },
        { "months that select nothing", cronTexts(QStringLiteral("0"), {}, {}, {}, QStringLiteral("10-3")) },
        { "minutes beyond their bounds", cronTexts(QStringLiteral("75")) },
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        for (int redraw = 0; redraw < 100; ++redraw)
            EXPECT_TRUE(getNextRunTimes(c.fields, 3, 0, now).isEmpty()) << c.what;
        // A hundred previews of a schedule that never runs cost next to
        // nothing (a century-long day walk each would take seconds). The
        // bound leaves room for a sanitizer build on a loaded machine.
        EXPECT_LT(timer.elapsed(), 3000) << c.what;
    }
    EXPECT_TRUE(computeSchedulePreview(cronTexts({}), now).isEmpty());

    // 29 February is a real day: found in the next leap year.
    const QList<QDateTime> leap = getNextRunTimes(
        cronTexts(QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("29"), QStringLiteral("2")), 1, 1, now);
    ASSERT_EQ(leap.size(), 1);
    EXPECT_EQ(leap.first(), cronLocal(2028, 2, 29, 0, 0));
}

TEST(CronFieldsTest, StopRulesAndTheCap)
{
    // Every minute: from the next minute on, capped at 5000 (about 3.5 days).
    const QDateTime midMinute = cronLocal(2026, 1, 5, 12, 0, 30);
    const QList<QDateTime> everyMinute = getNextRunTimes(cronTexts(QStringLiteral("0-59")), 3, 0, midMinute);
    ASSERT_EQ(everyMinute.size(), 5000);
    EXPECT_EQ(everyMinute.first(), cronLocal(2026, 1, 5, 12, 1));
    EXPECT_EQ(everyMinute.last(), cronLocal(2026, 1, 5, 12, 1).addSecs(60 * 4999));

    // Every 15 minutes from the start of a 31-day month: 2,976 in the first
    // month, the cap reached in the second, two calendar months.
    const QList<QDateTime> quarterHours
        = getNextRunTimes(cronTexts(QStringLiteral("0-59/15")), 3, 0, cronLocal(2026, 1, 1, 0, 0));
    ASSERT_EQ(quarterHours.size(), 5000);
    EXPECT_EQ(std::count_if(quarterHours.begin(), quarterHours.end(),
                            [](const QDateTime& t) { return t.date().month() == 1; }),
              2976);
    EXPECT_EQ(calendarMonthsOf(quarterHours), QList<QDate>({ QDate(2026, 1, 1), QDate(2026, 2, 1) }));

    // Yearly: the search goes on until ten runs, each in another year; the
    // calendar shows the first three.
    const SchedulePreview yearly = computeSchedulePreview(
        cronTexts(QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("1"), QStringLiteral("1")),
        cronLocal(2026, 3, 1, 0, 0));
    ASSERT_EQ(yearly.nextRunTimes.size(), 10);
    EXPECT_EQ(yearly.nextRunTimes.first(), cronLocal(2027, 1, 1, 0, 0));
    EXPECT_EQ(yearly.nextRunTimes.last(), cronLocal(2036, 1, 1, 0, 0));
    EXPECT_EQ(yearly.calendarMonths, QList<QDate>({ QDate(2027, 1, 1), QDate(2028, 1, 1), QDate(2029, 1, 1) }));
    EXPECT_EQ(yearly.calendarYears, yearly.calendarMonths);
    EXPECT_EQ(yearly.focusedDay, QDate(2027, 1, 1));
    EXPECT_EQ(yearly.selectedTab, 0);
    EXPECT_TRUE(yearly.markedDays.contains(20270101));

    // A daily run: three calendar months, whole.
    const SchedulePreview daily = computeSchedulePreview(
        cronTexts(QStringLiteral("30"), QStringLiteral("2")), cronLocal(2026, 12, 31, 3, 0));
    EXPECT_EQ(daily.calendarMonths, QList<QDate>({ QDate(2027, 1, 1), QDate(2027, 2, 1), QDate(2027, 3, 1) }));
    EXPECT_EQ(daily.nextRunTimes.size(), 31 + 28 + 31);
    EXPECT_EQ(daily.calendarYears, QList<QDate>({ QDate(2027, 1, 1) }));

    // limit 1: at 10:15:30 today's 10:15 is gone.
    const QList<QDateTime> next = getNextRunTimes(cronTexts(QStringLiteral("15"), QStringLiteral("10")), 1, 1,
                                                  cronLocal(2026, 5, 4, 10, 15, 30));
    EXPECT_EQ(next, QList<QDateTime>({ cronLocal(2026, 5, 5, 10, 15) }));
    // ...but at its very first instant it counts.
    EXPECT_EQ(getNextRunTimes(cronTexts(QStringLiteral("15"), QStringLiteral("10")), 1, 1, cronLocal(2026, 5, 4, 10, 15)),
              QList<QDateTime>({ cronLocal(2026, 5, 4, 10, 15) }));
}

TEST(CronFieldsTest, DaylightSavingChanges)
{
    ScopedTimeZone berlin("Europe/Berlin");
    // Clocks go forward on 29 March 2026 at 02:00 and back on 25 October at
    // 03:00.
    const QList<QDateTime> spring = getNextRunTimes(cronTexts(QStringLiteral("30"), QStringLiteral("2")), 1, 0,
                                                    cronLocal(2026, 3, 27, 12, 0));
    ASSERT_GE(spring.size(), 4);
    // 02:30 does not exist on the 29th: that run comes at the first minute
    // after the change; every other day keeps 02:30 and no day is left out.
    EXPECT_EQ(spring[0], cronLocal(2026, 3, 28, 2, 30));
    EXPECT_EQ(spring[1].toOffsetFromUtc(7200).toString(Qt::ISODate), QStringLiteral("2026-03-29T03:00:00+02:00"));
    EXPECT_EQ(spring[2], cronLocal(2026, 3, 30, 2, 30));
    for (int i = 1; i < spring.size(); ++i)
        EXPECT_EQ(spring[i - 1].date().daysTo(spring[i].date()), 1) << i;

    // Every minute across the gap: 01:59, then 03:00, once.
    const QList<QDateTime> gap = getNextRunTimes(cronTexts(QStringLiteral("0-59")), 1, 3, cronLocal(2026, 3, 29, 1, 59));
    ASSERT_EQ(gap.size(), 3);
    EXPECT_EQ(gap[0].toSecsSinceEpoch() + 60, gap[1].toSecsSinceEpoch());
    EXPECT_EQ(gap[1].time(), QTime(3, 0));
    EXPECT_EQ(gap[2].time(), QTime(3, 1));

    // 02:30 happens twice on 25 October: one run, at the first.
    const QList<QDateTime> autumn = getNextRunTimes(cronTexts(QStringLiteral("30"), QStringLiteral("2")), 1, 0,
                                                    cronLocal(2026, 10, 23, 12, 0));
    const auto onTheDay = std::count_if(autumn.begin(), autumn.end(),
                                        [](const QDateTime& t) { return t.date() == QDate(2026, 10, 25); });
    EXPECT_EQ(onTheDay, 1);
    for (const QDateTime& time : autumn) {
        if (time.date() == QDate(2026, 10, 25)) {
            EXPECT_EQ(time.offsetFromUtc(), 7200);
        }
    }
    for (int i = 1; i < autumn.size(); ++i)
        EXPECT_EQ(autumn[i - 1].date().daysTo(autumn[i].date()), 1) << i;
}

TEST(SchedulePresetTest, CronFieldsOfEachType)
{
    SchedulePreset preset;
    preset.type = SchedulePresetType::everyXMinutes;
    EXPECT_EQ(preset.toCronFields(), cronTexts(QStringLiteral("0-59/15")));
    EXPECT_EQ(preset.copyWith(std::nullopt, 1).toCronFields(), cronTexts(QStringLiteral("0-59")));
    EXPECT_EQ(preset.copyWith(std::nullopt, 0).toCronFields(), cronTexts(QStringLiteral("0-59")));
    EXPECT_EQ(preset.copyWith(SchedulePresetType::hourly, std::nullopt, std::nullopt, 5).toCronFields(),
              cronTexts(QStringLiteral("5")));
    EXPECT_EQ(preset.copyWith(SchedulePresetType::daily).toCronFields(), cronTexts(QStringLiteral("0"), QStringLiteral("2")));
    const SchedulePreset weekly = preset.copyWith(SchedulePresetType::weekly, std::nullopt, 7, 30, QList<int> { 5, 1 });
    EXPECT_EQ(weekly.toCronFields(), cronTexts(QStringLiteral("30"), QStringLiteral("7"), QStringLiteral("1,5")));
    EXPECT_EQ(weekly.days, QList<int>({ 5, 1 })); // kept in the order picked
    EXPECT_EQ(weekly.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, QList<int> {}).toCronFields(),
              cronTexts(QStringLiteral("30"), QStringLiteral("7")));
}

TEST(SchedulePresetTest, StoredForm)
{
    using Json = nlohmann::ordered_json;
    SchedulePreset weekly;
    weekly.type = SchedulePresetType::weekly;
    weekly.days = { 3, 0 };
    EXPECT_EQ(weekly.toJson().dump(), R"({"type":"weekly","interval":15,"hour":2,"minute":0,"days":[3,0]})");
    const Json stored = weekly.toJson();
    EXPECT_EQ(SchedulePreset::fromJson(&stored), weekly);

    const Json onlyType = Json::parse(R"({"type":"daily"})");
    EXPECT_EQ(SchedulePreset::fromJson(&onlyType), SchedulePreset {});
    const Json unknown = Json::parse(R"({"type":"monthly"})");
    EXPECT_EQ(SchedulePreset::fromJson(&unknown), std::nullopt);
    EXPECT_EQ(SchedulePreset::fromJson(nullptr), std::nullopt);
    const Json wrongType = Json::parse(R"({"type":"hourly","minute":"5"})");
    EXPECT_THROW(SchedulePreset::fromJson(&wrongType), nlohmann::json::type_error);
    const Json wrongDay = Json::parse(R"({"type":"weekly","days":[1,"2"]})");
    EXPECT_THROW(SchedulePreset::fromJson(&wrongDay), nlohmann::json::type_error);
}
