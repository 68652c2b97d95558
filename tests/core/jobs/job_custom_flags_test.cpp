/*
 * Checks how a job's free-text rclone flags are taken apart and which combinations a batch step
 * refuses. partitionJobCustomFlags splits the text in two: filter flags become tokens and a JSON
 * filter object, the others become config entries. buildBatchStepFilter makes that kind of object
 * from a step's own fields plus such tokens, with the fields taking precedence.
 */
#include "rc/batch_step_filter.h"
#include "jobs/job_custom_flags.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(JobCustomFlags, TrackRenamesScanAndBatchStepProblems)
{
    // For a repeated flag the last occurrence decides, and its value is read without regard to
    // case.
    EXPECT_TRUE(trackRenamesFlagsIn(s("--track-renames=false --track-renames")).trackRenames);
    EXPECT_FALSE(trackRenamesFlagsIn(s("--track-renames --track-renames=false")).trackRenames);
    EXPECT_TRUE(trackRenamesFlagsIn(s("--track-renames=TRUE")).trackRenames);
    EXPECT_EQ(trackRenamesFlagsIn(s("--delete-before --track-renames-strategy modtime")),
              (TrackRenamesFlags { true, true, false }));

    // The last argument says whether the step is a sync. Renames are refused outside a sync
    // wherever the flag was given, in the text or in the token list; "--delete-before" matters
    // only together with them.
    EXPECT_EQ(batchStepTrackRenamesProblem(s("--track-renames"), {}, false), TrackRenamesProblem::notSync);
    EXPECT_EQ(batchStepTrackRenamesProblem(s(""), { s("--track-renames") }, false), TrackRenamesProblem::notSync);
    EXPECT_EQ(batchStepTrackRenamesProblem(s("--track-renames"), { s("--delete-before") }, true),
              TrackRenamesProblem::deleteBefore);
    EXPECT_EQ(batchStepTrackRenamesProblem(s("--track-renames"), {}, true), std::nullopt);
    EXPECT_EQ(batchStepTrackRenamesProblem(s("--delete-before"), {}, false), std::nullopt);

    // No depth at all is accepted, but a depth given as empty text is refused.
    EXPECT_FALSE(maxDepthRefused(std::nullopt));
    EXPECT_FALSE(maxDepthRefused(s(" 3 ")));
    for (const char* text : { "3.5", "", "deep" })
        EXPECT_TRUE(maxDepthRefused(s(text))) << text;
}

TEST(JobCustomFlags, FilterFlagsGoToTheFilterAndTheRestToTheConfig)
{
    // Values written as a separate word are joined to their flag with "=". "--delete-excluded"
    // takes no value, so the stray "keep" after it ends up in neither list.
    const JobCustomFlagsPartition partition = partitionJobCustomFlags(
        s("--transfers 8 --exclude '*.tmp' --include=a,b --delete-excluded keep --max-age 7d --bwlimit 1M"));
    EXPECT_EQ(partition.filterTokens, (QStringList { s("--exclude=*.tmp"), s("--include=a,b"), s("--delete-excluded"),
                                                     s("--max-age=7d") }));
    EXPECT_EQ(partition.config.names(), (QStringList { s("transfers"), s("bwlimit") }));
    ASSERT_TRUE(partition.filter);
    EXPECT_EQ(*partition.filter, Json::parse(R"({"FilterRule": ["- *.tmp", "+ a", "+ b", "- /**"], "MaxAge": "7d",
        "DeleteExcluded": true})"));

    const JobCustomFlagsPartition plain = partitionJobCustomFlags(s("--checksum"));
    EXPECT_FALSE(plain.filter);
    EXPECT_TRUE(plain.filterTokens.isEmpty());
    // parseCustomFlags on its own does not separate filter flags; that is the partition's work.
    EXPECT_EQ(parseCustomFlags(s("--exclude x --checksum")).names(), (QStringList { s("exclude"), s("checksum") }));
}

TEST(BatchStepFilter, PatternsPathsAndTheFilterMap)
{
    // Commas and line breaks separate patterns, except for a comma inside braces or after a
    // backslash. The backslash stays in the pattern, and blank pieces are dropped.
    EXPECT_EQ(splitFilterPatterns(s(" a , {b,c}, d\\,e\n f ,, ")), (QStringList { s("a"), s("{b,c}"), s("d\\,e"), s("f") }));
    EXPECT_EQ(splitFilterPatterns(s("x}\\")), (QStringList { s("x}\\") }));
    // Paths are split at line breaks only, since a file name may contain a comma.
    EXPECT_EQ(splitFilterPaths(s(" a,b \r\n\r\n c ")), (QStringList { s("a,b"), s("c") }));

    // Without an include, excludes go to "ExcludeRule" and no closing rule is added. Of two sizes
    // the later one, 2k, wins.
    EXPECT_EQ(buildBatchStepFilter({}, { s("--ignore-case=no"), s("--min-size=1k"), s("--min-size=2k"),
                                         s("--metadata-include=a\nb"), s("--exclude=x"), s("--files-from=l1\nl2,l3") }),
              Json::parse(R"({"ExcludeRule": ["x"], "FilesFrom": ["l1", "l2,l3"], "MinSize": "2k",
                  "IgnoreCase": false, "MetaRules": {"IncludeRule": ["a", "b"]}})"));
    const QMap<QString, QString> fields { { s("_include"), s("p1,p2") }, { s("_maxAge"), s(" 1d ") } };
    // The step's own includes come before those of the flags, and its age of 1d beats the flag's
    // 9d. "--filter" rules follow the includes even when given first.
    EXPECT_EQ(buildBatchStepFilter(fields, { s("--filter=+ keep"), s("--include=q"), s("--max-age=9d") }),
              Json::parse(R"({"FilterRule": ["+ p1", "+ p2", "+ q", "+ keep", "- /**"], "MaxAge": "1d"})"));
    EXPECT_EQ(buildBatchStepFilter({}, { s("--exclude=") }), std::nullopt);

    // A word starting with a dash is not taken as the value of the flag before it, so "--include"
    // stands alone here.
    const auto [filters, others] = partitionCustomFilterFlags(
        { s("--include"), s("--x"), s("--exclude"), s("-v"), s("--ignore-case"), s("v"), s("--max-size"), s("5M") });
    EXPECT_EQ(filters, (QStringList { s("--include"), s("--exclude"), s("--ignore-case"), s("--max-size=5M") }));
    EXPECT_EQ(others, (QStringList { s("--x"), s("-v"), s("v") }));
}

} // namespace
} // namespace cirrodesk::test
