#include "platform/port_owner.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

TEST(PortOwnerTest, PidListsKeepEachPositivePidOnceInOrder)
{
    EXPECT_EQ(parseLsofPids(QStringLiteral("812\n\n  815 \n812\nabc\n0\n-4\r\n77\r\n")), (QList<qint64> { 812, 815, 77 }));
    EXPECT_TRUE(parseLsofPids(QString()).isEmpty());
}

TEST(PortOwnerTest, PsCommandsKeepTheCommandUntrimmedAndTheFirstPlace)
{
    const ProcessCommands commands = parsePsCommands(
        QStringLiteral("  812 /usr/bin/rclone mount a: /x\n"
                       "header line\n"
                       "900 sleep  30  \n"
                       "812 replaced\n"
                       "901\n"));
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0], qMakePair(qint64(812), QStringLiteral("replaced")));
    EXPECT_EQ(commands[1], qMakePair(qint64(900), QStringLiteral("sleep  30  ")));
    EXPECT_EQ(parsePsCommands(QStringLiteral("  812 /usr/bin/rclone mount a: /x")).value(0).second,
              QStringLiteral("/usr/bin/rclone mount a: /x"));
}

TEST(PortOwnerTest, OrphanedUnmountsAreAdoptedUnmountsOfTheGivenMountPoints)
{
    const QString ps = QStringLiteral(
        "  10     1 diskutil umount force /Volumes/a\n"        // orphan of a watched point
        "  11   500 diskutil umount force /Volumes/a\n"        // parent still alive
        "  12     1 diskutil umount force /Volumes/other\n"    // not ours
        "  13    11 diskutil umount force /Volumes/a b\n"      // parent 11, not 1
        "  14     1   diskutil umount force /Volumes/a b  \n"  // trimmed, point with a space
        "  15     1 /usr/bin/rclone rcd\n");
    EXPECT_EQ(orphanedUnmountPids(ps, { QStringLiteral("/Volumes/a"), QStringLiteral("/Volumes/a b") }),
              (QList<qint64> { 10, 14 }));
    EXPECT_TRUE(orphanedUnmountPids(ps, {}).isEmpty());
}

} // namespace
