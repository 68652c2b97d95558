#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cirrodesk {

// Follows the text of an answer in the daemon's listing layout,
// {"list":[{...},{...}]}, as it arrives, and finds where an entry of the
// list starts: at a "{" directly inside the list, after the "," that ends
// the entry before it. Strings (escapes included) and the objects and arrays
// inside an entry are stepped over, so a "{" in a name or in an entry's own
// members is never taken for the start of an entry. Text that is no JSON may
// mislead it, but only after the point where it stops being JSON, which the
// reader of that part then reports.
class ListingEntryScan {
public:
    // Reads the next bytes of the answer. The offset within `text` of the
    // "{" of the last entry that starts in it (the "," before it may lie in
    // an earlier piece), if any.
    std::optional<std::size_t> take(std::string_view text);

private:
    int _depth = 0;
    bool _inString = false;
    bool _escaped = false;
    // Inside the list, the last byte that is not blank was a ",".
    bool _afterComma = false;
    bool _listEnded = false;
};

} // namespace cirrodesk
