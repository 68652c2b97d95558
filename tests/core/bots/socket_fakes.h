/*
 * Listens on a free loopback port and gives the address through url(), which is valid only after
 * listen() has chosen the port. Each client becomes the current one before onConnection runs, so
 * that callback may already speak to it. Every text frame is parsed, stored in received and then
 * passed to onReceived.
 */
#pragma once

// Slack's Socket Mode and Discord's gateway on the loopback: a
// QWebSocketServer that records what the client sends and lets the test
// speak as the service.

#include "support/text.h"

#include <QList>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <functional>

namespace cirrodesk::test {

class SocketFake {
public:
    SocketFake()
        : server(s("fake"), QWebSocketServer::NonSecureMode)
    {
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                ++connections;
                current = socket;
                QObject::connect(socket, &QWebSocket::textMessageReceived, [this, socket](const QString& text) {
                    // Parsing without exceptions: invalid text is stored as a discarded value, so
                    // every frame still counts.
                    received.append(nlohmann::ordered_json::parse(text.toStdString(), nullptr, false));
                    if (onReceived)
                        onReceived(socket, received.last());
                });
                // The socket deletes itself after a disconnect, which also clears current; send()
                // then does nothing.
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                if (onConnection)
                    onConnection(socket);
            }
        });
    }

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return s("ws://127.0.0.1:") + QString::number(server.serverPort()); }

    static void send(QWebSocket* socket, const nlohmann::ordered_json& payload)
    {
        if (socket)
            socket->sendTextMessage(QString::fromStdString(payload.dump()));
    }
    void send(const nlohmann::ordered_json& payload) { send(current, payload); }

    QWebSocketServer server;
    QPointer<QWebSocket> current;
    // Counts every accepted client and never goes down, so tests can detect a reconnect.
    int connections = 0;
    QList<nlohmann::ordered_json> received;
    std::function<void(QWebSocket*)> onConnection;
    std::function<void(QWebSocket*, const nlohmann::ordered_json&)> onReceived;
};

} // namespace cirrodesk::test
