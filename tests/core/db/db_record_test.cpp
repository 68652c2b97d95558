/*
 * Checks how records made of DbField members travel to and from the database and into JSON. A
 * field is unset, null or holding a value, and the first two must stay apart: an unset field is
 * left out of a write, while a null one is written as null. Sample feeds toDbValues and
 * fromDbRecord through its fields template, the dbvalue conversions are checked on their own, and
 * the last test compares the text of appendRecordJson with that of recordToJson.
 */
#include "db/db_record.h"
#include "db/db_job_group_info.h"
#include "db/db_record_json.h"
#include "db/history.h"

#include <QSqlField>

#include <gtest/gtest.h>

#include <limits>

using namespace cirrodesk;

namespace {

// A small record with one field of each value type used here. The order of the visit calls in
// fields is the order in which toDbValues lists the columns, which the first test relies on.
struct Sample {
    DbField<qint64> id;
    DbField<QString> text;
    DbField<double> real;
    DbField<bool> flag;

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("text", s.text);
        visit("real", s.real);
        visit("flag", s.flag);
    }
};

TEST(DbRecord, OnlySetFieldsAreWrittenAndBooleansBecomeNumbers)
{
    Sample sample;
    // Assigning nullopt sets the field to null. id and real are not assigned at all, so two of the
    // four fields remain to be written.
    sample.text = std::nullopt;
    sample.flag = true;
    const SqlValues values = toDbValues(sample);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].first, QStringLiteral("text"));
    EXPECT_TRUE(values[0].second.isNull());
    EXPECT_EQ(values[1].first, QStringLiteral("flag"));
    EXPECT_EQ(values[1].second, QVariant(qint64(1)));
}

TEST(DbRecord, StoredValuesAreReadLeniently)
{
    struct Case {
        QVariant stored;
        // An empty optional means that the conversion refuses the stored value. Reals round to the
        // nearest integer, so 2.6 gives 3 and the text 4.4 gives 4, while a null string still
        // counts as a text.
        std::optional<QString> text;
        std::optional<qint64> integer;
        std::optional<double> real;
        std::optional<bool> flag;
    };
    const Case cases[] = {
        { QVariant(qint64(1)), QStringLiteral("1"), 1, 1.0, true },
        { QVariant(0.0), QStringLiteral("0"), 0, 0.0, false },
        { QVariant(2.6), QStringLiteral("2.6"), 3, 2.6, true },
        { QVariant(QStringLiteral("42")), QStringLiteral("42"), 42, 42.0, true },
        { QVariant(QStringLiteral("4.4")), QStringLiteral("4.4"), 4, 4.4, true },
        { QVariant(QStringLiteral("true")), QStringLiteral("true"), std::nullopt, std::nullopt, true },
        { QVariant(QStringLiteral("false")), QStringLiteral("false"), std::nullopt, std::nullopt, false },
        { QVariant(QString()), QString(), std::nullopt, std::nullopt, std::nullopt },
        { QVariant(QStringLiteral("abc")), QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt },
        { QVariant(QByteArray("7")), QStringLiteral("7"), 7, 7.0, true },
    };
    for (const Case& c : cases) {
        const std::string label = c.stored.toString().toStdString();
        EXPECT_EQ(dbvalue::toText(c.stored), c.text) << label;
        EXPECT_EQ(dbvalue::toInteger(c.stored), c.integer) << label;
        EXPECT_EQ(dbvalue::toReal(c.stored), c.real) << label;
        EXPECT_EQ(dbvalue::toBool(c.stored), c.flag) << label;
    }
}

TEST(DbRecord, ReadingSetsPresentColumnsAndSkipsUnconvertibleValues)
{
    // The row lacks flag and has a column that Sample does not know, so matching has to go by
    // name.
    QSqlRecord row;
    for (const char* name : { "id", "text", "real", "unknown" })
        row.append(QSqlField(QLatin1String(name)));
    row.setValue(QStringLiteral("id"), QStringLiteral("x"));
    row.setValue(QStringLiteral("text"), QVariant());
    row.setValue(QStringLiteral("real"), QStringLiteral("1.5"));
    const Sample sample = fromDbRecord<Sample>(row);
    EXPECT_FALSE(sample.id.isSet()); // not a number: left unset
    EXPECT_TRUE(sample.text.isNull());
    EXPECT_EQ(*sample.real, 1.5);
    EXPECT_FALSE(sample.flag.isSet()); // no such column
}

TEST(DbRecord, TimesAreLocalIsoTextsWithMilliseconds)
{
    const QDateTime time(QDate(2024, 12, 31), QTime(23, 59, 58, 7));
    EXPECT_EQ(dbvalue::isoLocal(time), QStringLiteral("2024-12-31T23:59:58.007"));
    EXPECT_EQ(dbvalue::parseTime(QStringLiteral("2024-12-31T23:59:58.007")), time);
    EXPECT_EQ(dbvalue::parseTime(QStringLiteral("2024-12-31 23:59:58.007")), time);
    EXPECT_EQ(dbvalue::parseTime(QStringLiteral("yesterday")), std::nullopt);
    // A missing bound becomes a fixed far date in the same fixed-width form, so it can be compared
    // as text with stored times.
    EXPECT_EQ(dbvalue::rangeStart(std::nullopt), QStringLiteral("2000-01-01T00:00:00.000"));
    EXPECT_EQ(dbvalue::rangeEnd(std::nullopt), QStringLiteral("2100-01-01T00:00:00.000"));
}

} // namespace

// A list of rows written straight as text reads exactly as the JSON library
// writes each record: escapes, texts beyond ASCII, nulls, unset fields,
// numbers, reals and booleans.
TEST(DbRecord, RecordJsonTextIsTheLibrarysText)
{
    const QString texts[] = { QString(),
                              QStringLiteral("plain"),
                              QStringLiteral("quote \" backslash \\ slash /"),
                              QStringLiteral("tab\tnew\nline\rfeed\fback\b"),
                              QString::fromUtf8("\x01\x1f\x7f end"),
                              QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81"),
                              QString(QChar(0xD800)) + QStringLiteral("lone") };
    for (const QString& text : texts) {
        History run;
        run.id = qint64(-42);
        // This number is beyond what a double holds exactly, so it would come out changed if
        // integers went through one.
        run.jobId = std::numeric_limits<qint64>::max();
        run.startTime = text;
        run.status = std::nullopt;
        run.failureDetails = text + text;
        DbJobGroupInfo group;
        group.jobName = text;
        group.speed = 1.5;
        group.transferTime = 3.0;
        group.isCancelJob = true;
        group.visible = false;
        group.bytes = qint64(0);
        QByteArray written;
        appendRecordJson(written, run);
        // Both calls append to the same buffer, so the second must leave the first record and the
        // comma in place.
        written.append(',');
        appendRecordJson(written, group);
        const std::string expected = recordToJson(run).dump() + "," + recordToJson(group).dump();
        EXPECT_EQ(written.toStdString(), expected) << text.toStdString();
    }
}
