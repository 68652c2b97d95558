#pragma once

// Waiting for one network reply with a limit on the whole exchange. A
// transfer timeout alone only counts idle time, so an answer that trickles in
// would outlive it.

#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

// Deletes the reply (later) when the scope ends, however the wait ended. Its
// connections go first, since they may point into the ending scope, and a
// reply still running is aborted.
class ReplyDisposer {
public:
    explicit ReplyDisposer(QNetworkReply* reply)
        : _reply(reply)
    {
    }
    ~ReplyDisposer()
    {
        if (!_reply)
            return;
        _reply->disconnect();
        if (!_reply->isFinished())
            _reply->abort();
        _reply->deleteLater();
    }
    ReplyDisposer(const ReplyDisposer&) = delete;
    ReplyDisposer& operator=(const ReplyDisposer&) = delete;

private:
    QPointer<QNetworkReply> _reply;
};

// Waits until the reply finishes, aborting it once the limit has passed.
// False when the reply was deleted while waiting (its client went away).
QCoro::Task<bool> finishReplyWithin(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit);

} // namespace cirrodesk
