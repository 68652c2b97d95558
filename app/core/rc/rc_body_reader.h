#pragma once

// A reader of a successful answer's body that takes it piece by piece while
// it arrives, in place of the whole text (rc_request_options.h).

#include <QByteArray>

#include <functional>

namespace cirrodesk {

class RcBodyReader {
public:
    virtual ~RcBodyReader() = default;
    // The next piece of the body, in order; called on the thread that sent
    // the request, between its events, so it must return quickly.
    virtual void take(QByteArray piece) = 0;
    // Whether the reader has as much waiting to be read as it takes for now;
    // the rest of the body then stays unread (a few megabytes in the network
    // layer, the rest with the daemon) until the reader wakes the transport
    // up. A call that answers true promises that
    // wake-up, once, when the reader can take more again. Called on the
    // thread that sent the request.
    virtual bool holdsBack() { return false; }
    // The wake-up that holdsBack() promises, called from any thread; an empty
    // function stops it, and once that call returns the old one is not called
    // any more.
    virtual void setWakeUp(std::function<void()> wakeUp) { (void)wakeUp; }
};

} // namespace cirrodesk
