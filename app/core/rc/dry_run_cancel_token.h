#pragma once

#include "rc/rc_cancellation.h"

#include <memory>

namespace cirrodesk {

// The cancel handle of a preview run: cancelling ends the run's request at
// once, also when the run has not bound its request yet.
class DryRunCancelToken {
public:
    DryRunCancelToken() : _cancellation(std::make_shared<RcCancellation>()) { }
    void cancel() { _cancellation->cancel(); }
    bool isCancelled() const { return _cancellation->isCancelled(); }
    // The handle a run passes with its request.
    std::shared_ptr<RcCancellation> cancellation() const { return _cancellation; }

private:
    std::shared_ptr<RcCancellation> _cancellation;
};

} // namespace cirrodesk
