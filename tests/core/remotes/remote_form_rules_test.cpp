// The remote form's rules without a daemon: layout, save rule, examples, save
// modes, edit-mode entries and values, upstream texts, provider notices and
// rclone's questions.
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/config_question.h"
#include "remotes/provider_notice_rules.h"
#include "remotes/remote_form_rules.h"
#include "remotes/remote_save_flow.h"
#include "remotes/upstream_entries.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// Checks the form's rules as plain functions on hand-built data, with no daemon or event loop. The
// layout, save and edit tests build rows with formOption, run one rule that changes the list in
// place or returns a verdict, and compare names, values and modified flags. The later tests do the
// same for upstream texts, the walk from a wrapping remote to the drive behind it, and rclone's
// questions as JSON. Modified flags matter throughout, as they mark the values that an edit sends.
Option formOption(const char* name, bool required = false, const char* defaultStr = "", bool advanced = false,
                  const char* provider = "")
{
    Option option;
    option.name = s(name);
    option.required = required;
    option.defaultStr = s(defaultStr);
    option.value = option.defaultStr;
    option.advanced = advanced;
    option.provider = s(provider);
    return option;
}

// Turns a layout into one comparable list: the order shows the row order and "(a)" marks the rows
// that ended up advanced.
QStringList formNames(const QList<Option>& options)
{
    QStringList names;
    for (const Option& option : options)
        names.append(option.name + (option.advanced ? s("(a)") : QString()));
    return names;
}

// Covers three layouts in turn: a catalogue entry with necessary options, an entry that asks for
// nothing, and an entry that collapses its rows.
TEST(RemoteFormRulesTest, NecessaryOptionsDecideLayoutAndFixedValues)
{
    RemoteProviderInfo s3;
    s3.provider = s("AWS");
    // Three kinds of entry are mixed here: key=value fixes a value, a bare key only asks for the
    // row, and no_check_bucket names an option that the list below does not have, so it adds no
    // row.
    s3.necessaryOptions = { s("provider=AWS"), s("access_key_id"), s("secret_access_key"), s("region"),
                            s("no_check_bucket"), s("a=b=c") };
    const NecessaryOptionMap map = parseNecessaryOptions(s3);
    EXPECT_EQ(map.value(s("provider")), s("AWS"));
    EXPECT_TRUE(map.contains(s("region")));
    EXPECT_FALSE(map.contains(s("a"))) << "an entry with two '=' is skipped";

    // The rows start out of order on purpose. endpoint is required with no default, while
    // bucket_acl is required but has one, and that alone decides which of the two stays basic.
    QList<Option> options { formOption("env_auth", false, "false"), formOption("region"),
                            formOption("endpoint", true),          formOption("acl", false, "", true),
                            formOption("secret_access_key"),       formOption("provider"),
                            formOption("bucket_acl", true, "private"), formOption("access_key_id") };
    layOutProviderOptions(s3, options);
    // Necessary rows come first in the order of necessaryOptions, not of the option list. endpoint
    // follows as the required row without a default, and the others become advanced in the order
    // they had.
    EXPECT_EQ(formNames(options),
              (QStringList { s("provider"), s("access_key_id"), s("secret_access_key"), s("region"), s("endpoint"),
                             s("env_auth(a)"), s("acl(a)"), s("bucket_acl(a)") }));
    // The fixed value counts as modified, so it is treated like something the user entered; a bare
    // key such as access_key_id gets neither a value nor the mark.
    EXPECT_EQ(options[0].value, s("AWS"));
    EXPECT_TRUE(options[0].modified);
    EXPECT_FALSE(options[1].modified);

    // No necessary entries and no collapsing: rclone's layout stays.
    QList<Option> untouched { formOption("b", false, "", true), formOption("a") };
    // With nothing to go by, even the advanced row keeps its place ahead of the basic one.
    layOutProviderOptions(RemoteProviderInfo {}, untouched);
    EXPECT_EQ(formNames(untouched), (QStringList { s("b(a)"), s("a") }));

    // Collapsing rows: only required options without a default stay basic.
    RemoteProviderInfo drive;
    drive.collapseOptions = true;
    // token is required but has the default "x", so it can be left alone and is collapsed; must
    // has no default and moves up to first place.
    QList<Option> driveOptions { formOption("client_id"), formOption("scope"), formOption("must", true),
                                 formOption("token", true, "x") };
    layOutProviderOptions(drive, driveOptions);
    EXPECT_EQ(formNames(driveOptions), (QStringList { s("must"), s("client_id(a)"), s("scope(a)"), s("token(a)") }));
}

