/*
 * Checks how custom rclone flags are sorted into those a job request can carry and those reported
 * as issues. A hand-made options/info answer is parsed into a catalogue, and a small provider list
 * supplies the backend prefixes. The first fixture passes both straight to the classifier. The
 * second fetches the catalogue over HTTP, then publishes it through CustomFlagsCheckHooks, where
 * the warning function finds it. Those hooks are static state shared by the tests in a process, so
 * both fixtures reset them in TearDown.
 */
#include "rc/custom_flags_check.h"

#include "rc/rclone_options_info.h"
#include "rc/rclone_version.h"

#include "rc/api_info.h"
#include "support/api_test_fixture.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of CustomFlagIssue. In the anonymous namespace below it would not be found, and a failed list
// comparison would not show the issues in their text form.
void PrintTo(const CustomFlagIssue& issue, std::ostream* out)
{
    *out << issue.toString().toStdString();
}
} // namespace cirrodesk

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using CustomKind = CustomFlagIssueKind;

namespace {

// Builds one option record. The parts that vary are the underscore name, which the catalogue turns
// into a dashed flag, the config field it sets, and the type its value is checked against.
json option(const char* name, const char* field, const char* type)
{
    return { { "Name", name },       { "FieldName", field }, { "Help", "" },       { "Default", nullptr },
             { "Value", nullptr },   { "Hide", 0 },          { "Required", false }, { "IsPassword", false },
             { "NoPrefix", true },   { "Advanced", false },  { "Exclusive", false }, { "Sensitive", false },
             { "DefaultStr", "" },   { "ValueStr", "" },     { "Type", type } };
}

// Shaped like the options/info answer of a current rclone (blocks of option
// records), cut down to what the checks look at.
json optionsInfoAnswer()
{
    // Several rows are chosen for a mismatch. fast_list sets UseListR, so a field can't be derived
    // from its flag name, and hasher_hook looks harmless until its field HashCommand is read. The
    // vfs block is there to prove that its options stay out of the flag map.
    return {
        { "main", json::array({ option("transfers", "Transfers", "int"), option("checkers", "Checkers", "int"),
                                option("fast_list", "UseListR", "bool"), option("checksum", "CheckSum", "bool"),
                                option("bwlimit", "BwLimit", "BwTimetable"), option("retries", "Retries", "int"),
                                option("tpslimit", "TPSLimit", "float64"), option("user_agent", "UserAgent", "string"),
                                option("header", "Headers", "stringArray"), option("dscp", "TrafficClass", "string"),
                                option("password_command", "PasswordCommand", "SpaceSepList"),
                                option("metadata_mapper", "MetadataMapper", "SpaceSepList"),
                                option("multi_thread_streams", "MultiThreadStreams", "int"),
                                option("dry_run", "DryRun", "bool"),
                                option("hasher_hook", "HashCommand", "string") }) },
        { "filter", json::array({ option("include", "IncludeRule", "stringArray"),
                                  option("exclude", "ExcludeRule", "stringArray"),
                                  option("max_age", "MaxAge", "Duration"),
                                  option("some_new_filter", "SomeNewFilter", "string") }) },
        { "vfs", json::array({ option("vfs_cache_mode", "CacheMode", "CacheMode") }) },
    };
}

QList<RcloneBackendOptions> backends()
{
    // A backend flag is the prefix plus the dashed option name: s3 with upload_concurrency gives
    // s3-upload-concurrency. The two box entries collide on purpose, since box with x_y and box-x
    // with y both spell box-x-y. That flag must be credited to box-x, the longer prefix.
    return RcloneBackendOptions::listFromProvidersJson(
        { { "providers",
            json::array({ { { "Name", "local" }, { "Prefix", "local" }, { "Options", json::array({ { { "Name", "nounc" } } }) } },
                          { { "Name", "s3" }, { "Prefix", "s3" },
                            { "Options", json::array({ { { "Name", "upload_concurrency" } }, { { "Name", "chunk_size" } } }) } },
                          { { "Name", "box" }, { "Prefix", "box" }, { "Options", json::array({ { { "Name", "x_y" } } }) } },
                          { { "Name", "boxx" }, { "Prefix", "box-x" }, { "Options", json::array({ { { "Name", "y" } } }) } },
                          { { "Name", "noprefix" }, { "Prefix", "" }, { "Options", json::array({ { { "Name", "z" } } }) } } }) } });
}

// One row of the classification table: the typed text, the circumstances of the run, and the
// issues expected for it.
struct ClassifyCase {
    const char* text;
    // When true, a filter flag such as include raises no issue; when false, the same flag is
    // reported as filterOnly.
    bool filterFlagsApplied;
    // When true, retries and retries-sleep pass; when false, retries is reported as
    // commandLineOnly.
    bool retriesApplied;
    // Flags chosen apart from the typed text, accepted with or without leading dashes. They count
    // towards delete mode conflicts even if the text holds no flag.
    QStringList selected;
    // Compared as a list, so the order matters as well as the content.
    QList<CustomFlagIssue> issues;
};

class CustomFlagsCheckTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The hooks outlive the fixture object. Putting back functions that return nothing keeps a
        // catalogue set by one test from reaching the next.
        CustomFlagsCheckHooks::selectedCatalogue = [] { return std::shared_ptr<const RcloneOptionsInfo>(); };
        CustomFlagsCheckHooks::selectedProviders = [] { return QList<RcloneBackendOptions>(); };
    }
    // GoogleTest constructs a new fixture for each test, so this is parsed afresh each time. Tests
    // pass its address to the classifier, where a null pointer stands for no catalogue.
    const RcloneOptionsInfo catalogue = RcloneOptionsInfo::fromJson(optionsInfoAnswer());
};

