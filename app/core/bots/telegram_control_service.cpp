/*
 * Asks Telegram's getUpdates again and again and runs the commands it brings, one after another.
 * start() is the loop: it reads the settings anew each round, waits while the bot is off or lacks
 * a token or chat id, and otherwise awaits pollOnce. That fetches one answer, lets readUpdates
 * pick the texts acceptsMessage admits and passes them to TelegramCommands. _nextOffset carries
 * the position from one poll to the next. The object can be destroyed during an await, so a
 * QPointer is checked before its members are used again.
 */
#include "bots/telegram_control_service.h"

#include "base/dprint.h"
#include "base/json_read.h"
#include "bots/bot_timing.h"
#include "bots/telegram_commands.h"
#include "notify/chat_http.h"
#include "notify/telegram_service.h"

#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace cirrodesk {

namespace {

// An id given as an integer or as a numeric text.
std::optional<qint64> telegramIdOf(const nlohmann::ordered_json& object, const char* key)
{
    // The key must be known to exist before the read below, since operator[] on a const JSON
    // object does not allow a missing one.
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const nlohmann::ordered_json& value = object[key];
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        // The whole text has to be a number within 64 bits: "42" gives 42, while "42a" gives no id
        // rather than 42.
        const qint64 id = QString::fromStdString(value.get<std::string>()).toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

} // namespace

TelegramControlService::TelegramControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged,
                                               QObject* parent)
    : ChatBotControl(std::move(readSettings), std::move(onConnectedChanged), parent)
{
}

// Long polling keeps no lasting connection to close, so only the reported state changes.
void TelegramControlService::disconnectService() { setConnected(false); }

bool TelegramControlService::acceptsMessage(const nlohmann::ordered_json& message, qint64 configuredChatId,
                                            qint64 startedAtSecs)
{
    if (!message.is_object())
        return false;
    // A missing chat becomes an empty object and one of another type fails the check in
    // telegramIdOf; both end as "no id" and the message is refused.
    const std::optional<qint64> chatId = telegramIdOf(message.value("chat", nlohmann::ordered_json::object()), "id");
    if (!chatId || *chatId != configuredChatId)
        return false;
    // In a group every member writes to the same chat id: only the
    // configured user's own messages count.
    const nlohmann::ordered_json from = message.value("from", nlohmann::ordered_json::object());
    if (!from.is_object())
        return false;
    const std::optional<qint64> senderId = telegramIdOf(from, "id");
    if (!senderId || *senderId != configuredChatId)
        return false;
    // Only a sender that is no bot, or does not say, counts.
    if (const nlohmann::ordered_json* isBot = jsonread::field(from, "is_bot");
        isBot && !(isBot->is_boolean() && !isBot->get<bool>()))
        return false;
    // Commands sent while the bot was not running are never replayed.
    if (!message.contains("date") || !message["date"].is_number_integer()
        || message["date"].get<qint64>() < startedAtSecs)
        return false;
    // Reached only when every check has passed; a missing or malformed field refuses the message,
    // except "is_bot", which may be absent. A message dated in the very second of the start is
    // accepted.
    return true;
}

std::optional<QStringList> TelegramControlService::readUpdates(const QByteArray& body,
                                                              std::optional<qint64> configuredChatId,
                                                              qint64 startedAtSecs, qint64& nextOffset)
{
    const std::optional<nlohmann::ordered_json> json = readChatJson(body, QStringLiteral("Telegram bot poll"));
    if (!json)
        return std::nullopt;
    // Tells an unusable answer (nullopt) from a usable one without commands (an empty list).
    // pollOnce pauses after the first and polls again at once after the second.
    if (!json->is_object() || !json->contains("result") || !(*json)["result"].is_array()) {
        appLogWarning(QStringLiteral("Telegram bot poll: skipped an answer without a result list"));
        return std::nullopt;
    }
    QStringList texts;
    for (const nlohmann::ordered_json& update : (*json)["result"]) {
        const std::optional<qint64> updateId = telegramIdOf(update, "update_id");
        // Done before any filter, so refused or unreadable messages are passed as well and not
        // delivered again: update 7 sets the offset to 8. The limit check keeps the addition from
        // overflowing.
        if (updateId && *updateId < std::numeric_limits<qint64>::max())
            nextOffset = *updateId + 1;
        // Without a chat id the loop still runs to move the offset; it just collects nothing.
        if (!configuredChatId || !update.is_object() || !update.contains("message"))
            continue;
        // One update that cannot be read is logged; the others still are.
        try {
            const nlohmann::ordered_json& message = update["message"];
            if (!acceptsMessage(message, *configuredChatId, startedAtSecs))
                continue;
            if (!message.contains("text") || !message["text"].is_string())
                continue;
            texts.append(QString::fromStdString(message["text"].get<std::string>()));
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("Telegram bot: skipped an update that could not be read: ")
                          + QString::fromUtf8(error.what()));
        }
    }
    return texts;
}

