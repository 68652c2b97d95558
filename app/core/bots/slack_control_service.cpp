/*
 * Keeps a Slack Socket Mode connection open while the settings allow it and passes slash commands
 * of the configured user on to SlackCommands. connectLoop rereads the settings on each pass and
 * decides whether to connect, drop or wait; connectSocket asks Slack for an address over HTTP and
 * then opens a WebSocket to it. Opening, failing and closing all emit socketSettled, on which
 * connectSocket waits. Incoming frames go through handleFrame to handleEnvelope, which
 * acknowledges them first and then starts the command as a detached task.
 */
#include "bots/slack_control_service.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/json_read.h"
#include "bots/bot_timing.h"
#include "bots/chat_socket.h"
#include "bots/slack_commands.h"
#include "notify/chat_http.h"
#include "notify/slack_service.h"
#include "base/signal_wait.h"

#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

// All four settings must be present: the connect loop treats a missing one like a switched-off bot
// and closes an open connection.
bool slackUsable(const SettingsState& settings)
{
    return settings.slackNotifyEnabled() && !settings.slackAppToken().isEmpty() && !settings.slackBotToken().isEmpty()
        && !settings.slackUserId().isEmpty();
}

} // namespace

SlackControlService::SlackControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged,
                                         QObject* parent)
    : ChatBotControl(std::move(readSettings), std::move(onConnectedChanged), parent)
{
}

SlackControlService::~SlackControlService()
{
    // Cleared before the socket goes, so that frames or waits ending during the teardown find the
    // service stopped.
    _running = false;
    destroyChatSocket(_socket, this);
}

void SlackControlService::start()
{
    startConnectLoop([this] { return connectLoop(); }, QString::fromUtf8("Slack bot"));
}

void SlackControlService::disconnectService()
{
    // The signal releases a connectSocket that is still waiting for this socket; without it that
    // wait would last until its time limit.
    if (closeChatSocket(_socket, this))
        Q_EMIT socketSettled(false);
    _openedAt.reset();
    setConnected(false);
}

QCoro::Task<void> SlackControlService::connectLoop()
{
    QPointer<SlackControlService> self(this);
    _loopRunning = true;
    std::chrono::milliseconds backoff = BotTiming::backoffStart;
    // A connection that went through its probation but has not yet lived
    // the stable time: should it drop, the next try still waits its back-off
    // (a service that drops every connection after a while is not hammered).
    bool awaitingStable = false;
    // The service may be destroyed during a wait. Each await in this loop is therefore followed by
    // this condition or by an explicit check of self before a member is touched; a new await needs
    // the same.
    while (self && self->_running) {
        const SettingsState settings = self->_readSettings();
        const bool usable = slackUsable(settings);
        const QString appToken = settings.slackAppToken();
        // An open connection belongs to the token it was opened with, so a changed token means
        // closing it and, after a pause, connecting anew with a fresh back-off.
        if (usable && self->isConnected() && self->_connectionAppToken != appToken) {
            self->disconnectService();
            co_await self->pause(BotTiming::tokenChangePause);
            backoff = BotTiming::backoffStart;
            awaitingStable = false;
            continue;
        }
        if (usable && !self->isConnected()) {
            // Taken when a connection outlived its probation but dropped before the stable time.
            // The flag is cleared first, so the loop waits once and the following pass connects.
            if (awaitingStable) {
                awaitingStable = false;
                co_await self->pause(backoff);
                backoff = std::min(backoff * 2, BotTiming::backoffCap);
                continue;
            }
            // Remembered before the attempt, so that later passes compare the settings with the
            // token really in use.
            self->_connectionAppToken = appToken;
            const bool opened = co_await self->connectSocket(appToken);
            if (!self)
                co_return;
            if (opened) {
                // An opened socket may be dropped again within moments. One lost during this pause
                // is handled like a failed attempt and falls through to the back-off below.
                co_await self->pause(BotTiming::connectionProbation);
                if (!self)
                    co_return;
                if (self->isConnected()) {
                    awaitingStable = true;
                    continue;
                }
            }
            co_await self->pause(backoff);
            // The wait doubles with each failure up to the cap: a start value s gives s, 2s, 4s
            // and so on.
            backoff = std::min(backoff * 2, BotTiming::backoffCap);
            continue;
        }
        // Only a connection older than the stable time resets the back-off. Doing so right after
        // opening would let a service that keeps dropping connections be retried at the shortest
        // wait forever.
        if (usable && self->isConnected() && self->_openedAt
            && self->_openedAt->msecsTo(QDateTime::currentDateTime()) > BotTiming::stableConnection.count()) {
            backoff = BotTiming::backoffStart;
            awaitingStable = false;
        }
        if (!usable) {
            awaitingStable = false;
            if (self->isConnected())
                self->disconnectService();
        }
        co_await self->pause(BotTiming::settingsCheck);
    }
    if (self)
        self->_loopRunning = false;
}

