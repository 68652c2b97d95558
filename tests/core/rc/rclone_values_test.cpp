/*
 * Checks the parsers and formatters for rclone's textual durations, sizes, booleans, integers and
 * permissions. Parsers return an optional, where an empty result means the text was rejected,
 * while off maps to a reserved number. Formatted durations are also parsed back and must give the
 * same count of nanoseconds. Everything is a pure function, so the tests can run in any order.
 */
#include "rc/rclone_values.h"

#include <gtest/gtest.h>

#include <optional>

using namespace cirrodesk;

namespace {

// 3600 seconds times 1,000,000,000 nanoseconds.
constexpr qint64 kHour = 3600000000000LL;

struct DurationCase {
    const char* text;
    std::optional<qint64> nanoseconds;
};

// Units from ns to h can be chained, but d, w, M and y must stand alone, so 1d2h fails. M is 30
// days and y is 365 days. A number needs a unit unless it is zero, and spaces are allowed only at
// the ends. Both Unicode micro signs are accepted, as is us.
TEST(RcloneValues, ParsesDurations)
{
    const DurationCase cases[] = {
        { "off", kRcloneDurationOff },
        { " off ", kRcloneDurationOff },
        { "0", 0 },
        { "+0", 0 },
        { "-0", 0 },
        { "0s", 0 },
        { "1h30m", 5400000000000LL },
        { "1.5h", 5400000000000LL },
        { "-5m", -300000000000LL },
        { ".5s", 500000000LL },
        { "1s500ms", 1500000000LL },
        { "1.25ms", 1250000LL },
        { "1\u00B5s", 1000 },
        { "1\u03BCs", 1000 },
        { "1us", 1000 },
        { "1ns", 1 },
        { "1d", 86400000000000LL },
        { "1.5d", 129600000000000LL },
        { "1w", 604800000000000LL },
        { "1M", 2592000000000000LL },
        { "1y", 31536000000000000LL },
        { "1h0.5s", kHour + 500000000LL },
        { "1d2h", std::nullopt },
        { "2h1d", std::nullopt },
        { "10", std::nullopt },
        { "1h 30m", std::nullopt },
        { "1.s", std::nullopt },
        { "1..5s", std::nullopt },
        { "5x", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "-", std::nullopt },
        { "+", std::nullopt },
        { "h", std::nullopt },
        { "99999999999999999999s", std::nullopt },  // does not fit 64 bits
        { "9999999999h", std::nullopt },            // the product overflows
        { "9999999999.5h", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRcloneDurationNs(QString::fromUtf8(c.text)), c.nanoseconds) << c.text;
    }
}

// A bare number counts in KiB, so 10 is 10240 bytes, and plain bytes need a b. Fractions of a byte
// are dropped: 1.0000001K is about 1024.0001 and gives 1024. The value -1 is reserved for off, so
// the text -1 is refused. 9999999P is rejected because the product exceeds 64 bits.
TEST(RcloneValues, ParsesSizes)
{
    const struct {
        const char* text;
        std::optional<qint64> bytes;
    } cases[] = {
        { "off", -1 },
        { "0", 0 },
        { "10", 10240 },
        { "10k", 10240 },
        { "10K", 10240 },
        { "10Ki", 10240 },
        { "10KI", 10240 },
        { "10Kib", 10240 },
        { "10KiB", 10240 },
        { "100b", 100 },
        { "100B", 100 },
        { "1.5M", 1572864 },
        { ".5K", 512 },
        { "3Mi", 3145728 },
        { "2T", 2199023255552LL },
        { "1P", 1125899906842624LL },
        { "1.0000001K", 1024 },
        { " 5G ", 5368709120LL },
        { "10KB", std::nullopt },
        { "10KIB", std::nullopt },
        { "10 M", std::nullopt },
        { "-1", std::nullopt },
        { "1,5M", std::nullopt },
        { "", std::nullopt },
        { "M", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "9999999P", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRcloneSizeBytes(QString::fromUtf8(c.text)), c.bytes) << c.text;
    }
}

TEST(RcloneValues, ParsesBooleansIntegersAndPermissions)
{
    // Spaces at the ends are ignored, but only lower-case words count.
    EXPECT_EQ(parseBoolValue(QStringLiteral(" true ")), true);
    EXPECT_EQ(parseBoolValue(QStringLiteral("false")), false);
    EXPECT_EQ(parseBoolValue(QStringLiteral("True")), std::nullopt);
    EXPECT_EQ(parseBoolValue(QStringLiteral("1")), std::nullopt);

    for (const char* valid : { "0", "-12", " 42 ", "007" })
        EXPECT_TRUE(isValidInt(QString::fromLatin1(valid))) << valid;
    for (const char* invalid : { "+1", "1.5", "", "-", "1e3", "0x1F" })
        EXPECT_FALSE(isValidInt(QString::fromLatin1(invalid))) << invalid;

    // 75 is too short, 07555 too long, and 789 has digits outside octal.
    for (const char* valid : { "755", "0755", " 644 " })
        EXPECT_TRUE(isValidOctalPerm(QString::fromLatin1(valid))) << valid;
    for (const char* invalid : { "75", "789", "07555", "" })
        EXPECT_FALSE(isValidOctalPerm(QString::fromLatin1(invalid))) << invalid;

    // Octal 640 is 6 * 64 + 4 * 8 = 416. Unlike the validity check above, this parser accepts a
    // single digit.
    EXPECT_EQ(parseOctalPermBits(QStringLiteral(" 0640 ")), 416);
    EXPECT_EQ(parseOctalPermBits(QStringLiteral("7")), 7);
    for (const char* invalid : { "", "9x", "-7", "+7", "0x1F", "7 7" })
        EXPECT_EQ(parseOctalPermBits(QString::fromLatin1(invalid)), std::nullopt) << invalid;
}

// The formatter picks the largest unit up to hours that divides the value exactly, and writes just
// that one: 5400 seconds is 90m, not 1h30m, and a day is 24h. The last row lies beyond the exact
// range of a double, so both directions must work in integers.
TEST(RcloneValues, FormatsDurationsThatParseBack)
{
    const struct {
        qint64 nanoseconds;
        const char* text;
    } cases[] = {
        { kRcloneDurationOff, "off" },
        { 0, "0s" },
        { 3600000000000LL, "1h" },
        { 5400000000000LL, "90m" },
        { 90000000000LL, "90s" },
        { 1500000000LL, "1500ms" },
        { 1000, "1us" },
        { 1500, "1500ns" },
        { 86400000000000LL, "24h" },
        { 2592000000000000LL, "720h" },
        { -3600000000000LL, "-1h" },
        { -1500, "-1500ns" },
        { std::numeric_limits<qint64>::max() - 1, "9223372036854775806ns" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDurationNs(c.nanoseconds), QString::fromLatin1(c.text));
        EXPECT_EQ(parseRcloneDurationNs(formatDurationNs(c.nanoseconds)), c.nanoseconds) << c.text;
    }
}

// The largest unit that divides exactly is used, with T as the ceiling: 2 to the power 50 gives
// 1024T. 1536 is not a whole number of K and stays in bytes. The B matters, since 100 without it
// would parse as 102400.
TEST(RcloneValues, FormatsSizes)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        { -1, "off" },
        { 0, "0B" },
        { 1024, "1K" },
        { 1536, "1536B" },
        { 10485760, "10M" },
        { 5497558138880LL, "5T" },
        { 1125899906842624LL, "1024T" },
        { 100, "100B" },
        { -1024, "-1K" },
        { -1536, "-1536B" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSizeBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

} // namespace
