#pragma once

// Reads the body of one reply of a daemon for API::post (api_transport.cpp).

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

class QNetworkReply;

namespace cirrodesk {

class RcBodyReader;

// Takes the body off the reply as it arrives, a few milliseconds' worth at a
// time in small pieces, and goes on after the reply has finished until
// nothing is left, then says drained(). The body of an HTTP 200 answer goes
// to the taker, when the request has one (the status is known before the
// first byte); any other body is kept, read straight into one array.
//
// Qt's reply holds a few megabytes of the answer at most (its read buffer
// size, set here): the rest waits with the daemon until this reader has
// taken what the reply holds. A taker may hold back
// (RcBodyReader::holdsBack): nothing is read then until it wakes this reader
// up again, from any thread, through a timer of this reader's own, and the
// daemon meanwhile waits to write the rest.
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
    // The body kept, whole. Once drained, and only once.
    QByteArray takeBody();

    // What Qt's reply holds of an answer not read yet, at most: past it,
    // Qt's network thread leaves the rest on the socket, and the daemon
    // waits to write it (Qt may go a little over it).
    static constexpr qint64 kReplyReadBuffer = qint64(4) << 20;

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
    QByteArray _body;
};

} // namespace cirrodesk