// The default is a suggestion with two conditions: the key has to be among the option's examples,
// and the field has to be empty still.
TEST(RemoteFormRulesTest, CatalogueProviderDefaultOnlyForAnOfferedKey)
{
    Option provider = formOption("provider");
    provider.examples = { Example { s("AWS"), s(""), s("") }, Example { s("Minio"), s(""), s("") } };
    QList<Option> options { provider };
    applyCatalogProviderDefault(options, s("Minio"));
    EXPECT_EQ(options[0].value, s("Minio"));
    EXPECT_TRUE(options[0].modified);
    // "Other" is not among the examples, so the field stays empty and no unknown key gets into the
    // form.
    QList<Option> unknown { provider };
    applyCatalogProviderDefault(unknown, s("Other"));
    EXPECT_EQ(unknown[0].value, QString());
    // A value that is already there wins, even though Minio is offered too.
    QList<Option> filled { provider };
    filled[0].value = s("AWS");
    applyCatalogProviderDefault(filled, s("Minio"));
    EXPECT_EQ(filled[0].value, s("AWS"));
}

// Saving needs a name that is free and not empty, and a value in each required option that applies
// to the chosen provider, which is AWS in all cases here.
TEST(RemoteFormRulesTest, SaveRule)
{
    const QList<Option> none;
    QList<Option> requiredEmpty { formOption("host", true) };
    QList<Option> requiredElsewhere { formOption("endpoint", true, "", false, "Minio") };
    QList<Option> advancedEmpty { formOption("hidden", true, "", true) };
    QList<Option> filled { formOption("host", true) };
    // One blank is enough to count as filled; the rule does not trim.
    filled[0].value = s(" ");
    struct Case {
        bool taken;
        // Null and an empty list are separate inputs: null means there are no options to check,
        // and it does not block saving.
        const QList<Option>* options;
        const char* name;
        bool expected;
    } cases[] = {
        { false, &none, "", false },
        { false, &none, "   ", true },  // spaces are not empty
        { true, &none, "x", false },
        { false, nullptr, "x", true },
        { false, &requiredEmpty, "x", false },
        { false, &requiredElsewhere, "x", true }, // applies to Minio only
        { false, &advancedEmpty, "x", false },    // hidden still counts
        { false, &filled, "x", true },            // a blank is a value
    };
    for (const Case& c : cases)
        EXPECT_EQ(canSaveRemote(c.taken, c.options, s("AWS"), s(c.name)), c.expected) << c.name;
}

// Examples carry a comma-separated list of providers. A match narrows the choice to the tagged
// ones; no match falls back to the whole list.
TEST(RemoteFormRulesTest, ExamplesTaggedForTheProviderAreOfferedAlone)
{
    Option option = formOption("region");
    // The space after the comma in "AWS, Minio" is part of the test: Minio has to be found despite
    // it.
    option.examples = { Example { s("us"), s(""), s("") }, Example { s("eu"), s(""), s("AWS, Minio") },
                        Example { s("cn"), s(""), s("Alibaba") } };
    auto values = [](const QList<Example>& examples) {
        QStringList out;
        for (const Example& e : examples)
            out.append(e.value);
        return out;
    };
    // Even the untagged "us" is left out once a tagged example matches.
    EXPECT_EQ(values(offeredExamples(option, s("Minio"))), QStringList { s("eu") });
    // Nothing is tagged for Wasabi, so all three are offered, those tagged for other providers
    // included.
    EXPECT_EQ(values(offeredExamples(option, s("Wasabi"))), (QStringList { s("us"), s("eu"), s("cn") }));
}

