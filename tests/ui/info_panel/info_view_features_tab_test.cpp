// The Features tab against a loopback fake of the forum: what is listed and
// in which order, bodies asked for once as rows come on screen, the excerpt
// when a body request fails, and the failed list with its Retry.
#include "ui/info_panel/info_view_features_tab.h"

#include "platform/linux_platform.h"
#include "ui/components/custom_buttons.h"

#include "support/fake_http_server.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using json = nlohmann::ordered_json;

namespace {

// Builds one topic as the forum's category list gives it. posts_count includes the opening post,
// so the fixed 3 is expected to show as 2 replies.
json featuresTabTopic(int id, const std::string& title, int votes, bool accepted = false)
{
    return { { "id", id }, { "title", title }, { "slug", "topic-" + std::to_string(id) }, { "posts_count", 3 },
             { "vote_count", votes }, { "excerpt", "Excerpt of " + std::to_string(id) },
             { "has_accepted_answer", accepted } };
}

// Titles in the order the tab holds them, so one comparison covers filtering, sorting and clean-up
// of the titles.
QStringList featuresTabTitles(const InfoViewFeaturesTab& tab)
{
    QStringList titles;
    for (const UpcomingFeature& feature : tab.features())
        titles.append(feature.title);
    return titles;
}

// Counts the requests for one topic's body; 0 means it was never asked for.
int featuresTabRequestsFor(const FakeHttpServer& server, qint64 id)
{
    return int(server.requestsTo(QStringLiteral("/t/%1.json").arg(id)).size());
}

} // namespace

// Follows the list from its one request to the bodies. Open topics are sorted by votes, a body is
// requested when its row comes on screen, and the server's request counts show that none is
// requested twice.
TEST(InfoViewFeaturesTabTest, ListsOpenTopicsByVotesAndLoadsBodiesOnceAsRowsShow)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // Two of these must not be listed: topic 2, whose title starts with blanks and a pin, and
    // topic 4, which has an accepted answer. Their high votes would put them on top if they
    // slipped through.
    json topics = json::array({ featuresTabTopic(1, "Three votes", 3), featuresTabTopic(2, "  📌 Read first", 50),
                                featuresTabTopic(3, "Twelve votes", 12), featuresTabTopic(4, "Done", 30, true),
                                featuresTabTopic(5, "Seven <b>votes</b>", 7) });
    // Forty topics with one vote each sort below the three real ones and make the list much longer
    // than its 300 pixels.
    for (int id = 100; id < 140; ++id)
        topics.push_back(featuresTabTopic(id, "Filler " + std::to_string(id), 1));
    // The topics are copied into the handler, which runs later, when the request arrives.
    server.route("GET", QStringLiteral("/c/feature/5.json"), [topics](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "topic_list", { { "topics", topics } } } });
    });
    for (int id : { 3, 5 })
        server.route("GET", QStringLiteral("/t/%1.json").arg(id), [id](const FakeHttpServer::Request&) {
            // The tags and the line break inside the post have to go: "<p>Body <i>of</i>\n3</p>"
            // is expected as "Body of 3".
            return FakeHttpServer::Response::json({ { "post_stream", { { "posts", json::array({
                { { "post_number", 1 }, { "cooked", "<p>Body <i>of</i>\n" + std::to_string(id) + "</p>" } } }) } } } });
        });
    // Topic 1's body cannot be read: its excerpt stands in.
    server.route("GET", QStringLiteral("/t/1.json"), [](const FakeHttpServer::Request&) {
        // The status is 200, so the failure shows only when the text turns out not to be JSON.
        return FakeHttpServer::Response::text("<html>busy</html>", 200, "text/html");
    });

    QWidget host;
    host.resize(700, 300);
    InfoViewFeaturesTab* tab = new InfoViewFeaturesTab(ForumData(server.url()), &host);
    tab->resize(host.size());
    host.show();
    // wait() notices only a signal sent while it runs, so nothing between the tab's creation and
    // the wait may run the event loop.
    QSignalSpy loaded(tab, &InfoViewFeaturesTab::listLoaded);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_FALSE(tab->error().has_value());
    // 5 topics and 40 fillers, less the pinned and the answered one.
    ASSERT_EQ(tab->features().size(), 43);
    EXPECT_EQ(featuresTabTitles(*tab).mid(0, 3), (QStringList { "Twelve votes", "Seven votes", "Three votes" }));
    EXPECT_EQ(tab->features().first().replies, 2);
    // The address is made of the forum's address, the topic's slug and its id.
    EXPECT_EQ(tab->features().first().address, server.url() + QStringLiteral("/t/topic-3/3"));

    // The first rows are on screen: their bodies arrive, the excerpt for 1.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return tab->features().at(0).bodyLoaded && tab->features().at(1).bodyLoaded
            && tab->features().at(2).bodyLoaded;
    }, 10000));
    EXPECT_EQ(tab->features().at(0).body, QStringLiteral("Body of 3"));
    // Index 2 is topic 1, the one with three votes, whose body could not be read.
    EXPECT_EQ(tab->features().at(2).body, QStringLiteral("Excerpt of 1"));
    // Rows carry their topic's id in the object name, so a row is found without knowing its
    // position.
    auto* shown = tab->findChild<QWidget*>(QStringLiteral("featureRow_3"))->findChild<QLabel*>(QStringLiteral("featureBody"));
    EXPECT_EQ(shown->text(), QStringLiteral("Body of 3"));
    // Topic 139 is the last filler and lies far below the visible part.
    EXPECT_EQ(featuresTabRequestsFor(server, 139), 0) << "a row below the list was asked for";

    // Scrolling down asks for the rows that come into view, once each;
    // scrolling back asks for nothing again.
    QScrollBar* bar = tab->list()->verticalScrollBar();
    // Without room to scroll, the steps below would not bring any new row into view.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return featuresTabRequestsFor(server, 139) == 1; }, 10000));
    // Quiet periods: a request asked again would be sent in these times.
    bar->setValue(0);
    QTest::qWait(200);
    bar->setValue(bar->maximum());
    QTest::qWait(200);
    // Topic 1 is included on purpose: a body that failed is not requested again when its row comes
    // back into view.
    for (qint64 id : { 1, 3, 5, 139 })
        EXPECT_EQ(featuresTabRequestsFor(server, id), 1) << id;
    // Topics left out of the list cost no request for their body.
    EXPECT_EQ(featuresTabRequestsFor(server, 2), 0);
    EXPECT_EQ(featuresTabRequestsFor(server, 4), 0);
}

