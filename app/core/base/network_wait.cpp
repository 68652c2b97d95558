#include "base/network_wait.h"

#include "base/signal_wait.h"

namespace cirrodesk {

QCoro::Task<bool> finishReplyWithin(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit)
{
    if (!reply)
        co_return false;
    if (!reply->isFinished()) {
        // Ends when the reply finishes, or at once when it is deleted
        // unfinished (its client went away).
        const bool finished = co_await signalWithin(reply.data(), &QNetworkReply::finished, limit);
        // Past the limit: the abort finishes it.
        if (!finished && reply && !reply->isFinished())
            reply->abort();
    }
    co_return !reply.isNull();
}

} // namespace cirrodesk

