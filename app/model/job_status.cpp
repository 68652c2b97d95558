/*
 * Builds job status records, either from a JSON answer or from values the client supplies. Parsing
 * looks up each key on its own through small helpers, so the order of keys does not matter.
 */
#include "model/job_status.h"

namespace cirrodesk {

namespace {

QString textOf(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return QString();
    // get() throws a type_error for a value that is not a string, which is how a wrong type
    // reaches the caller.
    return QString::fromStdString(it->get<std::string>());
}

bool boolOf(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return false;
    return it->get<bool>();
}

} // namespace

JobStatus JobStatus::fromJson(const nlohmann::ordered_json& json)
{
    // Needs to come first: find() on a non-object just answers end(), so an array would pass for a
    // status full of defaults.
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "job/status answer is not an object", &json);
    JobStatus status;
    const auto id = json.find("id");
    if (id != json.end() && !id->is_null()) {
        if (!id->is_number())
            throw nlohmann::json::type_error::create(302, "job id is not a number", &json);
        // A real id loses its fraction, so 7.0 gives 7.
        status.id = id->is_number_float() ? static_cast<qint64>(id->get<double>()) : id->get<qint64>();
    }
    status.startTime = textOf(json, "startTime");
    status.endTime = textOf(json, "endTime");
    status.finished = boolOf(json, "finished");
    status.success = boolOf(json, "success");
    status.error = textOf(json, "error");
    status.group = textOf(json, "group");
    // Unlike the other keys, an output of another type raises no error; the empty object stays.
    const auto output = json.find("output");
    if (output != json.end() && output->is_object())
        status.output = *output;
    return status;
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
