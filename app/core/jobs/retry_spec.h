#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace cirrodesk {

// The recorded remote-control call from which a job can be started again.
struct RetrySpec {
    QString command;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();

    bool operator==(const RetrySpec&) const = default;
};

} // namespace cirrodesk
