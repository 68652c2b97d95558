#include "web_server/web_request_gate.h"

#include "base/dprint.h"
#include "platform/socket_output.h"
#include "web_server/web_exchange.h"
#include "web_server/web_pipeline.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace cirrodesk {

namespace {

// The raw bytes of a refusal: the error answer with the security headers,
// and the promise to close.
QByteArray gateRefusalBytes(int status, const QString& text)
{
    WebAnswer answer = WebAnswer::error(status, text);
    applySecurityHeaders(answer, true);
    answer.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    return webAnswerBytes(answer);
}

// Where the request line of a head starts: after the blank lines a client
// may send before it, as the HTTP server skips them.
qsizetype requestLineStart(const QByteArray& head)
{
    qsizetype start = 0;
    while (start < head.size() && (head.at(start) == '\r' || head.at(start) == '\n'))
        ++start;
    return start;
}

// The request line of a head, without its line end.
QByteArray requestLineOf(const QByteArray& head)
{
    const qsizetype start = requestLineStart(head);
    const qsizetype end = head.indexOf('\n', start);
    QByteArray line = head.mid(start, end < 0 ? -1 : end - start);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The protocol a request head's first line names ("GET / HTTP/1.0").
QByteArray requestLineVersion(const QByteArray& head)
{
    return requestLineOf(head).trimmed().split(' ').constLast().toUpper();
}

bool isHeaderNameCharacter(char c)
{
    // A token's characters, and the blank the HTTP server's parser lets by.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::strchr("!#$%&'*+-.^_`|~ ", c) != nullptr;
}

WebRequestFraming::Refusal malformedRequest(const char* what)
{
    return { 400, QString::fromLatin1(what), 0 };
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

QList<WebRequestFraming::Request> WebRequestFraming::read(const QByteArray& data)
{
    QList<Request> complete;
    qsizetype position = 0;
    const auto finish = [this, &complete] {
        complete.append(Request { _requestStart, _headLength, _bodyLength, std::exchange(_version, QByteArray()) });
        _headLength = 0;
        _bodyLength = 0;
    };
    while (position < data.size() && !_refusal) {
        if (_bodyLeft > 0) {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(_bodyLeft, data.size() - position));
            position += take;
            _bodyLeft -= take;
            if (_bodyLeft == 0)
                finish();
            continue;
        }
        if (_head.isEmpty())
            _requestStart = _read + position;
        // Where the empty line ends in data: across the seam with the part
        // of the head read before, or further on.
        qsizetype end = -1;
        if (!_head.isEmpty()) {
            const qsizetype carried = std::min<qsizetype>(3, _head.size());
            const qsizetype found = (_head.right(carried) + data.mid(position, 3)).indexOf("\r\n\r\n");
            if (found >= 0)
                end = position + found + 4 - carried;
        }
        if (end < 0) {
            const qsizetype found = data.indexOf("\r\n\r\n", position);
            if (found >= 0)
                end = found + 4;
        }
        if (end < 0) {
            _head.append(data.constData() + position, data.size() - position);
            position = data.size();
            // The request line is looked at once it is whole: a line that is
            // no request is refused without waiting for an empty line.
            for (; !_lineChecked && _lineScan < _head.size(); ++_lineScan) {
                const char c = _head.at(_lineScan);
                if (c != '\n') {
                    _lineText = _lineText || c != '\r';
                    continue;
                }
                if (!_lineText)
                    continue;
                if (std::optional<Refusal> refusal = checkRequestLine(_head, _lineScan)) {
                    refuse(std::move(*refusal));
                    break;
                }
                _lineChecked = true;
            }
            if (_refusal)
                break;
            if (_head.size() > WebRequestGate::kMaxHeadBytes)
                refuse({ 431, QStringLiteral("Request head too large"), 0 });
            break;
        }
        const QByteArray head = std::exchange(_head, QByteArray()) + data.mid(position, end - position);
        _lineChecked = false;
        _lineText = false;
        _lineScan = 0;
        position = end;
        qint64 bodyLength = 0;
        if (std::optional<Refusal> refusal = checkHead(head, bodyLength)) {
            refuse(std::move(*refusal));
            break;
        }
        _headLength = head.size();
        _bodyLength = bodyLength;
        _version = requestLineVersion(head);
        _bodyLeft = bodyLength;
        if (_bodyLeft == 0)
            finish();
    }
    _read += data.size();
    return complete;
}

void WebRequestFraming::refuse(Refusal refusal)
{
    refusal.at = _requestStart;
    _refusal = std::move(refusal);
    _head.clear();
    _bodyLeft = 0;
}

std::optional<WebRequestFraming::Refusal> WebRequestFraming::checkRequestLine(const QByteArray& head, qsizetype lineEnd)
{
    // A first line longer than a whole head may be is refused for its
    // length, however its bytes came.
    if (lineEnd > WebRequestGate::kMaxHeadBytes)
        return Refusal { 431, QStringLiteral("Request head too large"), 0 };
    const qsizetype start = requestLineStart(head);
    QByteArray line = head.mid(start, lineEnd - start);
    if (line.endsWith('\r'))
        line.chop(1);
    const QList<QByteArray> parts = line.split(' ');
    static const QByteArrayList methods { "GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH", "CONNECT", "TRACE" };
    if (parts.size() != 3 || !methods.contains(parts.at(0)) || parts.at(1).isEmpty())
        return malformedRequest("Malformed request line");
    for (const char c : parts.at(1)) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return malformedRequest("Malformed request line");
    }
    const QByteArray& version = parts.at(2);
    if (version.size() != 8 || !version.startsWith("HTTP/") || version.at(6) != '.' || !std::isdigit(static_cast<unsigned char>(version.at(5)))
        || !std::isdigit(static_cast<unsigned char>(version.at(7))))
        return malformedRequest("Malformed request line");
    return std::nullopt;
}

std::optional<WebRequestFraming::Refusal> WebRequestFraming::checkHead(const QByteArray& head, qint64& bodyLength)
{
    const qsizetype start = requestLineStart(head);
    const qsizetype lineEnd = head.indexOf('\n', start);
    if (lineEnd < 0) {
        // Blank lines only.
        if (head.size() > WebRequestGate::kMaxHeadBytes)
            return Refusal { 431, QStringLiteral("Request head too large"), 0 };
        return malformedRequest("Malformed request line");
    }
    if (std::optional<Refusal> refusal = checkRequestLine(head, lineEnd))
        return refusal;
    if (head.size() > WebRequestGate::kMaxHeadBytes)
        return Refusal { 431, QStringLiteral("Request head too large"), 0 };
    std::optional<qint64> length;
    const QList<QByteArray> lines = head.mid(lineEnd + 1).split('\n');
    for (const QByteArray& raw : lines) {
        QByteArray line = raw;
        if (line.endsWith('\r'))
            line.chop(1);
        // The empty line that ends the head, and a folded value's next line.
        if (line.isEmpty() || line.startsWith(' ') || line.startsWith('\t'))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isHeaderNameCharacter))
            return malformedRequest("Malformed header line");
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding")
            return Refusal { 411, QStringLiteral("A request body needs a Content-Length"), 0 };
        if (name != "content-length")
            continue;
        bool ok = false;
        const qint64 declared = value.toLongLong(&ok);
        const bool digitsOnly = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!ok || !digitsOnly || (length && *length != declared))
            return Refusal { 400, QStringLiteral("Invalid Content-Length"), 0 };
        length = declared;
    }
    if (length && *length > WebRequestGate::kMaxBodyBytes)
        return Refusal { 413, QStringLiteral("Request body too large"), 0 };
    bodyLength = length.value_or(0);
    return std::nullopt;
}

