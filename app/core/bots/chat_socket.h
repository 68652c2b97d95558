#pragma once

// The web sockets of the chat bots' connections.

#include <QObject>
#include <QPointer>
#include <QWebSocket>

namespace cirrodesk {

// A socket that drops a message larger than four chat frames.
QWebSocket* newChatSocket(QObject* parent);

// Ends socket at once, if any, its signals to receiver cut first (for a
// destructor: nothing of it runs later).
void destroyChatSocket(const QPointer<QWebSocket>& socket, QObject* receiver);

// Closes socket, if any, once its signals to receiver are cut, and lets it go
// (deleted later); true when there was one.
bool closeChatSocket(QPointer<QWebSocket>& socket, QObject* receiver);

} // namespace cirrodesk
