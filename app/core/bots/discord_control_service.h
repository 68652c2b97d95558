#pragma once

// The Discord bot: keeps a gateway connection with the bot token, registers
// the slash commands once per token and application, and hands every
// application-command interaction to the commands. While connected its
// client is the live Discord client through which the reports go.

#include "bots/chat_bot_control.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class DiscordGatewayClient;

class DiscordControlService : public ChatBotControl {
    Q_OBJECT
public:
    // Guilds, guild messages, direct messages, message content.
    static constexpr int gatewayIntents = 1 | 512 | 4096 | 32768;

    DiscordControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged, QObject* parent = nullptr);
    ~DiscordControlService() override;

    // Launches the connect loop without waiting for it.
    void start();

    // An interaction the gateway reported (JSON text), when it is an
    // application command the commands answer; anything else, of whatever
    // shape, gives nullopt.
    static std::optional<nlohmann::ordered_json> applicationCommand(const QByteArray& interaction);

    // Forgets which token and application the commands were registered for
    // (tests).
    static void resetRegistrationForTests() { _registeredFor.reset(); }

private:
    QCoro::Task<void> connectLoop();
    QCoro::Task<bool> connectGateway(QString botToken);
    static QCoro::Task<void> registerOnce(QString applicationId, QString botToken);
    void disconnectService() override;

    std::shared_ptr<DiscordGatewayClient> _client;
    std::optional<QString> _connectionToken;

    // The token and application id whose commands are registered (or being
    // registered): Discord limits how often commands may be written.
    static inline std::optional<std::pair<QString, QString>> _registeredFor;
};

} // namespace cirrodesk
