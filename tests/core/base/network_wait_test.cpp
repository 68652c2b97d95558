// The whole-exchange limit on a network reply.

#include "base/network_wait.h"

#include "support/await_task.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

// Accepts connections and sends the headers of an answer, then one byte every
// 50 ms, forever: an idle timeout never fires.
class TricklingServer : public QObject {
public:
    TricklingServer()
    {
        // No port is given, so the system picks a free one; url() reads it back, which is why the
        // listen has to come first.
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = _server.nextPendingConnection();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // As a child of the socket, the timer dies with it, so no tick can write to a deleted
            // socket.
            auto* timer = new QTimer(socket);
            // At one byte per 50 ms, the 100000 bytes promised would take about 5000 seconds, far
            // longer than either test waits.
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(50);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_server.serverPort())); }

private:
    QTcpServer _server;
};

} // namespace

TEST(NetworkWait, AbortsATricklingAnswerAtTheLimit)
{
    TricklingServer server;
    QNetworkAccessManager network;
    QNetworkRequest request(server.url());
    // Each byte restarts this idle timeout, and its 5 s lie beyond the 3 s bound below, so it
    // cannot be what ends the wait in time.
    request.setTransferTimeout(5000);
    QPointer<QNetworkReply> reply = network.get(request);
    ReplyDisposer dispose(reply);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(test::awaitTask(finishReplyWithin(reply, 400ms)));
    // A little under 400 ms is accepted because coarse timers may fire early.
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

TEST(NetworkWait, AReplyDeletedWhileWaitingAnswersFalseAndTheDisposerCopes)
{
    TricklingServer server;
    auto network = std::make_unique<QNetworkAccessManager>();
    QPointer<QNetworkReply> reply = network->get(QNetworkRequest(server.url()));
    {
        // The inner scope makes the disposer's destructor run after the reply is already gone.
        ReplyDisposer dispose(reply);
        QTimer::singleShot(100ms, [&network] { network.reset(); }); // deletes its replies
        EXPECT_FALSE(test::awaitTask(finishReplyWithin(reply, 5s)));
    }
    EXPECT_TRUE(reply.isNull());
    // Here the pointer is null before the wait even begins.
    EXPECT_FALSE(test::awaitTask(finishReplyWithin(reply, 1s)));
}
