/*
 * Checks how the quota indicator picks its level of detail from the offered width, fills in
 * missing figures and shows a remote's usage. The first test calls the static helpers alone. The
 * second drives one widget through several remotes and widths, over a real cache whose fetch
 * function returns prepared answers and counts its calls, so a repeated read shows up in the
 * count.
 */
#include "ui/explorer/remote_quota_indicator.h"

#include "remotes/remote_quota_cache.h"
#include "ui/theme/app_theme.h"

#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Tests pass -1 for a figure the remote does not report.
RemoteAbout quotaAbout(double used, double free, double total)
{
    RemoteAbout about;
    about.used = used;
    about.free = free;
    about.total = total;
    return about;
}

constexpr double kGB = 1e9;

// The real quota cache over a fixed answer per remote; every fetch counted.
struct QuotaFixture {
    QHash<QString, RemoteAbout> answers;
    int fetches = 0;
    // The callback captures this, so the fixture must stay where it was built. The inner coroutine
    // captures nothing and takes the answer as a parameter, which keeps the value in its own frame
    // after the callback has returned.
    RemoteQuotaCache cache { [this](QString remote) -> QCoro::Task<RemoteAbout> {
                                 ++fetches;
                                 const RemoteAbout about = answers.value(remote);
                                 return [](RemoteAbout a) -> QCoro::Task<RemoteAbout> { co_return a; }(about);
                             },
                             {}, [] { return QStringLiteral("connection"); } };
};

} // namespace

TEST(RemoteQuotaIndicatorTest, DetailGivesWayAsTheRowNarrows)
{
    struct Case {
        int width;
        std::optional<RemoteQuotaIndicator::Detail> detail;
    };
    // 319/320 and 559/560 pin two thresholds exactly; the switch from icon to text is only
    // bounded, between 401 and 420.
    const Case cases[] = {
        { 300, std::nullopt },
        { 319, std::nullopt },
        { 320, RemoteQuotaIndicator::Detail::iconOnly },
        { 400, RemoteQuotaIndicator::Detail::iconOnly },
        { 420, RemoteQuotaIndicator::Detail::textOnly },
        { 559, RemoteQuotaIndicator::Detail::textOnly },
        { 560, RemoteQuotaIndicator::Detail::full },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteQuotaIndicator::detailFor(c.width), c.detail) << c.width;

    // Missing figures come from the others.
    const RemoteQuotaIndicator::Figures noUsed = RemoteQuotaIndicator::figuresOf(quotaAbout(-1, 40 * kGB, 100 * kGB));
    // 100 GB total less 40 GB free gives 60 GB used, hence 60 percent.
    EXPECT_DOUBLE_EQ(noUsed.used, 60 * kGB);
    EXPECT_EQ(noUsed.percent, 60);
    const RemoteQuotaIndicator::Figures noFree = RemoteQuotaIndicator::figuresOf(quotaAbout(30 * kGB, -1, 100 * kGB));
    EXPECT_DOUBLE_EQ(noFree.free, 70 * kGB);
    // 150 of 100 GB would be 1.5; the fraction is capped at 1.
    EXPECT_DOUBLE_EQ(RemoteQuotaIndicator::figuresOf(quotaAbout(150 * kGB, 0, 100 * kGB)).fraction, 1.0);
}

TEST(RemoteQuotaIndicatorTest, ShowsTheCachedUsageWithItsWarningColourAndReadsItOnce)
{
    QuotaFixture quota;
    quota.answers.insert(QStringLiteral("full"), quotaAbout(95 * kGB, 5 * kGB, 100 * kGB));
    quota.answers.insert(QStringLiteral("nearly"), quotaAbout(90 * kGB, 10 * kGB, 100 * kGB));
    quota.answers.insert(QStringLiteral("roomy"), quotaAbout(10 * kGB, 90 * kGB, 100 * kGB));
    quota.answers.insert(QStringLiteral("none"), RemoteAbout());

    QWidget host;
    auto* indicator = new RemoteQuotaIndicator(&host, &quota.cache);
    host.show();
    indicator->setOfferedWidth(600);
    EXPECT_FALSE(indicator->showing()) << "no remote";

    indicator->setRemote(QStringLiteral("full"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator->showing(); }, 5000));
    EXPECT_EQ(indicator->detail(), RemoteQuotaIndicator::Detail::full);
    EXPECT_EQ(indicator->fillColour(), AppTheme::current().color(ColorRole::error));
    EXPECT_TRUE(indicator->toolTip().endsWith(QStringLiteral("(95% used)"))) << indicator->toolTip().toStdString();
    EXPECT_TRUE(indicator->text().endsWith(QStringLiteral(" free")));
    // Repaints and resizes read nothing again.
    for (int width : { 600, 590, 580, 570 }) {
        indicator->setOfferedWidth(width);
        indicator->repaint();
    }
    EXPECT_EQ(quota.fetches, 1);
    indicator->setOfferedWidth(400);
    EXPECT_EQ(indicator->detail(), RemoteQuotaIndicator::Detail::iconOnly);
    EXPECT_FALSE(indicator->toolTip().isEmpty());
    indicator->setOfferedWidth(300);
    EXPECT_FALSE(indicator->showing());
    EXPECT_FALSE(indicator->isVisible());

    indicator->setOfferedWidth(600);
    indicator->setRemote(QStringLiteral("nearly"));
    // The indicator may still show the previous remote, so the wait is for the new percentage, not
    // for showing().
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator->toolTip().contains(QStringLiteral("(90% used)")); }, 5000));
    EXPECT_EQ(indicator->fillColour(), QColor(0xFF, 0x98, 0x00));
    indicator->setRemote(QStringLiteral("roomy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator->toolTip().contains(QStringLiteral("(10% used)")); }, 5000));
    EXPECT_EQ(indicator->fillColour(), AppTheme::current().color(ColorRole::primary));

    // A remote without a quota shows nothing.
    indicator->setRemote(QStringLiteral("none"));
    // One fetch for each of the four remotes. Nothing visible marks the arrival of an empty
    // answer, so the count is what the wait can watch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quota.fetches == 4; }, 5000));
    EXPECT_FALSE(indicator->showing());
}

} // namespace cirrodesk::test