// The first load fails and the second succeeds with no topics, so an error and an empty list can
// be told apart on the same tab.
TEST(InfoViewFeaturesTabTest, AFailedListShowsItsErrorAndRetryLoadsAgain)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The queued answer is used up by the first request; the route below then serves the one sent
    // by Retry.
    server.enqueue("GET", QStringLiteral("/c/feature/5.json"), FakeHttpServer::Response::text("no", 500));
    server.route("GET", QStringLiteral("/c/feature/5.json"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "topic_list", { { "topics", json::array() } } } });
    });
    QWidget host;
    auto* tab = new InfoViewFeaturesTab(ForumData(server.url()), &host);
    host.show();
    QSignalSpy loaded(tab, &InfoViewFeaturesTab::listLoaded);
    ASSERT_TRUE(loaded.wait(10000));
    // The message names the status, so the 500 from the server can be recognised in it.
    EXPECT_EQ(tab->error(), QStringLiteral("ForumDataException: Failed to load feature topics (status 500)."));
    auto* error = tab->findChild<QLabel*>(QStringLiteral("featuresError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    // Plain text keeps any markup in an error message from being rendered.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    auto* retry = tab->findChild<CustomFilledButton*>(QStringLiteral("featuresRetry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    // The same spy waits for a second signal, which shows that Retry really ran a new load to its
    // end.
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_FALSE(tab->error().has_value());
    EXPECT_TRUE(tab->features().isEmpty());
    EXPECT_FALSE(tab->isLoading());
}

// Loading still ends with listLoaded, so whoever waits for it is not left hanging and the tab does
// not stay in its loading state.
TEST(InfoViewFeaturesTabTest, WithoutAForumAddressNothingIsAskedAndTheListIsEmpty)
{
    QWidget host;
    auto* tab = new InfoViewFeaturesTab(ForumData(QString()), &host);
    host.show();
    QSignalSpy loaded(tab, &InfoViewFeaturesTab::listLoaded);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(tab->error().has_value());
    EXPECT_FALSE(tab->isLoading());
    EXPECT_TRUE(tab->features().isEmpty());
    // Only visible labels are collected. An exact match shows that the empty notice stands alone,
    // with no error text beside it.
    QStringList shown;
    for (QLabel* label : tab->findChildren<QLabel*>())
        if (label->isVisible())
            shown.append(label->text());
    EXPECT_EQ(shown, QStringList { QStringLiteral("No upcoming features have been posted yet.") });
}

// A short list never scrolls, so no scroll event can start the body requests; showing the tab has
// to do it.
TEST(InfoViewFeaturesTabTest, AListThatFitsLoadsItsDescriptionsOnceItIsShown)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    const json topics = json::array({ featuresTabTopic(1, "One", 1), featuresTabTopic(2, "Two", 2) });
    server.route("GET", QStringLiteral("/c/feature/5.json"), [topics](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "topic_list", { { "topics", topics } } } });
    });
    for (int id : { 1, 2 })
        server.route("GET", QStringLiteral("/t/%1.json").arg(id), [id](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "post_stream", { { "posts", json::array({
                { { "post_number", 1 }, { "cooked", "Body " + std::to_string(id) } } }) } } } });
        });
    // The panel's other tab is in front while the list loads.
    QWidget host;
    host.resize(700, 500);
    auto* tab = new InfoViewFeaturesTab(ForumData(server.url()), &host);
    tab->resize(host.size());
    // An explicit hide() keeps the tab hidden when its parent is shown below.
    tab->hide();
    host.show();
    QSignalSpy loaded(tab, &InfoViewFeaturesTab::listLoaded);
    ASSERT_TRUE(loaded.wait(10000));
    ASSERT_EQ(tab->features().size(), 2);
    QTest::qWait(200); // quiet period: nothing is asked for while hidden
    EXPECT_EQ(featuresTabRequestsFor(server, 1) + featuresTabRequestsFor(server, 2), 0);

    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->features().at(0).bodyLoaded && tab->features().at(1).bodyLoaded; },
                                10000));
    // Topic 2 has more votes and comes first.
    EXPECT_EQ(tab->features().at(0).body, QStringLiteral("Body 2"));
    // Confirms that everything fits, so the bodies arrived without any scrolling.
    EXPECT_EQ(tab->list()->verticalScrollBar()->maximum(), 0);
    // Growing asks for nothing twice.
    tab->resize(700, 600);
    QTest::qWait(200); // quiet period: a repeated request would be sent in this time
    EXPECT_EQ(featuresTabRequestsFor(server, 1), 1);
    EXPECT_EQ(featuresTabRequestsFor(server, 2), 1);
}

