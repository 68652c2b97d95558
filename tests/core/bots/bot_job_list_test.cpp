// The job lists the three chat bots answer /joblist with: one layout of a job
// per service, the same jobs in each.
#include "bots/discord_commands.h"
#include "bots/slack_commands.h"
#include "bots/telegram_commands.h"
#include "db/job.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Compares the complete list texts of the three bots, built from the same two jobs: one filled in,
// one with nothing but a title. A table pairs each service with its static list function and the
// expected text, so a changed space or line break in a layout fails the test. An empty list is
// checked separately.
QList<Job> twoJobs()
{
    // The paths are written so that joining matters: local:/ with /home/a is shown as
    // local:home/a, and mem with b as mem:b. The spaces around the last run are trimmed.
    Job copy;
    copy.title = s("Photos");
    copy.type = 9;
    copy.srcRemote = s("local:/");
    copy.srcPath = s("/home/a");
    copy.dstRemote = s("mem");
    copy.dstPath = s("b");
    copy.lastExecution = s(" 2026-01-01 01:00 ");
    // Without remotes the source and destination become a dash; the type and last run stay empty
    // behind their labels.
    Job bare;
    bare.title = s("Bare");
    return { copy, bare };
}

TEST(BotJobListTest, EachServiceLaysOutTheSameJobsInItsOwnWay)
{
    struct Case {
        const char* service;
        QString (*list)(const QList<Job>&);
        QString expected;
    };
    const Case cases[] = {
        { "discord", &DiscordCommands::jobListText,
          QString::fromUtf8("📋 Cirrodesk jobs\nTotal: 2\nUsage: /start target:<name> or /start target:#<number>\n\n"
                            "1) Photos\n   Type: Copy\n   Source: local:home/a\n   Dest: mem:b\n   Last run: 2026-01-01 01:00\n\n"
                            "2) Bare\n   Type: \n   Source: -\n   Dest: -\n   Last run: \n\n") },
        { "slack", &SlackCommands::jobListText,
          QString::fromUtf8("📋 Cirrodesk job list\nTotal: 2\n"
                            "1) *Photos*\n> Type: Copy\n> Source: local:home/a\n> Destination: mem:b\n> Last run: 2026-01-01 01:00\n"
                            "\n2) *Bare*\n> Type: \n> Source: -\n> Destination: -\n> Last run: \n") },
        { "telegram", &TelegramCommands::jobListText,
          QString::fromUtf8("📋 Cirrodesk List Jobs\nTotal: 2\n\nUsage:\n  /start <jobName>\n  /start #<number>\nExamples:\n"
                            "  /start Job_20251216_102755\n  /start #3\n\n"
                            "1) Photos\n    Job type: Copy\n    Src: local:home/a\n    Dst: mem:b\n    Last execution: 2026-01-01 01:00\n\n"
                            "2) Bare\n    Job type: \n    Src: -\n    Dst: -\n    Last execution: \n\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        EXPECT_EQ(c.list(twoJobs()), c.expected);
    }
    // Each text ends in a line break, so its last section is empty; counting from -2 yields the
    // final line with its break.
    EXPECT_EQ(DiscordCommands::jobListText({}).section(u'\n', -2), s("No jobs found.\n"));
    EXPECT_EQ(SlackCommands::jobListText({}).section(u'\n', -2), s("No jobs available.\n"));
    EXPECT_EQ(TelegramCommands::jobListText({}).section(u'\n', -2), s("No jobs found.\n"));
}

} // namespace
