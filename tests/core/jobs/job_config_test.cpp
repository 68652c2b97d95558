/*
 * Pins how a job's settings travel between the editor form, the stored JSON record and the code
 * that later reads that record. buildJobConfigJson turns a form into text and loadJobConfigJson
 * turns text back into a form, and the two are not exact mirrors: saving trims and clamps, while
 * loading substitutes fallbacks. The small readers for flags, cron fields and counts work on the
 * parsed record directly and bring their own defaults. The last two tests cover performance
 * numbers, where "not set" has to stay distinct from a number that happens to equal a default.
 */
#include "jobs/job_config.h"
#include "rc/job_perf_settings.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

// Parses into ordered_json, which iterates members in the order they stand in the text. The
// default nlohmann::json sorts its keys, so with it the order checks below would compare
// alphabetical lists.
QStringList keysOf(const QString& record)
{
    QStringList keys;
    const Json json = Json::parse(record.toStdString());
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

TEST(JobConfigRecord, AnUntouchedNewJobWritesAllKeysInOrderWithTheirDefaults)
{
    JobConfigForm form;
    const QString record = buildJobConfigJson(form);
    // The list fixes both the set of keys and their order, so adding, dropping or moving a key in
    // the record fails here.
    EXPECT_EQ(keysOf(record),
              (QStringList { s("source"), s("sourcePath"), s("target"), s("targetPath"), s("syncDirection"),
                             s("createEmptyDir"), s("transfers"), s("checkers"), s("multiThreadStreams"),
                             s("retries"), s("uploadConcurrency"), s("perfExplicit"), s("resyncEnabled"),
                             s("checkSumEnabled"), s("forceSync"), s("trackRenames"), s("customFlags"), s("maxSize"),
                             s("maxSizeEnabled"), s("maxAge"), s("maxAgeEnabled"), s("maxDepth"),
                             s("maxDepthEnabled"), s("excludeRules"), s("excludeRulesEnabled"), s("backupEnabled"),
                             s("backupDirPath"), s("retentionEnabled"), s("retentionCount"), s("enableScheduling"),
                             s("minutes"), s("hours"), s("daysOfWeek"), s("daysOfMonth"), s("months"),
                             s("schedulePreset") }));
    // No default value contains a space, so any space found would have to come from the encoder.
    EXPECT_FALSE(record.contains(QLatin1Char(' '))) << "compact encoding";
    const Json json = Json::parse(record.toStdString());
    // An unset value is written as null with its key kept, not left out of the record.
    for (const char* key : { "source", "target", "transfers", "checkers", "multiThreadStreams", "retries",
                             "uploadConcurrency", "schedulePreset" })
        EXPECT_TRUE(json[key].is_null()) << key;
    // True even for an untouched form, so that a reader takes the performance values in this
    // record literally instead of treating defaults as unset.
    EXPECT_EQ(json["perfExplicit"], true);
    EXPECT_EQ(json["retentionCount"], 10);
    EXPECT_EQ(json["syncDirection"], 0);
    EXPECT_EQ(json["createEmptyDir"], true);
}

TEST(JobConfigRecord, FieldTextsAsSaved)
{
    struct Case {
        const char* retention;
        int saved;
    };
    // Numbers are clamped to 1..999, so "0" becomes 1 and "1000" becomes 999. Text that is no
    // number, the empty string included, gives 10 instead of a limit.
    for (const Case& c : { Case { "0", 1 }, Case { "", 10 }, Case { "1000", 999 }, Case { "abc", 10 }, Case { "7", 7 } })
        EXPECT_EQ(retentionCountForField(s(c.retention)), c.saved) << c.retention;

    JobConfigForm form;
    form.minutes = s("0, 15, 30");
    form.hours = s(" 2 ");
    form.transfersText = s(" 16 ");
    form.checkersText = s("abc");
    // Zero, like the -3 further down, is stored as null: an upload concurrency below 1 counts as
    // not set. The 2.5 is dropped because it is no whole number, not rounded to 2 or 3.
    form.uploadConcurrencyText = s("0");
    form.multiThreadStreamsText = s("2.5");
    form.backupDirPath = s("  bak/x  ");
    const Json json = Json::parse(buildJobConfigJson(form).toStdString());
    EXPECT_EQ(json["minutes"], "0,15,30");
    EXPECT_EQ(json["hours"], "2");
    // buildJobConfigJson changes the form it is given: the cron texts lose their spaces there too,
    // so form and record agree after a save.
    EXPECT_EQ(form.minutes, s("0,15,30")) << "the form keeps the saved cron text";
    EXPECT_EQ(json["transfers"], 16);
    EXPECT_TRUE(json["checkers"].is_null());
    EXPECT_TRUE(json["uploadConcurrency"].is_null());
    EXPECT_TRUE(json["multiThreadStreams"].is_null());
    EXPECT_EQ(json["backupDirPath"], "bak/x");
    form.uploadConcurrencyText = s("-3");
    EXPECT_TRUE(Json::parse(buildJobConfigJson(form).toStdString())["uploadConcurrency"].is_null());
}

TEST(JobConfigRecord, ReadingBackAppliesTheEditorsFallbacks)
{
    // The form starts with values that differ from the fallbacks, which shows that a missing key
    // resets its field and does not leave the old content standing.
    JobConfigForm form;
    form.createEmptyDir = false;
    form.retentionCountText = s("3");
    form.excludeRules = { s("old") };
    form.schedulePreset = Json::parse(R"({"type": "daily"})");
    ASSERT_TRUE(loadJobConfigJson(s("{}"), form));
    EXPECT_TRUE(form.createEmptyDir);
    EXPECT_EQ(form.retentionCountText, s("10"));
    EXPECT_FALSE(form.enableScheduling);
    EXPECT_FALSE(form.schedulePreset) << "advanced mode";
    EXPECT_TRUE(form.excludeRules.isEmpty());
    EXPECT_EQ(form.source, s(""));

    // An absent record is reported by the return value; a record that cannot be read throws
    // instead, as the next test shows.
    EXPECT_FALSE(loadJobConfigJson(std::nullopt, form));

    // A null "checkers" falls through to the older-style key "numEqualityCheckers", so 16 is
    // shown. The 4 in "transfers" equals the default and comes without "perfExplicit", so that
    // field stays empty.
    ASSERT_TRUE(loadJobConfigJson(s(R"({"checkers": null, "numEqualityCheckers": 16, "transfers": 4,
        "schedulePreset": {"type": "weekly", "days": [1]}, "retentionCount": 1200})"), form));
    EXPECT_EQ(form.checkersText, s("16"));
    EXPECT_EQ(form.transfersText, s("")) << "without perfExplicit a default value counts as not set";
    EXPECT_TRUE(form.schedulePreset);
    EXPECT_EQ(form.retentionCountText, s("1200")) << "shown unchanged; the next save clamps it";
    // Loading keeps 1200 as it is; building the record again applies the upper limit and writes
    // 999.
    EXPECT_EQ(Json::parse(buildJobConfigJson(form).toStdString())["retentionCount"], 999);

    // With "perfExplicit" the same 4 is now kept. The preset type "yearly" is not accepted and
    // leaves no preset, but it does not stop the load.
    ASSERT_TRUE(loadJobConfigJson(s(R"({"perfExplicit": true, "transfers": 4, "schedulePreset": {"type": "yearly"}})"), form));
    EXPECT_EQ(form.transfersText, s("4"));
    EXPECT_FALSE(form.schedulePreset);
    // A preset that is a string instead of an object is also dropped without an exception, unlike
    // the wrong types in the next test.
    ASSERT_TRUE(loadJobConfigJson(s(R"({"schedulePreset": "daily"})"), form));
    EXPECT_FALSE(form.schedulePreset);
}

TEST(JobConfigRecord, AValueOfAnotherTypeStopsTheReadAtItsKey)
{
    // One kind of mismatch per record: text for a number, text for a boolean, a number for text, a
    // number inside a list of texts, a top-level array, and text that is no JSON. They surface as
    // the same exception type, so a caller needs one handler.
    for (const char* record : { R"({"syncDirection": "1"})", R"({"createEmptyDir": "true"})", R"({"minutes": 5})",
                                R"({"excludeRules": ["a", 3]})", R"([1, 2])", "not json" }) {
        JobConfigForm form;
        EXPECT_THROW(loadJobConfigJson(s(record), form), JobConfigError) << record;
    }
    JobConfigForm form;
    form.hours = s("unchanged");
    // The load is not a transaction. "sourcePath" and "customFlags" are read before "maxSize"
    // fails and keep their new values, while "hours" comes later and is never reached. A caller
    // that catches the error holds a half-filled form.
    EXPECT_THROW(loadJobConfigJson(s(R"({"sourcePath": "/a", "customFlags": "--x", "maxSize": 5, "hours": "3"})"), form),
                 JobConfigError);
    EXPECT_EQ(form.sourcePath, s("/a"));
    EXPECT_EQ(form.customFlags, s("--x"));
    EXPECT_EQ(form.hours, s("unchanged"));
}

TEST(JobConfigRecord, TypeCodesChildTargetsAndRunReaders)
{
    // The second argument tells the two sync codes apart, 7 for 0 and 8 for 1. These numbers are
    // the ones a job carries as its type, so they must not shift.
    EXPECT_EQ(jobTypeValue(JobEditorKind::sync, 0), 7);
    EXPECT_EQ(jobTypeValue(JobEditorKind::sync, 1), 8);
    EXPECT_EQ(jobTypeValue(JobEditorKind::copy, 1), 9);
    EXPECT_EQ(jobTypeValue(JobEditorKind::move, 0), 5);

    JobConfigForm form;
    form.backupEnabled = true;
    form.backupDirPath = s("typed/by/user");
    const QString parent = buildJobConfigJson(form);
    // The typed backup folder is replaced by one derived from the child's target: the parent of
    // "data/photos" is "data", then comes "_cirrodesk_backup", then the job name with its colon
    // turned into an underscore. The result lies beside the target, not inside it; rclone rejects
    // a backup directory that overlaps the destination.
    const QString child = configJsonForChildTarget(parent, s("data/photos"), s("My:Job"));
    EXPECT_EQ(keysOf(child), keysOf(parent)) << "the key keeps its place";
    EXPECT_EQ(Json::parse(child.toStdString())["backupDirPath"], "data/_cirrodesk_backup/My_Job");
    EXPECT_EQ(Json::parse(parent.toStdString())["backupDirPath"], "typed/by/user");
    form.backupEnabled = false;
    const QString noBackup = buildJobConfigJson(form);
    // With backups off the record comes back character for character, so no derived path slips
    // into it.
    EXPECT_EQ(configJsonForChildTarget(noBackup, s("data/photos"), s("J")), noBackup);

    // The reader accepts digits stored as text as well as a number, and falls back to 10 for
    // unreadable text and for a missing key.
    EXPECT_EQ(jobConfigRetentionCount(Json::parse(R"({"retentionCount": "5"})")), 5);
    EXPECT_EQ(jobConfigRetentionCount(Json::parse(R"({"retentionCount": "abc"})")), 10);
    EXPECT_EQ(jobConfigRetentionCount(Json::parse(R"({"retentionCount": 3})")), 3);
    EXPECT_EQ(jobConfigRetentionCount(Json::object()), 10);
    // An empty field and a missing one both read as "*", which in cron means every value.
    EXPECT_EQ(jobConfigCronField(Json::parse(R"({"minutes": ""})"), "minutes"), s("*"));
    EXPECT_EQ(jobConfigCronField(Json::object(), "hours"), s("*"));
    EXPECT_EQ(jobConfigCronField(Json::parse(R"({"hours": "2"})"), "hours"), s("2"));
    // Only a JSON boolean switches a flag on; the text "true" counts as off.
    EXPECT_FALSE(jobConfigFlag(Json::parse(R"({"trackRenames": "true"})"), "trackRenames"));
    EXPECT_TRUE(jobConfigFlag(Json::parse(R"({"trackRenames": true})"), "trackRenames"));
}

// ---- performance values ------------------------------------------------------

TEST(JobPerfSettingsTest, StoredValuesAndTheirDefaults)
{
    // The expected members stand in the order transfers, checkers, multiThreadStreams, retries,
    // uploadConcurrency; {} means that none of them is set.
    struct Case {
        const char* config;
        JobPerfSettings expected;
    };
    // The first two records differ in "perfExplicit" alone: without it 4, 8, 4 and 3 are taken for
    // untouched defaults and dropped. Numeric text is converted and fractions are cut, so 5.7
    // gives 5 and 8.9 gives 8. Zero is a real value for multiThreadStreams and retries but means
    // unset for the other three.
    const Case cases[] = {
        { R"({"transfers": 4, "checkers": 8, "multiThreadStreams": 4, "retries": 3})", {} },
        { R"({"transfers": 4, "checkers": 8, "multiThreadStreams": 4, "retries": 3, "perfExplicit": true})",
          { 4, 8, 4, 3, std::nullopt } },
        { R"({"numEqualityCheckers": 12})", { std::nullopt, 12, std::nullopt, std::nullopt, std::nullopt } },
        { R"({"checkers": null, "numEqualityCheckers": 12})", { std::nullopt, 12, std::nullopt, std::nullopt, std::nullopt } },
        { R"({"transfers": "16", "retries": 5.7})", { 16, std::nullopt, std::nullopt, 5, std::nullopt } },
        { R"({"uploadConcurrency": 8.9})", { std::nullopt, std::nullopt, std::nullopt, std::nullopt, 8 } },
        { R"({"uploadConcurrency": 0})", {} },
        { R"({"uploadConcurrency": -2})", {} },
        { R"({"uploadConcurrency": "many"})", {} },
        { R"({"transfers": "abc", "checkers": true})", {} },
        // rclone copies nothing with 0 transfers or checkers and still reports success.
        { R"({"transfers": 0, "checkers": -1, "perfExplicit": true})", {} },
        { R"({"multiThreadStreams": 0, "retries": 0, "perfExplicit": true})",
          { std::nullopt, std::nullopt, 0, 0, std::nullopt } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobPerfSettings::fromConfig(Json::parse(c.config)), c.expected) << c.config;
    // A config that is no object yields unset values, not an exception.
    EXPECT_EQ(JobPerfSettings::fromConfig(Json::parse("[1]")), JobPerfSettings());

    const JobPerfSettings settings { 2, std::nullopt, 6, std::nullopt, 9 };
    // Unset members are written as null and "perfExplicit" is added, which is what lets the next
    // line read the same settings back. Comparing ordered_json also compares the order of the
    // keys.
    EXPECT_EQ(settings.toConfigEntries(), Json::parse(R"({"transfers": 2, "checkers": null, "multiThreadStreams": 6,
        "retries": null, "uploadConcurrency": 9, "perfExplicit": true})"));
    EXPECT_EQ(JobPerfSettings::fromConfig(settings.toConfigEntries()), settings);
}

TEST(JobPerfSettingsTest, EffectiveValueFromTheGlobalFlags)
{
    struct Case {
        const char* flags;
        EffectivePerfValue expected;
    };
    // The last usable occurrence wins: 12 replaces 8, but the unreadable "x" does not displace 9.
    // The boolean tells whether the flags supplied the number or the fallback 4 was used. A flag
    // at the end with no value, or one whose name merely begins with "--transfers", supplies
    // nothing.
    const Case cases[] = {
        { "--transfers 8;--transfers=12", { 12, true } },
        { "--transfers=abc", { 4, false } },
        { "--checkers 3 --transfers", { 4, false } },
        { "--transfers 9 --transfers=x", { 9, true } },
        { "'--transfers' \"7\"", { 7, true } },
        { "", { 4, false } },
        { "--transfers-other=5", { 4, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(effectivePerfValue(s(c.flags), s("--transfers"), 4), c.expected) << c.flags;
}

} // namespace
} // namespace cirrodesk::test