TEST_F(CustomFlagsCheckTest, ReadsTheOptionCatalogue)
{
    // Lookups use the dashed spelling although the record says fast_list.
    EXPECT_EQ(catalogue.fieldNames.value(QStringLiteral("fast-list")), QStringLiteral("UseListR"));
    EXPECT_EQ(catalogue.typeNames.value(QStringLiteral("multi-thread-streams")), QStringLiteral("int"));
    EXPECT_TRUE(catalogue.filterFlags.contains(QStringLiteral("max-age")));
    EXPECT_FALSE(catalogue.fieldNames.contains(QStringLiteral("vfs-cache-mode")));
    EXPECT_TRUE(catalogue.mapsAnyFlag());
    // Blocks that hold a string or a number instead of an array must give an empty catalogue, not
    // an exception.
    EXPECT_FALSE(RcloneOptionsInfo::fromJson(json { { "main", "odd" }, { "filter", 3 } }).mapsAnyFlag());
    // Stops the test here on a wrong count, because at(1) below needs a valid index.
    ASSERT_EQ(backends().size(), 5);
    EXPECT_EQ(backends().at(1).optionNames, (QStringList { "upload_concurrency", "chunk_size" }));
}

TEST_F(CustomFlagsCheckTest, ClassifiesEachFlagOnce)
{
    // Repeats collapse, so -Z -Z gives one issue, and one bad value is enough, as in --transfers 4
    // --transfers many. In the cluster -vZc, v becomes verbose, while the unknown Z ends the
    // expansion and Zc is reported whole. The value 64 for dscp is one past the six-bit range of 0
    // to 63, which its catalogue type of string would not reveal. A delete mode switched off with
    // =false causes no conflict.
    const ClassifyCase cases[] = {
        { "--bwlimit 10M --fast-list", false, false, {}, { { "bwlimit", CustomKind::startupOnly, std::nullopt } } },
        { "-Z -Z", false, false, {}, { { "Z", CustomKind::unknownShort, std::nullopt } } },
        { "-vZc", false, false, {}, { { "verbose", CustomKind::unknown, std::nullopt }, { "Zc", CustomKind::unknownShort, std::nullopt } } },
        { "--include *.jpg", true, false, {}, {} },
        { "--include *.jpg --max-age 1d", false, false, {},
          { { "include", CustomKind::filterOnly, std::nullopt }, { "max-age", CustomKind::filterOnly, std::nullopt } } },
        { "--some-new-filter x", true, false, {}, { { "some-new-filter", CustomKind::filterOnly, std::nullopt } } },
        { "--retries 5 --retries-sleep 2s", true, true, {}, {} },
        { "--retries 5", true, false, {}, { { "retries", CustomKind::commandLineOnly, std::nullopt } } },
        { "--delete-after", true, false, { "--delete-before" }, { { "delete-after", CustomKind::deleteModeConflict, std::nullopt } } },
        { "", true, false, { "--delete-before", "delete-after", "--transfers" },
          { { "delete-after", CustomKind::deleteModeConflict, std::nullopt } } },
        { "--delete-during --delete-after=false", true, false, {}, {} },
        { "--checksum maybe", false, false, {}, { { "checksum", CustomKind::invalidValue, std::nullopt } } },
        { "--transfers 4 --transfers many", false, false, {}, { { "transfers", CustomKind::invalidValue, std::nullopt } } },
        { "--dscp 64 --timeout 5m --header 'A: b'", false, false, {},
          { { "dscp", CustomKind::invalidValue, std::nullopt }, { "timeout", CustomKind::notReliablePerJob, std::nullopt },
            { "header", CustomKind::notReliablePerJob, std::nullopt } } },
        { "--s3-upload-concurrency 8 --s3-nothing 1 --box-x-y 1 --box-x-z 1 --local-nounc", false, false, {},
          { { "s3-upload-concurrency", CustomKind::backendOnly, QStringLiteral("s3") },
            { "s3-nothing", CustomKind::unknown, std::nullopt },
            { "box-x-y", CustomKind::backendOnly, QStringLiteral("box-x") },
            { "box-x-z", CustomKind::unknown, std::nullopt },  // the longest prefix decides, even without the option
            { "local-nounc", CustomKind::backendOnly, QStringLiteral("local") } } },
        { "-L --one-file-system", false, false, {},
          { { "copy-links", CustomKind::localOnly, std::nullopt }, { "one-file-system", CustomKind::localOnly, std::nullopt } } },
        { "--password-command 'pass show rclone' --metadata-mapper /x --foo-command y --config /tmp/other.conf "
          "--sftp-ssh 'ssh -i k me@host'",
          false, false, {},
          { { "password-command", CustomKind::notAllowed, std::nullopt }, { "metadata-mapper", CustomKind::notAllowed, std::nullopt },
            { "foo-command", CustomKind::notAllowed, std::nullopt }, { "config", CustomKind::notAllowed, std::nullopt },
            { "sftp-ssh", CustomKind::notAllowed, std::nullopt } } },
        { "--frobnicate --transfers 8 --fast-list=true --multi-thread-streams 4 --dry-run --", false, false, {},
          { { "frobnicate", CustomKind::unknown, std::nullopt } } },
        { "positional --=x --  -5", false, false, {}, {} },
    };
    for (const ClassifyCase& c : cases) {
        const auto issues = classifyCustomFlags(QString::fromUtf8(c.text), c.filterFlagsApplied, &catalogue, backends(),
                                                c.retriesApplied, c.selected);
        // Gathered just for the failure message, so that a mismatch shows the actual issues next
        // to the text that produced them.
        QStringList got;
        for (const auto& issue : issues)
            got.append(issue.toString());
        // A non-fatal check, so one bad row does not hide the rows after it.
        EXPECT_EQ(issues, c.issues) << c.text << "\n" << got.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(CustomFlagsCheckTest, IssuesHaveTextForms)
{
    // Unknown short flags are shown with one dash and the other kinds with two. The backend is
    // appended when there is one.
    EXPECT_EQ((CustomFlagIssue { "Z", CustomKind::unknownShort, std::nullopt }).toString(),
              QStringLiteral("CustomFlagIssue(-Z, CustomFlagIssueKind.unknownShort)"));
    EXPECT_EQ((CustomFlagIssue { "s3-chunk-size", CustomKind::backendOnly, QStringLiteral("s3") }).toString(),
              QStringLiteral("CustomFlagIssue(--s3-chunk-size, CustomFlagIssueKind.backendOnly, s3)"));
    EXPECT_EQ(customFlagIssueKindText(CustomKind::deleteModeConflict), QStringLiteral("CustomFlagIssueKind.deleteModeConflict"));
}

TEST_F(CustomFlagsCheckTest, DecidesWhatAJobRunApplies)
{
    // Where the columns differ, the catalogue is what refuses the flag: frobnicate is false with
    // it and true without. Where both are false, as for tpslimit or config, being listed or not
    // makes no difference. retries-sleep and delete-after pass although this catalogue has no
    // record of them.
    const struct {
        const char* flag;
        bool withCatalogue;
        bool withoutCatalogue;
    } cases[] = {
        { "tpslimit", false, false },        { "retries", true, true },       { "retries-sleep", true, true },
        { "progress", false, false },        { "exclude", true, true },       { "frobnicate", false, true },
        { "transfers", true, true },         { "fast-list", true, true },     { "delete-after", true, true },
        { "password-command", false, false }, { "config", false, false },     { "s3-chunk-size", false, true },
        { "hasher-hook", false, true },  // refused by the field the catalogue names
        // Runs a program, or acts on the command's own process: never, catalogue or not.
        { "sftp-ssh", false, false },         { "rc", false, false },          { "rc-addr", false, false },
        { "rc-user", false, false },          { "log-file", false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jobRunAppliesFlag(QString::fromLatin1(c.flag), &catalogue), c.withCatalogue) << c.flag;
        EXPECT_EQ(jobRunAppliesFlag(QString::fromLatin1(c.flag), nullptr), c.withoutCatalogue) << c.flag;
    }
    // Leading dashes are accepted here, while the calls above use bare names.
    EXPECT_TRUE(requestCarriesFlag(QStringLiteral("--delete-before"), nullptr));
    EXPECT_FALSE(requestCarriesFlag(QStringLiteral("password-command"), &catalogue));
    // A catalogue that maps no flag must behave like a null one. If it counted as loaded,
    // frobnicate would be refused, as it is with the filled catalogue.
    const RcloneOptionsInfo empty;
    EXPECT_TRUE(jobRunAppliesFlag(QStringLiteral("frobnicate"), &empty));
}

// The catalogue as the application loads it: through the selected connection.
class CatalogueLoadTest : public test::ApiTest {
protected:
    void TearDown() override
    {
        // Replacing the function also releases the catalogue that the test's lambda holds.
        CustomFlagsCheckHooks::selectedCatalogue = [] { return std::shared_ptr<const RcloneOptionsInfo>(); };
        CustomFlagsCheckHooks::selectedProviders = [] { return QList<RcloneBackendOptions>(); };
        // The override hides the base version, so the base cleanup has to be called explicitly.
        test::ApiTest::TearDown();
    }
};

TEST_F(CatalogueLoadTest, CatalogueFromANewerDaemonDrivesTheWarning)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", QStringLiteral("/options/info"),
                 [](const test::FakeHttpServer::Request&) { return test::FakeHttpServer::Response::json(optionsInfoAnswer()); });

    // The password contains a colon on purpose. Basic authentication splits at the first colon, so
    // u:p:w still means user u with password p:w, and the header must carry it unaltered.
    select(server.url(), QStringLiteral("u"), QStringLiteral("p:w"));
    // waitFor runs an event loop until the coroutine finishes, which lets the request and its
    // answer be processed inside this plain test function.
    const auto fetched = QCoro::waitFor(API::fetchOptionsInfo());
    ASSERT_TRUE(fetched);
    // Fatal on a mismatch, since first() on the next line needs a non-empty list.
    ASSERT_EQ(server.requestsTo(QStringLiteral("/options/info")).size(), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/options/info")).first().header("Authorization"),
              "Basic " + QByteArray("u:p:w").toBase64());

    // Not loaded yet: no warning, whatever the text.
    EXPECT_TRUE(warnIneffectiveCustomFlags(QStringLiteral("--bwlimit 1M --nonsense -Q")).isEmpty());

    // The lambda below captures this pointer by value, so the catalogue stays alive until TearDown
    // replaces the hook, even after the test body has returned.
    const auto shared = std::make_shared<const RcloneOptionsInfo>(*fetched);
    CustomFlagsCheckHooks::selectedCatalogue = [shared] { return shared; };
    CustomFlagsCheckHooks::selectedProviders = [] { return backends(); };
    // Blank text gives no issues even with a catalogue in place.
    EXPECT_TRUE(warnIneffectiveCustomFlags(QStringLiteral("   ")).isEmpty());
    // With both switches on, include and retries raise nothing. bwlimit and s3-chunk-size remain,
    // in the order they were typed.
    EXPECT_EQ(warnIneffectiveCustomFlags(QStringLiteral("--bwlimit 1M --include a --retries 3 --s3-chunk-size 5M"), true, true),
              (QList<CustomFlagIssue> { { "bwlimit", CustomKind::startupOnly, std::nullopt },
                                        { "s3-chunk-size", CustomKind::backendOnly, QStringLiteral("s3") } }));
}

