#pragma once

#include <QHash>
#include <QPointer>
#include <QTcpServer>

#include <chrono>

class QTcpSocket;

namespace cirrodesk {

class RequestFramer;

// The listening socket of the web server. It reads along with every
// connection (without taking the bytes) and refuses a request whose head
// is too large or whose body would be: a declared body over kMaxBodyBytes
// gets 413 before any of it is read, a body without a length (chunked) 411,
// a head over kMaxHeadBytes 431, a malformed length 400; the connection is
// then closed and whatever else it sends is dropped. Requests that pass go
// to the HTTP server bound to it unchanged.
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

    // The HTTP server wrote its answer to one request of socket: when no
    // other answer is owed, the connection's idle limit starts.
    void answerWritten(QTcpSocket* socket);

    int openConnections() const { return int(_framers.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QPointer<QObject> _httpServer;
    QHash<QTcpSocket*, RequestFramer*> _framers;
    bool _fullLogged = false;
};

} // namespace cirrodesk
