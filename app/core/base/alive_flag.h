#pragma once

// The liveness flag of an object that its coroutines and queued callbacks may
// outlive: each of them keeps a token and, after every suspension, reads from
// it whether the object is still there.

#include <memory>

namespace cirrodesk {

// True while the flag's owner lives.
using AliveToken = std::shared_ptr<const bool>;

class AliveFlag {
public:
    AliveFlag() = default;
    ~AliveFlag() { clear(); }
    AliveFlag(const AliveFlag&) = delete;
    AliveFlag& operator=(const AliveFlag&) = delete;

    AliveToken token() const { return _alive; }

    // Every token reads false from now on. An owner whose destructor does more
    // work calls this first, so that nothing it sets off resumes into it.
    void clear() { *_alive = false; }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace cirrodesk
