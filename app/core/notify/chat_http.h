#pragma once

// The HTTP requests of the chat services. An answer's failure text names
// the kind of failure only, never the address: the Telegram address holds
// the bot token in its path.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

struct ChatHttpAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
    QString failure; // why there is no answer
};

using ChatHttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct ChatHttpOptions {
    static inline std::chrono::milliseconds requestLimit { std::chrono::seconds(30) };
};

// method "GET", "POST", "PUT"; the body is sent for POST and PUT.
QCoro::Task<ChatHttpAnswer> chatHttpRequest(QByteArray method, QUrl url, ChatHttpHeaders headers, QByteArray body,
                                            std::chrono::milliseconds limit = ChatHttpOptions::requestLimit);

} // namespace cirrodesk
