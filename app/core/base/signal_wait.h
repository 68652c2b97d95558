#pragma once

// Waiting for one signal at most a while.
//
// qCoro's own timed wait leaves its queued call behind when the signal and
// the time-out meet in one turn of the event loop: the time-out ends the
// wait and frees it, and the signal's call, already posted to the sender,
// then runs on the freed wait. Here every call is addressed to an object
// that lives in the waiting frame, so whatever was posted to it goes with it.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

namespace detail {
// Settles once: by the signal, the time-out or the sender's end.
class SignalWaitEnd : public QObject {
    Q_OBJECT
public:
    void settle(bool fired)
    {
        if (_settled)
            return;
        _settled = true;
        _fired = fired;
        emit settled();
    }
    bool fired() const { return _fired; }

signals:
    void settled();

private:
    bool _settled = false;
    bool _fired = false;
};
} // namespace detail

// True when `signal` of `sender` came within `limit`; false on the time-out,
// or at once when the sender is gone or goes away while waiting.
template <typename Sender, typename Signal>
QCoro::Task<bool> signalWithin(Sender* sender, Signal signal, std::chrono::milliseconds limit)
{
    if (!sender)
        co_return false;
    detail::SignalWaitEnd end;
    QObject::connect(sender, signal, &end, [&end] { end.settle(true); });
    QObject::connect(sender, &QObject::destroyed, &end, [&end] { end.settle(false); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &end, [&end] { end.settle(false); });
    deadline.start(limit);
    co_await qCoro(&end, &detail::SignalWaitEnd::settled);
    co_return end.fired();
}

} // namespace cirrodesk
