#include "rc/listing_backlog.h"

#include <utility>

namespace cirrodesk::api_detail {

namespace {

// Cut text waiting for the workers beyond which an answer that arrives is
// held back, and below which it is taken again: a few parts for each
// worker, so that they never run dry while the memory it takes stays small
// beside the answer's.
constexpr qsizetype kListingBacklogMost = qsizetype(8) << 20;
constexpr qsizetype kListingBacklogResumed = qsizetype(4) << 20;

} // namespace

void ListingBacklog::add(qsizetype bytes)
{
    const std::lock_guard<std::mutex> held(_lock);
    _bytes += bytes;
}

void ListingBacklog::done(qsizetype bytes)
{
    const std::lock_guard<std::mutex> held(_lock);
    _bytes -= bytes;
    // Called with the lock held, so that no wake-up comes after the
    // transport took it back.
    if (_wakeUpOwed && _bytes <= kListingBacklogResumed) {
        _wakeUpOwed = false;
        if (_wakeUp)
            _wakeUp();
    }
}

bool ListingBacklog::holdsBack()
{
    const std::lock_guard<std::mutex> held(_lock);
    if (_bytes <= kListingBacklogMost)
        return false;
    _wakeUpOwed = true;
    return true;
}

void ListingBacklog::setWakeUp(std::function<void()> wakeUp)
{
    const std::lock_guard<std::mutex> held(_lock);
    _wakeUp = std::move(wakeUp);
}

} // namespace cirrodesk::api_detail
