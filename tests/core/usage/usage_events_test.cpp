// The vocabulary of usage events: extension ids, the privacy scrubbing, the
// parameters of a job result, and the throttle of error reports.
#include "usage/extension_codec.h"
#include "usage/privacy_scrubber.h"
#include "usage/usage_data_collector.h"
#include "usage/usage_events.h"

#include "support/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;
using Json = nlohmann::ordered_json;

namespace {

struct ExtensionCase {
    const char* extension;
    int id;
};

TEST(ExtensionCodecTest, ExtensionsBecomeBase37Ids)
{
    // The digits 0-9 count as 1 to 10 and a-z as 11 to 36, so 0 is left for the empty text. jpg is
    // 20, 26, 17: 20*1369 + 26*37 + 17 = 28359. Four characters are the most that count, so jpegx
    // gets the id of jpeg, and zzzz gives the highest id, 1874160.
    const ExtensionCase cases[] = {
        { "jpg", 28359 }, { "jpeg", 1049226 }, { "jpegx", 1049226 }, { "JPG", 28359 },
        { "mp4", 32454 }, { "", 0 },          { "zzzz", 37 * 37 * 37 * 37 - 1 },
    };
    for (const ExtensionCase& c : cases) {
        EXPECT_EQ(ExtensionCodec::extToId(s(c.extension)), c.id) << c.extension;
        EXPECT_EQ(ExtensionCodec::extToIdString(s(c.extension)), QString::number(c.id)) << c.extension;
    }
}

TEST(ExtensionCodecTest, ACharacterOutsideTheAlphabetIsRefusedByName)
{
    try {
        ExtensionCodec::extToId(s("a-b"));
        FAIL() << "a-b was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid character in extension: -");
    }
    EXPECT_THROW(ExtensionCodec::extToIdString(s("t.gz")), std::invalid_argument);
}

TEST(ExtensionCodecTest, OnlyPlainLowerCaseExtensionsAreCounted)
{
    // extToId alone would take JPG and throw on tar.gz, so the collector has to sort both out
    // itself. Only pdf is left: 26*1369 + 14*37 + 16 = 36128, with its count of 2.
    const QMap<QString, int> counts { { s("JPG"), 3 }, { s("pdf"), 2 }, { s("tar.gz"), 1 } };
    EXPECT_EQ(UsageDataCollector::extensionStatsParameters(counts).dump(), R"({"36128":2})");
    EXPECT_EQ(UsageDataCollector::extensionStatsParameters({}).dump(), "{}");
}

struct ScrubCase {
    const char* text;
    bool maskGenericPaths;
    const char* expected;
};

TEST(ScrubPiiTest, PathsAddressesAndRemoteNamesAreReplaced)
{
    // The blank and the null name must mask nothing; only work is a name to look for.
    const QStringList remotes { s("work"), s("  "), QString() };
    // A masked path takes the rest of its line with it, so "not found" disappears, while a line
    // break ends it. /home goes even with the flag off, /var/lib/data only with it on. A relative
    // source place and the single segment /tmp stay, and remote names match by case: Work is not
    // work.
    const ScrubCase cases[] = {
        { "copy failed: /Users/ann/Documents/a.txt not found", true, "copy failed: <path>" },
        { "copy failed: /home/ann/a.txt\nnext line", false, "copy failed: <path>\nnext line" },
        { R"(open C:\Users\ann\a.txt: denied)", true, "open <path>" },
        { R"(share \\nas\home\ann gone)", true, "share <path>" },
        { "error in /var/lib/data/x.db here", true, "error in <path>" },
        { "error in /var/lib/data/x.db here", false, "error in /var/lib/data/x.db here" },
        { "app/core/jobs/job_runner.cpp:120", false, "app/core/jobs/job_runner.cpp:120" },
        { "only /tmp here", true, "only /tmp here" },
        { "mail ann.lee+x@mail.example.com now", true, "mail <email> now" },
        { "work:docs and work: too", true, "<remote>:docs and <remote>: too" },
        { "Work:docs", true, "Work:docs" },
    };
    for (const ScrubCase& c : cases)
        EXPECT_EQ(scrubPii(s(c.text), remotes, c.maskGenericPaths), s(c.expected)) << c.text;
}

struct SyncResultCase {
    const char* name;
    const char* result;
    bool scheduled;
    SyncResultDetails details;
    const char* expected;
};

TEST(SyncResultTest, ParametersFollowTheirOrderAndCarryAScrubbedErrorOnlyOnFailure)
{
    // A null and an empty detail are both left out instead of being written as empty text, and a
    // success drops the error text it was handed.
    const SyncResultCase cases[] = {
        { "all details, failed", "failed", true,
          { s("drive"), s("s3"), 1250, s("copy to work:backup/x failed: /home/ann/y") },
          R"({"job_type":"sync_job","src":"drive","dst":"s3","result":"failed","files":7,"bytes":2048,"elapsed_ms":1250,"scheduled":true,"err":"copy to <remote>:backup/x failed: <path>"})" },
        { "success keeps no error", "success", false, { s("local"), s("drive"), 10, s("ignored") },
          R"({"job_type":"sync_job","src":"local","dst":"drive","result":"success","files":7,"bytes":2048,"elapsed_ms":10,"scheduled":false})" },
        { "timeout without details", "timeout", false, {},
          R"({"job_type":"sync_job","result":"timeout","files":7,"bytes":2048,"scheduled":false})" },
        { "empty error left out", "failed", false, { {}, {}, {}, s("") },
          R"({"job_type":"sync_job","result":"failed","files":7,"bytes":2048,"scheduled":false})" },
    };
    for (const SyncResultCase& c : cases) {
        // Bytes are passed before files but written after them; as ordered JSON is compared as
        // text, a change of member order shows up here.
        const Json parameters = syncResultParameters(2048, 7, s("Sync Job"), s(c.result), c.scheduled, c.details, { s("work") });
        EXPECT_EQ(parameters.dump(), c.expected) << c.name;
    }
    EXPECT_EQ(normalizeJobType(s("Sync Job")), s("sync_job"));
    // Each space becomes its own underscore; runs are not folded into one.
    EXPECT_EQ(normalizeJobType(s("New  Folder")), s("new__folder"));
}

TEST(AppErrorTest, ThePlaceKeepsItsSegmentsAndTheMessageIsScrubbed)
{
    // No remotes are given, so the message loses its path by the generic path rule alone, and the
    // place is sent as it came.
    const Json parameters = appErrorParameters(true, s("zone"), s("cannot read /srv/data/work/a.txt"),
                                               s("app/core/db/job_database.cpp:88"), {});
    EXPECT_EQ(parameters.dump(),
              R"({"kind":"zone","where":"app/core/db/job_database.cpp:88","msg":"cannot read <path>","fatal":true})");
}

TEST(AppErrorTest, TheThrottleSendsEachPlaceOnceAndAtMostFiftyReports)
{
    AppErrorThrottle throttle;
    EXPECT_TRUE(throttle.shouldSend(s("zone|a")));
    EXPECT_FALSE(throttle.shouldSend(s("zone|a")));
    // The first key and these 49 make 50. Had the refused repeat above used up a report, the last
    // of them would fail as the 51st.
    for (int i = 1; i < 50; ++i)
        EXPECT_TRUE(throttle.shouldSend(s("zone|%1").arg(i))) << i;
    EXPECT_FALSE(throttle.shouldSend(s("zone|51st")));
    EXPECT_FALSE(throttle.shouldSend(s("zone|a")));
}

} // namespace
