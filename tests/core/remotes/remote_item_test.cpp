// Remote records: identity, icons from the type and provider tables, the
// text for logs, and the shared capabilities fetch.
#include "remotes/remote_item.h"
#include "rc/api_listings.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// Builds remote records in memory and checks what is derived from them: icons, equality and hash,
// and the text for logs. A second group lets a record fetch its capabilities from a fake server,
// whose request count shows whether callers shared a fetch. The record is held by shared_ptr
// there, and the answer is stored in it for later reads.
RemoteItem remote(const QString& name, const QString& type, std::optional<QString> provider = std::nullopt,
                  json options = json::object())
{
    RemoteItem::Fields fields;
    fields.provider = std::move(provider);
    fields.options = std::make_shared<const json>(std::move(options));
    return RemoteItem(name, type, std::move(fields));
}

// Keeps the part after the last slash, so the checks do not depend on the folder the icons are in.
QString iconFile(const QString& path) { return path.section(QLatin1Char('/'), -1); }

TEST(RemoteItemTest, IconsComeFromTheTypeAndProviderTables)
{
    struct Case {
        const char* type;
        std::optional<const char*> provider;
        const char* icon;
    };
    // The lookup goes from the exact provider to the backend type and then to local.png. Backend
    // types ignore case, as "Drive" shows.
    const Case cases[] = {
        { "s3", "AWS", "AWS.png" },                  // through the display name "Amazon S3"
        { "s3", "Wasabi", "Wasabi.png" },
        { "s3", "", "S3.png" },
        { "s3", "NoSuchVendor", "S3.png" },
        { "s3", std::nullopt, "S3.png" },
        { "koofr", "digistorage", "Koofr.png" },     // provider keys are exact
        { "koofr", "Digistorage", "Koofr.png" },
        { "Drive", std::nullopt, "GoogleDrive.png" },
        { "unknown", std::nullopt, "local.png" },
        { "skyalbum", std::nullopt, "apple_photos.png" },
    };
    for (const Case& c : cases) {
        // An empty provider stays a present but empty value here, which is a different input from
        // nullopt; both end at the type's icon.
        const auto provider = c.provider ? std::optional(s(*c.provider)) : std::nullopt;
        EXPECT_EQ(iconFile(remote(s("r"), s(c.type), provider).getIconPath()), s(c.icon)) << c.type;
    }
    EXPECT_EQ(iconFile(RemoteItem::localEntry(s("/"), s("/")).getIconPath()), s("local.png"));
    // A record without a name gets the local icon even though its type is drive.
    EXPECT_EQ(iconFile(remote(QString(), s("drive")).getIconPath()), s("local.png"));
    EXPECT_EQ(iconFile(RemoteItem::iconPathForType(s("iCloud Drive"))), s("icloud.png"));
    EXPECT_EQ(iconFile(RemoteItem::iconPathForType(s("nosuchtype"))), s("local.png"));
}

TEST(RemoteItemTest, IdentityIgnoresOptionsAndTheLogTextHidesSecrets)
{
    // a and b differ only in their options, c in its provider, so the set further down keeps two
    // of the three.
    const RemoteItem a = remote(s("r"), s("s3"), s("AWS"), { { "secret_access_key", "sekrit-123" } });
    const RemoteItem b = remote(s("r"), s("s3"), s("AWS"), { { "region", "eu" } });
    const RemoteItem c = remote(s("r"), s("s3"), s("Wasabi"));
    EXPECT_EQ(a, b);
    // Equal records need equal hashes, or the set could hold both a and b.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == c);
    EXPECT_EQ(QSet<RemoteItem>({ a, b, c }).size(), 2);

    const QString text = a.toString();
    EXPECT_TRUE(text.startsWith(s("RemoteItem: remoteName: r (displayName: ")));
    // The value must be gone from the text, and the placeholder checked next shows that it was
    // replaced and not just left out with its option.
    EXPECT_FALSE(text.contains(s("sekrit-123"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("<redacted>")));

    EXPECT_EQ(RemoteItem::createSynthetic(s("iCloud Photos (me@x)")).displayName, s("iCloud Photos (me@x)"));
    // Before a fetch the feature is unknown, not false, and the hash list is empty.
    EXPECT_FALSE(remote(s("r"), s("s3")).getFeature());
    EXPECT_TRUE(remote(s("r"), s("s3")).getHashes().isEmpty());
}

class RemoteItemFsInfoTest : public test::ApiFakeServerTest {
protected:
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        API::SignInHooks::admit = [](QString, bool) -> QCoro::Task<SignInGate> { co_return SignInGate(); };
    }
};

TEST_F(RemoteItemFsInfoTest, ConcurrentCallersShareOneFetchAndAFailureIsAskedAgain)
{
    // The first request gets a 500. The fetch has to finish without throwing and leave fsInfo
    // empty, so that the next call asks again.
    server.enqueue("POST", s("/operations/fsinfo"), test::FakeHttpServer::Response::json({ { "error", "down" } }, 500));
    auto item = std::make_shared<RemoteItem>(remote(s("r"), s("drive")));
    test::awaitTask(RemoteItem::fetchFsInfo(item));
    EXPECT_FALSE(item->fsInfo);

    server.route("POST", s("/operations/fsinfo"), [](const auto&) {
        test::FakeHttpServer::Response response = test::FakeHttpServer::Response::json(
            { { "Features", { { "PublicLink", true } } }, { "Hashes", { "md5" } }, { "Precision", 1 } });
        // The delay keeps the first request open while the other two callers arrive; with an
        // instant answer they might find the result already stored.
        response.delayMs = 100;
        return response;
    });
    // All three are started before one is awaited, so they overlap.
    auto one = RemoteItem::fetchFsInfo(item);
    auto two = RemoteItem::fetchFsInfo(item);
    auto three = RemoteItem::fetchFsInfo(item);
    test::awaitTask(std::move(one));
    test::awaitTask(std::move(two));
    test::awaitTask(std::move(three));
    // One request for the failure and one shared by the three callers make two.
    EXPECT_EQ(server.requestsTo(s("/operations/fsinfo")).size(), 2);
    EXPECT_EQ(item->getFeature(), true);
    EXPECT_EQ(item->getHashes(), QStringList { s("md5") });
    // The answer is stored now, so a further call adds no request.
    test::awaitTask(RemoteItem::fetchFsInfo(item));
    EXPECT_EQ(server.requestsTo(s("/operations/fsinfo")).size(), 2);
}

} // namespace
