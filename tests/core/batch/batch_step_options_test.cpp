// A step's stored options as the filter and config of its rclone requests,
// the command-line filter words, the chips kept for a new operation, and
// where a step's remote and path point.
#include "batch/batch_job_runner.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_step_operation.h"

#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

using Json = nlohmann::ordered_json;
using Params = QMap<QString, QString>;

// The config as JSON: {"name": value}, a list for a repeated flag.
Json configJson(const std::optional<CustomFlagMap>& config)
{
    // An absent config becomes JSON null, which keeps it apart from a config that is present but
    // empty and would give {}.
    if (!config)
        return nullptr;
    Json json = Json::object();
    for (const CustomFlag& flag : *config) {
        if (flag.isList) {
            Json list = Json::array();
            for (const FlagValue& value : flag.values)
                list.push_back(value.toJson());
            json[flag.name.toStdString()] = list;
        } else {
            // A flag that is not a list must carry at least one value, because first() may not be
            // called on an empty list. toJson() keeps the type, so 8 and "8" compare as different.
            json[flag.name.toStdString()] = flag.values.first().toJson();
        }
    }
    return json;
}

Json filterJson(const std::optional<Json>& filter)
{
    // Same convention as configJson: null in the table means that no filter was built at all.
    return filter ? *filter : Json(nullptr);
}

