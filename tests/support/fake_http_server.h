#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace cirrodesk::test {

// A small HTTP/1.1 server on 127.0.0.1 for services that cannot be reached from
// here and for remote-control commands that the packaged rclone lacks. Routes
// answer by method and path; scripted answers are served first, in order;
// every request is recorded.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        nlohmann::ordered_json json() const;   // null when the body is not JSON
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;          // wait this long before answering
        bool dropConnection = false;  // close without answering
        bool omitContentLength = false; // the body ends when the connection closes

        static Response json(const nlohmann::ordered_json& value, int status = 200);
        static Response text(const QByteArray& body, int status = 200, const QByteArray& contentType = "text/plain");
    };

    using Handler = std::function<Response(const Request&)>;
    // Answers later: the handler calls reply once, when it has the answer.
    using AsyncHandler = std::function<void(const Request&, std::function<void(const Response&)> reply)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on the loopback port (0: a free one).
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString url() const;  // "http://127.0.0.1:<port>"

    // method "*" matches every method. A later route for the same key replaces it.
    void route(const QByteArray& method, const QString& path, Handler handler);
    // A route that answers later (the handler calls reply once); it replaces
    // a plain route of the same key.
    void routeLater(const QByteArray& method, const QString& path, AsyncHandler handler);
    // Answers the next matching request with this, before any route.
    void enqueue(const QByteArray& method, const QString& path, Response response);
    // Answers every request that no queued answer or route matches (a
    // forwarding proxy, for one); without it such a request gets 404.
    void setFallback(AsyncHandler handler) { _fallback = std::move(handler); }

    QList<Request> requests() const { return _requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { _requests.clear(); }

Q_SIGNALS:
    void requestReceived(const cirrodesk::test::FakeHttpServer::Request& request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    Response answer(const Request& request);
    bool hasAnswer(const Request& request) const;
    void sendLater(QTcpSocket* socket, const Response& response);
    void send(QTcpSocket* socket, const Response& response);

    QTcpServer* _server = nullptr;
    QHash<QString, Handler> _routes;  // key: method + ' ' + path
    QHash<QString, AsyncHandler> _laterRoutes;
    QList<QPair<QString, std::deque<Response>>> _queued;
    QList<Request> _requests;
    QHash<QTcpSocket*, QByteArray> _buffers;
    AsyncHandler _fallback;
};

} // namespace cirrodesk::test