// Asks Slack for the WebSocket address of one connection, using the app token. Every failure gives
// nullopt, which connectLoop answers with its back-off.
QCoro::Task<std::optional<QString>> SlackControlService::socketModeUrl(QString appToken)
{
    ChatHttpHeaders headers;
    headers.append({ QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + appToken.toUtf8() });
    headers.append({ QByteArrayLiteral("Content-type"), QByteArrayLiteral("application/x-www-form-urlencoded") });
    const ChatHttpAnswer answer = co_await chatHttpRequest(
        QByteArrayLiteral("POST"), QUrl(SlackService::apiBase + QString::fromUtf8("/apps.connections.open")), headers,
        QByteArray());
    if (answer.status != 200) {
        appLogWarning(QString::fromUtf8("Slack Socket Mode not opened: ")
                      + (answer.status == 0 ? answer.failure : QString::fromUtf8("HTTP ") + QString::number(answer.status)));
        co_return std::nullopt;
    }
    const std::optional<nlohmann::ordered_json> read = readChatJson(answer.body, QStringLiteral("Slack Socket Mode"));
    if (!read)
        co_return std::nullopt;
    const nlohmann::ordered_json& json = *read;
    // Slack reports refusals with HTTP 200 and "ok": false, so the status alone proves nothing.
    // The key is looked up before it is read because reading an absent key of a const JSON object
    // is undefined behaviour.
    if (!json.is_object() || !json.contains("ok") || json["ok"] != true) {
        appLogWarning(QString::fromUtf8("Slack Socket Mode not opened: ")
                      + QString::fromStdString(jsonread::lenient::utf8Text(json, "error")));
        co_return std::nullopt;
    }
    const std::string url = jsonread::lenient::utf8Text(json, "url");
    if (url.empty())
        co_return std::nullopt;
    co_return QString::fromStdString(url);
}

