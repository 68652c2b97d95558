// rclone's backend and option catalogues of the selected connection, the
// application's provider catalogue and the picker entries joined from both.
#include "remotes/backend_catalogues.h"

#include "rc/provider_item.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

const Option* findOption(const ProviderItem& item, const QString& name) { return item.option(name); }

// Returns a pointer to the element inside the given list, so the list must outlive the result and
// stay unchanged while it is used. An unknown name gives null, which the expected rows further
// down use as a plain membership test.
const ProviderItem* findBackend(const QList<ProviderItem>& list, const QString& name)
{
    // Iterating by reference matters: with a copy per step, the returned address would point at a
    // loop variable that is gone after the return.
    for (const ProviderItem& item : list) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

// Builds one complete option as config/providers sends it, so that a test can spoil a single key
// and know that this key caused the failure. The help text has a line break because the reading is
// expected to turn it into a space.
json option(const char* name, const char* provider = nullptr)
{
    json o = { { "Name", name }, { "Help", "line one\nline two" }, { "Required", false }, { "IsPassword", false },
               { "Advanced", false }, { "Type", "string" } };
    // Without a provider the key is left out altogether rather than sent as null, which is how an
    // option without a provider restriction looks here.
    if (provider)
        o["Provider"] = provider;
    return o;
}

// A braced list of option objects turns into a JSON array, because its elements are not name and
// value pairs. For no options pass json::array(): empty braces would become a JSON null.
json backend(const char* name, json options)
{
    return { { "Name", name }, { "Description", std::string("The ") + name }, { "Prefix", name }, { "Options", options } };
}

TEST(ProviderCatalogueTest, RowsAndLookups)
{
    const QList<RemoteProviderInfo>& rows = remoteProviderInfoList();
    // Pins the size of the table, so adding or removing a row means changing this number. It is an
    // assertion that stops the test because first() and last() need a list that is not empty.
    ASSERT_EQ(rows.size(), 115);
    EXPECT_EQ(rows.first().displayName, s("Alias"));
    EXPECT_EQ(rows.last().displayName, s("Archive"));
    EXPECT_EQ(getDisplayNameRemoteProviderInfoList(s("AWS")), s("Amazon S3"));
    // The key is matched with its case: "AWS" finds a row, while "aws" finds none and comes back
    // unchanged as the display name.
    EXPECT_EQ(getDisplayNameRemoteProviderInfoList(s("aws")), s("aws"));
    EXPECT_EQ(getDisplayNameRemoteProviderInfoList(s("Storj")), s("Storj S3"));
    EXPECT_EQ(getRemoteProviderInfoByName(s("dropbox business")).displayName, s("Dropbox for Business"));
    // A necessary option has one of two forms: "name=value" carries a fixed value, as here, and a
    // bare name stands without one, as access_key_id does in the Wasabi row below.
    EXPECT_EQ(getRemoteProviderInfoByName(s("dropbox business")).necessaryOptions, QStringList { s("dropbox_business=true") });
    const RemoteProviderInfo wasabi = getRemoteProviderInfoByName(s("Wasabi"));
    EXPECT_EQ(wasabi.necessaryOptions,
              (QStringList { s("provider=Wasabi"), s("access_key_id"), s("secret_access_key"), s("endpoint") }));
    // A name without a row still gives a usable entry: the name serves as both display name and
    // remote type, and the category is unknown.
    const RemoteProviderInfo nfs = getRemoteProviderInfoByName(s("nfs"));
    EXPECT_EQ(nfs.displayName, s("nfs"));
    EXPECT_EQ(nfs.remoteType, s("nfs"));
    EXPECT_EQ(nfs.category, RemoteCategory::unknown);
}

TEST(ProviderItemTest, ReadingAndTheApplicationsAdjustments)
{
    // The IDrive endpoint: inserted after the first endpoint unless one admits IDrive.
    const ProviderItem excluded = ProviderItem::fromJson(
        backend("s3", { option("provider"), option("endpoint", "!AWS,IDrive"), option("region") }));
    // Three options go in and four come out: provider at 0, rclone's endpoint at 1, the inserted
    // endpoint at 2 and region at 3. The size is asserted first because the lines below index into
    // the list.
    ASSERT_EQ(excluded.options.size(), 4);
    // The leading "!" turns the list into an exclusion, so "!AWS,IDrive" does not admit IDrive
    // although it names it. That is why an endpoint is inserted here.
    EXPECT_EQ(excluded.options.at(1).provider, s("!AWS,IDrive"));
    EXPECT_EQ(excluded.options.at(2).name, s("endpoint"));
    EXPECT_EQ(excluded.options.at(2).provider, s("IDrive"));
    EXPECT_TRUE(excluded.options.at(2).required);
    // The JSON said Required false; the reading raises it for the provider option of s3.
    EXPECT_TRUE(excluded.option(s("provider"))->required);
    EXPECT_EQ(excluded.options.at(0).help, s("line one line two"));

    // The first endpoint is for AWS alone, but the second one admits IDrive, so nothing is added
    // and the size stays 2. The check has to look past the first endpoint.
    const ProviderItem covered
        = ProviderItem::fromJson(backend("s3", { option("endpoint", "AWS"), option("endpoint", "IDrive,Minio") }));
    EXPECT_EQ(covered.options.size(), 2);
    // Without an endpoint to insert after, the new one goes to the end of the list.
    EXPECT_EQ(ProviderItem::fromJson(backend("s3", { option("region") })).options.last().name, s("endpoint"));

    // A fixed no_check_bucket, basic client credentials, Dropbox Business.
    const ProviderItem bucket = ProviderItem::fromJson(backend("s3", { option("no_check_bucket"), option("client_id") }));
    // The input has Advanced false for both options, so the flags below come from the adjustment:
    // no_check_bucket stays basic with a preset value, while client_id is moved to advanced.
    const Option* noCheck = bucket.option(s("no_check_bucket"));
    EXPECT_EQ(noCheck->value, s("true"));
    // The value counts as modified although nobody typed it, which sets it apart from an option
    // that merely shows its default.
    EXPECT_TRUE(noCheck->modified);
    EXPECT_FALSE(noCheck->advanced);
    EXPECT_TRUE(bucket.option(s("client_id"))->advanced);
    const ProviderItem dropbox = ProviderItem::fromJson(backend("dropbox", json::array()));
    // The backend was sent with no options at all, so the single one found here was added by the
    // reading.
    ASSERT_EQ(dropbox.options.size(), 1);
    EXPECT_EQ(dropbox.options.first().name, s("dropbox_business"));
    EXPECT_EQ(dropbox.options.first().value, s("false"));
    EXPECT_TRUE(dropbox.options.first().advanced);

    // A missing required key or a value of another type fails the reading.
    json noHelp = option("x");
    // The rest of the option stays valid, so the exception can come from nothing but the missing
    // key. It leaves ProviderItem::fromJson, which means one bad option fails the whole backend.
    noHelp.erase("Help");
    EXPECT_THROW(ProviderItem::fromJson(backend("x", { noHelp })), std::invalid_argument);
    json badFlag = option("x");
    // A string in place of a boolean is refused and not converted, whatever it says.
    badFlag["Advanced"] = "yes";
    EXPECT_THROW(ProviderItem::fromJson(backend("x", { badFlag })), std::invalid_argument);
}

// What the remote form masks and sends as typed: a password, an option rclone
// marks sensitive (newer rclone sends the flag; an older one leaves it out),
// a secret by its name.
TEST(ProviderItemTest, TellsSecretOptions)
{
    // Rows with a null flag rest on the name alone. The pair access_key_id and client_id shows
    // that ending in "_id" does not decide it: the first is secret, the second is not.
    const struct {
        const char* name;
        const char* flag;  // set to true; none when null
        bool secret;
    } cases[] = {
        { "pass", "IsPassword", true },        { "account", "Sensitive", true },   { "secret_access_key", nullptr, true },
        { "client_secret", nullptr, true },    { "token", nullptr, true },         { "access_key_id", nullptr, true },
        { "client_id", nullptr, false },       { "region", nullptr, false },       { "user", nullptr, false },
    };
    for (const auto& c : cases) {
        json read = option(c.name);
        // IsPassword is already present as false and gets overwritten, while Sensitive is a new
        // key. Rows without a flag therefore also cover input in which Sensitive is missing.
        if (c.flag)
            read[c.flag] = true;
        EXPECT_EQ(Option::fromJson(read).isSecret(), c.secret) << c.name;
    }
    // Unlike Advanced above, a Sensitive value of the wrong type does not throw; it reads as
    // false.
    json notBoolean = option("account");
    notBoolean["Sensitive"] = "yes";
    EXPECT_FALSE(Option::fromJson(notBoolean).sensitive);
}

// A real daemon selected, and a fake one to switch to.
class CatalogueTest : public test::ApiDaemonTest {
protected:
    // The base fixture is set up first, then the shared instances are pointed at this fixture's
    // own members, so each test starts with catalogues that have loaded nothing. The fake listens
    // from here on, but a test has to select its address before it is asked.
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        Providers::setInstance(&providers);
        RcloneOptions::setInstance(&options);
        ASSERT_TRUE(fake.listen());
        // The standing answer of the fake: one backend that real rclone does not have, so a list
        // holding it must have come from here.
        fake.route("POST", s("/config/providers"), [](const auto&) {
            return test::FakeHttpServer::Response::json({ { "providers", { backend("onlyone", { option("a") }) } } });
        });
    }
    Providers providers;
    RcloneOptions options;
    test::FakeHttpServer fake;
};

