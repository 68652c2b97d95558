#include "rc/rclone_version.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

TEST(RcloneVersion, ParsesAndComparesVersionTexts)
{
    EXPECT_EQ(parseRcloneVersion(QStringLiteral("rclone v1.69.1")), (RcloneVersion { 1, 69, 1 }));
    EXPECT_EQ(parseRcloneVersion(QStringLiteral("v1.75.0-beta.1234")), (RcloneVersion { 1, 75, 0 }));
    EXPECT_EQ(parseRcloneVersion(QStringLiteral("1.2.3")), (RcloneVersion { 1, 2, 3 }));
    EXPECT_EQ(parseRcloneVersion(QStringLiteral("v1.75")), std::nullopt);
    EXPECT_EQ(parseRcloneVersion(std::nullopt), std::nullopt);

    EXPECT_LT(compareRcloneVersions({ 1, 9, 9 }, { 2, 0, 0 }), 0);
    EXPECT_LT(compareRcloneVersions({ 1, 74, 9 }, { 1, 75, 0 }), 0);
    EXPECT_GT(compareRcloneVersions({ 1, 75, 2 }, { 1, 75, 1 }), 0);
    EXPECT_EQ(compareRcloneVersions({ 1, 75, 1 }, { 1, 75, 1 }), 0);

    const RcloneVersion oneDriveMinimum { 1, 75, 1 };
    EXPECT_FALSE(isRcloneVersionOlderThan(QStringLiteral("rclone v1.75.1-DEV"), oneDriveMinimum));
    EXPECT_TRUE(isRcloneVersionOlderThan(QStringLiteral("rclone v1.75.0"), oneDriveMinimum));
    EXPECT_TRUE(isRcloneVersionOlderThan(QStringLiteral("rclone v1.60.1-DEV"), oneDriveMinimum));
    EXPECT_FALSE(isRcloneVersionOlderThan(QString(), oneDriveMinimum));
    EXPECT_FALSE(isRcloneVersionOlderThan(std::nullopt, oneDriveMinimum));
}

} // namespace
