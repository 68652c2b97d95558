#pragma once

// Small pieces shared by the window channel tests: free loopback ports, a raw
// socket peer, log look-ups and capturing the outcome of a started task.

#include "base/global.h"
#include "base/app_logger.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include <ostream>

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace cirrodesk::test {

// A port nobody listens on right now (the system picks it).
inline int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether a log record holds the text (at the given level, when one is given).
inline bool logged(const QString& text, std::optional<AppLogLevel> level = std::nullopt)
{
    for (const AppLogRecord& record : Global::appLogger().history()) {
        if (record.message.contains(text) && (!level || record.level == *level))
            return true;
    }
    return false;
}

inline int loggedCount(const QString& text)
{
    int count = 0;
    for (const AppLogRecord& record : Global::appLogger().history()) {
        if (record.message.contains(text))
            ++count;
    }
    return count;
}

// A plain TCP connection to a window server, speaking raw bytes.
class RawPeer {
public:
    explicit RawPeer(int port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        connected = QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // One message, framed as the windows frame it.
    void send(const QByteArray& message) { sendRaw(message + '\n'); }

    void sendRaw(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
        socket.waitForBytesWritten(1000);
    }

    bool waitFor(const QByteArray& text, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return received.contains(text); }, ms);
    }

    bool waitClosed(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return closed; }, ms);
    }

    QTcpSocket socket;
    QByteArray received;
    bool connected = false;
    bool closed = false;
};

// The server's end of a peer's connection, once the server has accepted it.
inline QTcpSocket* serverSideOf(const QObject& server, const RawPeer& peer)
{
    for (QTcpSocket* socket : server.findChildren<QTcpSocket*>()) {
        if (socket->peerPort() == peer.socket.localPort() && socket->state() == QAbstractSocket::ConnectedState)
            return socket;
    }
    return nullptr;
}

// The outcome of a task that answers a text.
struct TextOutcome {
    bool done = false;
    QString value;
    QString error;
    bool timedOut = false;
};

template <typename Error>
QCoro::Task<void> captureText(QCoro::Task<QString> task, std::shared_ptr<TextOutcome> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (const Error& error) {
        outcome->timedOut = true;
        outcome->error = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        outcome->error = QString::fromStdString(error.what());
    }
    outcome->done = true;
}

} // namespace cirrodesk::test
