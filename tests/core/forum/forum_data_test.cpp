// The forum reader against a loopback fake of the forum's JSON interface.
#include "forum/forum_data.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using json = nlohmann::ordered_json;

TEST(ForumTopicSummaryTest, ReadsEachFieldWithItsFallback)
{
    const QString base = QStringLiteral("https://forum.example");
    struct Case {
        const char* name;
        json topic;
        qint64 id;
        int replies;
        int votes;
        QString address;
        bool accepted;
    };
    // Replies are the posts without the opening one, so 5 gives 4, and 0 stays 0 instead of going
    // negative. The public vote count steps in when vote_count is absent. Values of the wrong type
    // are not converted: the id "7" reads as 0, and without an id the address is just the base. An
    // unusable slug is left empty, which gives "/t//9".
    const QList<Case> cases {
        { "full", { { "id", 12 }, { "slug", "dark-mode" }, { "posts_count", 5 }, { "vote_count", 3 },
                    { "has_accepted_answer", true } }, 12, 4, 3, base + "/t/dark-mode/12", true },
        { "public votes, no posts", { { "id", 4 }, { "slug", "x" }, { "posts_count", 0 }, { "vote_count_public", 7 } },
          4, 0, 7, base + "/t/x/4", false },
        { "nothing usable", { { "id", "7" }, { "posts_count", "5" }, { "vote_count", "2" },
                              { "has_accepted_answer", "yes" } }, 0, 0, 0, base, false },
        { "slug not text", { { "id", 9 }, { "slug", 5 } }, 9, 0, 0, base + "/t//9", false },
    };
    for (const Case& c : cases) {
        const ForumTopicSummary topic = ForumTopicSummary::fromJson(c.topic, base);
        EXPECT_EQ(topic.id, c.id) << c.name;
        EXPECT_EQ(topic.replies, c.replies) << c.name;
        EXPECT_EQ(topic.votes, c.votes) << c.name;
        EXPECT_EQ(topic.address, c.address) << c.name;
        EXPECT_EQ(topic.hasAcceptedAnswer, c.accepted) << c.name;
    }
}

TEST(ForumTopicSummaryTest, CleansMarkupToOneLineAndCutsLongBodies)
{
    // Tags vanish without leaving a space, so "<br>" joins its neighbours; the space between the
    // paragraphs comes from the line break between them. Entities such as "&amp;" are kept as they
    // are.
    EXPECT_EQ(ForumData::cleanText(json("<p>First <b>bold</b>\n para.</p>\n<p>Second&amp;<br>line</p>")),
              QStringLiteral("First bold para. Second&amp;line"));
    EXPECT_EQ(ForumData::cleanText(json("  <p>a</p>\n\n<p>b</p> ")), QStringLiteral("a b"));
    EXPECT_EQ(ForumData::cleanText(json(5)), QString());
    UpcomingFeature feature;
    // One character over the limit of 400 is cut and gets the dots, while exactly 400 come back
    // unchanged.
    const UpcomingFeature loaded = feature.copyWith(QString(401, u'x'));
    EXPECT_TRUE(loaded.bodyLoaded);
    EXPECT_EQ(loaded.truncatedBody(), QString(400, u'x') + QStringLiteral("..."));
    EXPECT_EQ(feature.copyWith(QString(400, u'y')).truncatedBody(), QString(400, u'y'));
}

TEST(ForumDataTest, ReadsTheTopicListAndReportsABadStatus)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The bare 5 among the topics must be skipped without failing the whole list, which is why two
    // topics are expected from three entries.
    server.route("GET", QStringLiteral("/c/feature/5.json"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json(
            { { "topic_list", { { "topics", json::array({ { { "id", 1 }, { "title", "<i>One</i>" } }, 5,
                                                           { { "id", 2 }, { "title", "Two" } } }) } } } });
    });
    // The trailing slash must not be doubled in the request path, or the route would not match.
    ForumData forum(server.url() + QStringLiteral("/"));
    const QList<ForumTopicSummary> topics = awaitTask(forum.fetchFeatureTopics());
    ASSERT_EQ(topics.size(), 2);
    EXPECT_EQ(topics[0].title, QStringLiteral("One"));
    EXPECT_EQ(topics[1].id, 2);

    // The queued answer is served ahead of the standing route, so this one request fails.
    server.enqueue("GET", QStringLiteral("/c/feature/5.json"), FakeHttpServer::Response::text("down", 503));
    try {
        awaitTask(forum.fetchFeatureTopics());
        // Reached only if nothing was thrown. The try block is used because the text of the
        // exception is compared too.
        ADD_FAILURE() << "no exception";
    } catch (const ForumDataException& error) {
        EXPECT_EQ(error.text(), QStringLiteral("ForumDataException: Failed to load feature topics (status 503)."));
    }

    // Not a JSON object: a failure of its own.
    server.enqueue("GET", QStringLiteral("/c/feature/5.json"), FakeHttpServer::Response::json(json::array()));
    EXPECT_THROW(awaitTask(forum.fetchFeatureTopics()), std::runtime_error);

    // Without an address nothing is asked.
    server.clearRequests();
    EXPECT_THROW(awaitTask(ForumData(QString()).fetchFeatureTopics()), ForumDataException);
    EXPECT_EQ(awaitTask(ForumData(QString()).fetchTopicBody(3)), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ForumDataTest, TakesTheFirstPostsCleanedText)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The reply is listed first on purpose: post_number 1 decides, not the position. Topic 4 has
    // no numbers, and there the first post in the list is taken.
    server.route("GET", QStringLiteral("/t/3.json"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "post_stream", { { "posts", json::array({
            { { "post_number", 2 }, { "cooked", "<p>reply</p>" } },
            { { "post_number", 1 }, { "cooked", "<p>the <b>idea</b></p>" } } }) } } } });
    });
    server.route("GET", QStringLiteral("/t/4.json"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "post_stream", { { "posts", json::array({
            { { "cooked", "<p>first</p>" } }, { { "cooked", "second" } } }) } } } });
    });
    server.route("GET", QStringLiteral("/t/5.json"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "post_stream", { { "posts", json::array() } } } });
    });
    ForumData forum(server.url());
    EXPECT_EQ(awaitTask(forum.fetchTopicBody(3)), QStringLiteral("the idea"));
    EXPECT_EQ(awaitTask(forum.fetchTopicBody(4)), QStringLiteral("first"));
    EXPECT_EQ(awaitTask(forum.fetchTopicBody(5)), std::nullopt);
    EXPECT_EQ(awaitTask(forum.fetchTopicBody(6)), std::nullopt); // 404
    server.clearRequests();
    // An id of 0 names no topic and is answered without a request.
    EXPECT_EQ(awaitTask(forum.fetchTopicBody(0)), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ForumDataTest, ARequestThatDoesNotAnswerEndsAtTheTimeLimit)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    FakeHttpServer::Response slow = FakeHttpServer::Response::json(json::object());
    // Far above both the 300 ms limit and the 3 second bound below, so a client that waited for
    // the answer would fail the test.
    slow.delayMs = 5000;
    server.route("GET", QStringLiteral("/c/feature/5.json"), [slow](const FakeHttpServer::Request&) { return slow; });
    // The limit is static and shared by all readers, so it is put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that.
    const auto saved = ForumData::requestTimeLimit;
    ForumData::requestTimeLimit = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(awaitTask(ForumData(server.url()).fetchFeatureTopics()), std::runtime_error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ForumData::requestTimeLimit = saved;
}
