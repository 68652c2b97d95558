#pragma once

// The text of an arriving listing answer that is cut off and not read yet
// (listing_stream_reader.h), and the wake-up of the transport once the
// workers have caught up with it.

#include <QtGlobal>

#include <functional>
#include <mutex>

namespace cirrodesk::api_detail {

// Shared by the reader, which adds the bytes of every part it cuts off, and
// the workers, which take them off again once the part is read. While more
// than a few megabytes wait, the reader holds back; the wake-up it then
// promises comes, once, when the workers are down to half of that.
class ListingBacklog {
public:
    void add(qsizetype bytes);
    // Called by a worker when its part is read; may call the wake-up.
    void done(qsizetype bytes);
    // Whether the reader holds back now; true promises one wake-up.
    bool holdsBack();
    // An empty function stops the wake-up: once the call returns, the old
    // one is not called any more.
    void setWakeUp(std::function<void()> wakeUp);

private:
    std::mutex _lock;
    qsizetype _bytes = 0;
    bool _wakeUpOwed = false;
    std::function<void()> _wakeUp;
};

} // namespace cirrodesk::api_detail
