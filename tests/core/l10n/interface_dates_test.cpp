// Dates and times in the interface language: order, separators, the whole
// year and the 12- or 24-hour clock of each catalogue language.
#include "l10n/interface_dates.h"

#include "l10n/app_localizations.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// Table-driven checks of the date, time and combined texts. Each case pairs a language tag, a day
// and a time with the two exact strings expected, and the parameterised test formats them with the
// catalogue looked up for that tag. The combined text is expected to be those two strings joined
// by one space, so no case states it.
struct InterfaceDateCase {
    const char* language;
    QDate day;
    QTime time;
    const char* date;
    const char* clock;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace; a
// failing case then shows readable values instead of raw bytes.
void PrintTo(const InterfaceDateCase& c, std::ostream* os)
{
    *os << c.language << " " << c.day.toString(Qt::ISODate).toStdString() << " "
        << c.time.toString(Qt::ISODate).toStdString();
}

class InterfaceDateTest : public ::testing::TestWithParam<InterfaceDateCase> {};

TEST_P(InterfaceDateTest, WritesTheDateAndTimeAsTheLanguageDoes)
{
    const InterfaceDateCase& c = GetParam();
    const auto texts = lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(c.language)));
    EXPECT_EQ(interfaceDateText(c.day, *texts), QString::fromUtf8(c.date));
    EXPECT_EQ(interfaceTimeText(c.time, *texts), QString::fromUtf8(c.clock));
    // Local time lets the UTC round trip below return the same clock; a new case must avoid hours
    // that a daylight saving change skips.
    const QDateTime local(c.day, c.time, Qt::LocalTime);
    EXPECT_EQ(interfaceDateTimeText(local, *texts), QString::fromUtf8(c.date) + u' ' + QString::fromUtf8(c.clock));
    // A time given in UTC is written in local time.
    EXPECT_EQ(interfaceDateTimeText(local.toUTC(), *texts), interfaceDateTimeText(local, *texts));
}

const QDate kDecember19(2026, 12, 19);
const QDate kMarch7(2026, 3, 7);

INSTANTIATE_TEST_SUITE_P(
    Languages, InterfaceDateTest,
    ::testing::Values(InterfaceDateCase { "en", kDecember19, QTime(2, 20), "12/19/2026", "2:20 AM" },
                      InterfaceDateCase { "en", kMarch7, QTime(14, 5), "3/7/2026", "2:05 PM" },
                      InterfaceDateCase { "es", kDecember19, QTime(2, 20), "19/12/2026", "2:20" },
                      InterfaceDateCase { "es", kMarch7, QTime(14, 5), "7/3/2026", "14:05" },
                      InterfaceDateCase { "de", kMarch7, QTime(2, 20), "07.03.2026", "02:20" },
                      InterfaceDateCase { "fr", kMarch7, QTime(14, 5), "07/03/2026", "14:05" },
                      InterfaceDateCase { "ja", kMarch7, QTime(14, 5), "2026/03/07", "14:05" },
                      InterfaceDateCase { "ko", kMarch7, QTime(14, 5), "2026. 3. 7.", "오후 2:05" },
                      InterfaceDateCase { "zh_TW", kMarch7, QTime(14, 5), "2026/3/7", "下午2:05" }));

TEST(InterfaceDateTest, AnInvalidDateOrTimeIsAnEmptyText)
{
    const auto texts = lookupAppLocalizations(AppLocale(QStringLiteral("es")));
    EXPECT_TRUE(interfaceDateText(QDate(), *texts).isEmpty());
    EXPECT_TRUE(interfaceTimeText(QTime(), *texts).isEmpty());
    // Empty means without even the joining space.
    EXPECT_TRUE(interfaceDateTimeText(QDateTime(), *texts).isEmpty());
}

} // namespace
} // namespace cirrodesk::test
