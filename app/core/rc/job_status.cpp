#include "rc/job_status.h"

#include "base/json_read.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using namespace jsonread;

JobStatus JobStatus::fromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("job/status answer is not an object");
    JobStatus s;
    const auto id = integer(json, "id");
    if (!id)
        throw std::invalid_argument("job/status answer without id");
    s.id = *id;
    s.startTime = text(json, "startTime");
    s.endTime = text(json, "endTime");
    s.finished = boolean(json, "finished");
    s.success = boolean(json, "success");
    s.error = text(json, "error");
    s.group = text(json, "group");
    if (const Json* output = field(json, "output")) {
        if (!output->is_object())
            wrongType("output");
        s.output = *output;
    }
    return s;
}

Json JobStatus::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["startTime"] = write(startTime);
    json["endTime"] = write(endTime);
    json["finished"] = write(finished);
    json["success"] = write(success);
    json["error"] = write(error);
    json["group"] = write(group);
    json["output"] = output ? *output : Json(nullptr);
    return json;
}

JobStatus JobStatus::make(qint64 id, bool finished, bool success, const QString& error)
{
    JobStatus status;
    status.id = id;
    status.finished = finished;
    status.success = success;
    status.error = error;
    return status;
}

} // namespace cirrodesk