// The mode depends on four inputs together, so the table changes them step by step from row to
// row.
TEST(RemoteFormRulesTest, SaveModes)
{
    Option oauth = formOption("token");
    oauth.help = s("OAuth Access Token as a JSON blob.");
    // One option whose help mentions OAuth is enough, wherever it stands in the list.
    EXPECT_TRUE(hasOAuthInHelpText({ formOption("a"), oauth }));
    EXPECT_FALSE(hasOAuthInHelpText({ formOption("a") }));

    // This preset answer is expected only for onedrive with both internal and oauth set; the
    // onedrive edit without oauth expects an empty map.
    const QMap<QString, QString> local { { s("config_is_local"), s("true") } };
    struct Case {
        const char* type;
        bool edit, internal, oauth;
        RemoteSaveMode mode;
    } cases[] = {
        { "onedrive", false, true, true, { true, local } },
        { "drive", false, true, true, { false, {} } },
        { "drive", false, false, true, { true, {} } },
        { "sftp", false, true, false, { true, {} } },
        { "sftp", true, true, false, { false, {} } },
        { "onedrive", true, true, false, { true, {} } },
        { "onedrive", true, true, true, { true, local } },
    };
    // The two sftp rows differ only in edit, which turns the flag from true to false. The drive
    // rows differ only in internal, with false for the internal one. onedrive keeps true in all
    // its rows.
    for (const Case& c : cases)
        EXPECT_EQ(remoteSaveFlow(s(c.type), c.edit, c.internal, c.oauth), c.mode) << c.type << c.edit << c.internal;
}

// Goes through an edit in the order a form does: find the catalogue entry for the stored config,
// fill the fields from it, and at saving drop the marks of fields that did not really change.
TEST(RemoteFormRulesTest, EditModeEntryAndValues)
{
    auto entry = [](const char* backend, const char* key) {
        NewRemoteProviderItem item;
        item.name = s(backend);
        item.providerInfo.provider = s(key);
        item.providerInfo.displayName = s(key);
        return item;
    };
    // Several entries share a backend name, so the index cannot come from the type alone; the
    // expected numbers below are positions in this list.
    const QList<NewRemoteProviderItem> items { entry("s3", "AWS"), entry("s3", "Minio"), entry("drive", "drive"),
                                               entry("drive", "drive share with me"), entry("box", "box"),
                                               entry("box", "box business") };
    QString header;
    // For s3 the stored provider picks the entry. An unknown one falls back to the first s3 entry,
    // index 0, so the remote can still be edited.
    EXPECT_EQ(editEntryIndex(items, json { { "type", "s3" }, { "provider", "Minio" } }), 1);
    EXPECT_EQ(editEntryIndex(items, json { { "type", "s3" }, { "provider", "Nope" } }), 0);
    // For drive a stored flag picks the entry: shared_with_me set to "true" leads to index 3.
    EXPECT_EQ(editEntryIndex(items, json { { "type", "drive" }, { "shared_with_me", "true" } }), 3);
    // A shared drive has no entry of its own, so the plain one at index 2 is used and the optional
    // out parameter supplies the heading.
    EXPECT_EQ(editEntryIndex(items, json { { "type", "drive" }, { "team_drive", "0AB" } }, &header), 2);
    EXPECT_EQ(header, s("Google Shared Drive"));
    EXPECT_EQ(editEntryIndex(items, json { { "type", "box" }, { "box_sub_type", "enterprise" } }), 5);
    // An unknown backend and a config without a type both give no index, which is different from
    // index 0.
    EXPECT_FALSE(editEntryIndex(items, json { { "type", "ftp" } }));
    EXPECT_FALSE(editEntryIndex(items, json::object()));

    // Stored values fill the fields but mark nothing: an edit sends only what
    // the user changes, so an OAuth token rclone refreshed since the form
    // opened is never sent back stale.
    QList<Option> options { formOption("provider"), formOption("token"), formOption("pass"), formOption("region") };
    // Set beforehand so that the loop below proves filling clears an old mark and does not merely
    // avoid setting one.
    options[0].modified = true; // a fixed catalogue value
    options[2].isPassword = true;
    const json stored { { "type", "s3" }, { "provider", "Minio" }, { "token", "{\"access_token\":\"old\"}" },
                        { "pass", "obscured" }, { "region", "eu" } };
    // Every stored value is copied as text, including the token, whose value is itself a piece of
    // JSON and has to come through unparsed.
    fillOptionsFromStoredConfig(options, stored);
    EXPECT_EQ(options[0].value, s("Minio"));
    EXPECT_EQ(options[1].value, s("{\"access_token\":\"old\"}"));
    for (const Option& option : options)
        EXPECT_FALSE(option.modified) << option.name.toStdString();

    // At saving, typing a value back to what was stored sends nothing.
    options[3].value = s(" eu ");
    // " eu " and the stored "eu" are the same once trimmed, so this mark has to go.
    options[3].modified = true;
    // The new password differs from the stored text, so its mark has to survive.
    options[2].value = s("new secret");
    options[2].modified = true;
    // A secret differs by any blank: the stored token with a no-break space is new.
    options[1].value = s("{\"access_token\":\"old\"}\u00a0");
    options[1].modified = true;
    // Only the modified flags are checked afterwards, since they decide what is sent.
    keepOnlyChangedOptions(options, stored);
    EXPECT_FALSE(options[3].modified);
    EXPECT_TRUE(options[2].modified);
    EXPECT_TRUE(options[1].modified);
}

