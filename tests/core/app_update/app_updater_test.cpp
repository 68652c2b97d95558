// The update check against a fake update feed on the loopback: which release
// it offers, when it says the running version is current, and how an
// unusable answer ends.
#include "app_update/app_updater.h"

#include "support/fake_http_server.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::FakeHttpServer;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// Each route and each feed address in these tests is built from this one path, so the handler and
// the request cannot drift apart.
constexpr char kFeedPath[] = "/appcast/appcast-mac.xml";

// An RSS feed with the release fields of the feed format: items that carry
// their version as an enclosure attribute or as an element.
QByteArray updateFeed(const QList<QByteArray>& items)
{
    // The release prefix has to be declared on the root element, because the items use it on
    // attributes and elements and an undeclared prefix is a namespace error in XML.
    QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:release="http://example.invalid/xml-namespaces/release">
<channel><title>Cirrodesk</title>
)";
    // An empty list adds no item and leaves a well-formed feed with an empty channel, which is
    // what EmptyFeedIsCurrent sends.
    for (const QByteArray& item : items)
        feed += "<item>" + item + "</item>\n";
    return feed + "</channel></rss>\n";
}

QByteArray enclosureItem(const QByteArray& version, const QByteArray& url)
{
    // Each item carries the same release:version of 100, so an expected release can't be picked by
    // that attribute; the version under test is in the title and in release:shortVersionString.
    // Both arguments are pasted in without XML escaping, so callers must not pass quotes,
    // ampersands or angle brackets.
    return R"(<title>Version )" + version + R"(</title><enclosure url=")" + url
           + R"(" release:version="100" release:shortVersionString=")" + version + R"(" length="1" type="application/octet-stream"/>)";
}

struct FeedCase {
    const char* name;
    int status;
    QByteArray body;
    AppUpdateCheckResult::Outcome outcome;
    const char* version;  // the release offered; empty: none
    const char* download; // its address
};

class AppUpdaterFeed : public ::testing::TestWithParam<FeedCase> {
protected:
    // The running version is pinned to 1.4.2, the value each feed case is measured against. The
    // old version is saved before listen() is asserted, because TearDown still runs after a fatal
    // failure here and puts savedVersion back.
    void SetUp() override
    {
        AppUpdater::resetInstance();
        savedVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(s("1.4.2"));
        ASSERT_TRUE(server.listen());
    }
    void TearDown() override
    {
        // The instance goes first, while the server it was pointed at still exists: fixture
        // members are destroyed only after TearDown.
        AppUpdater::resetInstance();
        QCoreApplication::setApplicationVersion(savedVersion);
    }

    QUrl feedUrl() const { return QUrl(server.url() + QString::fromLatin1(kFeedPath)); }

    FakeHttpServer server;
    QString savedVersion;
};

