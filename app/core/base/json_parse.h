#pragma once

// Reads JSON text into an ordered_json tree as nlohmann's own parser does
// (members in their order, a repeated key keeps its first place and its last
// value), without the copies that parser makes of every member already read
// each time an object grows. Text that is no JSON gives a discarded value.

#include <nlohmann/json.hpp>

namespace cirrodesk {

nlohmann::ordered_json parseJsonText(const char* begin, const char* end);

} // namespace cirrodesk