// Rows become one text and then rows again; the half-filled ones are lost on the way by design.
TEST(UpstreamEntriesTest, CombineRowsRoundTrip)
{
    // The third row has no name and the fourth has only blanks as its path, so neither makes a
    // usable entry.
    const QList<CombineUpstream> rows { { s("Movies"), s("gdrive:Media/Movies") }, { s("My Docs"), s("box:Documents") },
                                        { s(""), s("x:") }, { s("half"), s("  ") } };
    // Entries are separated by spaces, so one that contains a space is quoted as a whole, name
    // included: "My Docs=box:Documents".
    const QString text = joinCombineUpstreams(rows);
    EXPECT_EQ(text, s("Movies=gdrive:Media/Movies \"My Docs=box:Documents\""));
    QList<CombineUpstream> back;
    // Splitting takes the quotes off, so they are put back before an entry is read as a row, which
    // makes the token look as it does in the stored text.
    for (const QString& token : splitStoredUpstreams(text))
        back.append(combineRowFromEntry(quoteIfSpaced(token)));
    EXPECT_EQ(back, (QList<CombineUpstream> { rows[0], rows[1] }));
    // Without "=" there is no telling name from path, and the result is an empty row, not a
    // half-filled one.
    EXPECT_EQ(combineRowFromEntry(s("noequals")), CombineUpstream {});
    EXPECT_EQ(joinCombineUpstreams({}), QString());
}

TEST(UpstreamEntriesTest, UnionPathsWithSpacesAreQuoted)
{
    // Rows reach the join both quoted and unquoted. It trims them, skips the empty one, quotes the
    // typed name with a space, and leaves the picked row as it is, so nothing is quoted twice.
    EXPECT_EQ(joinUnionUpstreams({ s(" gdrive:A "), unionRowText(pickedUpstreamPath(s("box"), s("Folder B"), false)),
                                   s(""), s("box:Typed Name") }),
              s("gdrive:A \"box:Folder B\" \"box:Typed Name\""));
    // The last argument marks the local root: the path is then joined as /home/me, where a remote
    // gets a colon, as in box:Folder B.
    EXPECT_EQ(pickedUpstreamPath(s("/"), s("home/me"), true), s("/home/me"));
    // Repeated spaces yield no empty entries, and neither does the empty pair of quotes; the space
    // inside the quotes does not split.
    EXPECT_EQ(splitStoredUpstreams(s("  a:x \"b:Folder B\"  \"\" c:")), (QStringList { s("a:x"), s("b:Folder B"), s("c:") }));
    EXPECT_EQ(stripOuterDoubleQuotes(s(" \"x y\" ")), s("x y"));
    // A lone quote is both the first and the last character, but it is not a pair, so it stays.
    EXPECT_EQ(stripOuterDoubleQuotes(s("\"")), s("\""));
}

