#pragma once

#include <nlohmann/json_fwd.hpp>

namespace cirrodesk {

// A remote's quota; all -1 when none is known.
struct RemoteAbout {
    double free = -1;
    double other = -1;
    double total = -1;
    double used = -1;
    // The request failed (no answer, or rclone answered with an error): the
    // remote may well report a quota later. Clear when the remote answered
    // that it has none.
    bool unavailable = false;
    bool isEmpty() const { return free == -1 && other == -1 && total == -1 && used == -1; }
    static RemoteAbout fromJson(const nlohmann::ordered_json& json);
};

} // namespace cirrodesk
