#pragma once

// The Telegram bot: long-polls the Bot API for the configured user's
// messages and hands them to the commands. It follows the settings while it
// runs (a new token or chat id counts from the next poll) and reports whether
// it is connected.

#include "bots/chat_bot_control.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

class TelegramControlService : public ChatBotControl {
    Q_OBJECT
public:
    TelegramControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged, QObject* parent = nullptr);

    // Runs the polling loop; completes when it ends after stop().
    QCoro::Task<void> start();

    qint64 nextUpdateOffset() const { return _nextOffset; }

    // Whose message counts as a command: the configured user writing as
    // himself (the sender's id equals the chat id, as in a private chat),
    // not a bot, and not sent before the bot started.
    static bool acceptsMessage(const nlohmann::ordered_json& message, qint64 configuredChatId, qint64 startedAtSecs);

    // The texts of the messages of one getUpdates answer that are accepted
    // as commands, in order; nextOffset moves past every update with an id
    // as it is read. No chat id: nothing is accepted. An update that cannot
    // be read is logged and skipped; none when the answer cannot be read or
    // holds no result list (logged too).
    static std::optional<QStringList> readUpdates(const QByteArray& body, std::optional<qint64> configuredChatId,
                                                  qint64 startedAtSecs, qint64& nextOffset);

private:
    void disconnectService() override;
    // One long poll; true when it ended with an answer 200.
    QCoro::Task<bool> pollOnce(SettingsState settings);

    qint64 _nextOffset = 0;
    qint64 _startedAtSecs = 0;
};

} // namespace cirrodesk
