#include "web_server/web_request_gate.h"

#include "base/dprint.h"
#include "web_server/web_exchange.h"
#include "web_server/web_pipeline.h"

#include <QTcpSocket>
#include <QTimer>

namespace cirrodesk {

namespace {

// Follows the requests of one connection: their heads, then as many body
// bytes as each head declares.
class RequestFramer : public QObject {
public:
    RequestFramer(QTcpSocket* socket, QPointer<QObject> httpServer)
        : QObject(socket)
        , _socket(socket)
        , _httpServer(std::move(httpServer))
    {
        connect(socket, &QTcpSocket::readyRead, this, &RequestFramer::onReadyRead);
    }

private:
    void onReadyRead()
    {
        if (_framing.refused()) {
            _socket->readAll();
            return;
        }
        if (const std::optional<WebRequestFraming::Refusal> refusal = _framing.read(_socket->peek(_socket->bytesAvailable())))
            refuse(refusal->status, refusal->text);
    }

    // Answers at once and closes; the HTTP server sees nothing more of this
    // connection and no byte of the body is kept.
    void refuse(int status, const QString& text)
    {
        if (_httpServer)
            QObject::disconnect(_socket, &QTcpSocket::readyRead, _httpServer, nullptr);
        appLogWarning(QStringLiteral("WebServer: refused a request from %1: %2").arg(_socket->peerAddress().toString(), text));
        WebAnswer answer = WebAnswer::error(status, text);
        applySecurityHeaders(answer, true);
        QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + webStatusText(status) + "\r\n";
        for (const auto& [name, value] : answer.headers)
            raw += name + ": " + value + "\r\n";
        raw += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
        _socket->readAll();
        _socket->write(raw);
        // A moment for the client to read the answer before the close (a
        // close with unread input would reset the connection under it).
        QPointer<QTcpSocket> socket(_socket);
        QTimer::singleShot(1000, _socket, [socket] {
            if (socket)
                socket->disconnectFromHost();
        });
    }

    QTcpSocket* _socket;
    QPointer<QObject> _httpServer;
    WebRequestFraming _framing;
};

} // namespace

std::optional<WebRequestFraming::Refusal> WebRequestFraming::read(const QByteArray& data)
{
    qsizetype position = 0;
    while (position < data.size() && !_refused) {
        if (_bodyLeft > 0) {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(_bodyLeft, data.size() - position));
            position += take;
            _bodyLeft -= take;
            continue;
        }
        const qsizetype searchFrom = std::max<qsizetype>(0, _head.size() - 3);
        _head.append(data.constData() + position, data.size() - position);
        const qsizetype end = _head.indexOf("\r\n\r\n", searchFrom);
        if (end < 0) {
            position = data.size();
            if (_head.size() > WebRequestGate::kMaxHeadBytes)
                return refuse({431, QStringLiteral("Request head too large")});
            break;
        }
        const qsizetype headEnd = end + 4;
        // The part of this read that belonged to the head.
        position = data.size() - (_head.size() - headEnd);
        const QByteArray head = _head.left(headEnd);
        _head.clear();
        if (std::optional<Refusal> refusal = checkHead(head, _bodyLeft))
            return refuse(std::move(*refusal));
    }
    return std::nullopt;
}

std::optional<WebRequestFraming::Refusal> WebRequestFraming::refuse(Refusal refusal)
{
    _refused = true;
    _head.clear();
    _bodyLeft = 0;
    return refusal;
}

std::optional<WebRequestFraming::Refusal> WebRequestFraming::checkHead(const QByteArray& head, qint64& bodyLength)
{
    if (head.size() > WebRequestGate::kMaxHeadBytes)
        return Refusal {431, QStringLiteral("Request head too large")};
    std::optional<qint64> length;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding")
            return Refusal {411, QStringLiteral("A request body needs a Content-Length")};
        if (name != "content-length")
            continue;
        bool ok = false;
        const qint64 declared = value.toLongLong(&ok);
        const bool digitsOnly = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!ok || !digitsOnly || (length && *length != declared))
            return Refusal {400, QStringLiteral("Invalid Content-Length")};
        length = declared;
    }
    if (length && *length > WebRequestGate::kMaxBodyBytes)
        return Refusal {413, QStringLiteral("Request body too large")};
    bodyLength = length.value_or(0);
    return std::nullopt;
}

WebRequestGate::WebRequestGate(QObject* parent)
    : QTcpServer(parent)
{
}

void WebRequestGate::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server takes the socket, so it reads first.
    new RequestFramer(socket, _httpServer);
    addPendingConnection(socket);
}

} // namespace cirrodesk
