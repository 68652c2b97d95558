/*
 * Creates the bots' web sockets and ends them in two ways, at once or by a normal close with later
 * deletion.
 */
#include "bots/chat_socket.h"

#include "notify/chat_http.h"

namespace cirrodesk {

QWebSocket* newChatSocket(QObject* parent)
{
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
    socket->setMaxAllowedIncomingMessageSize(quint64(ChatHttpOptions::frameLimit) * 4);
    return socket;
}

void destroyChatSocket(const QPointer<QWebSocket>& socket, QObject* receiver)
{
    if (!socket)
        return;
    // Comes first, so that the abort raises nothing in a receiver being destroyed.
    socket->disconnect(receiver);
    socket->abort();
    delete socket.data();
}

bool closeChatSocket(QPointer<QWebSocket>& socket, QObject* receiver)
{
    if (!socket)
        return false;
    QWebSocket* closing = socket.data();
    closing->disconnect(receiver);
    closing->close();
    // Deletion waits for the event loop, as the caller may be inside one of this socket's own
    // signals.
    closing->deleteLater();
    socket = nullptr;
    return true;
}

} // namespace cirrodesk