TEST_F(CatalogueTest, TheRealDaemonsBackendsJoinedWithTheCatalogue)
{
    test::awaitTask(providers.init());
    const QList<ProviderItem>& list = providers.providerList();
    ASSERT_FALSE(list.isEmpty());
    const ProviderItem* s3 = findBackend(list, s("s3"));
    ASSERT_TRUE(s3);
    EXPECT_TRUE(findOption(*s3, s("provider"))->required);
    const Option* noCheck = findOption(*s3, s("no_check_bucket"));
    ASSERT_TRUE(noCheck);
    EXPECT_TRUE(noCheck->modified && !noCheck->advanced && noCheck->value == s("true"));
    // An s3 backend can carry several endpoint options for different providers. One that admits
    // IDrive is enough, whether rclone sent it or the reading inserted it.
    bool iDriveEndpoint = false;
    for (const Option& o : s3->options)
        iDriveEndpoint |= o.name == s("endpoint") && optionAppliesToProvider(o.provider, s("IDrive"));
    EXPECT_TRUE(iDriveEndpoint);
    const Option* driveClient = findOption(*findBackend(list, s("drive")), s("client_id"));
    EXPECT_TRUE(driveClient->advanced && !driveClient->required);
    const Option* photosClient = findOption(*findBackend(list, s("google photos")), s("client_id"));
    EXPECT_TRUE(photosClient->advanced && photosClient->required);
    EXPECT_TRUE(findOption(*findBackend(list, s("dropbox")), s("dropbox_business")));

    // Rows whose backend this rclone has, in catalogue order, then its own
    // backends that no row covers.
    const QList<NewRemoteProviderItem> entries = providers.getNewRemoteProviderItems();
    // The expectation is worked out from the table and the daemon's own list instead of fixed
    // names, so it holds for whichever backends the daemon under test has.
    QStringList expectedRows;
    QSet<QString> rowTypes;
    for (const RemoteProviderInfo& row : remoteProviderInfoList()) {
        // Types are noted even for rows that yield no entry, since a backend counts as covered as
        // soon as some row names its type.
        rowTypes.insert(row.remoteType);
        // skyalbum is let through by name because its row is offered without a matching backend in
        // the daemon's list.
        if (findBackend(list, row.remoteType) || row.remoteType == s("skyalbum"))
            expectedRows.append(row.displayName);
    }
    QStringList uncovered;
    for (const ProviderItem& item : list) {
        if (!rowTypes.contains(item.name))
            uncovered.append(item.name);
    }
    // Must stop the test on a mismatch, because the loop uses one index for both expected lists.
    ASSERT_EQ(entries.size(), expectedRows.size() + uncovered.size());
    QStringList business;
    QStringList servers;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const NewRemoteProviderItem& entry = entries.at(i);
        if (i < expectedRows.size()) {
            EXPECT_EQ(entry.providerInfo.displayName, expectedRows.at(i));
            EXPECT_EQ(entry.catalogueProvider, entry.providerInfo.provider);
        } else {
            // Past the rows the index is shifted back: with 100 expected rows, entry 100 is
            // compared with uncovered backend 0.
            EXPECT_EQ(entry.name, uncovered.at(i - expectedRows.size()));
            EXPECT_EQ(entry.providerInfo.category, RemoteCategory::unknown);
        }
        if (entry.providerInfo.category == RemoteCategory::business)
            business.append(entry.providerInfo.displayName);
        if (entry.providerInfo.category == RemoteCategory::servers)
            servers.append(entry.providerInfo.displayName);
    }
    EXPECT_EQ(business, (QStringList { s("Google Shared Drive"), s("Dropbox for Business"), s("Box for Business") }));
    EXPECT_EQ(servers, (QStringList { s("WebDAV"), s("SFTP"), s("FTP"), s("SMB / CIFS"), s("HTTP") }));
    const NewRemoteProviderItem& photos = *std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.providerInfo.remoteType == s("skyalbum");
    });
    EXPECT_EQ(photos.name, s("skyalbum"));
    // No backend stands behind this entry, so there are no options to offer.
    EXPECT_TRUE(photos.options.isEmpty());

    // A dialog's copy is its own, and starts from the defaults.
    const NewRemoteProviderItem wasabi = *std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.providerInfo.provider == s("Wasabi");
    });
    NewRemoteProviderItem first = deepCloneForDialog(wasabi);
    // Changes the first copy alone. The checks below then show two things: cloning the changed
    // copy goes back to the default, and the entry both came from was not touched.
    first.options[0].value = s("typed");
    const NewRemoteProviderItem second = deepCloneForDialog(first);
    EXPECT_EQ(second.options.at(0).value, second.options.at(0).defaultStr);
    EXPECT_EQ(wasabi.options.at(0).value, wasabi.options.at(0).defaultStr);
    EXPECT_EQ(second.providerInfo.displayName, s("Wasabi"));
}

