#include "rc/rc_body_reader.h"
#include "rc/reply_body_reader.h"

#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>

using namespace cirrodesk;

namespace {

using test::s;

// Takes the first piece of an answer and then holds back for good.
class StuckTaker final : public RcBodyReader {
public:
    void take(QByteArray piece) override { taken += piece.size(); }
    bool holdsBack() override { return taken > 0; }
    qsizetype taken = 0;
};

class ReplyBodyReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }
    // rc/noop answers with what it is sent: an answer of about `size` bytes.
    QNetworkReply* echo(qsizetype size)
    {
        QNetworkRequest request(QUrl(daemon.address() + s("rc/noop")));
        request.setRawHeader("Authorization",
                             "Basic " + (daemon.user() + s(":") + daemon.password()).toUtf8().toBase64());
        request.setRawHeader("Content-Type", "application/json");
        sent = QByteArray::fromStdString(nlohmann::ordered_json { { "filler", std::string(std::size_t(size), 'x') } }.dump());
        return client.post(request, sent);
    }

    test::RcloneDaemonFixture daemon;
    QNetworkAccessManager client;
    QByteArray sent;
};

// A taker that holds back leaves the rest of a large answer with the daemon:
// Qt's reply holds no more than its read buffer of it, however long the
// taker waits.
TEST_F(ReplyBodyReaderTest, ATakerThatHoldsBackLeavesTheRestOfALargeAnswerWithTheDaemon)
{
    constexpr qsizetype kAnswer = qsizetype(64) << 20;
    std::unique_ptr<QNetworkReply> reply(echo(kAnswer));
    const auto taker = std::make_shared<StuckTaker>();
    ReplyBodyReader reader(*reply, taker);
    // Waited for in an event loop that does not sleep: the upload goes
    // through this thread.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&loop, &taker] {
        if (taker->taken > 0)
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_GT(taker->taken, 0);
    // quiet period: nothing more of the answer may come in, well past what
    // the sockets on both sides hold.
    QTest::qWait(3000);
    EXPECT_FALSE(reply->isFinished());
    EXPECT_LE(reply->bytesAvailable(), 2 * ReplyBodyReader::kReplyReadBuffer);
    EXPECT_FALSE(reader.isDrained());
    reader.stop();
    EXPECT_TRUE(reader.isDrained());
    reply->abort();
}

// A body kept for the request (no taker, or an answer other than 200) comes
// whole and in order, whatever its size.
TEST_F(ReplyBodyReaderTest, AKeptBodyComesWhole)
{
    for (const qsizetype size : { qsizetype(0), qsizetype(100), qsizetype(6) << 20 }) {
        SCOPED_TRACE(size);
        std::unique_ptr<QNetworkReply> reply(echo(size));
        ReplyBodyReader reader(*reply, nullptr);
        QSignalSpy drained(&reader, &ReplyBodyReader::drained);
        ASSERT_TRUE(drained.wait(60000));
        EXPECT_FALSE(reader.passedOn());
        const QByteArray body = reader.takeBody();
        EXPECT_EQ(nlohmann::ordered_json::parse(body.toStdString()), nlohmann::ordered_json::parse(sent.toStdString()));
    }
    // An error's body is kept even when there is a taker.
    QNetworkRequest request(QUrl(daemon.address() + s("rc/noop")));
    request.setRawHeader("Authorization", "Basic " + s("nobody:wrong").toUtf8().toBase64());
    std::unique_ptr<QNetworkReply> refused(client.post(request, QByteArray("{}")));
    const auto taker = std::make_shared<StuckTaker>();
    ReplyBodyReader reader(*refused, taker);
    QSignalSpy drained(&reader, &ReplyBodyReader::drained);
    ASSERT_TRUE(drained.wait(60000));
    EXPECT_EQ(refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    EXPECT_FALSE(reader.passedOn());
    EXPECT_EQ(taker->taken, 0);
    EXPECT_FALSE(reader.takeBody().isEmpty());
}

} // namespace
