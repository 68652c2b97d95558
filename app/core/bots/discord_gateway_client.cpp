/*
 * Keeps one WebSocket session with the Discord gateway alive and turns its frames into Qt signals.
 * Frames pass from handleFrame to onPayload, where hello starts the heartbeat and leads to an
 * identify or a resume, depending on what reconnectLater left in _resumeNext. A recoverable drop,
 * a missing acknowledgement and a request by Discord all end in reconnectLater, which discards the
 * socket and arms a timer with a growing delay. Once _closing is set, no reconnect goes ahead
 * until connectGateway clears the flag.
 */
#include "bots/discord_gateway_client.h"

#include "base/dprint.h"
#include "base/json_read.h"
#include "bots/chat_socket.h"
#include "notify/chat_http.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace cirrodesk {

namespace {

// Close codes after which Discord would refuse any new connection.
bool gatewayCloseIsFinal(int code)
{
    // Code 4013 is final, for example, while 4009 lies just below the range and leads to a
    // reconnect with a new session.
    return code == 4004 || (code >= 4010 && code <= 4014);
}

} // namespace

DiscordGatewayClient::DiscordGatewayClient(QString botToken, int intents, QObject* parent)
    : QObject(parent)
    , _botToken(std::move(botToken))
    , _intents(intents)
    , _heartbeat(new QTimer(this))
    , _reconnect(new QTimer(this))
    , _nextDelay(reconnectDelay)
{
    connect(_heartbeat, &QTimer::timeout, this, [this] {
        // No acknowledgement since the last beat: the connection is dead
        // even if the socket does not know it yet.
        if (_awaitingAck) {
            appLogWarning(QString::fromUtf8("Discord gateway: no heartbeat acknowledgement, reconnecting"));
            reconnectLater(true);
            return;
        }
        sendHeartbeat();
    });
    _reconnect->setSingleShot(true);
    // The flag is checked again here because a slot on dropped() may call close() just before
    // reconnectLater starts this timer.
    connect(_reconnect, &QTimer::timeout, this, [this] {
        if (_closing)
            return;
        openSocket(_resumeNext && !_resumeUrl.isEmpty() ? _resumeUrl : gatewayUrl);
    });
}

DiscordGatewayClient::~DiscordGatewayClient()
{
    // Set before the socket is torn down, so that a disconnect reported on the way does not
    // schedule another connection.
    _closing = true;
    destroyChatSocket(_socket, this);
}

void DiscordGatewayClient::openSocket(const QString& url)
{
    // The old socket's signals are cut before the abort; otherwise the abort would be taken for a
    // drop and start a second reconnect.
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
        _socket->deleteLater();
    }
    QWebSocket* socket = newChatSocket(this);
    _socket = socket;
    // A beat left unanswered on the old socket must not count against the new one, or its first
    // heartbeat tick would drop it.
    _awaitingAck = false;
    connect(socket, &QWebSocket::textMessageReceived, this, &DiscordGatewayClient::handleFrame);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (_socket == socket)
            onDisconnected();
    });
    socket->open(QUrl(url));
}

QCoro::Task<void> DiscordGatewayClient::connectGateway()
{
    QPointer<DiscordGatewayClient> self(this);
    // Shared with the lambda, so the text stays valid however the coroutine and the connection
    // end.
    auto failure = std::make_shared<QString>();
    const QMetaObject::Connection refused = connect(this, &DiscordGatewayClient::closedForGood, this,
                                                    [failure](const QString& reason) { *failure = reason; });
    _closing = false;
    _resumeNext = false;
    _connecting = true;
    openSocket(gatewayUrl);
    // Ready, or a refusal, which ends the wait through the same signal.
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [self] {
        if (self)
            Q_EMIT self->closedForGood(QString::fromUtf8("no ready event in time"));
    });
    limit.start(readyLimit);
    // Must be connected after the slot that stores the reason: Qt calls slots in connection order,
    // so the failure text is already set when ready() ends the wait.
    const QMetaObject::Connection readyEnds
        = connect(this, &DiscordGatewayClient::closedForGood, this, [self] {
              if (self)
                  Q_EMIT self->ready();
          });
    co_await qCoro(this, &DiscordGatewayClient::ready);
    if (!self)
        throw std::runtime_error("the Discord client went away");
    _connecting = false;
    disconnect(refused);
    disconnect(readyEnds);
    // Since a refusal also arrives as ready(), only the stored reason tells the two apart; an
    // empty one means that Discord really reported ready.
    if (!failure->isEmpty())
        throw std::runtime_error(("Discord gateway: " + *failure).toStdString());
}

