#pragma once

// The HTTP requests of the chat services. An answer's failure text names
// the kind of failure only, never the address: the Telegram address holds
// the bot token in its path.

#include "base/json_parse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

struct ChatHttpAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
    QString failure; // why there is no answer
};

using ChatHttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct ChatHttpOptions {
    static inline std::chrono::milliseconds requestLimit { std::chrono::seconds(30) };
    // The largest frame or answer of a chat service that is read (it may
    // nest as deep as any outside JSON); a socket drops a message four times
    // that size.
    static constexpr qsizetype frameLimit = 16 * 1024 * 1024;
};

// The limits a chat service's JSON is read under.
inline constexpr JsonLimits kChatJsonLimits { std::size_t(ChatHttpOptions::frameLimit) };

// A frame or an answer of a chat service as JSON. One that cannot be read
// (no JSON, larger or nested deeper than ChatHttpOptions allows) is logged
// as skipped, under what ("Discord gateway"), and gives nullopt.
std::optional<nlohmann::ordered_json> readChatJson(const QByteArray& text, const QString& what);

// Reads one frame with readChatJson and hands it to handle; a frame that
// cannot be read, or whose handling throws, is logged as skipped under what
// and the connection goes on.
void handleChatFrame(const QByteArray& text, const QString& what,
                     const std::function<void(const nlohmann::ordered_json&)>& handle);

// method "GET", "POST", "PUT"; the body is sent for POST and PUT.
QCoro::Task<ChatHttpAnswer> chatHttpRequest(QByteArray method, QUrl url, ChatHttpHeaders headers, QByteArray body,
                                            std::chrono::milliseconds limit = ChatHttpOptions::requestLimit);

} // namespace cirrodesk
