#pragma once

// The Slack bot: keeps a Socket Mode connection with the app-level token,
// acknowledges every envelope and hands the configured user's slash commands
// to the commands. It follows the settings while it runs: a new app token
// reconnects, turning Slack off disconnects.

#include "bots/chat_bot_control.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QWebSocket;

namespace cirrodesk {

class SlackControlService : public ChatBotControl {
    Q_OBJECT
public:
    SlackControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged, QObject* parent = nullptr);
    ~SlackControlService() override;

    // Launches the connect loop without waiting for it.
    void start();

    // A Socket Mode frame: acknowledges it and starts its slash command when
    // the configured user sent it. One that cannot be read is logged and
    // skipped.
    void handleFrame(const QString& frame);

Q_SIGNALS:
    // The connection being opened is open (true) or failed (false).
    void socketSettled(bool opened);

private:
    // Throws on an envelope of the wrong shape.
    void handleEnvelope(const nlohmann::ordered_json& envelope);
    QCoro::Task<void> connectLoop();
    // Opens a connection; true when it is open.
    QCoro::Task<bool> connectSocket(QString appToken);
    static QCoro::Task<std::optional<QString>> socketModeUrl(QString appToken);
    void disconnectService() override;

    QPointer<QWebSocket> _socket;
    std::optional<QString> _connectionAppToken;
    std::optional<QDateTime> _openedAt;
};

} // namespace cirrodesk