void DiscordGatewayClient::close()
{
    // A connection under way ends with a refusal.
    if (_connecting && !_closing) {
        // Set before the signal, so that slots it reaches already find the client closing and
        // cannot set off a reconnect.
        _closing = true;
        Q_EMIT closedForGood(QString::fromUtf8("closed"));
    }
    _closing = true;
    _heartbeat->stop();
    _reconnect->stop();
    closeChatSocket(_socket, this);
}

void DiscordGatewayClient::send(const nlohmann::ordered_json& payload)
{
    // Without a socket the payload is dropped, not queued.
    if (_socket)
        _socket->sendTextMessage(QString::fromStdString(payload.dump()));
}

void DiscordGatewayClient::sendHeartbeat()
{
    nlohmann::ordered_json beat;
    beat["op"] = 1;
    // Carries the last sequence number seen, or null while no event has brought one.
    beat["d"] = _sequence ? nlohmann::ordered_json(*_sequence) : nlohmann::ordered_json(nullptr);
    _awaitingAck = true;
    send(beat);
}

void DiscordGatewayClient::identify()
{
    nlohmann::ordered_json data;
    data["token"] = _botToken.toStdString();
    data["intents"] = _intents;
    data["properties"] = { { "os", "linux" }, { "browser", "cirrodesk" }, { "device", "cirrodesk" } };
    send({ { "op", 2 }, { "d", data } });
}

void DiscordGatewayClient::resume()
{
    nlohmann::ordered_json data;
    data["token"] = _botToken.toStdString();
    data["session_id"] = _sessionId.toStdString();
    data["seq"] = _sequence ? nlohmann::ordered_json(*_sequence) : nlohmann::ordered_json(nullptr);
    send({ { "op", 6 }, { "d", data } });
}

void DiscordGatewayClient::handleFrame(const QString& text)
{
    handleChatFrame(text.toUtf8(), QStringLiteral("Discord gateway"),
                    [this](const nlohmann::ordered_json& payload) { onPayload(payload); });
}