// First the rule for one remote, then the search through wrapping remotes for a drive the rule
// applies to.
TEST(ProviderNoticeRulesTest, DriveOnTheSharedClientId)
{
    // Blank and missing values count alike: three spaces are no client ID. One filled value of the
    // three is enough to end the notice, as the next lines show one by one.
    EXPECT_TRUE(driveUsesSharedClientId(s("drive"), s("   "), std::nullopt, s("")));
    EXPECT_FALSE(driveUsesSharedClientId(s("drive"), s("id"), std::nullopt, std::nullopt));
    EXPECT_FALSE(driveUsesSharedClientId(s("drive"), std::nullopt, s("/key.json"), std::nullopt));
    EXPECT_FALSE(driveUsesSharedClientId(s("drive"), std::nullopt, std::nullopt, s("{}")));
    EXPECT_FALSE(driveUsesSharedClientId(s("dropbox"), std::nullopt, std::nullopt, std::nullopt));

    // c wraps a, which wraps g, a drive without its own ID. l1 and l2 point at each other, and m
    // has an empty target.
    QHash<QString, QString> types { { s("c"), s("crypt") }, { s("a"), s("alias") }, { s("g"), s("drive") },
                                    { s("own"), s("drive") }, { s("l1"), s("alias") }, { s("l2"), s("alias") } };
    QHash<QString, QString> wrapped { { s("c"), s("a:sub") }, { s("a"), s("g:") }, { s("l1"), s("l2:") },
                                      { s("l2"), s("l1:") }, { s("m"), s("") } };
    // The lookups hold the maps by reference, so the aliases inserted further down are seen
    // without building them again.
    const RemoteTextOf typeOf = [&](const QString& n) -> std::optional<QString> {
        return types.contains(n) ? std::optional(types.value(n)) : std::nullopt;
    };
    const RemoteTextOf remoteOf = [&](const QString& n) -> std::optional<QString> {
        return wrapped.contains(n) ? std::optional(wrapped.value(n)) : std::nullopt;
    };
    // Only the drive called own has a client ID; every other question is answered with nullopt.
    const RemoteOptionOf optionOf = [](const QString& remote, const QString& option) -> std::optional<QString> {
        if (remote == s("own") && option == s("client_id"))
            return s("mine");
        return std::nullopt;
    };
    // The path after the colon is ignored: c:path leads to c, its target a:sub to a, and that
    // one's target to g, whose name is returned.
    EXPECT_EQ(sharedClientIdDriveBehind(s("c:path"), optionOf, typeOf, remoteOf), s("g"));
    EXPECT_FALSE(sharedClientIdDriveBehind(s("own:"), optionOf, typeOf, remoteOf));
    EXPECT_FALSE(sharedClientIdDriveBehind(s("l1:"), optionOf, typeOf, remoteOf)) << "a loop";
    // A name with no known type ends the search without a result.
    EXPECT_FALSE(sharedClientIdDriveBehind(s("missing:"), optionOf, typeOf, remoteOf));
    // Seven aliases deep: past the limit of six.
    for (int i = 0; i < 7; ++i) {
        // Builds d0 to d6, each pointing to the next, with the drive d7 at the end.
        types.insert(s("d%1").arg(i), s("alias"));
        wrapped.insert(s("d%1").arg(i), s("d%1:").arg(i + 1));
    }
    types.insert(s("d7"), s("drive"));
    EXPECT_FALSE(sharedClientIdDriveBehind(s("d0:"), optionOf, typeOf, remoteOf));
    // From d2 only five aliases, d2 to d6, lie before the drive, so the same chain is followed to
    // its end.
    EXPECT_EQ(sharedClientIdDriveBehind(s("d2:"), optionOf, typeOf, remoteOf), s("d7"));
}