TEST_F(CatalogueTest, CataloguesFollowTheSelectedDaemon)
{
    test::awaitTask(providers.init());
    ASSERT_TRUE(findBackend(providers.providerList(), s("s3")));
    const int real = int(providers.providerList().size());

    // Another daemon: its own backends.
    ConnectionPtr other = select(fake.url());
    test::awaitTask(providers.init());
    ASSERT_EQ(providers.providerList().size(), 1);
    EXPECT_EQ(providers.providerList().first().name, s("onlyone"));
    EXPECT_EQ(providers.backendOptions().first().optionNames, QStringList { s("a") });

    // The same daemon again: nothing asked.
    other->setRcloneVersion(s("v1.70.0"));
    // The version was just set, which may itself cause a new request. This call absorbs it, so the
    // count taken next is a steady baseline for the call after it.
    test::awaitTask(providers.init());
    const qsizetype asked = fake.requestsTo(s("/config/providers")).size();
    test::awaitTask(providers.init());
    EXPECT_EQ(fake.requestsTo(s("/config/providers")).size(), asked);

    // The same address answering as another rclone version: asked again.
    fake.route("POST", s("/config/providers"), [](const auto&) {
        return test::FakeHttpServer::Response::json(
            { { "providers", { backend("onlyone", { option("a") }), backend("two", json::array()) } } });
    });
    // The address stays the same, so the changed version is what makes the next init ask again.
    other->setRcloneVersion(s("v1.71.0"));
    test::awaitTask(providers.init());
    EXPECT_EQ(providers.providerList().size(), 2);

    // Back to the real daemon.
    selectDaemon(daemon);
    test::awaitTask(providers.init());
    EXPECT_EQ(providers.providerList().size(), real);
}

