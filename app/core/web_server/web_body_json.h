#pragma once

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

namespace cirrodesk {

// A request's body as JSON, read under the limits of all outside JSON with
// the gate's largest body; a discarded value (is_discarded()) when it cannot
// be read, and the reason in the log.
nlohmann::ordered_json webBodyJson(const QByteArray& body);

} // namespace cirrodesk
