/*
 * Pins the exact text that formatDuration gives in each of seven styles, and the conversion of
 * floating-point seconds to nanoseconds by durationFromSeconds. Both tests walk a table of cases
 * that includes the ends of the 64-bit nanosecond range, where negating or multiplying carelessly
 * would overflow.
 */
#include "base/duration_text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

TEST(DurationTextTest, EveryStyle)
{
    // One row holds a duration and its text in each style, with the fields named after the
    // DurationStyle values they are compared with.
    const struct {
        std::chrono::nanoseconds duration;
        const char* clock;
        const char* preciseClock;
        const char* largestExactUnit;
        const char* secondsOrMilliseconds;
        const char* compactSecondsOrMilliseconds;
        const char* minutesAndSeconds;
        const char* compoundUnits;
    } cases[] = {
        { 0ns, "00:00:00", "0:00:00.000000", "0s", "0 s", "0s", "< 1s", "0s" },
        { 1500ns, "00:00:00", "0:00:00.000001", "1500ns", "0 ms", "0ms", "< 1s", "0s" },
        { 500ms, "00:00:00", "0:00:00.500000", "500ms", "500 ms", "500ms", "< 1s", "500ms" },
        { 59900ms, "00:00:59", "0:00:59.900000", "59900ms", "59900 ms", "59900ms", "59s", "59s900ms" },
        { 60s, "00:01:00", "0:01:00.000000", "1m", "60 s", "60s", "1m 0s", "1m" },
        { 90s, "00:01:30", "0:01:30.000000", "90s", "90 s", "90s", "1m 30s", "1m30s" },
        // Milliseconds only below a minute.
        { 90500ms, "00:01:30", "0:01:30.500000", "90500ms", "90500 ms", "90500ms", "1m 30s", "1m30s" },
        { 1h, "01:00:00", "1:00:00.000000", "1h", "3600 s", "3600s", "60m 0s", "1h" },
        { 3723000001us, "01:02:03", "1:02:03.000001", "3723000001us", "3723000 ms", "3723000ms", "62m 3s",
          "1h2m3s" },
        { 48h, "48:00:00", "48:00:00.000000", "48h", "172800 s", "172800s", "2880m 0s", "48h" },
        { -1500ms, "-00:00:01", "-0:00:01.500000", "-1500ms", "-1500 ms", "-1500ms", "-1s", "-1s500ms" },
        // Less than the style shows carries no sign.
        { -500us, "00:00:00", "-0:00:00.000500", "-500us", "0 ms", "0ms", "< 1s", "0s" },
        { std::chrono::nanoseconds::max(), "2562047:47:16", "2562047:47:16.854775", "9223372036854775807ns",
          "9223372036854 ms", "9223372036854ms", "153722867m 16s", "2562047h47m16s" },
        { std::chrono::nanoseconds::min(), "-2562047:47:16", "-2562047:47:16.854775", "-9223372036854775808ns",
          "-9223372036854 ms", "-9223372036854ms", "-153722867m 16s", "-2562047h47m16s" },
    };
    for (const auto& c : cases) {
        // This text differs in every row, so it identifies the failing one.
        SCOPED_TRACE(c.largestExactUnit);
        // Fractions are cut, not rounded (59900ms gives 00:00:59), and hours run on past a day
        // (48h gives 48:00:00).
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::clock), QLatin1String(c.clock));
        // Cuts to microseconds, so 1500ns ends in .000001; hours are not padded.
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::preciseClock), QLatin1String(c.preciseClock));
        // Picks the largest unit that divides the duration without remainder: 60s becomes 1m, but
        // 90s stays 90s. Hours are the largest unit here, so 48h does not turn into days.
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::largestExactUnit), QLatin1String(c.largestExactUnit));
        // Whole seconds are written in seconds, anything else in milliseconds with the rest cut:
        // 1500ns gives 0 ms.
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::secondsOrMilliseconds),
                  QLatin1String(c.secondsOrMilliseconds));
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::compactSecondsOrMilliseconds),
                  QLatin1String(c.compactSecondsOrMilliseconds));
        // Minutes never carry into hours, so 1h reads 60m 0s. Below one second, either side of
        // zero, the text is < 1s.
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::minutesAndSeconds), QLatin1String(c.minutesAndSeconds));
        // Zero parts are left out: 1h has no minutes or seconds, and 3723000001us gives 1h2m3s.
        EXPECT_EQ(formatDuration(c.duration, DurationStyle::compoundUnits), QLatin1String(c.compoundUnits));
    }
}

TEST(DurationTextTest, SecondsSaturateAtTheEndsOfTheRange)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The range ends near 9.22e9 seconds, so 9.2e9 still converts exactly while 1e300 and the
    // infinities clamp to the nearest end. NaN has no nearest end and gives zero.
    const struct {
        double seconds;
        std::chrono::nanoseconds duration;
    } cases[] = {
        { 0.25, 250ms },
        { -2.5, -2500ms },
        { 9.2e9, 9200000000s },
        { 1e300, std::chrono::nanoseconds::max() },
        { infinity, std::chrono::nanoseconds::max() },
        { -infinity, std::chrono::nanoseconds::min() },
        { std::numeric_limits<double>::quiet_NaN(), 0ns },
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationFromSeconds(c.seconds).count(), c.duration.count()) << c.seconds;
}

} // namespace