WebConnection::WebConnection(int descriptor, QObject* parent)
    : QObject(parent)
    , _descriptor(descriptor)
{
}

WebConnection::~WebConnection()
{
    if (_descriptor >= 0)
        closeSocketDescriptor(_descriptor);
}

void WebConnection::requestRead(const QByteArray& version)
{
    _versions.push_back(version);
    ++_owed;
}

QByteArray WebConnection::takeRequestVersion()
{
    if (_versions.empty())
        return QByteArrayLiteral("HTTP/1.1");
    QByteArray version = std::move(_versions.front());
    _versions.pop_front();
    return version;
}

void WebConnection::sendAnswer(const QByteArray& bytes)
{
    if (_owed > 0)
        --_owed;
    // A refusal that waited for this answer goes out with it, in one write
    // that the close follows.
    if (_owed == 0 && !_refusal.isEmpty())
        send(bytes + std::exchange(_refusal, QByteArray()));
    else
        send(bytes);
    emit answered();
    if (_closing && _owed == 0)
        closeWhenSent();
}

void WebConnection::refuseAfterOwed(const QByteArray& bytes)
{
    if (_owed == 0) {
        send(bytes);
        closeWhenSent();
        return;
    }
    _refusal = bytes;
    _closing = true;
}

void WebConnection::send(const QByteArray& bytes)
{
    if (_descriptor < 0)
        return;
    _queued += bytes;
    flush();
}