void DiscordGatewayClient::onPayload(const nlohmann::ordered_json& payload)
{
    if (!payload.is_object())
        throw std::invalid_argument("no JSON object");
    const std::optional<qint64> op = jsonread::integer(payload, "op");
    if (!op)
        throw std::invalid_argument("no \"op\"");
    // Stands in as JSON null when "d" is absent, so the type checks below fail cleanly instead of
    // each case testing a pointer.
    const nlohmann::ordered_json none;
    const nlohmann::ordered_json* found = jsonread::field(payload, "d");
    const nlohmann::ordered_json& data = found ? *found : none;
    switch (*op) {
    case 10: { // hello
        const qint64 interval
            = (data.is_object() ? jsonread::integer(data, "heartbeat_interval") : std::nullopt).value_or(41250);
        // A missing interval becomes 41250 ms, and the clamp keeps an odd value from flooding the
        // socket or silencing the beat: 0 becomes 100 ms. The first beat goes out one full
        // interval after hello.
        _heartbeat->start(std::chrono::milliseconds(std::clamp<qint64>(interval, 100, 3600000)));
        if (_resumeNext && !_sessionId.isEmpty())
            resume();
        else
            identify();
        break;
    }
    case 11: // heartbeat acknowledged
        _awaitingAck = false;
        break;
    case 1: // Discord asks for a beat now
        sendHeartbeat();
        break;
    case 7: // reconnect and resume
        reconnectLater(true);
        break;
    case 9: { // invalid session; d tells whether it can be resumed
        const bool resumable = data.is_boolean() && data.get<bool>();
        if (!resumable) {
            // With the id gone, the next hello leads to an identify; the sequence belonged to the
            // lost session and goes with it.
            _sessionId.clear();
            _sequence.reset();
        }
        reconnectLater(resumable);
        break;
    }
    case 0: {
        // An event without "s" leaves the previous number in place, as heartbeats and a resume
        // still need it.
        if (const std::optional<qint64> sequence = jsonread::lenient::integer(payload, "s"))
            _sequence = sequence;
        const std::string type = jsonread::lenient::utf8Text(payload, "t");
        if (type == "READY") {
            _sessionId = QString::fromStdString(jsonread::lenient::utf8Text(data, "session_id"));
            const QString resumeBase = QString::fromStdString(jsonread::lenient::utf8Text(data, "resume_gateway_url"));
            // Left empty when Discord names no address; the reconnect timer then falls back to
            // gatewayUrl.
            _resumeUrl = resumeBase.isEmpty() ? QString() : resumeBase + QString::fromUtf8("/?v=10&encoding=json");
            // Only READY and RESUMED reset the delay, so a socket that opens but never gets a
            // session keeps backing off.
            _nextDelay = reconnectDelay;
            Q_EMIT ready();
        } else if (type == "RESUMED") {
            _nextDelay = reconnectDelay;
            Q_EMIT resumed();
        } else if (type == "INTERACTION_CREATE" && data.is_object()) {
            Q_EMIT interactionCreated(QByteArray::fromStdString(data.dump()));
        }
        break;
    }
    default:
        break;
    }
}

void DiscordGatewayClient::onDisconnected()
{
    if (_closing)
        return;
    _heartbeat->stop();
    const int code = _socket ? int(_socket->closeCode()) : 1006;
    if (gatewayCloseIsFinal(code)) {
        appLogWarning(QString::fromUtf8("Discord gateway refused the bot (close code ") + QString::number(code)
                      + QString::fromUtf8(")"));
        Q_EMIT closedForGood(QString::fromUtf8("refused with close code ") + QString::number(code));
        // Sets _closing after the refusal was reported, so nothing tries this token again by
        // itself.
        close();
        return;
    }
    // A new session after Discord dropped the sequence or the session.
    const bool canResume = code != 4007 && code != 4009;
    if (!canResume) {
        _sessionId.clear();
        _sequence.reset();
    }
    reconnectLater(canResume);
}

void DiscordGatewayClient::reconnectLater(bool canResume)
{
    if (_closing)
        return;
    _heartbeat->stop();
    if (_socket) {
        QWebSocket* socket = _socket.data();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        _socket = nullptr;
    }
    Q_EMIT dropped();
    // A resume needs a session id; a drop before the first READY therefore leads to a fresh
    // identify even when the caller allows resuming.
    _resumeNext = canResume && !_sessionId.isEmpty();
    const std::chrono::milliseconds delay = _nextDelay;
    // With the default start of 1 s the waits run 1, 2, 4, 8, 16, 32 and then 60 s, since 64 is
    // cut to one minute.
    _nextDelay = std::min(_nextDelay * 2, std::chrono::milliseconds(std::chrono::minutes(1)));
    _reconnect->start(delay);
}

QCoro::Task<void> DiscordGatewayClient::sendDirectMessage(QString userId, QString text)
{
    // Goes over REST and needs no open socket. The REST client lives in the coroutine frame until
    // the send has finished.
    DiscordRestClient rest(_botToken, DiscordService::apiBase);
    co_await rest.sendDirectMessage(userId, text);
}

} // namespace cirrodesk
