#include "web_server/web_request_gate.h"

#include "base/dprint.h"
#include "web_server/web_exchange.h"
#include "web_server/web_pipeline.h"

#include <QTcpSocket>
#include <QTimer>

namespace cirrodesk {

namespace {

// The raw bytes of a refusal: the error answer with the security headers,
// and the promise to close.
QByteArray gateRefusalBytes(int status, const QString& text)
{
    WebAnswer answer = WebAnswer::error(status, text);
    applySecurityHeaders(answer, true);
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + ' ' + webStatusText(status) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        raw += name + ": " + value + "\r\n";
    raw += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    return raw;
}

// Closes socket a moment after its last answer went out: a close with unread
// input would reset the connection under a client still reading.
void closeSocketSoon(QTcpSocket* socket)
{
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(1000, socket, [guarded] {
        if (guarded)
            guarded->disconnectFromHost();
    });
}

} // namespace

// Follows the requests of one connection: their heads, then as many body
// bytes as each head declares, and the time each part takes.
class RequestFramer : public QObject {
public:
    RequestFramer(QTcpSocket* socket, QPointer<QObject> httpServer)
        : QObject(socket)
        , _socket(socket)
        , _httpServer(std::move(httpServer))
    {
        _limit.setSingleShot(true);
        connect(&_limit, &QTimer::timeout, this, &RequestFramer::onLimitReached);
        connect(socket, &QTcpSocket::readyRead, this, &RequestFramer::onReadyRead);
        enterPhase(Phase::Idle);
    }

    void answerWritten()
    {
        if (_unanswered > 0)
            --_unanswered;
        followPhase();
    }

private:
    // Idle: between requests with no answer owed; Head and Body: a request
    // is arriving; Answering: the HTTP server owes an answer (no limit, the
    // work behind it takes what it takes).
    enum class Phase { Idle, Head, Body, Answering };

    void onReadyRead()
    {
        if (_refused) {
            _socket->readAll();
            return;
        }
        const QByteArray data = _socket->peek(_socket->bytesAvailable());
        qsizetype position = 0;
        while (position < data.size() && !_refused) {
            if (_bodyLeft > 0) {
                const qsizetype take = static_cast<qsizetype>(std::min<qint64>(_bodyLeft, data.size() - position));
                position += take;
                _bodyLeft -= take;
                if (_bodyLeft == 0)
                    ++_unanswered;
                continue;
            }
            const qsizetype searchFrom = std::max<qsizetype>(0, _head.size() - 3);
            _head.append(data.constData() + position, data.size() - position);
            const qsizetype end = _head.indexOf("\r\n\r\n", searchFrom);
            if (end < 0) {
                position = data.size();
                if (_head.size() > WebRequestGate::kMaxHeadBytes)
                    refuse(431, QStringLiteral("Request head too large"));
                break;
            }
            const qsizetype headEnd = end + 4;
            // The part of this read that belonged to the head.
            position = data.size() - (_head.size() - headEnd);
            const QByteArray head = _head.left(headEnd);
            _head.clear();
            checkHead(head);
            if (!_refused && _bodyLeft == 0)
                ++_unanswered;
        }
        followPhase();
    }

    void checkHead(const QByteArray& head)
    {
        if (head.size() > WebRequestGate::kMaxHeadBytes) {
            refuse(431, QStringLiteral("Request head too large"));
            return;
        }
        std::optional<qint64> length;
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                refuse(411, QStringLiteral("A request body needs a Content-Length"));
                return;
            }
            if (name != "content-length")
                continue;
            bool ok = false;
            const qint64 declared = value.toLongLong(&ok);
            const bool digitsOnly = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || (length && *length != declared)) {
                refuse(400, QStringLiteral("Invalid Content-Length"));
                return;
            }
            length = declared;
        }
        if (length && *length > WebRequestGate::kMaxBodyBytes) {
            refuse(413, QStringLiteral("Request body too large"));
            return;
        }
        _bodyLeft = length.value_or(0);
    }

    void followPhase()
    {
        if (_refused)
            return;
        if (_bodyLeft > 0)
            enterPhase(Phase::Body);
        else if (!_head.isEmpty())
            enterPhase(Phase::Head);
        else if (_unanswered > 0)
            enterPhase(Phase::Answering);
        else
            enterPhase(Phase::Idle);
    }

    // A phase's limit runs from the moment the connection enters it.
    void enterPhase(Phase phase)
    {
        if (phase == _phase && _limit.isActive())
            return;
        _phase = phase;
        switch (phase) {
        case Phase::Idle: _limit.start(WebRequestGate::idleTimeout); break;
        case Phase::Head: _limit.start(WebRequestGate::headTimeout); break;
        case Phase::Body: _limit.start(WebRequestGate::bodyTimeout); break;
        case Phase::Answering: _limit.stop(); break;
        }
    }

    void onLimitReached()
    {
        if (_refused)
            return;
        if (_phase == Phase::Idle) {
            _refused = true;
            _socket->disconnectFromHost();
            return;
        }
        // An answer still owed on this connection would follow the refusal
        // and be read as the answer to the slow request: close instead.
        if (_unanswered > 0) {
            _refused = true;
            appLogWarning(QStringLiteral("WebServer: closed a connection from %1: a request came too slowly").arg(_socket->peerAddress().toString()));
            _socket->abort();
            return;
        }
        refuse(408, _phase == Phase::Head ? QStringLiteral("The request head came too slowly")
                                          : QStringLiteral("The request body came too slowly"));
    }

    // Answers at once and closes; the HTTP server sees nothing more of this
    // connection and no byte of the body is kept.
    void refuse(int status, const QString& text)
    {
        _refused = true;
        _limit.stop();
        if (_httpServer)
            QObject::disconnect(_socket, &QTcpSocket::readyRead, _httpServer, nullptr);
        appLogWarning(QStringLiteral("WebServer: refused a request from %1: %2").arg(_socket->peerAddress().toString(), text));
        _socket->readAll();
        _socket->write(gateRefusalBytes(status, text));
        closeSocketSoon(_socket);
    }

    QTcpSocket* _socket;
    QPointer<QObject> _httpServer;
    QTimer _limit;
    Phase _phase = Phase::Idle;
    QByteArray _head;
    qint64 _bodyLeft = 0;
    int _unanswered = 0;
    bool _refused = false;
};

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
    if (_framers.size() >= maxConnections) {
        if (!_fullLogged)
            appLogWarning(QStringLiteral("WebServer: %1 connections are open; new ones are refused until some close").arg(maxConnections));
        _fullLogged = true;
        // Never handed to the HTTP server; closed as soon as the answer is
        // out, so a flood holds no descriptor beyond the cap for long.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(gateRefusalBytes(503, QStringLiteral("Too many open connections")));
        socket->disconnectFromHost();
        return;
    }
    // Connected before the HTTP server takes the socket, so it reads first.
    _framers.insert(socket, new RequestFramer(socket, _httpServer));
    const auto forget = [this, socket] {
        _framers.remove(socket);
        if (_framers.size() < maxConnections)
            _fullLogged = false;
    };
    connect(socket, &QTcpSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
    addPendingConnection(socket);
}

void WebRequestGate::answerWritten(QTcpSocket* socket)
{
    if (RequestFramer* framer = _framers.value(socket))
        framer->answerWritten();
}

} // namespace cirrodesk
