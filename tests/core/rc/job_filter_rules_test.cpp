/*
 * Checks the pure functions around a job's filters and the output of a core/command call. The
 * filter tests turn paths into rules, change a JSON filter block in place, and derive the block
 * that undoes another. The command tests pull JSON objects out of mixed text, pick the failure
 * message from it, and thin out a flag list. Rule order matters in the expected lists, because
 * rclone acts on the first rule that matches.
 */
#include "rc/core_command_result.h"
#include "support/text.h"
#include "rc/job_filter_rules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

using Json = nlohmann::ordered_json;

namespace {
using cirrodesk::test::s;
} // namespace

TEST(JobFilterRulesTest, IncludeRulesAreAnchoredAndEscaped)
{
    // The doubled slash becomes one and a leading slash anchors the rule at the root. In these C++
    // literals "\\*" is a single backslash before the star.
    EXPECT_EQ(buildPathIncludeRule(s("a//b/c*[1].txt")), s("/a/b/c\\*\\[1\\].txt"));
    EXPECT_EQ(buildPathIncludeRule(s("x\\y{z}?")), s("/x\\\\y\\{z\\}\\?"));
}

TEST(JobFilterRulesTest, DotFileExclusionPutsIncludesBehindItsRules)
{
    Json filter = Json::parse(R"({"IncludeRule": ["a", "b"], "FilterRule": ["- x"]})");
    excludeDotFilesInFilter(filter);
    EXPECT_FALSE(filter.contains("IncludeRule"));
    EXPECT_EQ(filter["FilterRule"], Json::parse(R"(["- .*", "- .*/**", "- x", "+ a", "+ b", "- /**"])"));
}

TEST(JobFilterRulesTest, SystemFilesKeepTheDaemonsRulesOnlyWhenTheJobHasNone)
{
    Json own = Json::parse(R"({"FilterRule": ["- own"]})");
    excludeSystemFilesInFilter(own, QStringList { s("- daemon") });
    EXPECT_EQ(own["FilterRule"].back(), "- own");
    Json none = Json::object();
    excludeSystemFilesInFilter(none, QStringList { s("- daemon") });
    // Eleven system file rules and, last, the one from the daemon.
    EXPECT_EQ(none["FilterRule"].size(), 12u);
    EXPECT_EQ(none["FilterRule"].back(), "- daemon");
    EXPECT_EQ(none["FilterRule"][0], "- {{(?i)\\$RECYCLE\\.BIN}}/**");
}

TEST(JobFilterRulesTest, ResetSwitchesOffOnlyWhatTheDaemonSets)
{
    const Json block = Json::parse(R"({"FilesFromRaw": ["x"], "ExcludeRule": ["a"], "IncludeRule": [],
        "MaxAge": 3600000000000, "MinAge": 9223372036854775807, "MaxSize": 100, "MinSize": -1,
        "DeleteExcluded": true, "IgnoreCase": false, "HashFilter": "1/2", "MetaRules": {"Include": ["k"], "Exclude": []}})");
    const Json reset = filterResetFor(block);
    // Members that get no reset are absent: the empty IncludeRule, MinAge at the largest 64-bit
    // value, MinSize -1, IgnoreCase false, and also FilesFromRaw despite its entry. MetaRules is
    // treated the same way one level down, so only Include remains.
    EXPECT_EQ(reset, Json::parse(R"({"ExcludeRule": [], "MaxAge": "off", "MaxSize": -1,
        "DeleteExcluded": false, "HashFilter": "", "MetaRules": {"Include": []}})"));
}

TEST(JobFilterRulesTest, MaxDepthAndExcludeMerge)
{
    EXPECT_EQ(parseMaxDepth(s(" 3 ")), 3);
    EXPECT_EQ(parseMaxDepth(s("-1")), -1);
    EXPECT_FALSE(parseMaxDepth(s("1.5")));
    EXPECT_FALSE(parseMaxDepth(s("three")));
    // The first list keeps its order and the second adds just what is new: g, x, then j.
    EXPECT_EQ(mergeExcludeRules({ s("g"), s("x") }, { s("x"), s("j"), s("g") }), (QStringList { s("g"), s("x"), s("j") }));
}

TEST(JobFilterRulesTest, DeleteModesOnInMapOrder)
{
    CustomFlagMap flags;
    flags.add(s("delete-after"), FlagValue::boolean(true));
    flags.add(s("delete-before"), FlagValue::text(s("false")));
    flags.add(s("delete-during"), FlagValue::text(s("t")));
    // A text value counts by its meaning: "false" is off, "t" is on.
    EXPECT_EQ(deleteModeFlagsOn(flags), (QStringList { s("delete-after"), s("delete-during") }));
}

TEST(CoreCommandResultTest, ExtractsTopLevelObjects)
{
    // A brace inside a string does not close the object, and a nested object stays within its
    // outer one.
    EXPECT_EQ(extractJsonStrings(s(R"({"msg":"a } b"} x {"a":{"b":1}} "q" {"c":2})")),
              (QStringList { s(R"({"msg":"a } b"})"), s(R"({"a":{"b":1}})"), s(R"({"c":2})") }));
    // The string is never closed, so the line break has to end it for the brace to count; the
    // piece is returned although it is no valid JSON.
    EXPECT_EQ(extractJsonStrings(s("{\"a\":\"cut\n}")), QStringList { s("{\"a\":\"cut\n}") });
    EXPECT_TRUE(extractJsonStrings(s("{\"a\":1")).isEmpty());
}

TEST(CoreCommandResultTest, FindsTheFailure)
{
    const QString fail = s(R"({"path":"core/command","error":"exit status 1"})");
    struct Case {
        QString output;
        std::optional<QString> failure;
    };
    // Without a core/command answer there is no failure, even beside an error-level record. With
    // one, an error line or record gives the trimmed message, then a plain line, and with only an
    // info record the exit status itself.
    const QList<Case> cases {
        { s(R"({"path":"core/command","error":"exit status 9"})"), std::nullopt },
        { s("text\n  Error: bad flag  \n") + fail, s("Error: bad flag") },
        { s(R"({"level":"info","msg":"x"})") + s("\n") + s(R"({"level":"error","msg":" broke "})") + s("\n") + fail,
          s("broke") },
        { s(R"({"level":"info","msg":"x"})") + s("\n") + fail, s("rclone exit status 1") },
        { s("plain line\n") + fail, s("plain line") },
        { s(R"({"level":"error","msg":"x"})"), std::nullopt },
        // The answer found however its text spells the command's name.
        { s("plain line\n") + s(R"({"path":"core\/command","error":"exit status 1"})"), s("plain line") },
        { s("plain line\n") + s(R"({"path":"core/\u0063ommand","error":"exit status 1"})"), s("plain line") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(coreCommandFailure(c.output), c.failure) << c.output.toStdString();
}

TEST(CoreCommandResultTest, GlobalFlagsLoseTheDaemonsOwnOutputFlags)
{
    // "--stats" takes its value "10s" away with it. Bundled short flags lose single letters: "-vP"
    // vanishes and "-vx" leaves "-x", hence the second one.
    EXPECT_EQ(coreCommandGlobalFlagArgs({ s("-vv"), s("--stats"), s("10s"), s("--rc-web-gui"), s("--fast-list"),
                                          s("-x"), s("-vP"), s("-vx") }),
              (QStringList { s("--fast-list"), s("-x"), s("-x") }));
}

// Many paths become one rule per folder, names as one alternation, so rclone
// tries one expression per file instead of one rule per selected file.
TEST(JobFilterRulesTest, ManyPathsBecomeOneAlternationPerFolder)
{
    // A comma in a name is escaped because it separates the alternatives; a folder with one name
    // gets no braces.
    EXPECT_EQ(buildPathsIncludeRules({ s("a.txt"), s("sub/b,1.txt"), s("c{2}.txt"), s("sub/d*.txt"), s("x\\y/e") }),
              (QStringList { s("/{a.txt,c\\{2\\}.txt}"), s("/sub/{b\\,1.txt,d\\*.txt}"), s("/x\\\\y/e") }));
    QStringList many;
    // One path over the limit forces a second rule, which holds a single name.
    for (int i = 0; i < kPathsPerIncludeRule + 1; ++i)
        many.append(s("f%1").arg(i));
    const QStringList rules = buildPathsIncludeRules(many);
    ASSERT_EQ(rules.size(), 2);
    EXPECT_TRUE(rules.first().startsWith(s("/{f0,f1,")));
    // Sorted within the folder: "f999" is the last name in code-unit order.
    EXPECT_EQ(rules.last(), s("/f999"));
    EXPECT_TRUE(buildPathsIncludeRules({}).isEmpty());
}

} // namespace cirrodesk::test

