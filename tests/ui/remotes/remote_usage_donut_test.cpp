/*
 * Checks the figures behind the usage ring without painting anything: the sections made from a
 * storage report, the ring's measures for a given area, and the size and colour of the percentage
 * titles. The functions under test are called directly with literal numbers, and a small lambda
 * stands in for font measuring, so the expected sizes can be worked out by hand.
 */
#include "ui/remotes/remote_usage_donut.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cirrodesk::test {

namespace {

// A negative free or other stands for a figure that was not reported. It stays negative in the
// record but adds 0 to the total, so 30, 70 and -1 GiB give a total of 100 GiB.
RemoteAbout donutAbout(double used, double free, double other)
{
    RemoteAbout about;
    about.used = used;
    about.free = free;
    about.other = other;
    about.total = used + std::max(free, 0.0) + std::max(other, 0.0);
    return about;
}

constexpr double kGiB = 1024.0 * 1024 * 1024;

} // namespace

TEST(RemoteUsageDonutTest, SectionsShareTheRingInLegendOrder)
{
    const QList<DonutSection> two = donutSections(donutAbout(30 * kGiB, 70 * kGiB, -1));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(donutTitleText(two[0].percent), QStringLiteral("30.0%"));
    EXPECT_EQ(donutTitleText(two[1].percent), QStringLiteral("70.0%"));
    EXPECT_EQ(two[0].colour, remoteUsageUsedColour());
    EXPECT_EQ(two[1].colour, remoteUsageFreeColour());

    // The shares are now taken of 110 GiB: 30/110 is 27.3 %, 70/110 is 63.6 % and 10/110 is 9.1 %.
    const QList<DonutSection> three = donutSections(donutAbout(30 * kGiB, 70 * kGiB, 10 * kGiB));
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(donutTitleText(three[0].percent), QStringLiteral("27.3%"));
    EXPECT_EQ(donutTitleText(three[1].percent), QStringLiteral("63.6%"));
    EXPECT_EQ(donutTitleText(three[2].percent), QStringLiteral("9.1%"));
    EXPECT_EQ(three[2].colour, remoteUsageOtherColour());
    // Under 10 %: no title, whatever the room.
    const auto roomy = [](double) { return QSizeF(1, 1); };
    // 90.9 is where the third section starts, the sum of the two before it. Each title measures 1
    // by 1 here, so lack of room cannot be the cause of the missing one.
    EXPECT_FALSE(donutTitleFontSize(three[2].percent, 90.9, 100, roomy).has_value());
    EXPECT_EQ(donutTitleFontSize(three[0].percent, 0, 100, roomy), 12.0);
}

TEST(RemoteUsageDonutTest, TheRingNeedsFortyPixelsAndFigures)
{
    EXPECT_FALSE(donutGeometry(QSizeF(100, 39)).drawn);
    const DonutGeometry at40 = donutGeometry(QSizeF(100, 40));
    EXPECT_TRUE(at40.drawn);
    // The shorter side counts: half of 40 less 2 is 18. The ring takes 0.42 of that, 7.56, and
    // leaves a hole of 10.44.
    EXPECT_DOUBLE_EQ(at40.outerRadius, 18);
    EXPECT_DOUBLE_EQ(at40.ringWidth, 0.42 * 18);
    EXPECT_DOUBLE_EQ(at40.holeRadius, 18 - 0.42 * 18);

    struct Case {
        RemoteAbout about;
        bool chart;
    };
    // A chart needs a reported free figure and something above 0 to draw: an empty remote with 10
    // bytes free has one, while 0 and 0 has none.
    const Case cases[] = {
        { donutAbout(30 * kGiB, 70 * kGiB, -1), true },
        { donutAbout(5 * kGiB, -1, -1), false }, // free not reported
        { donutAbout(-1, -1, -1), false },
        { donutAbout(0, 0, -1), false },
        { donutAbout(0, 10, -1), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(donutHasData(c.about), c.chart) << c.about.used << " " << c.about.free;
}

TEST(RemoteUsageDonutTest, TitlesShrinkToFitTheRingAndContrastWithTheirSection)
{
    // A title of 4 pixels a point wide and 1.2 high: at the 3 o'clock side
    // only its width counts, at 6 o'clock only its height.
    const auto measure = [](double size) { return QSizeF(4 * size, 1.2 * size); };
    // A half centred at 90°; a quarter centred at 45°.
    EXPECT_EQ(donutTitleFontSize(50, 0, 1.2 * 12 + 2.01, measure), 12.0) << "6 o'clock: height only";
    // A margin of 2 leaves 8.6 of the 10.6 pixels. A title of 8 points needs 9.6; one of 7 would
    // need 8.4 and fit, yet no size that small is offered.
    EXPECT_FALSE(donutTitleFontSize(50, 0, 1.2 * 8 + 1, measure).has_value()) << "nothing fits";
    const std::optional<double> diagonal = donutTitleFontSize(25, 0, 40, measure);
    ASSERT_TRUE(diagonal.has_value());
    // A quarter has its middle at 12.5 %, and 3.6 degrees per percent make that 45 degrees.
    const double theta = 12.5 * 3.6 * M_PI / 180;
    // The title's extent along the radius is its width times the cosine plus its height times the
    // sine, about 3.68 pixels per point here. It must stay within 40 less the margin of 2: 10
    // points take 36.8.
    EXPECT_LE(std::abs(4 * *diagonal * std::cos(theta)) + std::abs(1.2 * *diagonal * std::sin(theta)), 38);
    // Half a point more must not fit, which shows that the largest possible size was chosen: 10.5
    // points would take 38.6.
    EXPECT_GT(std::abs(4 * (*diagonal + 0.5) * std::cos(theta)) + std::abs(1.2 * (*diagonal + 0.5) * std::sin(theta)), 38);

    EXPECT_EQ(donutTitleColor(remoteUsageUsedColour()), QColor(Qt::black));
    EXPECT_EQ(donutTitleColor(QColor(0x20, 0x20, 0x60)), QColor(Qt::white));
}

} // namespace cirrodesk::test