// The line runs between 1.75.0, which gets the notice, and 1.75.1, which does not.
TEST(ProviderNoticeRulesTest, OneDriveNeedsARecentRclone)
{
    struct Case {
        const char* type;
        std::optional<QString> version;
        bool notice;
    } cases[] = {
        { "onedrive", s("v1.75.0"), true },       { "onedrive", s("1.75.1"), false },
        { "onedrive", s("1.76.0-beta.8800"), false }, { "onedrive", s("rclone v1.9.10"), true },
        { "onedrive", s("1.75"), false },         { "onedrive", std::nullopt, false },
        { "drive", s("1.60.1"), false },          { "dropbox", s("1.60.1"), false },
    };
    // Numbers are compared as numbers: in "rclone v1.9.10" the 9 is less than 75, though as text
    // it would sort after it. A version with only two parts, or none at all, gives no notice,
    // since it cannot be placed for certain.
    for (const Case& c : cases) {
        const auto notice = oneDriveOutdatedRcloneVersion(s(c.type), c.version);
        EXPECT_EQ(notice.has_value(), c.notice) << c.type << " " << c.version.value_or(s("none")).toStdString();
        if (notice) {
            // The text comes back as it was given, prefix included, not as a cleaned-up number.
            EXPECT_EQ(*notice, *c.version);
        }
    }
}

// Fields of an unexpected JSON type must not throw: each is converted, skipped or replaced by a
// default.
TEST(ConfigQuestionTest, FieldsAreReadLeniently)
{
    // Wrong on purpose are the number in DefaultStr, the bare string among the examples, the
    // number as an example's value, the text in Required and the text in Hide.
    const json option { { "Name", "config_type" },
                        { "Help", "Type of connection" },
                        { "DefaultStr", 5 },
                        { "Examples", json::array({ json { { "Value", "onedrive" }, { "Help", "OneDrive Personal" } },
                                                    "junk", json { { "Value", 3 } } }) },
                        { "Exclusive", true },
                        { "Required", "yes" },
                        { "Sensitive", true },
                        { "Hide", "x" } };
    const ConfigQuestionFields fields = ConfigQuestionFields::fromJson(option);
    EXPECT_EQ(fields.name, s("config_type"));
    EXPECT_EQ(fields.defaultStr, s("5"));
    ASSERT_TRUE(fields.examples);
    // "junk" is dropped and the other two move together, so the example with the value 3 is at
    // index 1.
    ASSERT_EQ(fields.examples->size(), 2);
    EXPECT_EQ(fields.examples->at(1).value, s("3"));
    EXPECT_TRUE(fields.exclusive);
    EXPECT_FALSE(fields.required) << "only the boolean true counts";
    EXPECT_TRUE(fields.masksInput()) << "a sensitive answer is typed blind";
    // Text in a number field falls back to 0.
    EXPECT_EQ(fields.hide, 0);
    // Examples that are not an array are reported as missing, not as an empty list.
    EXPECT_FALSE(ConfigQuestionFields::fromJson(json { { "Examples", "x" } }).examples);
}