TEST_F(CatalogueLoadTest, PackagedDaemonWithoutTheCatalogueDegrades)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    // Asks the daemon directly for its version, so the choice of branch below does not depend on
    // the fetch being tested.
    const auto version = daemon.call(QStringLiteral("core/version"));
    ASSERT_TRUE(version.ok());

    selectDaemon(daemon);
    const auto fetched = QCoro::waitFor(API::fetchOptionsInfo());
    if (isRcloneVersionOlderThan(QString::fromStdString(version.body["version"].get<std::string>()), { 1, 64, 0 })) {
        // No options/info here: the catalogue stays absent and every flag that is
        // not refused, startup-only or command-line-only passes.
        EXPECT_FALSE(fetched);
        // With no catalogue a backend flag can't be recognised, so it passes; the filled catalogue
        // in the earlier test refuses the same name.
        EXPECT_TRUE(jobRunAppliesFlag(QStringLiteral("s3-chunk-size"), nullptr));
        // bwlimit is refused by name, without needing the catalogue. The warning on the next line
        // still stays empty, because this test publishes none.
        EXPECT_FALSE(jobRunAppliesFlag(QStringLiteral("bwlimit"), nullptr));
        EXPECT_TRUE(warnIneffectiveCustomFlags(QStringLiteral("--bwlimit 1M")).isEmpty());
    } else {
        // Has to be fatal, because the next line dereferences the result.
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->fieldNames.value(QStringLiteral("fast-list")), QStringLiteral("UseListR"));
    }

    // A wrong credential is a failed load too.
    select(daemon.address().chopped(1), daemon.user(), QStringLiteral("wrong"));
    // The failure must come back as an empty result, just as a missing catalogue does, and not as
    // an exception.
    EXPECT_FALSE(QCoro::waitFor(API::fetchOptionsInfo()));
}

} // namespace
