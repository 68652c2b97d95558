/*
 * Feeds literal tool output to parseLsofPids and parsePsCommands and pins which lines they drop,
 * how the results are ordered and what a repeated pid does.
 */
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
    // The later row for 812 replaces the command but keeps the place of the first, so 812 still
    // comes before 900.
    EXPECT_EQ(commands[0], qMakePair(qint64(812), QStringLiteral("replaced")));
    EXPECT_EQ(commands[1], qMakePair(qint64(900), QStringLiteral("sleep  30  ")));
    EXPECT_EQ(parsePsCommands(QStringLiteral("  812 /usr/bin/rclone mount a: /x")).value(0).second,
              QStringLiteral("/usr/bin/rclone mount a: /x"));
}

} // namespace
