#pragma once

// Reads the body of one reply of a daemon for API::post (api_transport.cpp).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

class QNetworkReply;

namespace cirrodesk {

class RcBodyReader;

// Takes the body off the reply as it arrives, a few milliseconds' worth at a
// time in small pieces, and goes on after the reply has finished until
// nothing is left, then says drained(). The body of an HTTP 200 answer goes
// to the taker, when the request has one (the status is known before the
// first byte); any other body is kept, as separate pieces joined at the end.
//
// A taker may hold back (RcBodyReader::holdsBack): nothing is read then
// until it wakes this reader up again, from any thread, through a timer of
// this reader's own. The rest of the answer meanwhile waits in the reply:
// Qt's HTTP reply takes it off the socket as it comes, whatever its read
// buffer size is set to, so that nothing here can leave it with the daemon.
class ReplyBodyReader final : public QObject {
    Q_OBJECT
public:
    // Made right after the request is sent, before any of the reply is read.
    ReplyBodyReader(QNetworkReply& reply, std::shared_ptr<RcBodyReader> taker);
    // Takes the taker's wake-up back: once gone, nothing calls it any more.
    ~ReplyBodyReader() override;
    ReplyBodyReader(const ReplyBodyReader&) = delete;
    ReplyBodyReader& operator=(const ReplyBodyReader&) = delete;

    // Whether nothing more will be read.
    bool isDrained() const { return _drained; }
    // Reads nothing more (the request is cancelled); drained() follows at
    // once unless it came already.
    void stop();
    // Whether the body went to the taker.
    bool passedOn() const { return _passedOn; }
    // The body kept, whole; large bodies are joined on a worker. Once
    // drained, and only once.
    QCoro::Task<QByteArray> takeBody();

Q_SIGNALS:
    void drained();

private:
    void readOn();
    void endReading();

    QNetworkReply& _reply;
    std::shared_ptr<RcBodyReader> _taker;
    bool _decided = false;
    bool _passedOn = false;
    bool _drained = false;
    // Starts the next slice: after a slice that used up its time, or on the
    // taker's wake-up.
    QTimer _next;
    QList<QByteArray> _pieces;
    qsizetype _total = 0;
};

} // namespace cirrodesk