TEST_F(CatalogueTest, AnUnreadableBackendListStaysEmptyAndIsAskedAgain)
{
    select(fake.url());
    json bad = option("x");
    bad.erase("Type");
    // A queued answer is used once, ahead of the standing route. The first init gets this broken
    // list and the second one the fixture's "onlyone".
    fake.enqueue("POST", s("/config/providers"),
                 test::FakeHttpServer::Response::json({ { "providers", { backend("good", json::array()), backend("bad", { bad }) } } }));
    test::awaitTask(providers.init());
    // The readable backend is dropped along with the bad one: a partly readable list is not shown.
    EXPECT_TRUE(providers.providerList().isEmpty());
    const QList<NewRemoteProviderItem> entries = providers.getNewRemoteProviderItems();
    // What remains is the one row that needs no backend from the daemon.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().providerInfo.displayName, s("iCloud Photos"));
    test::awaitTask(providers.init());
    EXPECT_EQ(providers.providerList().size(), 1);
    // Two requests for two calls: the failed reading was not kept as a result, so the second init
    // asked again.
    EXPECT_EQ(fake.requestsTo(s("/config/providers")).size(), 2);
}

TEST_F(CatalogueTest, TheOptionCatalogueOfANewerDaemonAndItsAbsenceOnAnOlderOne)
{
    // rclone 1.60.1 has no options/info: the catalogue stays absent.
    test::awaitTask(options.init());
    // Asks the daemon directly and compares, so the check holds for an rclone with this call as
    // well as for one without it.
    const auto direct = daemon.call(s("options/info"));
    EXPECT_EQ(bool(options.info()), direct.ok());

    select(fake.url());
    // Mixes well-formed entries with odd ones: an option without FieldName, a string among the
    // objects and a block that is no list. The good entries must survive next to them.
    fake.route("POST", s("/options/info"), [](const auto&) {
        return test::FakeHttpServer::Response::json(
            { { "main",
                { { { "Name", "max_transfer" }, { "FieldName", "MaxTransfer" }, { "Type", "SizeSuffix" } },
                  { { "Name", "dry_run" }, { "FieldName", "DryRun" }, { "Type", "bool" } },
                  { { "Name", "no_field" }, { "Type", "int" } },
                  "not an object" } },
              { "filter", { { { "Name", "exclude" }, { "Type", "stringArray" } } } },
              { "vfs", { { { "Name", "vfs_cache_mode" }, { "FieldName", "CacheMode" }, { "Type", "CacheMode" } } } },
              { "log", "odd" } });
    });
    // Answers the first init in place of the route above, which serves the later ones.
    fake.enqueue("POST", s("/options/info"), test::FakeHttpServer::Response::json({ { "error", "not found" } }, 404));
    test::awaitTask(options.init());
    EXPECT_FALSE(options.info());

    // Concurrent callers share one request.
    auto a = options.init();
    auto b = options.init();
    test::awaitTask(std::move(a));
    test::awaitTask(std::move(b));
    // One request was the 404 and one was shared by both callers; without sharing there would be
    // three.
    EXPECT_EQ(fake.requestsTo(s("/options/info")).size(), 2);
    const auto info = options.info();
    ASSERT_TRUE(info);
    // Keys are flag names with hyphens, although the daemon sent max_transfer with an underscore.
    EXPECT_EQ(info->fieldNames.value(s("max-transfer")), s("MaxTransfer"));
    EXPECT_EQ(info->typeNames.value(s("max-transfer")), s("SizeSuffix"));
    EXPECT_FALSE(info->fieldNames.contains(s("no-field")));
    // This option did have a FieldName, CacheMode, yet it is left out of the field names; the next
    // line shows it is still known as a flag that takes a value.
    EXPECT_FALSE(info->fieldNames.contains(s("vfs-cache-mode")));
    EXPECT_TRUE(info->valueFlags.contains(s("vfs-cache-mode")));
    EXPECT_TRUE(info->valueFlags.contains(s("no-field")));
    EXPECT_TRUE(info->boolFlags.contains(s("dry-run")));
    EXPECT_EQ(info->filterFlags, QSet<QString> { s("exclude") });
    test::awaitTask(options.init());
    // A catalogue that was read is kept, so this init adds no third request.
    EXPECT_EQ(fake.requestsTo(s("/options/info")).size(), 2);
}

} // namespace