QCoro::Task<bool> SlackControlService::connectSocket(QString appToken)
{
    QPointer<SlackControlService> self(this);
    const std::optional<QString> url = co_await socketModeUrl(appToken);
    // The service may have been destroyed or stopped while the address was being fetched; no
    // socket must be opened then.
    if (!self || !url || !self->_running)
        co_return false;
    QWebSocket* socket = newChatSocket(self.data());
    self->_socket = socket;
    connect(socket, &QWebSocket::textMessageReceived, self.data(), &SlackControlService::handleFrame);
    connect(socket, &QWebSocket::disconnected, self.data(), [self, socket] {
        // A socket that has since been replaced or closed must not reset the state of its
        // successor.
        if (!self || self->_socket != socket)
            return;
        self->_socket = nullptr;
        // Deleted later, not at once, because this code runs inside a signal of that same socket.
        socket->deleteLater();
        self->_openedAt.reset();
        self->setConnected(false);
        Q_EMIT self->socketSettled(false);
    });
    QPointer<QWebSocket> watched(socket);
    connect(socket, &QWebSocket::connected, self.data(), [self] {
        if (self)
            Q_EMIT self->socketSettled(true);
    });
    // Ends the wait at once on a refused or failed connection instead of letting the 15 seconds
    // run out.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), self.data(), [self](QAbstractSocket::SocketError) {
        if (self)
            Q_EMIT self->socketSettled(false);
    });
    socket->open(QUrl(*url));
    // Waits on the service, not on the socket: a socket closed meanwhile
    // (stop, a new token) settles the wait through disconnectService().
    // How it settled is read from the socket itself.
    const bool settled = co_await signalWithin(self.data(), &SlackControlService::socketSettled, std::chrono::seconds(15));
    if (!self)
        co_return false;
    const bool opened = settled && watched && watched->state() == QAbstractSocket::ConnectedState
        && self->_socket == watched.data() && self->_running;
    if (!opened) {
        // After a timeout the socket may still be connecting and has to be closed. If it is no
        // longer the current one, whoever replaced or cleared it has dealt with the state.
        if (watched && self->_socket == watched.data())
            self->disconnectService();
        co_return false;
    }
    // Starts the stable time that connectLoop measures.
    self->_openedAt = QDateTime::currentDateTime();
    self->setConnected(true);
    co_return true;
}

void SlackControlService::handleFrame(const QString& frame)
{
    if (!_running)
        return;
    // A frame that cannot be read is skipped; the connection stays.
    handleChatFrame(frame.toUtf8(), QStringLiteral("Slack Socket Mode"),
                    [this](const nlohmann::ordered_json& envelope) { handleEnvelope(envelope); });
}

void SlackControlService::handleEnvelope(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("no JSON object");
    const std::string type = jsonread::lenient::utf8Text(json, "type");
    if (type == "hello")
        return;
    const std::string envelopeId = jsonread::lenient::utf8Text(json, "envelope_id");
    // Envelopes that are ignored further down, such as other types or other users' commands, are
    // acknowledged as well.
    if (!envelopeId.empty() && _socket) {
        // Acknowledged at once, before any work, or Slack sends it again.
        nlohmann::ordered_json ack;
        ack["envelope_id"] = envelopeId;
        _socket->sendTextMessage(QString::fromStdString(ack.dump()));
    }
    if (type != "slash_commands")
        return;
    const nlohmann::ordered_json none;
    const nlohmann::ordered_json* found = jsonread::field(json, "payload");
    const nlohmann::ordered_json& payload = found ? *found : none;
    const QString command = QString::fromStdString(jsonread::lenient::utf8Text(payload, "command"));
    const QString text = QString::fromStdString(jsonread::lenient::utf8Text(payload, "text"));
    const QString responseUrl = QString::fromStdString(jsonread::lenient::utf8Text(payload, "response_url"));
    const QString channelId = QString::fromStdString(jsonread::lenient::utf8Text(payload, "channel_id"));
    const QString userId = QString::fromStdString(jsonread::lenient::utf8Text(payload, "user_id"));
    // The text may be empty, as a command like "/joblist" needs none; without the other three
    // there is nothing to run or nowhere to answer.
    if (command.isEmpty() || responseUrl.isEmpty() || channelId.isEmpty())
        return;
    // Read anew for each command, so a changed user applies without reconnecting. An empty setting
    // refuses everyone; without that check it would match a payload that names no user.
    const QString configuredUser = _readSettings().slackUserId().trimmed();
    if (configuredUser.isEmpty() || userId.trimmed() != configuredUser)
        return;
    // Detached so that the frame handler returns at once and later frames are not held up by a
    // slow job start. Replies go over HTTP, so the command can still answer after this socket has
    // dropped.
    runDetached(SlackCommands::handleCommand(command, text, responseUrl, channelId, userId),
                QString::fromUtf8("Slack command ") + command);
}

} // namespace cirrodesk
