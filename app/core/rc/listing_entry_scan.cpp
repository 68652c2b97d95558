#include "rc/listing_entry_scan.h"

namespace cirrodesk {

namespace {

// The depth of the list's own entries: inside the answer's object and its list.
constexpr int kListDepth = 2;

} // namespace

std::optional<std::size_t> ListingEntryScan::take(std::string_view text)
{
    std::optional<std::size_t> last;
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size; ++at) {
        const char c = text[at];
        if (_inString) {
            if (_escaped) {
                _escaped = false;
            } else if (c == '\\') {
                _escaped = true;
            } else if (c == '"') {
                _inString = false;
            } else {
                // The rest of the string up to its next quote or escape at once.
                const std::size_t next = text.find_first_of("\"\\", at + 1);
                at = (next == std::string_view::npos ? size : next) - 1;
            }
            continue;
        }
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        case '"':
            _inString = true;
            break;
        case '{':
        case '[':
            if (c == '{' && _depth == kListDepth && _afterComma && !_listEnded)
                last = at;
            ++_depth;
            break;
        case '}':
        case ']':
            // What follows the list is no entry of it.
            if (--_depth < kListDepth)
                _listEnded = _listEnded || c == ']';
            break;
        default:
            break;
        }
        _afterComma = _depth == kListDepth && c == ',';
    }
    return last;
}

} // namespace cirrodesk
