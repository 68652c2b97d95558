#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace cirrodesk {

// The state of one rclone job as job/status reports it.
struct JobStatus {
    qint64 id = 0;
    QString startTime;
    QString endTime;
    bool finished = false;
    bool success = false;
    QString error;
    QString group;
    nlohmann::ordered_json output = nlohmann::ordered_json::object();

    // Reads the keys "id", "startTime", "endTime", "finished", "success",
    // "error", "group" and "output"; a missing or null key keeps its default,
    // a number is taken for the id whatever its JSON type. Throws
    // nlohmann::json::exception when the value is not an object or a key has
    // the wrong type.
    static JobStatus fromJson(const nlohmann::ordered_json& json);
    // A status that the client builds itself (a failed read).
    static JobStatus make(qint64 id, bool finished, bool success, const QString& error);
};

} // namespace cirrodesk
