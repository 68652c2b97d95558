#include "rc/rclone_config_values.h"
#include "rc/rclone_options_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using Problem = RcloneConfigValueProblem;

namespace {

RcloneOptionsInfo catalogueOf(std::initializer_list<std::tuple<const char*, const char*, const char*>> options)
{
    RcloneOptionsInfo info;
    for (const auto& [flag, field, type] : options) {
        info.fieldNames.insert(QString::fromLatin1(flag), QString::fromLatin1(field));
        info.typeNames.insert(QString::fromLatin1(flag), QString::fromLatin1(type));
    }
    return info;
}

QList<RcloneConfigValueIssue> addFlags(json& config, const QString& text, const RcloneOptionsInfo* catalogue = nullptr)
{
    const CustomFlagMap flags = flagTokensToConfigMap(splitCustomFlagsString(text));
    return addCustomFlagsToConfig(
        config, flags, [catalogue](const QString& flag) { return rcloneConfigKeyForFlag(flag, catalogue); },
        [catalogue](const QString& flag) { return rcloneOptionTypeForFlag(catalogue, flag); });
}

TEST(RcloneConfigValues, FindsConfigKeys)
{
    EXPECT_EQ(rcloneKnownConfigFlags().size(), 24);
    const struct {
        const char* flag;
        const char* key;
    } cases[] = {
        { "fast-list", "UseListR" },       { "checksum", "CheckSum" },   { "dscp", "TrafficClass" },
        { "multi-thread-streams", "MultiThreadStreams" }, { "max-backlog", "MaxBacklog" },
        { "a--b-", "AB" },                 { "", "" },                   { "x", "X" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rcloneConfigKeyForFlag(QString::fromLatin1(c.flag), nullptr), QString::fromLatin1(c.key)) << c.flag;

    const RcloneOptionsInfo catalogue = catalogueOf({ { "fast-list", "FastListField", "bool" } });
    EXPECT_EQ(rcloneConfigKeyForFlag(QStringLiteral("fast-list"), &catalogue), QStringLiteral("FastListField"));
    EXPECT_EQ(rcloneOptionTypeForFlag(&catalogue, QStringLiteral("fast-list")), QStringLiteral("bool"));
    EXPECT_EQ(rcloneOptionTypeForFlag(&catalogue, QStringLiteral("transfers")), std::nullopt);
    EXPECT_EQ(rcloneOptionTypeForFlag(nullptr, QStringLiteral("fast-list")), std::nullopt);
}

TEST(RcloneConfigValues, WordsThatWouldTurnADryRunOffGoWholeAndTheRestStaysAsTyped)
{
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        { "-vn=false", "" },
        { "-vn=false --checksum", " --checksum" },
        { "--fast-list;-n=0 -c", "--fast-list; -c" },
        { "'--dry-run=F' --x=\"a b\"", " --x=\"a b\"" },
        { "--dry-run -n=true -vn --dry-run=1", "--dry-run -n=true -vn --dry-run=1" },
        { "--dry-run false", "--dry-run false" }, // the value word is the preview's to drop
        { "-vx=false --no-dry-run=false", "-vx=false --no-dry-run=false" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutDryRunSwitchOffWords(QString::fromUtf8(c.text)), QString::fromUtf8(c.kept)) << c.text;
}

TEST(RcloneConfigValues, ReadsBooleansAndDscpValues)
{
    for (const char* text : { "1", "t", "T", "true", "TRUE", "True", " true " })
        EXPECT_EQ(parseRcloneBool(FlagValue::text(QString::fromLatin1(text))), true) << text;
    for (const char* text : { "0", "f", "F", "false", "FALSE", "False" })
        EXPECT_EQ(parseRcloneBool(FlagValue::text(QString::fromLatin1(text))), false) << text;
    for (const char* text : { "yes", "tRue", "", "2" })
        EXPECT_EQ(parseRcloneBool(FlagValue::text(QString::fromLatin1(text))), std::nullopt) << text;
    EXPECT_EQ(parseRcloneBool(FlagValue::integer(1)), true);
    EXPECT_EQ(parseRcloneBool(FlagValue::integer(0)), false);
    EXPECT_EQ(parseRcloneBool(FlagValue::integer(2)), std::nullopt);
    EXPECT_EQ(parseRcloneBool(FlagValue::boolean(false)), false);

    EXPECT_EQ(rcloneTrafficClassForDscp(FlagValue::text("ef")), 184);
    EXPECT_EQ(rcloneTrafficClassForDscp(FlagValue::text(" LE ")), 4);
    EXPECT_EQ(rcloneTrafficClassForDscp(FlagValue::integer(63)), 252);
    EXPECT_EQ(parseRcloneDscp(FlagValue::text("63")), 63);
    EXPECT_EQ(parseRcloneDscp(FlagValue::text("af41")), 34);
    for (const FlagValue& bad : { FlagValue::integer(64), FlagValue::integer(-1), FlagValue::floating(1.5),
                                  FlagValue::text("CS7"), FlagValue::text("64"), FlagValue::text(""),
                                  FlagValue::boolean(true) }) {
        EXPECT_EQ(parseRcloneDscp(bad), std::nullopt) << bad.toText().toStdString();
    }
}

struct ConfigCase {
    const char* flags;
    json expected;
    QList<RcloneConfigValueIssue> issues;
};

TEST(RcloneConfigValues, ShapesValuesWithoutACatalogue)
{
    const ConfigCase cases[] = {
        { "--transfers 8 --fast-list --checksum=0", json { { "Transfers", 8 }, { "UseListR", true }, { "CheckSum", false } }, {} },
        { "--dscp ef", json { { "TrafficClass", 184 } }, {} },
        { "--dscp 64", json::object(), { { "dscp", "TrafficClass", Problem::notADscp } } },
        { "--dscp CS7", json::object(), { { "dscp", "TrafficClass", Problem::notADscp } } },
        { "--dscp 1.5", json::object(), { { "dscp", "TrafficClass", Problem::notADscp } } },
        { "--delete-before true --delete-after true", json::object(),
          { { "delete-after", "DeleteMode", Problem::conflictingDeleteMode } } },
        { "--delete-during", json { { "DeleteMode", 2 } }, {} },
        { "--delete-after false", json::object(), {} },
        { "--delete-after maybe --delete-before", json { { "DeleteMode", 1 } },
          { { "delete-after", "DeleteMode", Problem::notABoolean } } },
        { "--metadata-set Owner=me --metadata-set ' Mode = 0644 '",
          json { { "MetadataSet", { { "owner", "me" }, { "mode", "0644" } } } }, {} },
        { "--metadata-set", json::object(), { { "metadata-set", "MetadataSet", Problem::notAKeyValue } } },
        { "--metadata-set =x --metadata-set a=b", json { { "MetadataSet", { { "a", "b" } } } },
          { { "metadata-set", "MetadataSet", Problem::notAKeyValue } } },
        { "--header 'X-A: 1' --header bad --header-upload 'Y:'",
          json { { "Headers", json::array({ { { "Key", "X-A" }, { "Value", "1" } } }) },
                 { "UploadHeaders", json::array({ { { "Key", "Y" }, { "Value", "" } } }) } },
          { { "header", "Headers", Problem::notAHeader } } },
        { "--disable 'ListR, Move,,' --disable Copy", json { { "DisableFeatures", { "ListR", "Move", "Copy" } } }, {} },
        { "--compare-dest ' a ' --compare-dest '' --ca-cert b", json { { "CompareDest", { "a" } }, { "CaCert", { "b" } } }, {} },
        { "--checksum yes", json::object(), { { "checksum", "CheckSum", Problem::notABoolean } } },
        // Values rclone reads as text keep the text they were typed with.
        { "--timeout 1.10 --suffix 007 --user-agent 0x1F", json { { "Timeout", "1.10" }, { "Suffix", "007" }, { "UserAgent", "0x1F" } }, {} },
        { "--max-depth 3 --some-flag 1.5 --other word", json { { "MaxDepth", 3 }, { "SomeFlag", 1.5 }, { "Other", "word" } }, {} },
        // Flags that would make rclone run a program or read another config file.
        { "--password-command 'cat /x' --metadata-mapper /bin/m --sftp-ssh-command x --config /tmp/c --transfers 2",
          json { { "Transfers", 2 } },
          { { "password-command", "PasswordCommand", Problem::notAllowed },
            { "metadata-mapper", "MetadataMapper", Problem::notAllowed },
            { "sftp-ssh-command", "SftpSshCommand", Problem::notAllowed },
            { "config", "Config", Problem::notAllowed } } },
        // --sftp-ssh names the program newer rclone runs in place of its own ssh.
        { "--sftp-ssh 'ssh -i /k me@host' --sftp-host h", json { { "SftpHost", "h" } },
          { { "sftp-ssh", "SftpSsh", Problem::notAllowed } } },
        // A location rclone opens as it opens a job's own: no backend of its own there.
        { "--backup-dir ':webdav,bearer_token_command=id:old' --copy-dest gdrive:old --compare-dest 'box,ssh=x:a'",
          json { { "CopyDest", { "gdrive:old" } } },
          { { "backup-dir", "BackupDir", Problem::notAllowed }, { "compare-dest", "CompareDest", Problem::notAllowed } } },
    };
    for (const ConfigCase& c : cases) {
        json config = json::object();
        const auto issues = addFlags(config, QString::fromUtf8(c.flags));
        EXPECT_EQ(config, c.expected) << c.flags << "\n" << config.dump();
        EXPECT_EQ(issues, c.issues) << c.flags;
    }
}

TEST(RcloneConfigValues, FollowsTheCatalogueTypes)
{
    const RcloneOptionsInfo catalogue = catalogueOf({
        { "transfers", "Transfers", "int" },
        { "user-agent", "UserAgent", "string" },
        { "bwlimit", "BwLimit", "BwTimetable" },
        { "multi-thread-cutoff", "MultiThreadCutoff", "SizeSuffix" },
        { "fast-list", "UseListR", "bool" },
        { "order-by", "OrderBy", "string" },
        { "exclude-list", "ExcludeList", "stringArray" },
        { "backend-words", "BackendWords", "SpaceSepList" },
        { "ratio", "Ratio", "float64" },
    });
    const ConfigCase cases[] = {
        { "--transfers many", json::object(), { { "transfers", "Transfers", Problem::notANumber } } },
        { "--transfers", json::object(), { { "transfers", "Transfers", Problem::notANumber } } },
        { "--transfers 0x10 --ratio 2", json { { "Transfers", 16 }, { "Ratio", 2 } }, {} },
        { "--ratio 0.25", json { { "Ratio", 0.25 } }, {} },
        { "--user-agent 7 --bwlimit 10 --multi-thread-cutoff 1.10", json { { "UserAgent", "7" }, { "BwLimit", "10" }, { "MultiThreadCutoff", "1.10" } }, {} },
        { "--fast-list=f", json { { "UseListR", false } }, {} },
        { "--exclude-list a --exclude-list ' b '", json { { "ExcludeList", { "a", "b" } } }, {} },
        { "--backend-words 'one \"two three\" \"\"'", json { { "BackendWords", { "one", "two three", "" } } }, {} },
    };
    for (const ConfigCase& c : cases) {
        json config = json::object();
        const auto issues = addFlags(config, QString::fromUtf8(c.flags), &catalogue);
        EXPECT_EQ(config, c.expected) << c.flags << "\n" << config.dump();
        EXPECT_EQ(issues, c.issues) << c.flags;
    }
}

TEST(RcloneConfigValues, AddsToTheRequestsOwnEntriesAndReplacesScalars)
{
    json config = { { "Transfers", 4 },
                    { "MetadataSet", { { "keep", 1 }, { "owner", "old" } } },
                    { "Headers", json::array({ { { "Key", "A" }, { "Value", "1" } } }) },
                    { "DryRun", true } };
    const auto issues = addFlags(config, QStringLiteral("--transfers 16 --metadata-set owner=me --header 'B: 2'"));
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_EQ(config.dump(), json({ { "Transfers", 16 },
                                    { "MetadataSet", { { "keep", "1" }, { "owner", "me" } } },
                                    { "Headers", json::array({ { { "Key", "A" }, { "Value", "1" } },
                                                               { { "Key", "B" }, { "Value", "2" } } }) },
                                    { "DryRun", true } })
                                 .dump());

    // A second call appends to the header list it stored.
    addFlags(config, QStringLiteral("--header 'C: 3'"));
    EXPECT_EQ(config["Headers"].size(), 3u);
}

TEST(RcloneConfigValues, IssuesHaveTextFormsAndLogLines)
{
    const RcloneConfigValueIssue issue { "checksum", "CheckSum", Problem::notABoolean };
    EXPECT_EQ(issue.toString(), QStringLiteral("--checksum (CheckSum): notABoolean"));
    EXPECT_EQ(rcloneConfigValueIssueLogLine(issue),
              QStringLiteral("custom flag --checksum was left out: its value does not fit rclone's CheckSum (notABoolean)"));
    EXPECT_EQ(rcloneConfigValueIssueLogLine({ "delete-after", "DeleteMode", Problem::conflictingDeleteMode }),
              QStringLiteral("custom flag --delete-after was left out: Only one of --delete-before, --delete-during or "
                             "--delete-after can be used."));
    QSet<RcloneConfigValueIssue> set { issue, issue, { "checksum", "CheckSum", Problem::notANumber } };
    EXPECT_EQ(set.size(), 2);
}

} // namespace
