#pragma once

// A small client of the Discord gateway (version 10, JSON, no compression):
// hello, identify, heartbeats with their acknowledgements, and after a drop
// a resume of the session (or a new identify when Discord refuses it). It
// reports ready, resumed and every interaction, and sends direct messages
// over REST with the same token, so that it can serve as the live Discord
// client of the reports.

#include "notify/discord_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>

class QTimer;
class QWebSocket;

namespace cirrodesk {

class DiscordGatewayClient : public QObject, public DiscordMessenger {
    Q_OBJECT
public:
    static inline QString gatewayUrl = QStringLiteral("wss://gateway.discord.gg/?v=10&encoding=json");
    // How long the first connection may take to be ready.
    static inline std::chrono::milliseconds readyLimit { std::chrono::seconds(30) };
    // The first wait before connecting again after a drop, doubled up to a minute.
    static inline std::chrono::milliseconds reconnectDelay { std::chrono::seconds(1) };

    DiscordGatewayClient(QString botToken, int intents, QObject* parent = nullptr);
    ~DiscordGatewayClient() override;

    // Connects and identifies; completes once Discord reported ready.
    // Throws when it did not within readyLimit or Discord refused the token.
    QCoro::Task<void> connectGateway();
    // Closes for good; nothing is reported after it.
    void close();

    QCoro::Task<void> sendDirectMessage(QString userId, QString text) override;

    bool hasSession() const { return !_sessionId.isEmpty(); }

    // One text frame of the gateway, as the socket hands it over. A frame
    // that cannot be read is logged as skipped; the connection stays.
    void handleFrame(const QString& text);

Q_SIGNALS:
    void ready();
    void resumed();
    // The "d" object of an INTERACTION_CREATE event, as JSON text.
    void interactionCreated(const QByteArray& interaction);
    // The socket dropped; the client reconnects by itself.
    void dropped();
    // Discord refused the connection for good (a wrong token, say).
    void closedForGood(const QString& reason);

private:
    void openSocket(const QString& url);
    // Throws on a frame of the wrong shape.
    void onPayload(const nlohmann::ordered_json& payload);
    void onDisconnected();
    void send(const nlohmann::ordered_json& payload);
    void sendHeartbeat();
    void identify();
    void resume();
    void reconnectLater(bool canResume);

    QString _botToken;
    int _intents = 0;
    QPointer<QWebSocket> _socket;
    QTimer* _heartbeat = nullptr;
    QTimer* _reconnect = nullptr;
    bool _awaitingAck = false;
    bool _closing = false;
    bool _resumeNext = false;
    bool _connecting = false;
    std::optional<qint64> _sequence;
    QString _sessionId;
    QString _resumeUrl;
    std::chrono::milliseconds _nextDelay;
};

} // namespace cirrodesk