namespace {

// Records the addresses handed to the system instead of opening them.
class FeaturesTabPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url.toString());
        return opens;
    }
    QStringList opened;
    // What openUrl() reports back; true counts as a successful opening.
    bool opens = true;
};

} // namespace

// Only the https address may reach the platform. The file: and javascript: addresses are stopped
// before that, and the user is told that nothing opened.
TEST(InfoViewFeaturesTabTest, OpensOnlyWebAddressesAndSaysWhenOneDidNotOpen)
{
    FeaturesTabPlatform platform;
    // The platform is a local object, so the pointer is cleared again at the end of the test.
    Platform::setInstance(&platform);
    QWidget host;
    auto* tab = new InfoViewFeaturesTab(ForumData(QString()), &host);
    host.show();
    tab->openFeatureUrl(QStringLiteral("https://forum.example/t/a/1"));
    tab->openFeatureUrl(QStringLiteral("file:///etc/passwd"));
    tab->openFeatureUrl(QStringLiteral("javascript:alert(1)"));
    EXPECT_EQ(platform.opened, QStringList { QStringLiteral("https://forum.example/t/a/1") });
    // The notice is recognised by its text among the host's labels.
    const auto notices = [&host] {
        int count = 0;
        for (QLabel* label : host.findChildren<QLabel*>())
            count += label->text() == QLatin1String("Could not open the feature details.");
        return count;
    };
    // At least one, because it does not matter whether two refusals in a row show one notice or
    // two.
    EXPECT_GE(notices(), 1);
    Platform::setInstance(nullptr);
}
