/*
 * Keeps one Discord gateway connection in step with the settings. A single loop reads them on each
 * pass and connects, reconnects for a new token or disconnects; a failed attempt is followed by a
 * growing wait. Gateway signals update the connected state, and application commands are handed to
 * DiscordCommands as detached tasks. The client can be dropped while the loop is suspended, so
 * state is checked again after each wait for a connection.
 */
#include "bots/discord_control_service.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/json_read.h"
#include "bots/bot_timing.h"
#include "bots/discord_commands.h"
#include "bots/discord_gateway_client.h"
#include "notify/chat_http.h"
#include "notify/discord_service.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

namespace cirrodesk {

DiscordControlService::DiscordControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged,
                                             QObject* parent)
    : ChatBotControl(std::move(readSettings), std::move(onConnectedChanged), parent)
{
}

// Takes the same steps as disconnectService() but leaves out setConnected(), so the callback is
// not called during destruction.
DiscordControlService::~DiscordControlService()
{
    _running = false;
    if (_client) {
        _client->disconnect(this);
        DiscordService::clearLiveClient(_client.get());
        _client->close();
        _client.reset();
    }
}

void DiscordControlService::start()
{
    startConnectLoop([this] { return connectLoop(); }, QString::fromUtf8("Discord bot"));
}

void DiscordControlService::disconnectService()
{
    if (_client) {
        // Signals are cut before close(), so closing cannot call back into this method through
        // closedForGood.
        _client->disconnect(this);
        DiscordService::clearLiveClient(_client.get());
        _client->close();
        _client.reset();
    }
    setConnected(false);
}

// Parses within the chat JSON limits; unreadable text, a non-object or another interaction type
// gives none and is ignored.
std::optional<nlohmann::ordered_json> DiscordControlService::applicationCommand(const QByteArray& interaction)
{
    nlohmann::ordered_json command = readOutsideJsonOrDiscarded(interaction, kChatJsonLimits);
    // Type 2: an application command.
    if (!command.is_object() || jsonread::lenient::integer(command, "type") != 2)
        return std::nullopt;
    return command;
}

QCoro::Task<void> DiscordControlService::registerOnce(QString applicationId, QString botToken)
{
    const std::pair<QString, QString> key { botToken, applicationId };
    if (_registeredFor == key)
        co_return;
    // Noted before the request is sent, so a reconnect with the same token and application does
    // not register twice while the first is under way.
    _registeredFor = key;
    const bool registered = co_await DiscordService::registerCommands(applicationId, botToken);
    // A failed registration is tried again with the next connection.
    if (!registered && _registeredFor == key)
        _registeredFor.reset();
}

QCoro::Task<void> DiscordControlService::connectLoop()
{
    // The service may be destroyed while the loop is suspended; self then turns null, and the loop
    // leaves without touching members.
    QPointer<DiscordControlService> self(this);
    _loopRunning = true;
    std::chrono::milliseconds backoff = BotTiming::backoffStart;
    while (self && self->_running) {
        const SettingsState settings = self->_readSettings();
        const QString token = settings.discordBotToken().trimmed();
        const QString userId = settings.discordUserId().trimmed();
        const QString applicationId = settings.discordApplicationId().trimmed();
        const bool usable = settings.discordNotifyEnabled() && !token.isEmpty() && !userId.isEmpty()
            && !applicationId.isEmpty();
        // Only a changed token forces a reconnect. After the short pause the settings are read
        // again, as they may have changed once more.
        if (usable && self->_client && self->_connectionToken != token) {
            self->disconnectService();
            co_await self->pause(BotTiming::tokenChangePause);
            backoff = BotTiming::backoffStart;
            continue;
        }
        if (usable && !self->_client) {
            // Remembered for the comparison above, which detects a later token change.
            self->_connectionToken = token;
            runDetached(registerOnce(applicationId, token), QString::fromUtf8("Discord command registration"));
            const bool connected = co_await self->connectGateway(token);
            if (!self)
                co_return;
            if (!connected) {
                co_await self->pause(backoff);
                // Repeated failures wait 2, 4, 8, 16, 32 and then 60 seconds with the default
                // timing.
                backoff = std::min(backoff * 2, BotTiming::backoffCap);
                continue;
            }
            backoff = BotTiming::backoffStart;
        }
        // Unusable settings end the connection but not the loop, so completing them later connects
        // at a following check.
        if (!usable && self->_client)
            self->disconnectService();
        co_await self->pause(BotTiming::settingsCheck);
    }
    if (self)
        self->_loopRunning = false;
}

QCoro::Task<bool> DiscordControlService::connectGateway(QString botToken)
{
    QPointer<DiscordControlService> self(this);
    // The last reference may go inside one of the client's own signals, as with closedForGood, so
    // deletion is left to the event loop.
    std::shared_ptr<DiscordGatewayClient> client(new DiscordGatewayClient(botToken, gatewayIntents),
                                                 [](DiscordGatewayClient* c) { c->deleteLater(); });
    // Stored before the wait, so that stop() can reach and close a client still connecting.
    _client = client;
    bool connected = false;
    try {
        co_await client->connectGateway();
        connected = true;
    } catch (const std::exception& error) {
        QString detail = QString::fromUtf8(error.what());
        // The error text may contain the token, which must not reach the log.
        detail.replace(botToken, QString::fromUtf8("<token>"));
        appLogWarning(QString::fromUtf8("Discord bot not connected: ") + detail);
    }
    if (!self) {
        client->close();
        co_return false;
    }
    // _client may already be another client or none, so only the local one is closed here.
    if (self->_client != client) {
        // Stopped or replaced while connecting.
        client->close();
        co_return false;
    }
    if (!connected || !self->_running) {
        self->disconnectService();
        co_return false;
    }
    // Published only after a successful connection; disconnectService() withdraws it again.
    DiscordService::setLiveClient(client);
    DiscordControlService* service = self.data();
    connect(client.get(), &DiscordGatewayClient::ready, service, [service] { service->setConnected(true); });
    connect(client.get(), &DiscordGatewayClient::resumed, service, [service] { service->setConnected(true); });
    connect(client.get(), &DiscordGatewayClient::dropped, service, [service] { service->setConnected(false); });
    connect(client.get(), &DiscordGatewayClient::closedForGood, service, [service](const QString&) {
        // The next pass connects anew.
        service->disconnectService();
    });
    connect(client.get(), &DiscordGatewayClient::interactionCreated, service, [service](const QByteArray& text) {
        // Settings are read for each command, so a changed user id applies to the next one without
        // a reconnect.
        if (std::optional<nlohmann::ordered_json> interaction = applicationCommand(text))
            runDetached(DiscordCommands::handleInteraction(std::move(*interaction), service->_readSettings()),
                        QString::fromUtf8("Discord command"));
    });
    // Set directly, because the signals were connected only after the gateway connection was made.
    self->setConnected(true);
    co_return true;
}

} // namespace cirrodesk
