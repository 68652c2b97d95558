/*
 * Reads a request body under the size limit of the gate and turns a failure into a discarded
 * value, which callers test with is_discarded().
 */
#include "web_server/web_body_json.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "web_server/web_request_gate.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

nlohmann::ordered_json webBodyJson(const QByteArray& body)
{
    JsonReadFailure failure;
    std::optional<nlohmann::ordered_json> value
        = readOutsideJson(body, JsonLimits { std::size_t(WebRequestGate::kMaxBodyBytes) }, &failure);
    if (value)
        return std::move(*value);
    // A body that is simply not JSON leaves no log line; the other faults do.
    if (failure.fault != JsonReadFault::notJson)
        appLogWarning(QStringLiteral("WebServer: refused a request body: ") + QString::fromStdString(failure.reason));
    return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
}

} // namespace cirrodesk
