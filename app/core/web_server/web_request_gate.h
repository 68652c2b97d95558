#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <optional>

class QSocketNotifier;
class QTcpSocket;

namespace cirrodesk {

class RequestFramer;

// What the gate follows of one connection's bytes, without the connection:
// the requests' heads (up to their empty line), then as many body bytes as
// each head declares. The first refusal ends it; no byte after it is read.
class WebRequestFraming {
public:
    struct Refusal {
        int status = 0;
        QString text;
        // Where the refused request starts among the connection's bytes.
        qint64 at = 0;
    };
    // One request read whole: where it starts among the connection's bytes
    // (counted from its first), the lengths of its head (with the empty
    // line) and of its body, and the protocol its request line names
    // ("HTTP/1.1", "HTTP/1.0").
    struct Request {
        qint64 start = 0;
        qint64 headLength = 0;
        qint64 bodyLength = 0;
        QByteArray version;
    };

    // The connection's next bytes, in order: the requests they complete. A
    // refusal among them ends the reading (refusal() tells which).
    QList<Request> read(const QByteArray& data);

    bool refused() const { return _refusal.has_value(); }
    const std::optional<Refusal>& refusal() const { return _refusal; }
    // Part of a request's head has come, or part of its body is still owed.
    bool inHead() const { return !_head.isEmpty(); }
    bool inBody() const { return _bodyLeft > 0; }

    // One complete head: a refusal, or none and the length of the body that
    // follows it in bodyLength. A head that is no request (its first line is
    // not "METHOD target HTTP/x.y" with a method the server knows, a header
    // line has no name) gets 400; so does its first line alone, once it is
    // whole (checkRequestLine), before the rest of the head has come.
    static std::optional<Refusal> checkHead(const QByteArray& head, qint64& bodyLength);
    // The request line of a head that has come as far as its first line
    // end: a refusal, or none.
    static std::optional<Refusal> checkRequestLine(const QByteArray& head, qsizetype lineEnd);

private:
    void refuse(Refusal refusal);

    QByteArray _head;
    bool _lineChecked = false; // the head under way has passed its request line check
    bool _lineText = false;    // ... and a byte of its request line has come
    qsizetype _lineScan = 0;   // ... and how far its bytes were looked at for the line's end
    qint64 _read = 0;          // bytes read so far
    qint64 _requestStart = 0;  // where the request under way starts
    qint64 _headLength = 0;    // its head's length once the head is complete
    qint64 _bodyLength = 0;
    qint64 _bodyLeft = 0;
    QByteArray _version;       // of the request under way once its head is complete
    std::optional<Refusal> _refusal;
};

// What the server keeps of one connection beside the socket it reads: the
// protocol of each request read and not yet answered, and the sending side.
// Everything the server sends goes out through a descriptor of its own (a
// duplicate of the socket's), since the socket takes the end of the client's
// input for the end of the connection and closes: a client that ended only
// its sending half after its requests (shutdown(SHUT_WR)) still gets every
// answer owed to it. Closed once the socket is closed and nothing is owed,
// at once (after what was sent) when the server closed the socket, and with
// the gate at the latest; it then deletes itself.
class WebConnection : public QObject {
    Q_OBJECT
public:
    WebConnection(int descriptor, QObject* parent);
    ~WebConnection() override;

    // A request was read whole: an answer is owed to it.
    void requestRead(const QByteArray& version);
    // The protocol of the oldest request read and not yet taken: the HTTP
    // server hands that request on.
    QByteArray takeRequestVersion();
    int owedAnswers() const { return _owed; }

    // The answer to the oldest request that is owed one.
    void sendAnswer(const QByteArray& bytes);
    // Bytes that answer no request read (a refusal).
    void send(const QByteArray& bytes);
    // Sends a refusal once every answer owed before it is out, then closes;
    // nothing later goes out.
    void refuseAfterOwed(const QByteArray& bytes);
    // Sends what is queued, then closes; nothing later goes out.
    void closeWhenSent();
    // The HTTP server takes the requests read and not yet handed to it no
    // further (it ends the connection at a switch to WebSocket): they get no
    // answer. The answers owed to the requests handed before them still go
    // out, also once the socket is closed; then the connection closes.
    void closeAfterAnswersOwed();
    // The socket closed. peerEnded: the client ended its input, and the
    // answers still owed go out before the close (as they do after a close
    // decided before: a refusal, closeAfterAnswersOwed()).
    void socketClosed(bool peerEnded);
    bool isOpen() const { return _descriptor >= 0; }

signals:
    void answered();

private:
    void flush();
    void closeNow();

    int _descriptor;
    QSocketNotifier* _writable = nullptr;
    QByteArray _queued;
    qsizetype _sentOfQueued = 0;
    // Of the requests read and not yet handed to the HTTP server.
    std::deque<QByteArray> _versions;
    int _owed = 0;
    bool _closing = false;
    // A refusal waiting for the answers owed before it.
    QByteArray _refusal;
};

// The listening socket of the web server. It reads along with every
// connection (without taking the bytes) and refuses a request whose head
// is too large or whose body would be: a declared body over kMaxBodyBytes
// gets 413 before any of it is read, a body without a length (chunked) 411,
// a head over kMaxHeadBytes 431, a malformed length 400, and so does what is
// no request at all (a line of text); the answers owed to the requests
// before it go out first, then the refusal, and the connection is closed;
// whatever else it sends is dropped. Requests that pass go to the HTTP
// server bound to it unchanged.
//
// It also bounds what a slow or silent client can hold: a request head must
// arrive within headTimeout of its first byte and a body within bodyTimeout
// of its head (else 408 and the close); a connection with no request in
// progress and no answer owed is closed after idleTimeout; beyond
// maxConnections open connections a new one gets 503 and the close.
class WebRequestGate : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    static inline std::chrono::milliseconds headTimeout { std::chrono::seconds(10) };
    static inline std::chrono::milliseconds bodyTimeout { std::chrono::seconds(60) };
    static inline std::chrono::milliseconds idleTimeout { std::chrono::seconds(60) };
    static inline int maxConnections = 100;

    explicit WebRequestGate(QObject* parent = nullptr);
    // The object whose readyRead handlers are cut from a refused connection.
    void setHttpServer(QObject* server) { _httpServer = server; }

    // The connection of a socket it accepted (its answers go out there; when
    // none is owed, the idle limit starts); null once it closed.
    QPointer<WebConnection> connectionOf(QTcpSocket* socket) const;

    int openConnections() const { return int(_framers.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QPointer<QObject> _httpServer;
    QHash<QTcpSocket*, RequestFramer*> _framers;
    bool _fullLogged = false;
};

} // namespace cirrodesk
