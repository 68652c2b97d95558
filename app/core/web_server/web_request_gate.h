#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <optional>

namespace cirrodesk {

// What the gate follows of one connection: the requests' heads, then as many
// body bytes as each head declares. The first refusal ends it; the bytes
// after it are not looked at.
class WebRequestFraming {
public:
    struct Refusal {
        int status = 0;
        QString text;
    };

    // The next bytes of the connection, in order; a refusal when a request
    // among them is refused.
    std::optional<Refusal> read(const QByteArray& data);
    bool refused() const { return _refused; }

    // One complete head (up to its empty line): a refusal, or none and the
    // length of the body that follows it in bodyLength.
    static std::optional<Refusal> checkHead(const QByteArray& head, qint64& bodyLength);

private:
    std::optional<Refusal> refuse(Refusal refusal);

    QByteArray _head;
    qint64 _bodyLeft = 0;
    bool _refused = false;
};

// The listening socket of the web server. It reads along with every
// connection (without taking the bytes) and refuses a request whose head
// is too large or whose body would be: a declared body over kMaxBodyBytes
// gets 413 before any of it is read, a body without a length (chunked) 411,
// a head over kMaxHeadBytes 431, a malformed length 400; the connection is
// then closed and whatever else it sends is dropped. Requests that pass go
// to the HTTP server bound to it unchanged.
class WebRequestGate : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    explicit WebRequestGate(QObject* parent = nullptr);
    // The object whose readyRead handlers are cut from a refused connection.
    void setHttpServer(QObject* server) { _httpServer = server; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QPointer<QObject> _httpServer;
};

} // namespace cirrodesk