void WebConnection::closeWhenSent()
{
    _closing = true;
    _owed = 0;
    if (_descriptor >= 0 && _sentOfQueued >= _queued.size())
        closeNow();
}

void WebConnection::closeAfterAnswersOwed()
{
    _owed -= std::min(_owed, int(_versions.size()));
    _versions.clear();
    _closing = true;
    if (_owed == 0)
        closeWhenSent();
}

void WebConnection::socketClosed(bool peerEnded)
{
    // A close decided before (a refusal, a request taken no further) still
    // waits for the answers owed before it: they go out.
    if ((!peerEnded && !_closing) || _owed == 0)
        closeWhenSent();
    else
        _closing = true;
}

// As much as the socket takes now; the rest when it is writable again.
void WebConnection::flush()
{
    while (_descriptor >= 0 && _sentOfQueued < _queued.size()) {
        const qint64 sent = sendOnSocket(_descriptor, _queued.constData() + _sentOfQueued, _queued.size() - _sentOfQueued);
        if (sent < 0) {
            // The client is gone: nothing more can reach it.
            _queued.clear();
            _sentOfQueued = 0;
            closeNow();
            return;
        }
        if (sent == 0) {
            if (!_writable) {
                _writable = new QSocketNotifier(_descriptor, QSocketNotifier::Write, this);
                connect(_writable, &QSocketNotifier::activated, this, &WebConnection::flush);
            }
            _writable->setEnabled(true);
            return;
        }
        _sentOfQueued += sent;
    }
    _queued.clear();
    _sentOfQueued = 0;
    if (_writable)
        _writable->setEnabled(false);
    if (_closing && _owed == 0 && _descriptor >= 0)
        closeNow();
}

void WebConnection::closeNow()
{
    if (_writable) {
        _writable->setEnabled(false);
        delete _writable;
        _writable = nullptr;
    }
    if (_descriptor >= 0) {
        closeSocketDescriptor(_descriptor);
        _descriptor = -1;
    }
    deleteLater();
}

// Follows the requests of one connection through its framing, and the time
// each part takes.
class RequestFramer : public QObject {
public:
    RequestFramer(QTcpSocket* socket, QPointer<QObject> httpServer, WebConnection* connection)
        : QObject(socket)
        , _socket(socket)
        , _httpServer(std::move(httpServer))
        , _connection(connection)
    {
        _limit.setSingleShot(true);
        connect(&_limit, &QTimer::timeout, this, &RequestFramer::onLimitReached);
        connect(socket, &QTcpSocket::readyRead, this, &RequestFramer::onReadyRead);
        connect(connection, &WebConnection::answered, this, &RequestFramer::followPhase);
        connect(socket, &QTcpSocket::disconnected, this, [this] { onClosed(_socket->error() == QAbstractSocket::RemoteHostClosedError); });
        enterPhase(Phase::Idle);
    }
    // Gone with its socket without a word of the close: the server's own.
    ~RequestFramer() override { onClosed(false); }

    WebConnection* connection() const { return _connection; }