QCoro::Task<void> TelegramControlService::start()
{
    // A call while the flag is set completes at once instead of running a second loop over the
    // same offset.
    if (_running)
        co_return;
    QPointer<TelegramControlService> self(this);
    _running = true;
    // Taken anew on each start, so messages written while the bot was stopped count as too old.
    _startedAtSecs = QDateTime::currentSecsSinceEpoch();
    // The pointer is tested first because the object may have gone during the last await of the
    // round.
    while (self && self->_running) {
        const SettingsState settings = self->_readSettings();
        if (!settings.telegramNotifyEnabled() || settings.telegramToken().isEmpty()
            || settings.telegramChatId().isEmpty()) {
            self->setConnected(false);
            // Waiting here and then reading the settings again is how the bot notices that it has
            // been turned on or given a token.
            co_await self->pause(BotTiming::settingsCheck);
            continue;
        }
        // Stays false when pollOnce throws, so an exception leads to the same disconnect and pause
        // as a failed answer.
        bool answered = false;
        try {
            answered = co_await self->pollOnce(settings);
        } catch (const std::exception& error) {
            // The text never holds the address: the token is in its path.
            QString detail = QString::fromUtf8(error.what());
            detail.replace(settings.telegramToken(), QString::fromUtf8("<token>"));
            appLogWarning(QString::fromUtf8("Telegram bot poll failed: ") + detail);
        }
        if (!self)
            co_return;
        if (!answered) {
            self->setConnected(false);
            // Without this pause a failure that returns at once, such as a missing network, would
            // make the loop spin.
            co_await self->pause(BotTiming::pollErrorPause);
        }
    }
    if (self)
        self->setConnected(false);
}

QCoro::Task<bool> TelegramControlService::pollOnce(SettingsState settings)
{
    QPointer<TelegramControlService> self(this);
    // Reported before the request because a quiet long poll may be held for pollSeconds; start()
    // takes it back if the poll fails.
    setConnected(true);
    const QString token = settings.telegramToken().trimmed();
    // The offset tells Telegram that all updates below it are done with, so it sends only later
    // ones.
    const QUrl url(TelegramService::apiBase + QString::fromUtf8("/bot") + token + QString::fromUtf8("/getUpdates?offset=")
                   + QString::number(_nextOffset) + QString::fromUtf8("&timeout=") + QString::number(BotTiming::pollSeconds));
    // The server holds the poll open; the client waits well past that so
    // that only a connection that hangs for good is given up.
    const std::chrono::milliseconds limit = std::chrono::seconds(BotTiming::pollSeconds + 30);
    const ChatHttpAnswer answer = co_await chatHttpRequest(QByteArrayLiteral("GET"), url, {}, QByteArray(), limit);
    if (!self)
        co_return false;
    // Status 0 means there was no HTTP answer, and the failure text is logged in place of a code.
    if (answer.status != 200) {
        appLogWarning(QString::fromUtf8("Telegram bot poll: ")
                      + (answer.status == 0 ? answer.failure : QString::fromUtf8("HTTP ") + QString::number(answer.status)));
        co_return false;
    }
    setConnected(true);
    // An answer that cannot be read is skipped: the bot stays connected and
    // asks again after a pause.
    bool chatIdOk = false;
    const qint64 chatId = settings.telegramChatId().trimmed().toLongLong(&chatIdOk);
    // _nextOffset is passed by reference and has moved on before any command runs, so a command
    // that throws is not fetched and tried again.
    const std::optional<QStringList> texts = readUpdates(
        answer.body, chatIdOk ? std::optional<qint64>(chatId) : std::nullopt, _startedAtSecs, _nextOffset);
    if (!texts) {
        co_await pause(BotTiming::pollErrorPause);
        // True while the object lives, so start() neither reports a disconnect nor adds a second
        // pause.
        co_return bool(self);
    }
    for (const QString& text : *texts) {
        // One update that cannot be served is logged; the others still are.
        try {
            // Awaited one by one, so commands run in the order they were sent: a "/joblist" has
            // stored its list before a following "/start #3" reads it.
            co_await TelegramCommands::handleText(settings, text);
        } catch (const std::exception& error) {
            QString detail = QString::fromUtf8(error.what());
            detail.replace(token, QStringLiteral("<token>"));
            appLogWarning(QStringLiteral("Telegram bot: skipped an update that could not be served: ") + detail);
        }
        if (!self)
            co_return false;
    }
    co_return true;
}

} // namespace cirrodesk
