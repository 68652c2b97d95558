#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace cirrodesk {

// One job/status answer.
struct JobStatus {
    qint64 id = 0;
    std::optional<QString> startTime;
    std::optional<QString> endTime; // the year 1 while the job runs
    std::optional<bool> finished;
    std::optional<bool> success;
    std::optional<QString> error;
    std::optional<QString> group;
    std::optional<nlohmann::ordered_json> output;

    bool operator==(const JobStatus&) const = default;

    // Throws std::invalid_argument without a numeric "id" or for a value of
    // the wrong type.
    static JobStatus fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    // A status that the client builds itself (a failed read).
    static JobStatus make(qint64 id, bool finished, bool success, const QString& error);
};

} // namespace cirrodesk