// When a remote is edited, the proposed answer comes from its stored config and not from rclone's
// default, so that accepting the proposals keeps the current drive.
TEST(ConfigQuestionTest, EditingOneDriveProposesItsDrive)
{
    // Both questions share this list, since a stored ID is only proposed if it is among the
    // examples.
    const json examples = json::array({ json { { "Value", "onedrive" } }, json { { "Value", "driveid" } },
                                        json { { "Value", "b!abc" } } });
    const ConfigQuestionFields type = ConfigQuestionFields::fromJson(
        json { { "Name", "config_type" }, { "DefaultStr", "onedrive" }, { "Examples", examples } });
    const ConfigQuestionFields drive = ConfigQuestionFields::fromJson(
        json { { "Name", "config_driveid" }, { "DefaultStr", "first" }, { "Examples", examples } });
    const json library { { "drive_id", "b!abc" }, { "drive_type", "documentLibrary" } };
    // The stored drive type documentLibrary leads to driveid for the type question; without a
    // drive type, three lines down, rclone's own default stays.
    EXPECT_EQ(editQuestionDefaults(type, s("onedrive"), library).defaultStr, s("driveid"));
    EXPECT_EQ(editQuestionDefaults(drive, s("onedrive"), library).defaultStr, s("b!abc"));
    // The stored drive is no longer offered. The proposal is then empty and not "first", which
    // would quietly move the remote to another drive.
    EXPECT_EQ(editQuestionDefaults(drive, s("onedrive"), json { { "drive_id", "gone" } }).defaultStr, QString());
    EXPECT_EQ(editQuestionDefaults(type, s("onedrive"), json { { "drive_id", "b!abc" } }).defaultStr, s("onedrive"));
    // With nothing stored, or with another backend, as in the next line, the question passes
    // through unchanged.
    EXPECT_EQ(editQuestionDefaults(drive, s("onedrive"), json::object()).defaultStr, s("first"));
    EXPECT_EQ(editQuestionDefaults(drive, s("drive"), library).defaultStr, s("first"));
}

// Known English error texts are swapped for localized ones; whatever follows the known part is
// kept below a blank line.
TEST(ConfigQuestionTest, SaveFailureMessages)
{
    const AppLocalizations& texts = textsOf();
    // An outcome holds its kind, the error text and the sign-in reason, in that order; the sign-in
    // kinds take their message from the reason and leave the error text empty.
    struct Case {
        RemoteSaveOutcome outcome;
        QString expected;
    } cases[] = {
        { { RemoteSaveOutcome::Kind::failed, s("rclone configuration did not finish within 50 steps."), {} },
          texts.createRemoteStepLimitExceeded(50) },
        { { RemoteSaveOutcome::Kind::failed, s("rclone configuration did not finish within 50 steps. bad token"), {} },
          texts.createRemoteStepLimitExceeded(50) + s("\n\nbad token") },
        { { RemoteSaveOutcome::Kind::failed, s("A remote with the same name already exists. (could not check: x)"), {} },
          texts.createAsAliasFailedAlreadyExists() + s("\n\n(could not check: x)") },
        { { RemoteSaveOutcome::Kind::failed, s("didn't find section in config file"), {} },
          s("didn't find section in config file") },
        { { RemoteSaveOutcome::Kind::failed, QString(), {} }, texts.failedToSaveRemoteConfig() },
        { { RemoteSaveOutcome::Kind::signInRejected, {}, s("auth failed") },
          texts.newRemoteSignInFailed(s("auth failed")) },
        { { RemoteSaveOutcome::Kind::signInRejectedKept, {}, s("auth failed") },
          texts.newRemoteSignInFailedNotRemoved() + s("\n\nauth failed") },
    };
    // The step count is read out of the text, 50 here, and passed to the localized message. An
    // unknown text is shown as it is, and an empty one gets the general message.
    for (const Case& c : cases)
        EXPECT_EQ(remoteSaveFailureMessage(texts, c.outcome), c.expected) << c.outcome.errorText.toStdString();
    // Neither a cancel nor a success has a message, and nullopt tells the caller to show nothing.
    EXPECT_FALSE(remoteSaveFailureMessage(texts, { RemoteSaveOutcome::Kind::cancelled, {}, {} }));
    EXPECT_FALSE(remoteSaveFailureMessage(texts, { RemoteSaveOutcome::Kind::saved, {}, {} }));
}

} // namespace
