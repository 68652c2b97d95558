#pragma once

// A reader of a successful answer's body that takes it piece by piece while
// it arrives, in place of the whole text (rc_request_options.h).

#include <QByteArray>

namespace cirrodesk {

class RcBodyReader {
public:
    virtual ~RcBodyReader() = default;
    // The next piece of the body, in order; called on the thread that sent
    // the request, between its events, so it must return quickly.
    virtual void take(QByteArray piece) = 0;
};

} // namespace cirrodesk
