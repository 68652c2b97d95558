/*
 * Serves canned HTTP answers on the loopback address from the Qt event loop. Bytes gather in a
 * buffer for each connection until one request is complete; it is then recorded, announced by a
 * signal and matched to an answer. Answers come from one-shot queues, direct routes or handlers
 * that reply later, and all of them leave through sendLater and send, which closes the connection.
 * Since sockets and timers need the event loop, a test must let it run while it waits.
 */
#include "fake_http_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QString routeKey(const QByteArray& method, const QString& path)
{
    // The key has no query part, so "/a?x=1" and "/a?x=2" share a route. A method of "*" makes the
    // key that answer() tries after the exact method.
    return QString::fromLatin1(method) + u' ' + path;
}

} // namespace

nlohmann::ordered_json FakeHttpServer::Request::json() const
{
    // Parsing without exceptions: a body that is empty or not JSON gives a null value instead of
    // throwing.
    auto value = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    return value.is_discarded() ? nlohmann::ordered_json() : value;
}

FakeHttpServer::Response FakeHttpServer::Response::json(const nlohmann::ordered_json& value, int status)
{
    Response response;
    response.status = status;
    response.body = QByteArray::fromStdString(value.dump());
    return response;
}

FakeHttpServer::Response FakeHttpServer::Response::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(quint16 port)
{
    return _server->listen(QHostAddress::LocalHost, port);
}

quint16 FakeHttpServer::port() const
{
    // Port 0 passed to listen() lets the system choose, and the port really used is read back
    // here; it is 0 while the server is not listening.
    return _server->serverPort();
}

QString FakeHttpServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // A key lives in one of the two route tables, so the latest registration replaces an earlier
    // one of either kind.
    _laterRoutes.remove(routeKey(method, path));
    _routes.insert(routeKey(method, path), std::move(handler));
}

void FakeHttpServer::routeLater(const QByteArray& method, const QString& path, AsyncHandler handler)
{
    _routes.remove(routeKey(method, path));
    _laterRoutes.insert(routeKey(method, path), std::move(handler));
}

void FakeHttpServer::enqueue(const QByteArray& method, const QString& path, Response response)
{
    const QString key = routeKey(method, path);
    // Answers for one key are kept in order, each used once. An entry stays in the list after its
    // answers are used up, so lookups must also test that its queue is not empty.
    for (auto& entry : _queued) {
        if (entry.first == key) {
            entry.second.push_back(std::move(response));
            return;
        }
    }
    _queued.append({ key, std::deque<Response> { std::move(response) } });
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString& path) const
{
    QList<Request> matching;
    for (const Request& request : _requests) {
        if (request.path == path)
            matching << request;
    }
    return matching;
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        _buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            _buffers.remove(socket);
            // Deleted later because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    // readyRead may bring any part of a request, so each call looks at the whole buffer again and
    // returns until the blank line after the headers is there.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    // Splitting at '\n' leaves a '\r' on each line, which the trimming below removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    const QUrl target(QString::fromUtf8(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target.query());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With the headers ending at 40 and a length of 5, the
    // request is complete at 49 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // One request per connection: later bytes on this socket are no longer read, in keeping with
    // the "Connection: close" that is sent.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    _requests << request;
    // Sent before an answer is chosen, so a directly connected slot can still enqueue one for this
    // very request.
    Q_EMIT requestReceived(request);
    AsyncHandler later = _fallback;
    bool queued = false;
    // An answer queued for the exact method goes ahead of a later route, which in turn goes ahead
    // of "*" entries. The fallback is left for requests that nothing else matches.
    for (const auto& entry : _queued)
        queued = queued || (entry.first == routeKey(request.method, request.path) && !entry.second.empty());
    if (const auto it = _laterRoutes.constFind(routeKey(request.method, request.path));
        it != _laterRoutes.cend() && !queued)
        later = *it;
    else if (hasAnswer(request))
        later = nullptr;
    if (later) {
        // The handler may reply long after this call, when the client has hung up or the server is
        // gone; the guarded pointers then turn the reply into nothing.
        QPointer<QTcpSocket> guarded(socket);
        QPointer<FakeHttpServer> self(this);
        later(request, [self, guarded](const Response& response) {
            if (self && guarded)
                self->sendLater(guarded, response);
        });
        return;
    }
    sendLater(socket, answer(request));
}

void FakeHttpServer::sendLater(QTcpSocket* socket, const Response& response)
{
    if (response.delayMs > 0) {
        QPointer<QTcpSocket> guarded(socket);
        // The server as context cancels the timer when it is destroyed, and the guard covers a
        // socket that closes during the delay.
        QTimer::singleShot(response.delayMs, this, [this, guarded, response]() {
            if (guarded)
                send(guarded, response);
        });
    } else {
        send(socket, response);
    }
}

bool FakeHttpServer::hasAnswer(const Request& request) const
{
    // Must look in the same places as answer(): a key found there but missed here would go to the
    // fallback instead.
    for (const QString& key : { routeKey(request.method, request.path), routeKey("*", request.path) }) {
        for (const auto& entry : _queued) {
            if (entry.first == key && !entry.second.empty())
                return true;
        }
        if (_routes.contains(key))
            return true;
    }
    return false;
}

FakeHttpServer::Response FakeHttpServer::answer(const Request& request)
{
    // Queues for both keys are tried before any route, so a queued "*" answer goes ahead of a
    // route for the exact method.
    for (const QString& key : { routeKey(request.method, request.path), routeKey("*", request.path) }) {
        for (auto& entry : _queued) {
            if (entry.first == key && !entry.second.empty()) {
                Response response = std::move(entry.second.front());
                entry.second.pop_front();
                return response;
            }
        }
    }
    for (const QString& key : { routeKey(request.method, request.path), routeKey("*", request.path) }) {
        const auto it = _routes.constFind(key);
        if (it != _routes.constEnd())
            return it.value()(request);
    }
    return Response::json({ { "error", "no route for " + request.path.toStdString() } }, 404);
}

void FakeHttpServer::send(QTcpSocket* socket, const Response& response)
{
    if (response.dropConnection) {
        // Closes at once without writing a byte, so the client sees a broken connection and no
        // status.
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // Without the length, the client can tell the end of the body just by the connection closing.
    if (!response.omitContentLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    // Closes after the bytes still waiting have been written, unlike abort(), which would discard
    // them.
    socket->disconnectFromHost();
}

} // namespace cirrodesk::test
