#include "rc/reply_body_reader.h"

#include "platform/memory_release.h"
#include "rc/rc_body_reader.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

namespace cirrodesk {

namespace {

// A body is read in pieces small enough for the allocator to serve from
// memory it already has (larger blocks are mapped and unmapped each time,
// and every fresh page costs a fault), for at most a few milliseconds per
// event.
constexpr qint64 kReplyBodyPiece = 64 * 1024;
constexpr qint64 kReplyBodyReadBudgetMs = 8;
// Bodies up to this size are joined where they were read.
constexpr qsizetype kReplyBodyJoinedInPlace = qsizetype(1) << 20;
// Qt's HTTP reply takes a whole answer off the socket as fast as it comes,
// and lets go of it as it is read, on threads whose freed memory a taker's
// workers do not reuse: while a large answer goes to a taker, that memory
// goes back to the system every few megabytes, not only at the end, or the
// process would hold the answer's size twice.
constexpr qsizetype kReplyBodyTakenBetweenReleases = qsizetype(8) << 20;
// Joined pieces go back to the system every so many bytes while a large
// body is joined, so that the body is not held twice on the way.
constexpr qsizetype kReplyBodyJoinedBetweenReleases = qsizetype(16) << 20;

// The pieces one after the other, each let go once it is copied.
QByteArray joinReplyBodyPieces(QList<QByteArray> pieces, qsizetype total)
{
    if (pieces.size() == 1)
        return pieces.takeFirst();
    QByteArray body;
    body.reserve(total);
    qsizetype sinceRelease = 0;
    for (QByteArray& piece : pieces) {
        body.append(piece);
        sinceRelease += piece.size();
        piece = QByteArray();
        if (total > kReplyBodyJoinedInPlace && sinceRelease >= kReplyBodyJoinedBetweenReleases) {
            releaseFreedMemory();
            sinceRelease = 0;
        }
    }
    if (total > kReplyBodyJoinedInPlace)
        releaseFreedMemory();
    return body;
}

} // namespace

ReplyBodyReader::ReplyBodyReader(QNetworkReply& reply, std::shared_ptr<RcBodyReader> taker)
    : _reply(reply)
    , _taker(std::move(taker))
{
    _next.setSingleShot(true);
    _next.setInterval(0);
    connect(&_next, &QTimer::timeout, this, &ReplyBodyReader::readOn);
    connect(&_reply, &QIODevice::readyRead, this, &ReplyBodyReader::readOn);
    connect(&_reply, &QNetworkReply::finished, this, &ReplyBodyReader::readOn);
    if (_taker) {
        // Called from the taker's workers: a queued start of the timer, which
        // goes with this reader when it is gone first.
        _taker->setWakeUp([timer = &_next] {
            QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
        });
    }
}

ReplyBodyReader::~ReplyBodyReader()
{
    if (_taker)
        _taker->setWakeUp({});
}

void ReplyBodyReader::stop()
{
    _next.stop();
    endReading();
}

void ReplyBodyReader::endReading()
{
    if (_drained)
        return;
    _drained = true;
    disconnect(&_reply, nullptr, this, nullptr);
    emit drained();
}

void ReplyBodyReader::readOn()
{
    if (_drained)
        return;
    if (!_decided && _reply.bytesAvailable() > 0) {
        _decided = true;
        _passedOn = _taker && _reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }
    QElapsedTimer clock;
    clock.start();
    while (_reply.isOpen() && _reply.bytesAvailable() > 0) {
        // The taker's wake-up starts the next slice.
        if (_passedOn && _taker->holdsBack())
            return;
        QByteArray piece = _reply.read(std::min(_reply.bytesAvailable(), kReplyBodyPiece));
        if (piece.isEmpty())
            break; // nothing more can be read
        const qsizetype before = _total;
        _total += piece.size();
        if (_passedOn) {
            _taker->take(std::move(piece));
            if (before / kReplyBodyTakenBetweenReleases != _total / kReplyBodyTakenBetweenReleases)
                QThreadPool::globalInstance()->start([] { releaseFreedMemory(); });
        } else {
            _pieces.append(std::move(piece));
        }
        if (clock.elapsed() >= kReplyBodyReadBudgetMs && _reply.bytesAvailable() > 0) {
            // The interface breathes between slices; the next one comes
            // with the timer, since the reply says readyRead only when more
            // arrives, and nothing more does once it has finished.
            _next.start();
            return;
        }
    }
    if (_reply.isFinished())
        endReading();
}

QCoro::Task<QByteArray> ReplyBodyReader::takeBody()
{
    QList<QByteArray> pieces = std::exchange(_pieces, {});
    const qsizetype total = std::exchange(_total, 0);
    if (pieces.size() <= 1 || total <= kReplyBodyJoinedInPlace)
        co_return joinReplyBodyPieces(std::move(pieces), total);
    // A large body is joined on a worker, so that no event of the
    // interface thread holds it up long; nothing of this reader is used
    // after the wait.
    co_return co_await QtConcurrent::run(joinReplyBodyPieces, std::move(pieces), total);
}

} // namespace cirrodesk