TEST(BatchStepOptions, FilterAndConfigOfStoredOptions)
{
    const struct {
        const char* name;
        Params parameters;
        const char* filter;
        const char* config;
    } cases[] = {
        { "nothing", { { s("_flags"), s("[]") }, { s("_customFlags"), s("") } }, "null", "null" },
        { "dry run", { { s("_dryRun"), s("true") } }, "null", R"({"dry-run": true})" },
        { "dry run in capitals", { { s("_dryRun"), s("TRUE") } }, "null", "null" },
        { "dry run yes", { { s("_dryRun"), s("yes") } }, "null", "null" },
        { "custom include and transfers", { { s("_customFlags"), s("--include *.jpg --transfers 8") } },
          R"({"FilterRule": ["+ *.jpg", "- /**"]})", R"({"transfers": 8})" },
        { "exclude field", { { s("_exclude"), s("a,b, *.{jpg,png} ,c\\,d") } },
          R"({"ExcludeRule": ["a", "b", "*.{jpg,png}", "c\\,d"]})", "null" },
        { "files-from value keeps commas",
          { { s("_flags"), s(R"(["--files-from"])") }, { s("_flagValues"), s(R"({"--files-from": "a,b"})") } },
          R"({"FilesFrom": ["a,b"]})", "null" },
        { "files-from lines",
          { { s("_flags"), s(R"(["--files-from"])") }, { s("_flagValues"), s(R"({"--files-from": "a\nb"})") } },
          R"({"FilesFrom": ["a", "b"]})", "null" },
        { "max-age field wins",
          { { s("_flags"), s(R"(["--max-age"])") }, { s("_flagValues"), s(R"({"--max-age": "7d"})") }, { s("_maxAge"), s("2d") } },
          R"({"MaxAge": "2d"})", "null" },
        { "ignore-case No",
          { { s("_flags"), s(R"(["--ignore-case"])") }, { s("_flagValues"), s(R"({"--ignore-case": "No"})") } },
          R"({"IgnoreCase": false})", "null" },
        { "empty-folder chip in sync flags",
          { { s("_syncFlags"), s(R"(["--delete-empty-src-dirs", "--track-renames"])") } }, "null", R"({"track-renames": true})" },
        { "checksum chip and custom checksum",
          { { s("_flags"), s(R"(["--checksum", "--fast-list"])") }, { s("_customFlags"), s("--checksum") } }, "null",
          R"({"checksum": true, "fast-list": true})" },
        { "rmdirs stays out", { { s("_flags"), s(R"(["--rmdirs", "--rmdirs=false"])") }, { s("_customFlags"), s("--rmdirs") } },
          "null", "null" },
        { "flag values not JSON",
          { { s("_flags"), s(R"(["--transfers", "--max-age", "--bwlimit=1M"])") }, { s("_flagValues"), s("{oops") } },
          "null", R"({"transfers": true, "bwlimit": "1M"})" },
        { "chip value replaces custom value in place",
          { { s("_customFlags"), s("--transfers=2 --retries 4") }, { s("_flags"), s(R"(["--transfers"])") },
            { s("_flagValues"), s(R"({"--transfers": "16"})") }, { s("_dryRun"), s("true") } },
          "null", R"({"transfers": "16", "retries": 4, "dry-run": true})" },
    };
    // Each row goes through both builders, so a filter word such as --max-age that leaked into the
    // config, or a config word that leaked into the filter, fails here.
    for (const auto& c : cases) {
        EXPECT_EQ(filterJson(buildBatchStepFilterFromParams(c.parameters)), Json::parse(c.filter)) << c.name;
        EXPECT_EQ(configJson(buildBatchStepExtraConfig(c.parameters)), Json::parse(c.config)) << c.name;
    }
    // The check step's config leaves the dry-run switch out.
    EXPECT_FALSE(buildBatchStepConfigFromParams({ { s("_dryRun"), s("true") } }));
    BatchParameters ordered { { s("_dryRun"), s("true") } };
    // The runner's own function has to agree with buildBatchStepExtraConfig, which gave this same
    // result in the "dry run" row.
    EXPECT_EQ(configJson(BatchJobRunner::buildExtraConfig(ordered)), Json::parse(R"({"dry-run": true})"));
}

TEST(BatchStepOptions, FilterWordsOfTheExample)
{
    const Params parameters { { s("_include"), s("*.jpg") }, { s("_exclude"), s("*.tmp") }, { s("_minSize"), s("1M") },
                              { s("_flags"), s(R"(["--ignore-case"])") } };
    EXPECT_EQ(batchStepFilterArgs(buildBatchStepFilterFromParams(parameters)),
              (QStringList { s("--filter=- *.tmp"), s("--filter=+ *.jpg"), s("--filter=- /**"), s("--min-size=1M"),
                             s("--ignore-case") }));

    // A step without a filter adds no words to the command line.
    EXPECT_TRUE(batchStepFilterArgs(std::nullopt).isEmpty());
    // A list gives one word per entry, a true switch gives a bare word and a false one gives none.
    // Rules nested in MetaRules get the metadata- prefix, and unknown names are dropped at both
    // levels. The = inside a=b is kept as part of the rule.
    EXPECT_EQ(batchStepFilterArgs(Json::parse(R"({"IgnoreCase": false, "MetaRules": {"IncludeRule": ["a=b"],
        "Bogus": ["x"]}, "Unknown": "x", "FilesFrom": ["l1", "l2"], "DeleteExcluded": true})")),
              (QStringList { s("--metadata-include=a=b"), s("--files-from=l1"), s("--files-from=l2"), s("--delete-excluded") }));
}

TEST(BatchStepOptions, RmdirsEmptyFoldersAndDecoding)
{
    // A value written in the word is honoured whatever its case, so --rmdirs=NO means false. A
    // value stored in _flagValues is not consulted for this flag. When the flag occurs twice, the
    // sync chip is read before the custom flags and settles the matter.
    const struct {
        const char* name;
        Params parameters;
        bool rmdirs;
    } cases[] = {
        { "none", {}, false },
        { "chip", { { s("_flags"), s(R"(["--rmdirs"])") } }, true },
        { "chip set false", { { s("_flags"), s(R"(["--rmdirs=false"])") } }, false },
        { "value false is not read", { { s("_flags"), s(R"(["--rmdirs"])") }, { s("_flagValues"), s(R"({"--rmdirs": "false"})") } }, true },
        { "first word decides", { { s("_syncFlags"), s(R"(["--rmdirs=NO"])") }, { s("_customFlags"), s("--rmdirs") } }, false },
        { "custom", { { s("_customFlags"), s("-v --rmdirs=yes") } }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchStepHasRmdirs(c.parameters), c.rmdirs) << c.name;

    const Params chips { { s("_flags"), s(R"(["--create-empty-src-dirs"])") },
                         { s("_syncFlags"), s(R"(["--delete-empty-src-dirs"])") } };
    // The two halves differ on purpose in this check, so a result with its members swapped would
    // fail.
    EXPECT_EQ(batchStepEmptyDirs(chips), std::make_pair(true, false));
    EXPECT_EQ(batchStepEmptyDirs({}, true), std::make_pair(true, true));

    // Entries that are not strings are turned into their text instead of being dropped.
    EXPECT_EQ(decodeBatchStringList(s(R"(["a", 3, true])")), (QStringList { s("a"), s("3"), s("true") }));
    // Valid JSON of the wrong shape decodes to an empty list, and an array given to the map
    // decoder below does the same.
    EXPECT_TRUE(decodeBatchStringList(s(R"({"a": 1})")).isEmpty());
    // b stays ahead of a, which is why the result is a list of pairs: a QMap would sort the keys
    // and lose the stored order.
    EXPECT_EQ(decodeBatchStringMap(s(R"({"b": 1, "a": "x"})")),
              (QList<std::pair<QString, QString>> { { s("b"), s("1") }, { s("a"), s("x") } }));
    EXPECT_TRUE(decodeBatchStringMap(s("[1]")).isEmpty());
}

TEST(BatchStepOptions, ChipsKeptForANewOperation)
{
    // The three groups are the flag values, the flags and the sync flags, in that order.
    const BatchStepChips chips { { { s("--max-age"), s("7d") }, { s("--checksum"), s("") }, { s("--track-renames"), s("") } },
                                 { s("--checksum"), s("--max-age"), s("--update") },
                                 { s("--track-renames"), s("--delete-after") } };
    // --checksum stays because it is in the allowed list. --max-age is not, and stays because of
    // the true argument; --update has neither reason and goes.
    const BatchStepChips filtered = batchStepChipsFor(chips, true, { s("--checksum") }, { s("--delete-after") });
    EXPECT_EQ(filtered.flags, (QStringList { s("--checksum"), s("--max-age") }));
    // The sync flags are checked against their own allowed list, so --track-renames goes.
    EXPECT_EQ(filtered.syncFlags, (QStringList { s("--delete-after") }));
    // Values follow their chips: the one for --track-renames leaves with it, and the others keep
    // their stored order.
    EXPECT_EQ(filtered.flagValues,
              (QList<std::pair<QString, QString>> { { s("--max-age"), s("7d") }, { s("--checksum"), s("") } }));
    // With the argument false, --max-age is dropped as well, leaving what the allowed list names.
    EXPECT_EQ(batchStepChipsFor(chips, false, { s("--update") }, {}).flags, (QStringList { s("--update") }));
}

TEST(BatchStepEndpoint, ARemoteFieldHoldingALocalPathMeansThatFolder)
{
    const struct {
        const char* remote;
        const char* path;
        bool windows;
        const char* fs;
        bool local;
    } cases[] = {
        { "drive", "a/b", false, "drive:a/b", false },
        { "drive", "/a/b", false, "drive:/a/b", false },
        { "drive:", "/a/b", false, "drive:/a/b", false },
        { "drive:/", "/a/b", false, "drive:/a/b", false },
        { ":local:", "a", false, ":local:a", false },
        { "/", "data/x", false, "/data/x", true },
        { "/srv/photos", "2026", false, "/srv/photos/2026", true },
        { "/srv/photos/", "/2026/", false, "/srv/photos/2026/", true },
        { "/srv/photos", "", false, "/srv/photos", true },
        { "~", "docs", false, "/home/me/docs", true },
        { "~/docs", "", false, "/home/me/docs", true },
        { "C:\\Users\\me", "out", true, "C:/Users/me/out", true },
        { "C:/", "out", true, "C:/out", true },
        { "D:\\", "", true, "D:/", true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batchStepEndpoint(s(c.remote), s(c.path), c.windows, s("/home/me")), (BatchEndpoint { s(c.fs), c.local }))
            << c.remote << " + " << c.path;
    }
    // With an empty home the tilde stays in the result. Replacing it with nothing would give /x/y,
    // a different folder at the root.
    EXPECT_EQ(batchStepEndpoint(s("~/x"), s("y"), false, QString()).fs, s("~/x/y")) << "no home known: as typed";
    EXPECT_TRUE(batchRemoteIsLocalPath(s("C:\\x")));
    EXPECT_FALSE(batchRemoteIsLocalPath(s("remote")));
    // A tilde counts as the home folder when it stands alone or is followed by a slash, so a
    // remote may have a name that begins with one.
    EXPECT_FALSE(batchRemoteIsLocalPath(s("~remote")));
}

} // namespace
