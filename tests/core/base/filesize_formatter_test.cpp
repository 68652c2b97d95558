/*
 * Checks the size text shown to users, one parameterised case per size. Units step by 1024; bytes
 * and KB have no fraction, while larger units show at most one digit.
 */
#include "base/filesize_formatter.h"

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

struct SizeCase {
    double size;
    const char* text;
};

class ReadableFileSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ReadableFileSizeTest, WritesTheSizeForTheUser)
{
    // 999999 / 1024 is 976.56, written 977 KB. The unit is chosen before rounding, so 1048575
    // gives 1024 KB rather than 1 MB. Negative sizes come back as plain numbers without a unit.
    EXPECT_EQ(FileSizeFormatter::readableFileSize(GetParam().size).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadableFileSizeTest,
    ::testing::Values(SizeCase {-5, "-5"}, SizeCase {-2.5, "-2.5"}, SizeCase {0, "0 B"}, SizeCase {0.5, "0 B"},
                      SizeCase {1, "1 B"}, SizeCase {1023, "1023 B"}, SizeCase {1024, "1 KB"},
                      // no fraction digits for KB, however close to the next unit
                      SizeCase {1535, "1 KB"}, SizeCase {999999, "977 KB"}, SizeCase {1048575, "1024 KB"},
                      SizeCase {1048576, "1 MB"}, SizeCase {1572864, "1.5 MB"}, SizeCase {1073741824, "1 GB"},
                      SizeCase {1099511627776.0 * 2.25, "2.3 TB"}, SizeCase {1e30, "827180.6 YB"}));

} // namespace
} // namespace cirrodesk::test
