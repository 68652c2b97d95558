#include "base/network_wait.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace cirrodesk {

namespace {

// Ends the wait when the reply finishes or is deleted unfinished (its
// client went away); waiting for finished alone would then never end.
class ReplyEndSignal : public QObject {
    Q_OBJECT
signals:
    void ended();
};

} // namespace

QCoro::Task<bool> finishReplyWithin(QPointer<QNetworkReply> reply, std::chrono::milliseconds limit)
{
    if (!reply)
        co_return false;
    if (!reply->isFinished()) {
        ReplyEndSignal end;
        QObject::connect(reply.data(), &QNetworkReply::finished, &end, &ReplyEndSignal::ended);
        QObject::connect(reply.data(), &QObject::destroyed, &end, &ReplyEndSignal::ended);
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply.data(), &QNetworkReply::abort);
        deadline.start(limit);
        co_await qCoro(&end, &ReplyEndSignal::ended);
    }
    co_return !reply.isNull();
}

} // namespace cirrodesk

#include "network_wait.moc"