    // Called once the HTTP server reads the socket: what it leaves in the
    // buffer after each of its reads was framed here already.
    void followServerReads()
    {
        connect(_socket, &QTcpSocket::readyRead, this, [this] {
            _framedInBuffer = _socket->bytesAvailable();
            refuseOnceReached();
        });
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
        // The socket's buffer still holds what the HTTP server has not read
        // yet, framed here before: only what follows it is new.
        const qint64 available = _socket->bytesAvailable();
        const QByteArray fresh = _socket->peek(available).mid(std::min(_framedInBuffer, available));
        _framedInBuffer = available;
        _arrived += fresh.size();
        for (const WebRequestFraming::Request& request : _framing.read(fresh)) {
            if (_connection)
                _connection->requestRead(request.version);
        }
        if (_framing.refused()) {
            refuseOnceReached();
            return;
        }
        followPhase();
    }

    // The HTTP server reads one request at a time: the requests before a
    // refused one are still its to read and answer. The refusal takes the
    // connection from it once it has read up to the refused request.
    void refuseOnceReached()
    {
        const std::optional<WebRequestFraming::Refusal>& refusal = _framing.refusal();
        if (_refused || !refusal)
            return;
        const qint64 readByServer = _arrived - _socket->bytesAvailable();
        if (readByServer >= refusal->at)
            refuse(refusal->status, refusal->text);
    }

    void followPhase()
    {
        if (_refused)
            return;
        if (_framing.inBody())
            enterPhase(Phase::Body);
        else if (_framing.inHead())
            enterPhase(Phase::Head);
        else if (unanswered() > 0)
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
        if (unanswered() > 0) {
            _refused = true;
            appLogWarning(QStringLiteral("WebServer: closed a connection from %1: a request came too slowly").arg(_socket->peerAddress().toString()));
            _socket->abort();
            return;
        }
        refuse(408, _phase == Phase::Head ? QStringLiteral("The request head came too slowly")
                                          : QStringLiteral("The request body came too slowly"));
    }

    // Answers after the answers owed before it and closes; the HTTP server
    // sees nothing more of this connection and no byte of the body is kept.
    void refuse(int status, const QString& text)
    {
        _refused = true;
        _limit.stop();
        if (_httpServer)
            QObject::disconnect(_socket, &QTcpSocket::readyRead, _httpServer, nullptr);
        appLogWarning(QStringLiteral("WebServer: refused a request from %1: %2").arg(_socket->peerAddress().toString(), text));
        _socket->readAll();
        if (_connection)
            _connection->refuseAfterOwed(gateRefusalBytes(status, text));
        closeSocketSoon(_socket);
    }

    int unanswered() const { return _connection ? _connection->owedAnswers() : 0; }

    // The socket closed; by the client's end of input (then what it asked
    // for is still answered, unless it was refused) or by the server.
    void onClosed(bool peerEnded)
    {
        if (!_connection)
            return;
        _connection->socketClosed(peerEnded && !_refused);
        _connection = nullptr;
    }

    QTcpSocket* _socket;
    QPointer<QObject> _httpServer;
    QPointer<WebConnection> _connection;
    QTimer _limit;
    Phase _phase = Phase::Idle;
    WebRequestFraming _framing;
    // Bytes at the start of the socket's buffer that were framed already.
    qint64 _framedInBuffer = 0;
    // Bytes that came on the connection so far.
    qint64 _arrived = 0;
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
    const int output = duplicateSocketDescriptor(descriptor);
    if (output < 0) {
        appLogWarning(QStringLiteral("WebServer: could not take a connection: no descriptor left to answer on"));
        delete socket;
        return;
    }
    // Connected before the HTTP server takes the socket, so it reads first.
    auto* framer = new RequestFramer(socket, _httpServer, new WebConnection(output, this));
    _framers.insert(socket, framer);
    const auto forget = [this, socket] {
        _framers.remove(socket);
        if (_framers.size() < maxConnections)
            _fullLogged = false;
    };
    connect(socket, &QTcpSocket::disconnected, this, forget);
    connect(socket, &QObject::destroyed, this, forget);
    // The HTTP server takes the socket and connects its reading here (on
    // pendingConnectionAvailable); what is connected after it runs after it.
    addPendingConnection(socket);
    framer->followServerReads();
}

QPointer<WebConnection> WebRequestGate::connectionOf(QTcpSocket* socket) const
{
    const RequestFramer* framer = _framers.value(socket);
    return framer ? QPointer<WebConnection>(framer->connection()) : nullptr;
}

} // namespace cirrodesk
