#include "rc/reply_body_reader.h"

#include "rc/rc_body_reader.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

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
    // Once the request has gone out (again after a redirect or another
    // round of authentication), before any of its answer has come: set at
    // once, before Qt's network thread has taken the request up, the size
    // does not reach it.
    connect(&_reply, &QNetworkReply::requestSent, this,
            [reply = &_reply] { reply->setReadBufferSize(kReplyReadBuffer); });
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
        const qint64 wanted = std::min(_reply.bytesAvailable(), kReplyBodyPiece);
        if (_passedOn) {
            QByteArray piece = _reply.read(wanted);
            if (piece.isEmpty())
                break; // nothing more can be read
            _taker->take(std::move(piece));
        } else {
            // Read straight into the body kept, which grows as it needs.
            const qsizetype at = _body.size();
            _body.resize(at + qsizetype(wanted));
            const qint64 read = _reply.read(_body.data() + at, wanted);
            _body.resize(at + qsizetype(std::max<qint64>(read, 0)));
            if (read <= 0)
                break; // nothing more can be read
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

QByteArray ReplyBodyReader::takeBody()
{
    return std::exchange(_body, {});
}

} // namespace cirrodesk