TEST_P(AppUpdaterFeed, OffersOnlyANewerUsableRelease)
{
    const FeedCase& c = GetParam();
    // The handler keeps a reference to the case, which is sound because the test parameter
    // outlives the test body and the server.
    server.route("GET", QString::fromLatin1(kFeedPath), [&c](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text(c.body, c.status, "application/rss+xml");
    });
    // With a 24 hour interval no periodic check falls due during the test, so the one request
    // counted at the end belongs to the explicit check below.
    AppUpdater::instance().setFeed(feedUrl(), 24h);
    const AppUpdateCheckResult result = QCoro::waitFor(AppUpdater::instance().checkForUpdates());
    EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
    if (QByteArray(c.version).isEmpty()) {
        EXPECT_FALSE(result.release);
    } else {
        // This has to be an ASSERT, as the next two lines dereference the release.
        ASSERT_TRUE(result.release);
        EXPECT_EQ(result.release->version, s(c.version));
        EXPECT_EQ(result.release->downloadUrl.toString(), s(c.download));
    }
    if (c.outcome == AppUpdateCheckResult::Outcome::failed) {
        EXPECT_FALSE(result.error.isEmpty());
    }
    // Exactly one request shows that the outcome came from the served answer and that a failure,
    // such as the 503, is not retried within the check.
    ASSERT_EQ(server.requestsTo(QString::fromLatin1(kFeedPath)).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, AppUpdaterFeed,
    ::testing::Values(
        FeedCase { "NewestOfSeveral", 200,
                   updateFeed({ enclosureItem("1.4.2", "https://example.com/1.4.2.dmg"),
                                enclosureItem("1.10.0", "https://example.com/1.10.0.dmg"),
                                enclosureItem("1.9.9", "https://example.com/1.9.9.dmg") }),
                   AppUpdateCheckResult::Outcome::updateAvailable, "1.10.0", "https://example.com/1.10.0.dmg" },
        FeedCase { "VersionAsElementWithLink", 200,
                   updateFeed({ "<release:shortVersionString>2.0</release:shortVersionString>"
                                "<link>https://example.com/download/</link>" }),
                   AppUpdateCheckResult::Outcome::updateAvailable, "2.0", "https://example.com/download/" },
        FeedCase { "SameVersionIsCurrent", 200, updateFeed({ enclosureItem("1.4.2", "https://example.com/a.dmg") }),
                   AppUpdateCheckResult::Outcome::upToDate, "", "" },
        FeedCase { "OlderVersionIsCurrent", 200, updateFeed({ enclosureItem("1.3", "https://example.com/a.dmg") }),
                   AppUpdateCheckResult::Outcome::upToDate, "", "" },
        // A release whose address is no web address is never offered.
        FeedCase { "NonWebAddressIgnored", 200,
                   updateFeed({ enclosureItem("9.0", "file:///tmp/evil.sh"), enclosureItem("1.5", "https://example.com/1.5") }),
                   AppUpdateCheckResult::Outcome::updateAvailable, "1.5", "https://example.com/1.5" },
        FeedCase { "EmptyFeedIsCurrent", 200, updateFeed({}), AppUpdateCheckResult::Outcome::upToDate, "", "" },
        FeedCase { "NotAFeed", 200, "<html><body>maintenance</body></html>", AppUpdateCheckResult::Outcome::failed, "", "" },
        FeedCase { "BrokenXml", 200, "<rss><channel><item>", AppUpdateCheckResult::Outcome::failed, "", "" },
        FeedCase { "ServerError", 503, "busy", AppUpdateCheckResult::Outcome::failed, "", "" }),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST(AppUpdater, WithoutAFeedTheCheckOnlyAsksAndSendsNothing)
{
    // Drops a feed set by an earlier test in this process; the noFeed outcome depends on there
    // being none.
    AppUpdater::resetInstance();
    const AppUpdateCheckResult result = QCoro::waitFor(AppUpdater::instance().checkForUpdates());
    EXPECT_EQ(result.outcome, AppUpdateCheckResult::Outcome::noFeed);
    EXPECT_FALSE(result.release);
    AppUpdater::resetInstance();
}

TEST(AppUpdater, UnreachableFeedFails)
{
    AppUpdater::resetInstance();
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The server accepts the request and then drops the connection, so the failure comes from the
    // transport, unlike the 503 case, which gets a complete HTTP answer.
    server.route("GET", QString::fromLatin1(kFeedPath),
                 [](const FakeHttpServer::Request&) {
                     FakeHttpServer::Response response;
                     response.dropConnection = true;
                     return response;
                 });
    AppUpdater::instance().setFeed(QUrl(server.url() + QString::fromLatin1(kFeedPath)), 24h);
    const AppUpdateCheckResult result = QCoro::waitFor(AppUpdater::instance().checkForUpdates());
    EXPECT_EQ(result.outcome, AppUpdateCheckResult::Outcome::failed);
    EXPECT_FALSE(result.error.isEmpty());
    AppUpdater::resetInstance();
}

TEST(AppUpdater, ScheduledCheckReportsANewerRelease)
{
    AppUpdater::resetInstance();
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(s("1.0"));
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", QString::fromLatin1(kFeedPath), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text(updateFeed({ enclosureItem("1.1", "https://example.com/1.1") }), 200,
                                              "application/rss+xml");
    });
    // The spy is bound to this very instance, so it comes after the reset, and before setFeed(),
    // which starts the 50 ms schedule whose signal it must catch.
    QSignalSpy found(&AppUpdater::instance(), &AppUpdater::updateFound);
    AppUpdater::instance().setFeed(QUrl(server.url() + QString::fromLatin1(kFeedPath)), 50ms);
    // At least one is enough, because the schedule may fire again before the condition is looked
    // at.
    ASSERT_TRUE(QTest::qWaitFor([&found] { return found.count() >= 1; }, 10000));
    EXPECT_EQ(found.first().first().value<AppRelease>().version, s("1.1"));
    AppUpdater::resetInstance();
    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST(AppUpdater, VersionOrderIsNumeric)
{
    // Parts are compared as numbers from the left: 10 beats 9 in the second part here, and below 2
    // beats 1 before the 99 is reached. Equal versions are not newer, and a version without
    // numbers does not beat 1.0.
    EXPECT_TRUE(AppUpdater::isNewerVersion(s("1.10.0"), s("1.9.2")));
    EXPECT_TRUE(AppUpdater::isNewerVersion(s("2"), s("1.99")));
    EXPECT_FALSE(AppUpdater::isNewerVersion(s("1.9.2"), s("1.10")));
    EXPECT_FALSE(AppUpdater::isNewerVersion(s("1.4.2"), s("1.4.2")));
    EXPECT_FALSE(AppUpdater::isNewerVersion(s("beta"), s("1.0")));
}

} // namespace
